// How long a command file of many sources takes from its arrival until the compress window
// lists them all (the last batch of rows in), the queue's own short wait included, and the interface thread's longest
// pause on the way: while the file is read and its sources queued, and in all. Driven by
// command_file.sh.
//
//   command_file_bench FILE    FILE is a command file
//
// Prints "handled_ms N sources S" and "reading_gap_ms G longest_gap_ms L".

#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Platform/Core/Dispatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 64;
    AppDelegate::Options options;
    options.quitApplication = [] {};
    AppDelegate delegate(options);
    QElapsedTimer clock;
    clock.start();
    // A 5 ms tick; the longest time between two ticks is the longest pause.
    qint64 lastTick = 0, longestGap = 0, readingGap = -1;
    auto tick = [&] {
        const qint64 now = clock.elapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
        if (readingGap < 0 && !delegate.pendingRequests().pendingFinderCompressionURLs().isEmpty())
            readingGap = longestGap;
    };
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start();
    // As the file-manager host hands it over: the user chose it from the menu just now.
    delegate.handleOpenRequest({QString::fromLocal8Bit(argv[1])}, requests::RequestOrigin::fileManager);
    tick();
    qsizetype listed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (delegate.mainWindowControllers().isEmpty())
            return;
        auto* main = qobject_cast<MainWindowController*>(delegate.mainWindowControllers().first());
        auto* page = main ? qobject_cast<CompressionDetailViewController*>(main->mainViewController()->contentPage())
                          : nullptr;
        if (!page || page->sources().isEmpty() || page->isAddingSources())
            return;
        listed = page->sources().size();
        tick();
        QCoreApplication::exit(0);
    });
    poll.start(1);
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(1); });
    const int status = app.exec();
    std::printf("handled_ms %lld sources %lld\n", static_cast<long long>(clock.elapsed()), static_cast<long long>(listed));
    std::printf("reading_gap_ms %lld longest_gap_ms %lld\n", static_cast<long long>(readingGap),
                static_cast<long long>(longestGap));
    platform::dispatch::drainGlobalQueue(60000);
    return status;
}
