// Opens an archive in a browse page, as a window does, and measures the time from the
// open to the outline showing the archive's root, with the page's fixed pause after the
// sheet set to 0, and the longest gap between the ticks of a 10 ms timer on the main
// thread meanwhile; and, for the same archive in a process of the same kind, the time
// libarchive takes to read every entry's header, as `bsdtar -tf` does, so that both
// sides are timed inside their process. Driven by browser_open.sh.
//
//   browser_open_bench ARCHIVE              prints "seconds S longest_gap_ms G rows R"
//   browser_open_bench --libarchive ARCHIVE prints "seconds S entries N"

#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>

namespace {

// Every entry's header read and its data passed over, as a listing by bsdtar does.
int libarchiveListing(const char* path) {
    QElapsedTimer clock;
    clock.start();
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    long long entries = 0;
    int status = archive_read_open_filename(reader, path, 64 << 10);
    archive_entry* entry = nullptr;
    while (status == ARCHIVE_OK && (status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
        ++entries;
        status = archive_read_data_skip(reader);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const bool ended = status == ARCHIVE_EOF;
    if (!ended)
        std::fprintf(stderr, "libarchive: %s\n", archive_error_string(reader));
    archive_read_free(reader);
    if (!ended)
        return 1;
    std::printf("seconds %.3f entries %lld\n", seconds, entries);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--libarchive") == 0)
        return libarchiveListing(argv[2]);
    if (argc != 2)
        return std::fprintf(stderr, "usage: browser_open_bench [--libarchive] ARCHIVE\n"), 2;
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
