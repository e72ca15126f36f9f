// The compress view: empty, its "+" menu, with three sources, 7Z with a password, running (at 40%, and
// before a tar.xz run's first fraction), and after a run that succeeded.

#include "gallery/GalleryPiece.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressView.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

namespace gallery {
namespace {

constexpr int pageWidth = 640;

struct CompressPage {
    QTemporaryDir sources;
    std::unique_ptr<CompressView> view{rdz::NSViewExt::initIsAutoResize<CompressView>(false)};
};

void writeBytes(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'k'));
}

// A document, a photo and a folder of notes, with sizes a user would recognise: the notes'
// size in bytes is the longest text the size column shows.
QList<QUrl> threeSources(const QString& root) {
    writeBytes(root + "/Annual report 2026.pdf", 2'412'544);
    writeBytes(root + "/Team offsite.jpeg", 4'873'216);
    writeBytes(root + "/Notes/agenda.txt", 215);
    writeBytes(root + "/Notes/minutes.txt", 240);
    return {QUrl::fromLocalFile(root + "/Annual report 2026.pdf"),
            QUrl::fromLocalFile(root + "/Team offsite.jpeg"), QUrl::fromLocalFile(root + "/Notes/")};
}

// As the page starts a run: buttons off, the bar shown, its first status.
void startRun(CompressView& view, const QString& root) {
    view.setFilePaths(threeSources(root));
    view.updateCompressButtonTitle();
    for (QPushButton* button :
         {view.btnAddFile(), view.btnAddFolder(), view.btnRemove(), view.btnClearItems(), view.btnCompress()})
        button->setEnabled(false);
    view.progressIndicator()->setIndeterminate(true);
    view.progressIndicator()->show();
    view.showRunStatus(texts::compressing);
}

Built compressPage(const std::function<void(CompressView&, const QString& root)>& prepare) {
    auto page = std::make_shared<CompressPage>();
    CompressView& view = *page->view;
    view.resize(pageWidth, view.minimumHeight());
    if (prepare)
        prepare(view, page->sources.path());
    return {&view, page};
}

} // namespace

std::vector<Piece> compressPieces() {
    return {
        {"compress-empty", [] { return compressPage({}); }},
        // "+" pressed: its menu of Add Files and Add Folder.
        {"compress-add-menu",
         [] {
             Built page = compressPage({});
             auto* view = static_cast<CompressView*>(page.window);
             view->show();
             view->btnAddFolder()->click();
             return Built{view->addMenu(), page.owner};
         }},
        {"compress-three-sources",
         [] {
             return compressPage([](CompressView& view, const QString& root) {
                 view.setFilePaths(threeSources(root));
                 view.updateCompressButtonTitle();
                 view.updateSummary();
             });
         }},
        {"compress-7z-password",
         [] {
             return compressPage([](CompressView& view, const QString& root) {
                 view.setFilePaths(threeSources(root));
                 view.selectFormat(QStringLiteral("7z"));
                 view.passwordField()->setText(QStringLiteral("correct horse"));
                 view.updateEncryptionOptions();
                 view.updateSummary();
             });
         }},
        {"compress-running-40",
         [] {
             return compressPage([](CompressView& view, const QString& root) {
                 startRun(view, root);
                 view.progressIndicator()->setIndeterminate(false);
                 view.progressIndicator()->setDoubleValue(0.4);
                 view.showRunStatus(texts::fill(texts::writingZip, 2, 5));
             });
         }},
        // A tar.xz run, which reports no fraction: the bar runs busy.
        {"compress-running-tar-xz",
         [] {
             return compressPage([](CompressView& view, const QString& root) {
                 startRun(view, root);
                 view.selectFormat(QStringLiteral("tar.xz"));
                 view.showRunStatus(texts::fill(texts::creatingFormat, QStringLiteral("TAR.XZ")));
             });
         }},
        {"compress-succeeded",
         [] {
             return compressPage([](CompressView& view, const QString& root) {
                 view.setFilePaths(threeSources(root));
                 view.selectFormat(QStringLiteral("tar.xz"));
                 view.updateCompressButtonTitle();
                 view.showRunStatus(texts::compressionCompletedSuccessfully.text() + QStringLiteral(": ") +
                                    QStringLiteral("Annual report 2026.tar.xz"));
             });
         }},
    };
}

} // namespace gallery
