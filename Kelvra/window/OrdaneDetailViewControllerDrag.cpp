#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/Sheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

const QString uriListType = QStringLiteral("text/uri-list");
constexpr qint32 passwordCode = 15;

// The drag of some entries. Drop targets on X11 and Wayland take URLs of files that exist,
// so the files are made when a target first asks for the URLs, and only then: a drag
// that is dropped nowhere extracts nothing.
class DraggedEntries : public QMimeData {
public:
    DraggedEntries(OrdaneDetailViewController* page, QList<ZPArchiveItemPtr> items)
        : page_(page)
        , items_(std::move(items)) {}

    const OrdaneDetailViewController* page() const { return page_; }

    QStringList formats() const override { return {uriListType}; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType != uriListType)
            return {};
        if (!staged_) {
            staged_ = true;
            if (page_)
                urls_ = page_->stageDraggedItems(items_);
        }
        QByteArray list;
        for (const QUrl& url : urls_)
            list += url.toEncoded() + "\r\n";
        return list;
    }

private:
    QPointer<OrdaneDetailViewController> page_;
    QList<ZPArchiveItemPtr> items_;
    mutable bool staged_ = false;
    mutable QList<QUrl> urls_;
};

// Hears the end of an extraction that runs on the calling thread.
class ExtractionResult : public ZPExtractArchiveProgressDelegate {
public:
    void onUpdateExtractArchiveProgress(qint64, qint64) override {}
    void extractDidCompleted(qint32 result) override { code = result; }
    qint32 code = -1;
};

// The cache folder is private to the user when this makes it.
bool makePrivateFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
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
    // The files are made inside the target's request, on this thread, where no prompt
    // can wait for an answer: the password is asked for first, and the user drags again.
    const std::shared_ptr<ZPArchiveDescription> summary = ordaner_->descriptions();
    if (summary && summary->isEncrypt() && ordaner_->password().isEmpty()) {
        askDragPassword();
        return nullptr;
    }
    draggItems = items;
    draggingNum = int(items.size());
    return new DraggedEntries(this, items);
}

void OrdaneDetailViewController::askDragPassword() {
    QWidget* window = hostWindow();
    if (askingDragPassword_ || !window)
        return;
    auto* prompt = new AskForPasswordWindowController(this);
    prompt->setFileURL(QUrl::fromLocalFile(path_));
    askingDragPassword_ = true;
    QPointer<OrdaneDetailViewController> page(this);
    QPointer<AskForPasswordWindowController> asked(prompt);
    const bool shown = platform::beginSheet(window, prompt->window(), [page, asked](int code) {
        if (page) {
            page->askingDragPassword_ = false;
            if (code == platform::ModalResponse::OK && asked)
                page->ordaner_->setPassword(asked->needsPassword());
        }
        if (asked)
            asked->deleteLater();
    });
    if (!shown) {
        askingDragPassword_ = false;
        prompt->deleteLater();
    }
}

QList<QUrl> OrdaneDetailViewController::stageDraggedItems(const QList<ZPArchiveItemPtr>& items) {
    if (items.isEmpty() || isReaderRunning() || !makePrivateFolder(ordaner_->cachePath()))
        return {};
    // Named as the reader's own folders, so what a crash leaves behind is swept with them.
    auto folder = std::make_unique<QTemporaryDir>(ordaner_->cachePath() + u'/' +
                                                  QLatin1String(ZPExtractArchive::readerFolderPrefix) +
                                                  QStringLiteral("drag-XXXXXX"));
    if (!folder->isValid())
        return {};

    // No panel takes part: the reader reports to this call alone and asks no one.
    ExtractionResult result;
    ordaner_->setBuildFiledelegate(nullptr);
    ordaner_->setNeedsPasswordDelegate(nullptr);
    ordaner_->setTestArchiveProgress(nullptr);
    ordaner_->setPreviewDelegate(nullptr);
    ordaner_->setExtractArchiveProgress(&result);
    ordaner_->extractItems(items, folder->path());
    ordaner_->setExtractArchiveProgress(nullptr);

    if (result.code != 0) {
        QString informative = extractionErrorMessage(result.code);
        if (!ordaner_->password().isEmpty()) {
            informative = extractionErrorMessage(passwordCode);
            ordaner_->setPassword({});
        }
        // After the target's request has returned, not inside it.
        QPointer<OrdaneDetailViewController> page(this);
        platform::dispatch::main(this, [page, informative] {
            if (QWidget* window = page ? page->hostWindow() : nullptr)
                platform::presenter().beginAlert(platform::Alert(texts::extractionFailed, informative),
                                                 window, {});
        });
        return {};
    }

    // Each entry by its own name first, in the order dragged; anything the reader had to
    // rename after them.
    const QDir staged(folder->path());
    QStringList names;
    for (const ZPArchiveItemPtr& item : items) {
        const QFileInfo copy(staged.filePath(item->name()));
        if ((copy.exists() || copy.isSymLink()) && !names.contains(item->name()))
            names << item->name();
    }
    for (const QString& name : staged.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!names.contains(name))
            names << name;
    }
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(staged.filePath(name));
    dragStagingFolders_.push_back(std::move(folder));
    return urls;
}

Qt::DropAction OrdaneDetailViewController::dragEnter(QDropEvent*) {
    return Qt::CopyAction;
}

void OrdaneDetailViewController::dragExit(QDragLeaveEvent*) {}

QString OrdaneDetailViewController::droppedArchive(const QMimeData* data) {
    if (!data)
        return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// One archive per drop: the page has one reader, and listing several at once on it would
// leave whichever finished last on show.
bool OrdaneDetailViewController::performDragOperation(QDropEvent* info) {
    const QMimeData* data = info ? info->mimeData() : nullptr;
    if (!data)
        return false;
    if (auto* own = dynamic_cast<const DraggedEntries*>(data); own && own->page() == this)
        return false;
    if (const QString path = droppedArchive(data); !path.isEmpty())
        openArchive(path);
    return true;
}
