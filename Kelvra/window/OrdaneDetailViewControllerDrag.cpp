#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/PrivateFolder.h"
#include "Platform/Ui/DragSession.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"

#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

// The drag of some entries. Drop targets on X11 and Wayland take URLs of files that exist.
// A small selection is extracted when a target first asks for the URLs after the drop (a
// target that asks on entering its window is answered at the drop: platform::execDrag), and
// only then, so a drag dropped nowhere extracts nothing; a large one (or one that needs the
// password) is extracted before its drag starts, since a target waits only seconds for the
// data, and one that waits on a prompt holds it up.
class DraggedEntries : public QMimeData {
public:
    DraggedEntries(OrdaneDetailViewController* page, QList<ZPArchiveItemPtr> items,
                   std::optional<QList<QUrl>> staged = std::nullopt)
        : page_(page)
        , items_(std::move(items))
        , urls_(std::move(staged)) {}

    const OrdaneDetailViewController* page() const { return page_; }

    QStringList formats() const override { return {uriListType}; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType != uriListType)
            return {};
        if (!urls_) {
            urls_ = QList<QUrl>();
            if (page_)
                urls_ = page_->stageDraggedItems(items_);
        }
        QByteArray list;
        for (const QUrl& url : std::as_const(*urls_))
            list += url.toEncoded() + "\r\n";
        return list;
    }

private:
    QPointer<OrdaneDetailViewController> page_;
    QList<ZPArchiveItemPtr> items_;
    mutable std::optional<QList<QUrl>> urls_;
};

// This instance's folder of drag folders in `cache`, made on first use, named as the
// reader's own folders and locked until the instance ends: a drop target may copy from it
// long after its page has gone, and another instance's start-up sweep must leave it alone
// until then; a later start's sweep removes it. Empty when it cannot be made. One folder,
// and so one lock, however many drags the instance stages.
QString dragStagingRoot(const QString& cache) {
    static QHash<QString, QString> roots;
    QString& root = roots[cache];
    if (!root.isEmpty() && platform::isPrivateFolder(root))
        return root;
    root = platform::makePrivateTemporaryFolder(
        cache, QLatin1String(ZPExtractArchive::readerFolderPrefix) + QStringLiteral("drag-"), true);
    if (!root.isEmpty() && !platform::FolderLock::holdUntilExit(root)) {
        QDir(root).removeRecursively();
        root.clear();
    }
    return root;
}

// A fresh private folder for one drag; empty when it cannot be made.
QString makeStagingFolder(const QString& cache) {
    const QString root = dragStagingRoot(cache);
    return root.isEmpty() ? QString() : platform::makePrivateTemporaryFolder(root, QString());
}

// Each entry by its own name first, in the order dragged; anything the reader had to
// rename after them.
QList<QUrl> stagedURLs(const QString& folder, const QList<ZPArchiveItemPtr>& items) {
    const QDir staged(folder);
    QStringList names;
    for (const ZPArchiveItemPtr& item : items) {
        const QFileInfo copy(staged.filePath(item->name()));
        if ((copy.exists() || copy.isSymLink()) && !names.contains(item->name()))
            names << item->name();
    }
    for (const QString& name :
         staged.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!names.contains(name))
            names << name;
    }
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(staged.filePath(name));
    return urls;
}

qint64 totalSize(const QList<ZPArchiveItemPtr>& items) {
    qint64 total = 0;
    for (const ZPArchiveItemPtr& item : items)
        total += item->originalSize();
    return total;
}

} // namespace

void OrdaneDetailViewController::setUpDrag() {
    ZPListOutlineView* outline = outlineView();
    // The list is only a source; what is dropped on the page lands on the scroll view.
    outline->setDragDropMode(QAbstractItemView::DragOnly);
    outline->setDefaultDropAction(Qt::CopyAction);
    outline->viewport()->setAcceptDrops(false);
    outlineModel_->setDragData([this] { return dragData(); });
}

QMimeData* OrdaneDetailViewController::dragData() {
    const QList<ZPArchiveItemPtr> items = selectedItems();
    if (items.isEmpty() || isReaderRunning())
        return nullptr;
    draggItems = items;
    draggingNum = int(items.size());
    if (const std::optional<QList<QUrl>> staged = takeStagedForNextDrag(items))
        return new DraggedEntries(this, items, *staged);
    if (needsDragPassword() || totalSize(items) >= stageBeforeDragBytes) {
        stageThenDrag(items);
        return nullptr;
    }
    return new DraggedEntries(this, items);
}

bool OrdaneDetailViewController::needsDragPassword() const {
    const std::shared_ptr<ZPArchiveDescription> summary = ordaner_->descriptions();
    return summary && summary->isEncrypt() && ordaner_->password().isEmpty();
}

// The password first, when the archive needs one; then the entries are staged behind the
// extraction sheet, and the drag proceeds with the files once they are there.
void OrdaneDetailViewController::stageThenDrag(const QList<ZPArchiveItemPtr>& items) {
    QPointer<OrdaneDetailViewController> page(this);
    const auto drag = [page, items] {
        if (!page || page->isReaderRunning())
            return;
        page->startStaging(items, [page, items](const QList<QUrl>& urls) {
            if (page && !urls.isEmpty())
                page->startStagedDrag(items, urls);
        });
    };
    if (needsDragPassword())
        askDragPassword(drag);
    else
        drag();
}

// The drag goes on where the hand is, if it still holds the button. Once the button is up,
// a drag would stay on the pointer unseen until the next click, wherever that falls, and
// hold every other window's pointer until then: the files wait for the next drag instead.
void OrdaneDetailViewController::startStagedDrag(const QList<ZPArchiveItemPtr>& items, const QList<QUrl>& urls) {
    if (!platform::isDragButtonHeld()) {
        stagedForNextDrag_ = items;
        stagedForNextDragURLs_ = urls;
        showNotice(texts::dragStagedEntriesAgain);
        return;
    }
    QDrag* drag = outlineView()->dragOfSelection(new DraggedEntries(this, items, urls));
    if (stagedDragStarter) {
        stagedDragStarter(drag);
        return;
    }
    platform::execDrag(drag, Qt::CopyAction, Qt::CopyAction);
}

// The files staged for exactly these entries, once, while they are all still there.
std::optional<QList<QUrl>>
OrdaneDetailViewController::takeStagedForNextDrag(const QList<ZPArchiveItemPtr>& items) {
    const QList<ZPArchiveItemPtr> staged = std::exchange(stagedForNextDrag_, {});
    const QList<QUrl> urls = std::exchange(stagedForNextDragURLs_, {});
    if (staged != items || urls.isEmpty())
        return std::nullopt;
    for (const QUrl& url : urls) {
        if (!QFileInfo(url.toLocalFile()).exists() && !QFileInfo(url.toLocalFile()).isSymLink())
            return std::nullopt;
    }
    return urls;
}

void OrdaneDetailViewController::askDragPassword(std::function<void()> then) {
    QWidget* window = hostWindow();
    if (askingDragPassword_ || !window)
        return;
    auto* prompt = new AskForPasswordWindowController(this);
    prompt->setFileURL(QUrl::fromLocalFile(path_));
    askingDragPassword_ = true;
    QPointer<OrdaneDetailViewController> page(this);
    QPointer<AskForPasswordWindowController> asked(prompt);
    const bool shown = platform::beginSheet(window, prompt->window(), [page, asked, then](int code) {
        const bool answered = code == platform::ModalResponse::OK && asked && !asked->needsPassword().isEmpty();
        if (page) {
            page->askingDragPassword_ = false;
            if (answered)
                page->ordaner_->setPassword(asked->needsPassword());
            else
                page->showNotice(texts::dragNeedsPassword);
        }
        if (asked)
            asked->deleteLater();
        // After the sheet has gone, so the drag starts from a window that takes input.
        if (page && answered)
            platform::dispatch::main(page, then);
    });
    if (!shown) {
        askingDragPassword_ = false;
        prompt->deleteLater();
    }
}

// What a drop target's request waits for: the interface thread goes on running events
// while the worker extracts, so the window and the drag stay live.
QList<QUrl> OrdaneDetailViewController::stageDraggedItems(const QList<ZPArchiveItemPtr>& items) {
    if (items.isEmpty() || isReaderRunning())
        return {};
    QEventLoop loop;
    auto result = std::make_shared<std::optional<QList<QUrl>>>();
    QPointer<QEventLoop> waiting(&loop);
    startStaging(items, [result, waiting](const QList<QUrl>& urls) {
        *result = urls;
        if (waiting)
            waiting->quit();
    });
    // The page may go while the target waits (its window closed): the wait ends then too.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!result->has_value() && isReaderRunning())
        loop.exec();
    return result->value_or(QList<QUrl>());
}

// Extracts `items` into a fresh private folder under the cache folder on a worker, behind
// the extraction sheet, then hands their URLs (none on failure) to `done` on the main
// thread. The folder is not removed with the page: the drop target may still be copying
// from it; a later start's sweep removes it with the reader's other folders.
void OrdaneDetailViewController::startStaging(const QList<ZPArchiveItemPtr>& items,
                                              std::function<void(const QList<QUrl>&)> done) {
    const QString staging = makeStagingFolder(ordaner_->cachePath());
    if (staging.isEmpty()) {
        done({});
        return;
    }
    dismissSheet(extractArchiveProgressWindowController_);
    auto sheet = std::make_shared<ZPExtractArchiveProgressWindowController>(QUrl::fromLocalFile(path_), true);
    extractArchiveProgressWindowController_ = sheet;
    auto reported = std::make_shared<qint32>(platform::readerror::Unknown);
    sheet->setDidExtractCompleted([reported](qint32 code) { *reported = code; });
    ordaner_->setNeedsPasswordDelegate(sheet.get());
    ordaner_->setExtractArchiveProgress(sheet.get());
    if (QWidget* window = hostWindow(); window && sheet->window())
        platform::beginSheet(window, sheet->window());
    awaitingRunEnd_ = true;
    QPointer<OrdaneDetailViewController> page(this);
    runReader(QStringLiteral("extraction"),
              [items, staging](ZPExtractArchive& reader) { reader.extractItems(items, staging); }, sheet,
              [page, reported, staging, items, done = std::move(done)] {
                  page->stagingDidComplete(*reported, staging);
                  done(*reported == 0 ? stagedURLs(staging, items) : QList<QUrl>());
              });
}

void OrdaneDetailViewController::stagingDidComplete(qint32 code, const QString& staging) {
    awaitingRunEnd_ = false;
    if (extractArchiveProgressWindowController_)
        extractArchiveProgressWindowController_->close();
    if (code == 0)
        return;
    QDir(staging).removeRecursively();
    // The user closed the sheet: the drag carries nothing, and there is no failure to tell.
    if (wasTurnedDown(code))
        return;
    const QString informative = ordaner_->takeFailureMessage(code);
    if (QWidget* window = hostWindow())
        platform::presenter().beginAlert(platform::Alert(texts::extractionFailed, informative), window, {});
}

Qt::DropAction OrdaneDetailViewController::dragEnter(QDropEvent*) {
    return Qt::CopyAction;
}

void OrdaneDetailViewController::dragExit(QDragLeaveEvent*) {}

QStringList OrdaneDetailViewController::droppedArchives(const QMimeData* data) {
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

// The page has one reader, so the archives of one drop are opened one after the other,
// each once the one before has been listed or refused; the last stays on show.
bool OrdaneDetailViewController::performDragOperation(QDropEvent* info) {
    const QMimeData* data = info ? info->mimeData() : nullptr;
    if (!data)
        return false;
    if (auto* own = dynamic_cast<const DraggedEntries*>(data); own && own->page() == this)
        return false;
    const QStringList paths = droppedArchives(data);
    if (paths.isEmpty())
        return true;
    if (isReaderRunning() || !droppedArchives_.isEmpty()) {
        showNotice(texts::dropRefusedWhileBusy);
        return true;
    }
    droppedArchives_ = paths;
    openNextDroppedArchive();
    return true;
}

void OrdaneDetailViewController::openNextDroppedArchive() {
    if (droppedArchives_.isEmpty() || isReaderRunning())
        return;
    openArchive(droppedArchives_.takeFirst());
}

// Called where an open has ended either way: the next archive of the drop, after the
// current event, so the reader is free when it starts.
void OrdaneDetailViewController::continueDroppedArchives() {
    if (droppedArchives_.isEmpty())
        return;
    QPointer<OrdaneDetailViewController> page(this);
    platform::dispatch::main(this, [page] {
        if (page)
            page->openNextDroppedArchive();
    });
}

// The status line says why a drop or a drag did nothing for a few seconds, then shows what
// it showed before (unless something else has written to it meanwhile).
void OrdaneDetailViewController::showNotice(const QString& notice) {
    if (!statusView_)
        return;
    if (statusView_->title() != shownNotice_)
        titleBeforeNotice_ = statusView_->title();
    shownNotice_ = notice;
    statusView_->setTitle(notice);
    QPointer<StatusView> status(statusView_);
    platform::dispatch::after(noticeMs, this, [status, notice, before = titleBeforeNotice_] {
        if (status && status->title() == notice)
            status->setTitle(before);
    });
}
