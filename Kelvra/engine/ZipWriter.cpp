/*
 * Packs a folder into a ZIP with libarchive, on several threads when the tree is big enough. The
 * folder is listed once into a sorted vector, the vector is cut into ranges of similar weight, and
 * each range is written as a complete ZIP of its own; zipjoin then merges them in listing order. A
 * single range goes straight to the output on the calling thread. Workers share an item counter, a
 * finish count and a result list under a mutex, while the calling thread passes on progress and
 * the stop request.
 */
#include "Kelvra/engine/ZipWriter.h"

#include "Kelvra/engine/FolderNames.h"
#include "Kelvra/engine/StopSignal.h"
#include "Kelvra/engine/ZipJoin.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Item {
    std::string relativePath; // as the file system spells it (bytes)
    struct stat info;
    bool isEmptyFolder = false;
};

// Depth first, names sorted, so equal trees give equal archives.
void list(const std::string& root, const std::string& relative, std::vector<Item>& items) {
    for (const std::string& name :
         sortedChildNames(relative.empty() ? root : root + "/" + relative).value_or(std::vector<std::string>{})) {
        Item item{relative.empty() ? name : relative + "/" + name, {}, false};
        // lstat describes a link itself, so links to folders are not descended into.
        if (::lstat((root + "/" + item.relativePath).c_str(), &item.info) != 0)
            continue;
        const mode_t type = item.info.st_mode & S_IFMT;
        if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
            continue;
        // An index, not a reference: the recursion appends to the same vector and may move its
        // elements.
        const size_t index = items.size();
        items.push_back(item);
        if (type == S_IFDIR) {
            list(root, item.relativePath, items);
            // True when the recursion added nothing, which includes a folder holding only items
            // that were skipped above.
            items[index].isEmptyFolder = items.size() == index + 1;
        }
    }
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPtr = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

// The format comes first because the zip options need it in place. The chain stops at the first
// failure, and the archive keeps the message that writerFailure reads. An empty password means no
// encryption, as a missing one does.
bool configure(archive* a, const ZipWriter::Settings& settings) {
    const std::string level = "zip:compression-level=" + std::to_string(settings.deflateLevel);
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
              archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
              archive_write_set_options(a, level.c_str()) == ARCHIVE_OK &&
              archive_write_set_options(a, "zip:hdrcharset=UTF-8") == ARCHIVE_OK;
    if (ok && settings.password && !settings.password->isEmpty()) {
        const char* method = settings.useAES ? "zip:encryption=aes256" : "zip:encryption=traditional";
        ok = archive_write_set_options(a, method) == ARCHIVE_OK &&
             archive_write_set_passphrase(a, settings.password->toUtf8().constData()) == ARCHIVE_OK;
    }
    return ok;
}

// Why a step failed: the writer's own message when it has one, else the system's.
struct Failure {
    ZipWriter::Result::Status status = ZipWriter::Result::Status::failed;
    QString message;
};

Failure writerFailure(archive* a) {
    const char* message = archive_error_string(a);
    return {ZipWriter::Result::Status::failed, QString::fromUtf8(message ? message : "")};
}

Failure systemFailure(const std::string& path, int error) {
    return {ZipWriter::Result::Status::failed, QFile::decodeName(path.c_str()) + QStringLiteral(": ") +
                                                   QString::fromLocal8Bit(std::strerror(error))};
}

bool isStopped(const StopSignal* stop) {
    return stop && stop->isRequested();
}

void describe(archive_entry* entry, const Item& item) {
    // The writer is handed the UTF-8 form only: converting a name through the locale
    // fails in the C locale, and a name that is not UTF-8 would crash it.
    archive_entry_set_pathname_utf8(entry, ZipWriter::entryName(item.relativePath).c_str());
    archive_entry_set_mode(entry, item.info.st_mode);
    archive_entry_set_uid(entry, item.info.st_uid);
    archive_entry_set_gid(entry, item.info.st_gid);
    archive_entry_set_mtime(entry, item.info.st_mtim.tv_sec, item.info.st_mtim.tv_nsec);
    archive_entry_set_size(entry, S_ISREG(item.info.st_mode) ? item.info.st_size : 0);
}

std::optional<Failure> writeData(archive* a, const std::string& path, la_int64_t expected,
                                 const StopSignal* stop) {
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the listing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(path, errno);
    // The stop signal is looked at after each block of at most 256 KiB (1 << 18), so a large file
    // does not hold up a cancel.
    std::vector<char> buffer(1 << 18);
    la_int64_t total = 0;
    ssize_t got = 0;
    std::optional<Failure> failure;
    while (!failure && (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        // A short or failed data write is the writer's only sign of trouble here: its
        // close can still report success.
        if (archive_write_data(a, buffer.data(), size_t(got)) != got)
            failure = writerFailure(a);
        else if (isStopped(stop))
            failure = Failure{ZipWriter::Result::Status::stopped, {}};
        total += got;
    }
    // Saved before close, which may change it; it means something only when `got` is negative.
    const int readError = errno;
    ::close(fd);
    if (failure)
        return failure;
    if (got < 0)
        return systemFailure(path, readError);
    // The header already states the listed size: a file listed with 100 bytes that now gives 80
    // fails here.
    if (total != expected)
        return Failure{ZipWriter::Result::Status::failed, QFile::decodeName(path.c_str())};
    return std::nullopt;
}

std::optional<Failure> writeLinkTarget(archive_entry* entry, const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return systemFailure(path, errno);
    target.resize(size_t(length));
    // The writer stores the target text as given; its UTF-8 form alone would be dropped.
    archive_entry_copy_symlink(entry, target.c_str());
    return std::nullopt;
}

std::optional<Failure> writeItem(archive* a, archive_entry* entry, const std::string& root, const Item& item,
                                 const StopSignal* stop) {
    const std::string path = root + "/" + item.relativePath;
    // One entry object serves the whole range: without clearing it, the link target of one item
    // would still be set for the next.
    archive_entry_clear(entry);
    describe(entry, item);
    if (S_ISLNK(item.info.st_mode))
        if (std::optional<Failure> failure = writeLinkTarget(entry, path))
            return failure;
    if (archive_write_header(a, entry) != ARCHIVE_OK)
        return writerFailure(a);
    if (S_ISREG(item.info.st_mode))
        if (std::optional<Failure> failure = writeData(a, path, item.info.st_size, stop))
            return failure;
    if (archive_write_finish_entry(a) != ARCHIVE_OK)
        return writerFailure(a);
    return std::nullopt;
}

ZipWriter::Result resultOf(const Failure& failure) {
    return {failure.status, failure.message};
}

} // namespace

// Valid UTF-8 passes unchanged; otherwise each byte is taken as one Latin-1 character, so the
// bytes 63 61 66 E9 become "café", with E9 stored as C3 A9. Stateless makes a sequence cut off at
// the end of the name an error instead of waiting for more input.
std::string ZipWriter::entryName(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!decoder.hasError())
        return bytes;
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toStdString();
}

namespace {

// Items [begin, end) of the listing, written as one whole ZIP file at `outputPath`.
ZipWriter::Result writeRange(const std::string& root, const std::vector<Item>& items, size_t begin, size_t end,
                             const QString& outputPath, const ZipWriter::Settings& settings,
                             const std::function<void()>& itemDone, const StopSignal* stop) {
    using Result = ZipWriter::Result;
    ArchivePtr a(archive_write_new(), archive_write_free);
    EntryPtr entry(archive_entry_new(), archive_entry_free);
    if (!a || !entry)
        return {Result::Status::failed, QString::fromLocal8Bit(std::strerror(ENOMEM))};
    if (!configure(a.get(), settings) ||
        archive_write_open_filename(a.get(), QFile::encodeName(outputPath).constData()) != ARCHIVE_OK)
        return resultOf(writerFailure(a.get()));
    for (size_t index = begin; index < end; ++index) {
        if (isStopped(stop))
            return {Result::Status::stopped, {}};
        const Item& item = items[index];
        // A folder with listed content is implied by the paths below it and gets no entry, yet
        // itemDone counts it, so the count can reach the listing's size.
        const bool needsEntry = !S_ISDIR(item.info.st_mode) || item.isEmptyFolder;
        if (needsEntry)
            if (std::optional<Failure> failure = writeItem(a.get(), entry.get(), root, item, stop))
                return resultOf(*failure);
        itemDone();
    }
    // Closing writes the central directory, so its result decides whether the file is whole; left
    // to the deleter, that result would be lost.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return resultOf(writerFailure(a.get()));
    return {};
}

// What an item costs to write: its data, and for each entry a fixed share for the headers,
// the file's opening and the writer's set-up, which dominate in a tree of small files.
qint64 weightOf(const Item& item) {
    return (S_ISREG(item.info.st_mode) ? qint64(item.info.st_size) : 0) + 4096;
}

// Where the listing is cut into parts of about equal weight, one part per processor at the
// most, and none lighter than the settings' minimum: [0, cut1, cut2, ..., items.size()].
std::vector<size_t> partBounds(const std::vector<Item>& items, const ZipWriter::Settings& settings) {
    qint64 total = 0;
    for (const Item& item : items)
        total += weightOf(item);
    const int processors = settings.threads > 0 ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    // Rounded down: a total of 100 MiB with a minimum of 30 MiB allows 3 parts, which the
    // processor count may lower further.
    const qint64 byWeight = total / std::max<qint64>(1, settings.minimumPartWeight);
    const qint64 parts = std::clamp<qint64>(byWeight, 1, processors);
    std::vector<size_t> bounds{0};
    qint64 weight = 0;
    for (size_t index = 0; index < items.size(); ++index) {
        weight += weightOf(items[index]);
        // Cuts after the item that brings the running weight to the next 1/parts share, compared
        // by products to avoid rounding. Weights 70, 10, 10, 10 in 3 parts give cuts after the
        // first and second item, so [0, 1, 2, 4]. At most one cut per item keeps every part
        // non-empty; weights 10 and 90 in 2 parts reach the share only at the end and stay one
        // part, [0, 2].
        if (qint64(bounds.size()) < parts && weight * parts >= total * qint64(bounds.size()))
            bounds.push_back(index + 1);
    }
    if (bounds.back() != items.size())
        bounds.push_back(items.size());
    return bounds;
}

// Writes the parts side by side, reporting the items done on the calling thread, then joins
// them into `outputPath`. The part files lie beside the output and go on every path.
class PartsRun {
public:
    PartsRun(const std::string& root, const std::vector<Item>& items, std::vector<size_t> bounds,
             const QString& outputPath, const ZipWriter::Settings& settings)
        : root_(root)
        , items_(items)
        , bounds_(std::move(bounds))
        , outputPath_(outputPath)
        , settings_(settings) {}
    // After a join the first part has been renamed to the output, so its unlink finds no file and
    // only the others are removed.
    ~PartsRun() {
        for (const std::string& part : partPaths_)
            ::unlink(part.c_str());
    }

    ZipWriter::Result run(const ZipWriter::Progress& progress, const StopSignal* stop) {
        const size_t count = bounds_.size() - 1;
        // Both vectors get their full size before the first thread starts: the workers index into
        // them, and growth would move the elements under them.
        results_.resize(count);
        for (size_t i = 0; i < count; ++i)
            partPaths_.push_back(QFile::encodeName(outputPath_ + ".part" + QString::number(i)).toStdString());
        std::vector<std::thread> workers;
        for (size_t i = 0; i < count; ++i)
            workers.emplace_back([this, i] { writePart(i); });
        watch(progress, stop, count);
        for (std::thread& worker : workers)
            worker.join();
        if (isStopped(stop))
            return {ZipWriter::Result::Status::stopped, {}};
        for (const ZipWriter::Result& result : results_)
            if (result.status != ZipWriter::Result::Status::written)
                return result;
        // Joined only after all workers have ended, when each part file is closed and complete.
        if (std::optional<QString> failure = zipjoin::join(partPaths_, QFile::encodeName(outputPath_).toStdString()))
            return {ZipWriter::Result::Status::failed, *failure};
        return {};
    }

private:
    void writePart(size_t i) {
        const auto itemDone = [this] {
            const std::lock_guard lock(mutex_);
            ++done_;
            changed_.notify_one();
        };
        // Runs without the lock, which itemDone takes for each item; holding it here would
        // deadlock.
        ZipWriter::Result result = writeRange(root_, items_, bounds_[i], bounds_[i + 1],
                                              QFile::decodeName(partPaths_[i].c_str()), settings_, itemDone, &partsStop_);
        const std::lock_guard lock(mutex_);
        // One failed part stops the others: the archive cannot be whole any more.
        if (result.status != ZipWriter::Result::Status::written)
            partsStop_.request();
        results_[i] = std::move(result);
        ++finished_;
        changed_.notify_one();
    }

    void watch(const ZipWriter::Progress& progress, const StopSignal* stop, size_t count) {
        const int total = int(items_.size());
        int reported = -1;
        std::unique_lock lock(mutex_);
        const auto report = [&] {
            if (!progress || done_ == reported)
                return;
            reported = done_;
            // Released during the callback so that workers can go on counting; the next report may
            // therefore jump, say from 3 to 7.
            lock.unlock();
            progress(reported, total);
            lock.lock();
        };
        // The parts may all end before this first looks, or while it reports: the last count
        // is told after the loop, so the progress always reaches the end.
        while (finished_ < count) {
            // The caller's stop signal does not wake this wait, so the 50 ms limit makes sure the
            // signal is looked at even while no item finishes.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (isStopped(stop))
                partsStop_.request();
            report();
        }
        report();
    }

    // References to the caller's objects, which must outlive the run; the workers read them
    // without a lock because nothing changes them meanwhile.
    const std::string& root_;
    const std::vector<Item>& items_;
    const std::vector<size_t> bounds_;
    const QString outputPath_;
    const ZipWriter::Settings settings_;
    std::vector<std::string> partPaths_;
    std::vector<ZipWriter::Result> results_;
    // Separate from the caller's signal, which is const here: one failed part can stop the others
    // without the caller's signal being set.
    StopSignal partsStop_;
    // Guards done_, finished_ and the workers' writes to results_.
    std::mutex mutex_;
    std::condition_variable changed_;
    int done_ = 0;
    size_t finished_ = 0;
};

} // namespace

ZipWriter::Result ZipWriter::write(const QString& folder, const QString& outputPath, const Settings& settings,
                                   const Progress& progress, const StopSignal* stop) {
    const std::string root = QFile::encodeName(folder).toStdString();
    std::vector<Item> items;
    list(root, {}, items);
    std::vector<size_t> bounds = partBounds(items, settings);
    // More than two bounds mean at least two parts; an empty listing gives only [0] and takes the
    // single-file path below.
    if (bounds.size() > 2)
        return PartsRun(root, items, std::move(bounds), outputPath, settings).run(progress, stop);
    const int total = int(items.size());
    int done = 0;
    const auto itemDone = [&] {
        if (progress)
            progress(++done, total);
    };
    return writeRange(root, items, 0, items.size(), outputPath, settings, itemDone, stop);
}
