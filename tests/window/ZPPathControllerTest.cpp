/*
 * Plays pushes, backs and forwards against a path controller and checks its two stacks, its can-go
 * flags and the calls its observers receive. Despite its name, forwards() holds the path walked so
 * far with the current folder last, while backs() holds the folders that were left. Going back
 * moves the last folder from the first stack to the second, and going forward moves it the other
 * way. Observers append to a log owned by the test, so one list shows both how often and in which
 * order they were told.
 */
#include "Kelvra/window/ZPPathController.h"
#include "Kelvra/engine/ZPArchiveItem.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <memory>

namespace {

// Records every call it gets into a log shared with the other observers of a test.
class RecordingObserver : public ZPPathControllerObserver {
public:
    RecordingObserver(QString name, QStringList& log)
        : name_(std::move(name))
        , log_(log) {}
    void pathDidChange() override { log_.append(name_); }

private:
    QString name_;
    // Held by reference, so the log must be declared before the observers that write to it and
    // outlive them.
    QStringList& log_;
};

// Lists the paths in the order items() gives them, which the expectations read as oldest first:
// two backs from root, A, B leave B, A, with A the next to return.
QStringList names(const ZPStack& stack) {
    QStringList result;
    for (const auto& item : stack.items())
        result.append(item->path());
    return result;
}

struct Sequence {
    const char* name;
    const char* description;
    QStringList steps; // "+name" pushes that folder, "<" goes back, ">" goes forward
    QStringList forwards;
    QStringList backs;
    // One per step that changes the stacks; a back or forward that does nothing adds none.
    int notifications;
    // True only with at least two folders in forwards, because the first one stays put: after
    // "+A", "+B", "<" only A is left and a second back is refused.
    bool canGoBack;
    bool canGoForward;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

class PathSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(PathSequence, leavesStacksAndNotifiesAsExpected) {
    const Sequence& sequence = GetParam();
    ZPPathController controller;
    QStringList log;
    RecordingObserver observer("page", log);
    controller.addObserver(&observer);
    // Keeps one item per name, so repeating a step such as "+root" pushes the very same object
    // again rather than an equal one.
    QMap<QString, ZPArchiveItemPtr> folders;
    for (const QString& step : sequence.steps) {
        if (step == "<") {
            controller.back();
        } else if (step == ">") {
            controller.forward();
        } else {
            // Drops the leading "+", leaving the bare folder name.
            const QString name = step.mid(1);
            if (!folders.contains(name)) {
                folders[name] = std::make_shared<ZPArchiveItem>();
                folders[name]->setPath(name);
            }
            controller.push(folders[name]);
        }
    }
    EXPECT_EQ(names(controller.forwards()), sequence.forwards) << sequence.description;
    EXPECT_EQ(names(controller.backs()), sequence.backs) << sequence.description;
    EXPECT_EQ(log.size(), sequence.notifications) << sequence.description;
    EXPECT_EQ(controller.canGoBack(), sequence.canGoBack) << sequence.description;
    EXPECT_EQ(controller.canGoForward(), sequence.canGoForward) << sequence.description;
}

// Taking forwardAfterBacks as an example: three pushes give root, A, B; two backs leave root with
// B, A on the other stack; forward returns A. That makes root, A against B, with six
// notifications, and moves possible both ways.
INSTANTIATE_TEST_SUITE_P(
    ZPPathController, PathSequence,
    ::testing::Values(
        Sequence{
            "backAtRoot", "back at the root does nothing", {"+root", "<"}, {"root"}, {}, 1, false, false},
        Sequence{"backToRoot",
                 "one back from a folder returns to the root",
                 {"+root", "+A", "<"},
                 {"root"},
                 {"A"},
                 3,
                 false,
                 true},
        Sequence{"secondBackWithoutRoot",
                 "from an empty history the second back does nothing",
                 {"+A", "+B", "<", "<"},
                 {"A"},
                 {"B"},
                 3,
                 false,
                 true},
        Sequence{"backsWithRoot",
                 "with the root first both backs move a folder",
                 {"+root", "+A", "+B", "<", "<"},
                 {"root"},
                 {"B", "A"},
                 5,
                 false,
                 true},
        Sequence{"pushAfterBack",
                 "a push after back empties the left stack",
                 {"+root", "+A", "<", "+C"},
                 {"root", "C"},
                 {},
                 4,
                 true,
                 false},
        Sequence{"forwardAfterBacks",
                 "forward returns the folders most recently left first",
                 {"+root", "+A", "+B", "<", "<", ">"},
                 {"root", "A"},
                 {"B"},
                 6,
                 true,
                 true},
        Sequence{"forwardWithNothingLeft",
                 "forward with nothing left does nothing",
                 {"+root", "+A", ">"},
                 {"root", "A"},
                 {},
                 2,
                 true,
                 false},
        Sequence{"pushCurrentAgain",
                 "pushing the current folder again stacks it twice",
                 {"+root", "+root"},
                 {"root", "root"},
                 {},
                 2,
                 true,
                 false},
        Sequence{"emptyHistory",
                 "back and forward on an empty history do nothing",
                 {"<", ">"},
                 {},
                 {},
                 0,
                 false,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZPPathController, toldObserversInTheOrderTheyWereAddedOncePerChange) {
    ZPPathController controller;
    QStringList log;
    RecordingObserver page("page", log);
    RecordingObserver header("header", log);
    controller.addObserver(&page);
    controller.addObserver(&header);
    auto root = std::make_shared<ZPArchiveItem>();
    auto folder = std::make_shared<ZPArchiveItem>();
    controller.push(root);
    controller.push(folder);
    controller.back();
    controller.forward();
    // Two pushes, a back and a forward are four changes, each told to page and then to header,
    // making eight entries.
    EXPECT_EQ(log, QStringList({"page", "header", "page", "header", "page", "header", "page", "header"}));
}

TEST(ZPPathController, skipsObserversThatAreGoneAndKeepsTellingTheOthers) {
    ZPPathController controller;
    QStringList log;
    auto page = std::make_unique<RecordingObserver>("page", log);
    RecordingObserver header("header", log);
    controller.addObserver(page.get());
    controller.addObserver(&header);
    controller.push(std::make_shared<ZPArchiveItem>());
    // The observer is destroyed without being removed from the controller first, so the later push
    // and back must pass over it by themselves.
    page.reset();
    controller.push(std::make_shared<ZPArchiveItem>());
    controller.back();
    // Page hears only the first push, while header hears both pushes and the back.
    EXPECT_EQ(log, QStringList({"page", "header", "header", "header"}));
}

// An observer that removes a fellow observer while it is being told, as a closing browser page may take its
// header with it.
class DestroyingObserver : public ZPPathControllerObserver {
public:
    std::unique_ptr<RecordingObserver> victim;
    // Resetting an empty pointer does nothing, so further notifications would be harmless.
    void pathDidChange() override { victim.reset(); }
};

TEST(ZPPathController, anObserverDestroyedDuringANotificationIsNotCalled) {
    ZPPathController controller;
    QStringList log;
    DestroyingObserver first;
    first.victim = std::make_unique<RecordingObserver>("victim", log);
    // The destroying observer has to be added first: observers are told in the order they were
    // added, so the victim is gone before its turn comes.
    controller.addObserver(&first);
    controller.addObserver(first.victim.get());
    controller.push(std::make_shared<ZPArchiveItem>());
    // The victim logs its name whenever it is called, so an empty log shows it was skipped within
    // the same round of notifications.
    EXPECT_TRUE(log.isEmpty());
}

} // namespace
