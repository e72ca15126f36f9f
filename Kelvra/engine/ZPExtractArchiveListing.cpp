// Listing: opening an archive and building its entry tree. A compressed tar is listed
// while it is decoded, and its inner tar is written in the same pass for the reads that
// follow to seek in.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/Core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// tar.zst too: listed directly, it would be decoded once more for every extraction.
const std::array<const char*, 9> kTwoStageMarks = {"tar.gz", "tar.bz2", "tar.xz", "tgz",     "tbz2",
                                                   "txz",    "tbz",     "tar.zst", "tzst"};

bool looksTwoStage(const QString& path) {
    for (const char* mark : kTwoStageMarks) {
        if (path.contains(QLatin1String(mark)))
            return true;
    }
    return false;
}

// Whether the file starts like a lone compressed stream. The name test above also
// matches folder names, so a zip inside "x.tgz/" would otherwise be unpacked into the
// cache as if it were a compressed tar; only a real compressed stream is read in two
// stages.
bool startsWithCompressionFilter(const QString& path) {
    // Opened by its bytes: a name that is not UTF-8 is still this file's name.
    const int fd = ::open(platform::reading::nameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray head = file.read(6);
    static const std::array<QByteArray, 9> magics = {
        QByteArray("\x1f\x8b", 2), // gzip
        QByteArray("BZh", 3),      // bzip2
        QByteArray("\xfd"
                   "7zXZ\x00",
                   6),                     // xz
        QByteArray("\x5d\x00\x00", 3),     // lzma
        QByteArray("\x28\xb5\x2f\xfd", 4), // zstd
        QByteArray("\x04\x22\x4d\x18", 4), // lz4
        QByteArray("\x1f\x9d", 2),         // compress
        QByteArray("LZIP", 4),             // lzip
        QByteArray("\x89LZO\x00", 5),      // lzop
    };
    for (const QByteArray& magic : magics) {
        if (head.startsWith(magic))
            return true;
    }
    return false;
}

// "." and "..": steps along a path, not names of folders.
bool isStep(QStringView component) {
    return component == u"." || component == u"..";
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The name without its last component, as the tree keys folders: "" for a top-level
// name, "/" for "/x".
QString parentPathOf(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : name.left(slash);
}

} // namespace

// Listing progress while the archive is still being read, before the entries go into
// the tree: bytes of the archive read and its size.
void ZPExtractArchive::parseProgress(qint64 done, qint64 total) {
    if (action_ != List)
        return;
    buildFiledelegate_.call(
        [&](ZPBuildFileTreeDelegate* delegate) { delegate->onUpdateBuildFileTreeProgress(done, total); });
}

void ZPExtractArchive::reportBuild(qint32 code) {
    code = settledCode(code);
    // A listing starts without a password: one it holds at a success was asked for and opened
    // the archive's headers.
    if (code == 0) {
        std::lock_guard lock(mutex_);
        passwordProven_ = !password_.isEmpty();
    }
    buildFiledelegate_.call([code](ZPBuildFileTreeDelegate* delegate) { delegate->buildDidCompleted(code); });
    endRun(code);
}

void ZPExtractArchive::buildFileTree() {
    if (!root())
        open(orgingPath_);
    action_ = List;
    setPassword(QStringLiteral(""));
    isSkip_ = false;
    isNeedSubOrdane_ = false;
    removeUnwrapFolder();
    if (looksTwoStage(orgingPath_) && startsWithCompressionFilter(orgingPath_)) {
        isNeedSubOrdane_ = true;
        listInOnePass();
        return;
    }
    listPath(listingPath());
}

void ZPExtractArchive::listPath(const QString& path) {
    int error = 0;
    std::unique_ptr<platform::SimpleExtractor> extractor = platform::SimpleExtractor::make(path, &error);
    if (!extractor) {
        reportBuild(error ? error : sizeCode(path));
        return;
    }
    extractor->setDelegate(this);
    const qint32 result = extractor->parse();
    finishListing(result, result == 0 ? extractor->takeEntries() : QList<platform::EntryDictionary>());
}

void ZPExtractArchive::finishListing(qint32 result, QList<platform::EntryDictionary> entries) {
    descriptions_->setPath(orgingPath_);
    descriptions_->setModifyTime(getFileModificationDateString(orgingPath_));
    // The flags only ever turn on while entries are added: start from off, or an
    // earlier archive's "solid" or "encrypted" would stick to the next one.
    descriptions_->setIsSolid(false);
    descriptions_->setIsEncrypt(false);
    if (result == 0)
        addEntries(std::move(entries));
    fillDescriptionsFromRoot();
    reportBuild(result);
}

// The stream is decoded once: its entries are parsed on the way while the inner tar is
// written for the reads that follow. An inner tar the disk has no room for is given up,
// and those reads decode the archive itself.
void ZPExtractArchive::listInOnePass() {
    QString inner;
    if (const qint32 code = makeUnwrapFolder(&inner)) {
        reportBuild(code);
        return;
    }
    platform::reading::UnwrapListing listing(orgingPath_, inner);
    listing.setDelegate(this);
    if (const qint32 code = listing.run()) {
        // A stopped or failed listing leaves nothing of its inner tar.
        removeUnwrapFolder();
        reportBuild(code);
        return;
    }
    using Outcome = platform::reading::UnwrapListing::Outcome;
    switch (listing.outcome()) {
    case Outcome::NotListed:
        tempOrgingPath_ = inner;
        listPath(inner);
        return;
    case Outcome::Streamed:
        isNeedSubOrdane_ = false;
        removeUnwrapFolder();
        break;
    case Outcome::Kept:
        tempOrgingPath_ = inner;
        break;
    }
    finishListing(0, listing.takeEntries());
}

namespace {

// Entries taken from the front of a list leave room before its first element (the list
// moves its start rather than its elements, and never reallocates on the way): from
// `origin`, where the first element was, up to the first element now, the room holds no
// objects any more, so its whole pages go back to the system. The list shrinks as the
// tree grows, with no copy. `released` is how far pages went back before.
void releaseRoomAtFront(const QList<platform::EntryDictionary>& list, quintptr origin, quintptr* released) {
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr first = reinterpret_cast<quintptr>(list.constData());
    if (list.isEmpty() || first <= origin)
        return;
    const quintptr start = qMax(*released, (origin + page - 1) / page * page);
    const quintptr end = first / page * page;
    if (end > start) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        *released = end;
    }
}

} // namespace

// The library's list is handed over, not copied: each dictionary moves into its node, and
// the part of the list already moved is given back as the tree grows, so the list and the
// tree never both hold every entry.
void ZPExtractArchive::addEntries(QList<platform::EntryDictionary> entries) {
    const qint64 total = entries.size();
    items_ = total;
    dirItems_.reserve(total / 8);
    constexpr qsizetype chunk = 8192;
    const qint64 trimEvery = qMax<qint64>(chunk, total / 4);
    qint64 sinceTrim = 0;
    // Only a list no one shares keeps its block while entries leave its front.
    entries.detach();
    const quintptr origin = reinterpret_cast<quintptr>(entries.constData());
    quintptr released = 0;
    qint64 position = 0;
    // Progress goes to the interface thread: one message per thousandth of the list (and
    // for the last entry) keeps a large archive from flooding it, and a small one still
    // reports every entry.
    qint64 reportedStep = -1;
    while (!entries.isEmpty()) {
        const qsizetype count = qMin(chunk, entries.size());
        for (qsizetype i = 0; i < count; ++i) {
            ++position;
            platform::EntryDictionary& dict = entries[i];
            const QString& name = dict.name();
            if (dict.isResourceData() || name.isEmpty() || lastComponent(name) == QLatin1String(".DS_Store"))
                continue;
            if (!descriptions_->isSolid())
                descriptions_->setIsSolid(dict.isSolid());
            if (!descriptions_->isEncrypt())
                descriptions_->setIsEncrypt(dict.isEncrypted());
            onBuildFileTree(std::move(dict));
            const qint64 step = position * 1000 / total;
            if (step == reportedStep && position != total)
                continue;
            reportedStep = step;
            buildFiledelegate_.call([&](ZPBuildFileTreeDelegate* delegate) {
                delegate->onUpdateBuildFileTreeProgress(position, total);
            });
        }
        entries.remove(0, count);
        releaseRoomAtFront(entries, origin, &released);
        // The names freed on the way lie among the tree's nodes: hand their pages to the
        // system now and then, or the process keeps them while the tree grows on.
        if ((sinceTrim += count) >= trimEvery) {
            sinceTrim = 0;
            ::malloc_trim(0);
        }
    }
    entries = {};
    ::malloc_trim(0);
    ZPArchiveItem::sumTotals(root());
}

void ZPExtractArchive::fillDescriptionsFromRoot() {
    const ZPArchiveItemPtr top = root();
    if (!top)
        return;
    descriptions_->setCompressSize(top->compressedSize());
    descriptions_->setOriginalSize(top->originalSize());
    descriptions_->setFileCount(top->fileCount());
    descriptions_->setDirCount(top->dirCount());
}

// A private folder named like the inner tar, and the path the inner tar gets in it.
qint32 ZPExtractArchive::makeUnwrapFolder(QString* inner) {
    const QString innerName = platform::reading::innerNameFor(orgingPath_, true);
    const QString base = unwrapBase();
    if (base.isEmpty())
        return 16;
    const QString folder = uniquePathForBasePath(base + u'/' + innerName);
    if (!platform::makePrivateFolder(folder))
        return 16;
    unwrapFolder_ = folder;
    *inner = folder + u'/' + innerName;
    return 0;
}

// Nodes are adopted without rolling totals up to the root on every step; the listing sums
// them once at its end (addEntries), so its cost grows with the total length of the names.
void ZPExtractArchive::onBuildFileTree(platform::EntryDictionary dict) {
    if (dict.isDirectory()) {
        insertFolderEntry(std::move(dict));
        return;
    }
    const ZPArchiveItemPtr parent = folderAt(parentPathOf(dict.name()), true);
    parent->adoptChild(std::make_shared<ZPArchiveItem>(std::move(dict)));
}

void ZPExtractArchive::insertFolderEntry(platform::EntryDictionary&& dict) {
    const QString& name = dict.name();
    const ZPArchiveItemPtr parent = folderAt(parentPathOf(name), true);
    const QString leaf = lastComponent(name);
    // "a/.." or ".." names a folder already on the way, never one of its own.
    if (isStep(leaf))
        return;
    const FolderKey key{parent.get(), leaf};
    // A folder met before as a synthetic one (or listed twice) keeps its node and its
    // totals; it only takes the archive's dictionary.
    if (const auto found = dirItems_.constFind(key); found != dirItems_.cend()) {
        found.value()->setDict(std::move(dict));
        return;
    }
    auto item = std::make_shared<ZPArchiveItem>(std::move(dict));
    dirItems_.insert(key, item);
    parent->adoptChild(item);
}

// The folder node at `path` ("" and "." are the root), walking one name at a time from
// the root; with `create`, missing folders on the way are made as synthetic folders. "."
// stays and ".." goes back up, never past the root: no folder is called "." or "..".
ZPArchiveItemPtr ZPExtractArchive::folderAt(QStringView path, bool create) {
    ZPArchiveItemPtr current = root();
    for (const QStringView component : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (!current)
            return current;
        if (isStep(component)) {
            if (component == u".." && current->parent())
                current = current->parent();
            continue;
        }
        FolderKey key{current.get(), component.toString()};
        if (const auto found = dirItems_.constFind(key); found != dirItems_.cend()) {
            current = found.value();
            continue;
        }
        if (!create)
            return nullptr;
        auto folder = std::make_shared<ZPArchiveItem>();
        folder->setComponent(key.second);
        folder->setIsDir(true);
        current->adoptChild(folder);
        dirItems_.insert(std::move(key), folder);
        current = folder;
    }
    return current;
}

ZPArchiveItemPtr ZPExtractArchive::findParent(const ZPArchiveItem& item) {
    return folderAt(parentPathOf(item.path()), true);
}

ZPArchiveItemPtr ZPExtractArchive::dirItem(const QString& path) const {
    return const_cast<ZPExtractArchive*>(this)->folderAt(path, false);
}
