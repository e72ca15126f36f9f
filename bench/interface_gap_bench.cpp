// The longest time the interface thread goes without running a 10 ms timer while work
// that a user starts is under way. Driven by interface_gap.sh.
//
//   interface_gap_bench compress FOLDER   the compress view takes FOLDER as its source
//   interface_gap_bench list ARCHIVE      ARCHIVE is listed behind the listing panel
//   interface_gap_bench drag ARCHIVE      every entry of ARCHIVE is dragged out of the
//                                         browse page (extracted before the drag starts)
//
// Prints "longest_gap_ms N seconds S".

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressView.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Rudedoruz/NSViewExt.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Ticks every 10 ms and keeps the longest time between two ticks.
struct GapMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    GapMeter() {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void tick() { // work done in the same event as the start counts too
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    }
};

int report(const GapMeter& meter, const QElapsedTimer& total) {
    std::printf("longest_gap_ms %lld seconds %.3f\n", (long long)meter.longest, double(total.elapsed()) / 1000.0);
    return 0;
}

int compress(const QString& folder) {
    std::unique_ptr<CompressView> view(rdz::NSViewExt::initIsAutoResize<CompressView>(false));
    view->show();
    QElapsedTimer total;
    GapMeter meter;
    total.start();
    QTimer::singleShot(50, [&] {
        meter.tick();
        view->setFilePaths({QUrl::fromLocalFile(folder + QLatin1Char('/'))});
        meter.tick();
        auto* model = qobject_cast<CompressFileListModel*>(view->tableView()->model());
        if (!model->isMeasuring())
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
        QObject::connect(model, &CompressFileListModel::sizesMeasured,
                         [] { QTimer::singleShot(100, qApp, &QCoreApplication::quit); });
    });
    QApplication::exec();
    return report(meter, total);
}

int list(const QString& archive) {
    auto panel = std::make_unique<BuildFileTreeProgressWindowController>(QUrl::fromLocalFile(archive));
    auto reader = std::make_shared<ZPExtractArchive>();
    QElapsedTimer total;
    GapMeter meter;
    total.start();
    qint32 result = -1;
    panel->setDidBuildCompleted([&](qint32 code) {
        result = code;
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    });
    if (panel->window())
        panel->window()->show();
    BuildFileTreeProgressWindowController* delegate = panel.get();
    QTimer::singleShot(50, [&, delegate] {
        platform::dispatch::global([reader, delegate, archive] {
            reader->setBuildFiledelegate(delegate);
            reader->open(archive);
            reader->buildFileTree();
        });
    });
    QApplication::exec();
    platform::dispatch::waitForGlobalQueue(60000);
    if (result != 0)
        std::fprintf(stderr, "listing ended with %d\n", result);
    return report(meter, total);
}

// Opens ARCHIVE in a browse page, selects every entry and drags them out; the meter runs
// from the drag's start until the files are there and the drag would begin.
int drag(const QString& archive) {
    QWidget window;
    auto* page = new OrdaneDetailViewController(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page->view());
    window.resize(900, 600);
    window.show();
    page->sheetEndPauseMs = 0;
    QElapsedTimer total;
    std::unique_ptr<GapMeter> meter;
    int files = -1;
    page->stagedDragStarter = [&](QDrag* started) {
        files = int(started->mimeData()->urls().size());
        started->deleteLater();
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    };
    page->archiveOpenedCompletion = [&] {
        QTimer::singleShot(50, [&] {
            page->outlineView()->selectAll();
            meter = std::make_unique<GapMeter>();
            total.start();
            meter->tick();
            if (QMimeData* lazy = page->dragData()) { // a small selection: staged when asked
                files = int(lazy->urls().size());
                delete lazy;
                QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            }
            meter->tick();
        });
    };
    page->openArchive(archive);
    QApplication::exec();
    if (files <= 0)
        std::fprintf(stderr, "the drag carried no files\n");
    const int code = meter ? report(*meter, total) : 1;
    delete page;
    return code;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("compress"))
        return compress(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("list"))
        return list(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("drag"))
        return drag(args[2]);
    std::fprintf(stderr, "usage: see the top of interface_gap_bench.cpp\n");
    return 2;
}
