// Opens an archive in a browse page, as a window does, and measures the time from the
// open to the outline showing the archive's root, with the page's fixed pause after the
// sheet set to 0, and the longest gap between the ticks of a 10 ms timer on the main
// thread meanwhile. Driven by browser_open.sh.
//
//   browser_open_bench ARCHIVE      prints "seconds S longest_gap_ms G rows R"

#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return std::fprintf(stderr, "usage: browser_open_bench ARCHIVE\n"), 2;
    const QString archive = QString::fromLocal8Bit(argv[1]);

    QWidget window;
    auto* page = new OrdaneDetailViewController(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->view());
    window.resize(1000, 600);
    window.show();
    page->sheetEndPauseMs = 0;

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    double seconds = -1;
    int code = 0;
    page->archiveOpenedCompletion = [&] {
        // Shown once the events the reload posted (layout, paint) have run too.
        QTimer::singleShot(0, [&] {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            app.quit();
        });
    };
    page->archiveOpenFailed = [&](int failure) {
        code = failure;
        app.quit();
    };
    QTimer::singleShot(100, [&] {
        clock.start();
        ticker.start();
        page->open(QUrl::fromLocalFile(archive));
    });
    app.exec();
    if (code != 0)
        return std::printf("open failed: %d\n", code), 1;
    std::printf("seconds %.3f longest_gap_ms %.1f rows %d\n", seconds, double(longestGap) / 1e6,
                page->outlineModel()->rowCount());
    return 0;
}
