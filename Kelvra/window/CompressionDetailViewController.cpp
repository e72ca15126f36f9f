#include "Kelvra/window/CompressionDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Ui/Presenter.h"
#include "Rudedoruz/NSViewExt.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

CompressionDetailViewController::CompressionDetailViewController(QObject* parent)
    : platform::ViewController(parent)
    , compressView_(rdz::NSViewExt::initIsAutoResize<CompressView>(false))
    , creationFactory_([this] { return makeArchiveServiceCreation(&stopRun_); })
    , alive_(std::make_shared<std::atomic<bool>>(true)) {}

CompressionDetailViewController::~CompressionDetailViewController() {
    alive_->store(false);
    if (compressing_ && stopRun_)
        stopRun_();
    for (const QUrl& url : std::as_const(securityScopedSourceURLs_))
        platform::stopAccessingSecurityScopedResource(url.toLocalFile());
    if (!compressView_)
        return;
    // Before the view is loaded the panel belongs to no widget yet; afterwards the view
    // takes it along, and it must not call this page on the way.
    compressView_->setDelegate(nullptr);
    if (!compressView_->parent())
        delete compressView_.data();
}

void CompressionDetailViewController::loadView() {
    setView(new QWidget);
}

void CompressionDetailViewController::viewDidLoad() {
    compressView_->setDelegate(this);
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(compressView_);
}

QWidget* CompressionDetailViewController::hostWindow() const {
    if (!isViewLoaded())
        return nullptr;
    QWidget* window = const_cast<CompressionDetailViewController*>(this)->view()->window();
    return window && window->isVisible() ? window : nullptr;
}

// Sources -------------------------------------------------------------------------------

void CompressionDetailViewController::addSources(const QList<QUrl>& urls) {
    add(urls);
}

QList<QUrl> CompressionDetailViewController::sources() const {
    return compressView_->filePaths();
}

void CompressionDetailViewController::add(const QList<QUrl>& urls) {
    const QList<QUrl> given = normalizedSourceUrls(urls);
    const QList<QUrl>& listed = compressView_->filePaths();
    // Sets, so tens of thousands of sources are checked in one pass each.
    const QSet<QUrl> listedSet(listed.cbegin(), listed.cend());
    QList<QUrl> fresh;
    for (const QUrl& url : given)
        if (!listedSet.contains(url))
            fresh.append(url);
    if (fresh.isEmpty())
        return;
    QSet<QUrl> accessed(securityScopedSourceURLs_.cbegin(), securityScopedSourceURLs_.cend());
    for (const QUrl& url : std::as_const(fresh)) {
        if (!accessed.contains(url) && platform::startAccessingSecurityScopedResource(url.toLocalFile())) {
            accessed.insert(url);
            securityScopedSourceURLs_.append(url);
        }
    }
    compressView_->setFilePaths(listed + fresh);
    sourcesDidChange();
}

void CompressionDetailViewController::removeSelected(const QList<int>& rows) {
    QList<int> descending = rows;
    std::sort(descending.begin(), descending.end(), std::greater<int>());
    QList<QUrl> list = compressView_->filePaths();
    for (int row : std::as_const(descending)) {
        if (row >= 0 && row < list.size())
            list.removeAt(row);
    }
    compressView_->setFilePaths(list);
    sourcesDidChange();
}

void CompressionDetailViewController::sourcesDidChange() {
    compressView_->updateCompressButtonTitle();
    // A list the user changes after a run has ended shows its summary again; during a run
    // the run keeps the line.
    if (!compressing_)
        compressView_->showSummary();
    // The panel's reload enables Compress for any list that is not empty.
    if (compressing_)
        setButtonsEnabled(false);
}

void CompressionDetailViewController::addFiles() {
    showOpenPanel(false);
}

void CompressionDetailViewController::addFolder() {
    showOpenPanel(true);
}

void CompressionDetailViewController::showOpenPanel(bool chooseDirectories) {
    QWidget* window = hostWindow();
    if (!window)
        return;
    platform::FilePanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = chooseDirectories;
    panel.allowsMultipleSelection = true;
    QPointer<CompressionDetailViewController> page(this);
    platform::presenter().beginPanel(panel, window, [page](const platform::PanelResult& result) {
        if (page && result.response == platform::ModalResponse::OK)
            page->add(result.urls);
    });
}

// Compress ------------------------------------------------------------------------------

QUrl CompressionDetailViewController::destinationURL(const QUrl& url) const {
    const QString ext = fileExtension(compressView_->selectedFormat());
    QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    if (name.toLower().endsWith(QLatin1Char('.') + ext))
        return url;
    // A two-part extension of another format goes whole: "a.tar.gz" becomes "a.tar.xz",
    // not "a.tar.tar.xz". A name that is all extension (".zip" under TAR) keeps it.
    int dot = name.lastIndexOf(QLatin1Char('.'));
    for (ArchiveFormat other : archiveFormatAllCases()) {
        const QString otherExt = QLatin1Char('.') + fileExtension(other);
        if (otherExt.count(QLatin1Char('.')) > 1 && name.size() > otherExt.size() &&
            name.toLower().endsWith(otherExt))
            dot = name.size() - otherExt.size();
    }
    if (dot > 0)
        path.chop(name.size() - dot);
    return QUrl::fromLocalFile(path + QLatin1Char('.') + ext);
}

void CompressionDetailViewController::compress() {
    if (compressView_->filePaths().isEmpty()) {
        if (QWidget* window = hostWindow())
            platform::presenter().beginAlert(
                platform::Alert(texts::noFilesSelectedForCompression, {}, {texts::ok}), window, {});
        return;
    }
    platform::FilePanel panel;
    panel.kind = platform::FilePanel::Kind::Save;
    panel.message = texts::selectWhereToSaveCompressedFile;
    panel.nameFieldStringValue = compressView_->defaultArchiveName();
    panel.isExtensionHidden = false;
    panel.defaultSuffix = fileExtension(compressView_->selectedFormat());
    const platform::PanelResult result = platform::presenter().runPanel(panel);
    if (result.response != platform::ModalResponse::OK || result.url().isEmpty())
        return;
    const QUrl destination = destinationURL(result.url());
    // The panel asked about the name it returned; a name changed since then ("backup.tar"
    // under TAR.GZ) may hit another file, which is not replaced without asking.
    const QFileInfo target(destination.toLocalFile());
    if (destination != result.url() && (target.exists() || target.isSymLink())) {
        platform::Alert question(texts::fill(texts::archiveAlreadyExistsReplace, target.fileName()), {},
                                 {texts::replace, texts::cancel});
        if (platform::presenter().runAlert(question).response != platform::AlertResponse::FirstButton)
            return;
    }
    startCompression(destination);
}
