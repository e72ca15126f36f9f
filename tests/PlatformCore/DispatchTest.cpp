#include "Platform/Core/Dispatch.h"
#include "Platform/Core/ConditionLock.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace platform;

TEST(Dispatch, MainQueueRunsInOrderOnTheMainThread) {
    std::vector<int> order;
    std::atomic<int> wrongThread = 0;
    dispatch::global([&] {
        for (int i = 0; i < 5; ++i)
            dispatch::main(nullptr, [&, i] {
                if (!dispatch::isMainThread())
                    ++wrongThread;
                order.push_back(i);
            });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(wrongThread, 0);
    EXPECT_TRUE(dispatch::isMainThread());
}

TEST(Dispatch, CallForAContextThatIsGoneIsDropped) {
    auto context = std::make_unique<QObject>();
    bool ran = false, afterRan = false, control = false;
    dispatch::main(context.get(), [&] { ran = true; });
    dispatch::after(20, context.get(), [&] { afterRan = true; });
    context.reset();
    dispatch::after(30, nullptr, [&] { control = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return control; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(afterRan);
}

TEST(Dispatch, AfterWaitsAtLeastItsDelay) {
    QElapsedTimer timer;
    timer.start();
    qint64 elapsed = -1;
    dispatch::after(50, nullptr, [&] { elapsed = timer.elapsed(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return elapsed >= 0; }));
    EXPECT_GE(elapsed, 45);
}

// What the last worker hands to the main thread as it ends has run once the drain is over:
// nothing of it is left for the application object's teardown.
TEST(Dispatch, DrainRunsTheLastWorkersCallToTheMainThread) {
    for (int round = 0; round < 20; ++round) {
        bool ran = false;
        dispatch::global([&ran] { dispatch::main(nullptr, [&ran] { ran = true; }); });
        ASSERT_TRUE(dispatch::drainGlobalQueue(20000));
        EXPECT_TRUE(ran) << "round " << round;
        if (!ran) {
            // Not left pointing at this frame.
            QCoreApplication::sendPostedEvents();
            break;
        }
    }
}

TEST(Dispatch, BlockedWorkersDoNotHoldBackOthers) {
    // More blocked workers than cores: the pool must still run one more item.
    ConditionLock gate(0);
    const int blocked = QThread::idealThreadCount() + 4;
    std::atomic<int> waiting = 0;
    for (int i = 0; i < blocked; ++i)
        dispatch::global([&] {
            ++waiting;
            gate.lockWhenCondition(1);
            gate.unlockWithCondition(1);
        });
    std::atomic<bool> freeRan = false;
    dispatch::global(dispatch::Priority::UserInitiated, [&] { freeRan = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return freeRan.load(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return waiting == blocked; }));
    gate.lock();
    gate.unlockWithCondition(1);
    EXPECT_TRUE(dispatch::waitForGlobalQueue(5000));
}

TEST(ConditionLock, WorkerBlockedUntilMainThreadSetsTheCondition) {
    ConditionLock lock(0);
    std::atomic<int> stage = 0;
    QString answer;
    QString result;
    dispatch::global([&] {
        stage = 1;
        lock.lockWhenCondition(1);
        result = answer; // written by the main thread before the condition flipped
        lock.unlock();
        stage = 2;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return stage == 1; }));
    // A worker that did not wait would have read the answer before it was written.
    lock.lock();
    answer = "secret";
    lock.unlockWithCondition(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return stage == 2; }));
    EXPECT_EQ(result, "secret");
    EXPECT_EQ(lock.condition(), 1);
}

TEST(ConditionLock, TimedWaitGivesUp) {
    ConditionLock lock(0);
    EXPECT_FALSE(lock.lockWhenCondition(1, 30));
    EXPECT_TRUE(lock.lockWhenCondition(0, 30));
    EXPECT_FALSE(lock.lockWhenCondition(0, 30)) << "the lock is held";
    lock.unlock();
}
