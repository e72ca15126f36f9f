#include "Kelvra/window/CompressionDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Ui/Presenter.h"
#include "Rudedoruz/NSViewExt.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

// One source as examined off the interface thread: its listed URL, its own size or kind,
// and whether its access was started for the page.
struct CompressionDetailViewController::CheckedSource {
    QUrl url;
    SourceSize item;
    bool accessStarted = false;
};

// One large set handed to add(): a worker examines its sources in order and leaves them
// here; the page takes them in batches on the main thread. Whoever lets go last undoes
// the accesses of what the page never took.
struct CompressionDetailViewController::SourceIntake {
    explicit SourceIntake(QList<QUrl> given)
        : urls(std::move(given)) {}
    const QList<QUrl> urls;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    // Guarded by `mutex`:
    QList<CheckedSource> checked; // examined, not yet taken
    bool finished = false;        // the worker has handed over all it will
    bool takeQueued = false;      // a take is queued on the main thread
    bool dropped = false;         // the page let go: nothing more is taken
};

namespace {

void stopAccess(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        platform::stopAccessingSecurityScopedResource(url.toLocalFile());
}

} // namespace

CompressionDetailViewController::CompressionDetailViewController(QObject* parent)
    : platform::ViewController(parent)
    , compressView_(rdz::NSViewExt::initIsAutoResize<CompressView>(false))
    , creationFactory_([this] { return makeArchiveServiceCreation(&stopRun_); })
    , alive_(std::make_shared<std::atomic<bool>>(true)) {
    // A list cleared while a large set still joins takes none of the rest of it.
    connect(compressView_->listModel(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!replacingList_)
            dropIntakes();
    });
}

CompressionDetailViewController::~CompressionDetailViewController() {
    alive_->store(false);
    dropIntakes();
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

CompressionDetailViewController::CheckedSource CompressionDetailViewController::checkSource(const QUrl& url) {
    CheckedSource source;
    source.url = normalizedSourceUrl(url);
    source.item = measureItem(source.url);
    source.accessStarted = platform::startAccessingSecurityScopedResource(source.url.toLocalFile());
    return source;
}

void CompressionDetailViewController::add(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !compressView_)
        return;
    // A few join at once; a set that joins behind another keeps its place in the line.
    if (intakes_.isEmpty() && urls.size() <= sourcesAddedAtOnce) {
        QList<CheckedSource> checked;
        checked.reserve(urls.size());
        for (const QUrl& url : urls)
            checked.append(checkSource(url));
        appendChecked(checked);
        return;
    }
    intakes_.append(std::make_shared<SourceIntake>(urls));
    if (intakes_.size() == 1)
        startNextIntake();
    // Compress stays off until the whole set is listed.
    compressView_->btnCompress()->setEnabled(false);
}

void CompressionDetailViewController::startNextIntake() {
    if (intakes_.isEmpty())
        return;
    platform::dispatch::global(
        [intake = intakes_.first(), page = QPointer<CompressionDetailViewController>(this)] {
            examineSources(intake, page);
        });
}

// On the worker: it touches neither the page nor its view, only the intake.
void CompressionDetailViewController::examineSources(std::shared_ptr<SourceIntake> intake,
                                                     QPointer<CompressionDetailViewController> page) {
    const auto queueTake = [&] { // with the intake's mutex held
        if (intake->takeQueued)
            return;
        intake->takeQueued = true;
        platform::dispatch::main(nullptr, [page, intake] {
            if (page)
                page->takeCheckedSources(intake);
        });
    };
    constexpr qsizetype handOverEvery = 512;
    QList<CheckedSource> examined;
    for (qsizetype i = 0; i < intake->urls.size() && !intake->stop.load(); ++i) {
        examined.append(checkSource(intake->urls[i]));
        if (examined.size() < handOverEvery && i + 1 < intake->urls.size())
            continue;
        std::lock_guard lock(intake->mutex);
        if (intake->dropped)
            break;
        intake->checked.append(examined);
        examined.clear();
        queueTake();
    }
    QList<QUrl> undo;
    for (const CheckedSource& source : std::as_const(examined))
        if (source.accessStarted)
            undo.append(source.url);
    stopAccess(undo);
    std::lock_guard lock(intake->mutex);
    intake->finished = true;
    if (!intake->dropped)
        queueTake();
}

void CompressionDetailViewController::takeCheckedSources(const std::shared_ptr<SourceIntake>& intake) {
    if (intakes_.isEmpty() || intakes_.first() != intake)
        return; // let go of since
    if (!compressView_) { // the window took the panel along: nothing is listed any more
        dropIntakes();
        return;
    }
    // One batch per turn of the event loop, so the window keeps answering meanwhile.
    constexpr qsizetype batchSize = 2048;
    QList<CheckedSource> batch;
    bool more = false;
    bool finished = false;
    {
        std::lock_guard lock(intake->mutex);
        const qsizetype count = std::min(batchSize, intake->checked.size());
        batch = intake->checked.first(count);
        intake->checked.remove(0, count);
        more = !intake->checked.isEmpty();
        finished = intake->finished && !more;
        intake->takeQueued = more;
    }
    if (finished)
        intakes_.removeFirst();
    appendChecked(batch);
    if (more)
        platform::dispatch::main(this, [this, intake] { takeCheckedSources(intake); }); else if (finished) {
        startNextIntake();
        if (!isAddingSources())
            sourcesDidChange(); // Compress comes back on
    }
}

void CompressionDetailViewController::appendChecked(const QList<CheckedSource>& checked) {
    CompressFileListModel* model = compressView_->listModel();
    if (listedSetGeneration_ != model->generation()) {
        const QList<QUrl>& listed = model->filePaths();
        listedSet_ = QSet<QUrl>(listed.cbegin(), listed.cend());
        listedSetGeneration_ = model->generation();
    }
    // Sets, so tens of thousands of sources are checked in one pass each. A source given
    // twice joins once.
    QList<QUrl> fresh;
    QList<SourceSize> items;
    QList<QUrl> undo;
    for (const CheckedSource& source : checked) {
        const bool listed = listedSet_.contains(source.url);
        if (!listed) {
            listedSet_.insert(source.url);
            fresh.append(source.url);
            items.append(source.item);
        }
        if (!source.accessStarted)
            continue;
        if (listed || accessedSet_.contains(source.url)) {
            undo.append(source.url); // the page holds it already, or it does not join
        } else {
            accessedSet_.insert(source.url);
            securityScopedSourceURLs_.append(source.url);
        }
    }
    stopAccess(undo);
    if (fresh.isEmpty())
        return;
    model->appendSources(fresh, items);
    sourcesDidChange();
}

void CompressionDetailViewController::dropIntakes() {
    for (const std::shared_ptr<SourceIntake>& intake : std::as_const(intakes_)) {
        intake->stop.store(true);
        QList<QUrl> undo;
        {
            std::lock_guard lock(intake->mutex);
            intake->dropped = true;
            for (const CheckedSource& source : std::as_const(intake->checked))
                if (source.accessStarted)
                    undo.append(source.url);
            intake->checked.clear();
        }
        stopAccess(undo);
    }
    intakes_.clear();
}

void CompressionDetailViewController::removeSelected(const QList<int>& rows) {
    // The rows left keep what was measured of them: nothing is examined again.
    replacingList_ = true;
    compressView_->listModel()->removeSourceRows(rows);
    replacingList_ = false;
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
    else if (isAddingSources())
        compressView_->btnCompress()->setEnabled(false);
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
    // One kind per panel: a chooser that may pick folders picks nothing else, so Add Files
    // asks for files and Add Folder for folders.
    platform::FilePanel panel;
    panel.canChooseFiles = !chooseDirectories;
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
    if (isAddingSources()) // its button is off until the list is whole
        return;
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
