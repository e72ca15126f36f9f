// The application's two main windows as a user meets them: the browse window with a
// small holiday archive open, the browse window before any archive, and the compress
// window with three sources listed. Each is the real window, built as the application
// builds it, around files made in a folder of its own.

#include "gallery/GalleryPiece.h"
#include "gallery/GalleryStage.h"

#include "Kelvra/engine/ZipWriter.h"
#include "Kelvra/shell/MainWindowController.h"
#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPListOutlineView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace gallery {
namespace {

// How long a builder waits for the archive's listing; a few kilobytes take milliseconds.
constexpr int openTimeoutMs = 10'000;

// The files of one window and the window itself, released window first.
struct MainWindow {
    QTemporaryDir files;
    std::unique_ptr<MainWindowController> controller;
};

// `size` bytes that do not compress, as a photo's would not.
void writePhoto(const QString& path, qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / qint64(sizeof(quint32)));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void writeText(const QString& path, const QByteArray& line, int times) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        for (int i = 0; i < times; ++i)
            file.write(line);
}

// A weekend's photos and notes, zipped: a folder "Day 1" with two photos, and a list and
// an itinerary beside it. Returns the archive's path; empty when it could not be written.
QString holidayArchive(const QString& root) {
    const QString content = root + QStringLiteral("/Lisbon weekend");
    QDir().mkpath(content + QStringLiteral("/Day 1"));
    writePhoto(content + QStringLiteral("/Day 1/IMG_2041.jpg"), 1'843'200, 2041);
    writePhoto(content + QStringLiteral("/Day 1/IMG_2042.jpg"), 1'572'864, 2042);
    writeText(content + QStringLiteral("/Packing list.txt"), "Passport, charger, sun cream, tram card\n", 40);
    writeText(content + QStringLiteral("/Itinerary.txt"),
              "Sat 10:00 Alfama walk; 13:00 lunch at the market; 18:00 sunset at the viewpoint\n", 60);
    const QString archive = root + QStringLiteral("/Lisbon weekend.zip");
    const ZipWriter::Result written = ZipWriter::write(content, archive, {}, {});
    return written.status == ZipWriter::Result::Status::written ? archive : QString();
}

// Lets the application's event loop run until `done`, for `timeoutMs` at most.
bool runEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    while (!done() && !deadline.hasExpired()) {
        loop.processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

OrdaneDetailViewController* browsePage(const MainWindowController& controller) {
    return qobject_cast<OrdaneDetailViewController*>(controller.mainViewController()->contentPage());
}

Built browseWindow(bool withArchive) {
    auto main = std::make_shared<MainWindow>();
    main->controller = std::make_unique<MainWindowController>(QPointF(0, 0), AppMode::ordane);
    OrdaneDetailViewController* page = browsePage(*main->controller);
    if (withArchive && page) {
        const QString archive = holidayArchive(main->files.path());
        // The sheet's closing pause is for the eye of someone watching the open; the
        // photograph is taken after it either way.
        page->sheetEndPauseMs = 0;
        page->openArchive(archive);
        // Done when the reader has stopped and the list shows the archive's root; the
        // photograph is taken with nothing of the open left running.
        const bool shown = runEventsUntil(
            [page] {
                const OrdaneOutlineModel* outline = page->outlineModel();
                return !page->isReaderRunning() && page->root() && outline &&
                       outline->folder() == page->root() && outline->rowCount() > 0;
            },
            openTimeoutMs);
        if (!shown)
            qWarning("main-window-browser: the archive was not listed within %d ms", openTimeoutMs);
        settle();
    }
    return {main->controller->window(), main};
}

// The browser's right-click menu over a file of the open archive, as the page fills it.
Built contextMenu() {
    Built browser = browseWindow(true);
    const auto window = std::static_pointer_cast<MainWindow>(browser.owner);
    OrdaneDetailViewController* page = browsePage(*window->controller);
    if (!page || !page->outlineModel())
        return browser;
    const QModelIndexList rows = page->outlineModel()->match(page->outlineModel()->index(0, 0),
                                                             Qt::DisplayRole, QStringLiteral("Itinerary.txt"),
                                                             1, Qt::MatchExactly | Qt::MatchRecursive);
    if (!rows.isEmpty())
        page->outlineView()->setCurrentIndex(rows.first());
    page->showContextMenu(QPointF(40, 40), page->outlineView()->viewport());
    settle();
    return {OrdaneDetailViewController::contextMenu(), browser.owner};
}

// A report, a photo and a folder of spreadsheets, with sizes a user would recognise.
QList<QUrl> threeSources(const QString& root) {
    writePhoto(root + QStringLiteral("/Team offsite.jpeg"), 2'873'216, 7);
    writeText(root + QStringLiteral("/Annual report 2026.txt"),
              "Revenue grew in every quarter of the year.\n", 3000);
    QDir().mkpath(root + QStringLiteral("/Budgets"));
    writeText(root + QStringLiteral("/Budgets/january.csv"), "rent,1200\ntravel,340\n", 500);
    writeText(root + QStringLiteral("/Budgets/february.csv"), "rent,1200\ntravel,410\n", 500);
    return {QUrl::fromLocalFile(root + QStringLiteral("/Annual report 2026.txt")),
            QUrl::fromLocalFile(root + QStringLiteral("/Team offsite.jpeg")),
            QUrl::fromLocalFile(root + QStringLiteral("/Budgets/"))};
}

Built compressWindow() {
    auto main = std::make_shared<MainWindow>();
    main->controller = std::make_unique<MainWindowController>(QPointF(0, 0), AppMode::compress);
    if (auto* page = qobject_cast<CompressionDetailViewController*>(
            main->controller->mainViewController()->contentPage()))
        page->addSources(threeSources(main->files.path()));
    return {main->controller->window(), main};
}

} // namespace

std::vector<Piece> mainWindowPieces() {
    return {
        {"main-window-browser", [] { return browseWindow(true); }},
        {"main-window-browser-empty", [] { return browseWindow(false); }},
        {"main-window-compress", [] { return compressWindow(); }},
        {"browser-context-menu", [] { return contextMenu(); }},
    };
}

} // namespace gallery
