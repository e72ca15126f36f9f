#include "Platform/ArchiveReading/Session.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipHeader.h"
#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/Utf8Locale.h"
#include "Platform/ArchiveReading/ZipDirectory.h"
#include "Platform/ArchiveReading/ZipPass.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#include <archive.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

// What the file itself says before any format is tried. Only a regular file is read, and
// the open cannot wait: the file may have been swapped for a FIFO after the look.
int checkFile(const QString& path) {
    const QByteArray name = nameBytes(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return readerror::OpenFile;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return readerror::OpenFile;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return readerror::OpenFile;
    return info.st_size == 0 ? readerror::EmptyFile : 0;
}

// An ISO 9660 image cut short early is no image to libarchive: it reads the empty system
// area in front of the descriptors as a tar of no entries, or finds no format at all.
// Nothing of such an image can be read; it is cut.
bool isEarlyCutImage(const QString& path, const LibarchivePass* probe, const EntryDictionary& first,
                     int code) {
    const int format = probe ? probe->format() & ARCHIVE_FORMAT_BASE_MASK : 0;
    if (!probe || !(code == readerror::UnknownFileType || (format == ARCHIVE_FORMAT_TAR && first.isEmpty())))
        return false;
    const int fd = ::open(nameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    const bool cut =
        fd >= 0 && ::fstat(fd, &info) == 0 && LibarchivePass::imageEndsBeforeItsVolume(fd, info.st_size);
    if (fd >= 0)
        ::close(fd);
    return cut;
}

bool isSevenZip(const LibarchivePass& pass) {
    return (pass.format() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP;
}

// A file no format claims may still be a compressed file of something else.
int probeLoneStream(Session& session) {
    LibarchivePass raw(session.path, true, {}, {});
    EntryDictionary first;
    if (raw.open() || raw.next(first) != 1 || !raw.isCompressedStream())
        return readerror::UnknownFileType;
    session.backend = Session::Backend::LoneStream;
    session.compressedStream = true;
    session.innerName = innerNameFor(session.path, false);
    return 0;
}

// One name in two normal forms (NFD as macOS writes it, NFC as most readings give it)
// names one entry.
bool sameName(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A name as the tool's listing prints it: a line break as "_".
QString printedByTool(const QString& name) {
    return name.contains(u'\n') ? QString(name).replace(u'\n', u'_') : name;
}

} // namespace

// A 7z's names as its header holds them, beside the names libarchive gives the same
// entries (composed), by which each entry of a read is checked before it is renamed.
struct HeaderNames {
    QList<QString> exact;
    QList<QString> composed;
    QList<bool> directory;
    // A read met an entry that is not the header's at its place: from then on every
    // read keeps libarchive's names, which name the entries they are.
    std::atomic<bool> astray = false;
};

bool existsButIsNotRegularFile(const QString& path) {
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

// The first look: the file itself, then the first entry (a zip read from its front, so
// a large zip's directory is not loaded twice). What 7z marks encrypted decides the backend.
int Session::probe(LibarchivePass& pass, bool quick, EntryDictionary& first) {
    int code = pass.open(quick);
    if (code)
        return code;
    int step = pass.next(first);
    // 7z marks encryption per entry, and folders and empty files come first.
    while (step == 1 && isSevenZip(pass) && !first.isEncrypted())
        step = pass.next(first);
    return step < 0 ? -step : 0;
}

std::shared_ptr<Session> Session::create(const QString& path, int* error) {
    Utf8Locale utf8;
    auto session = std::make_shared<Session>();
    session->path = path;
    EntryDictionary first;
    std::unique_ptr<LibarchivePass> probe;
    int code = checkFile(path);
    if (!code && session->takeSevenZipHeader(&code)) {
        if (error)
            *error = code;
        return code ? nullptr : session;
    }
    for (bool quick : {true, false}) {
        if (code)
            break;
        probe = std::make_unique<LibarchivePass>(path, false, QString(), nullptr);
        code = Session::probe(*probe, quick, first);
        if (code != readerror::UnknownFileType || !quick)
            break;
        code = 0; // a zip the front does not show (a stub before it, an empty zip)
    }
    code = isEarlyCutImage(path, probe.get(), first, code) ? int(readerror::BufferBoundary)
                                                           : session->pickBackend(probe.get(), first, code);
    if (error)
        *error = code;
    return code ? nullptr : session;
}

int Session::pickBackend(LibarchivePass* probe, const EntryDictionary& first, int code) {
    if (!probe)
        return code;
    if (isSevenZip(*probe) &&
        (first.isEncrypted() || probe->hasEncryptedEntries() || code == readerror::UnsupportedType)) {
        backend = Backend::SevenZipTool;
        encrypted = true;
        return 0;
    }
    if (code == readerror::UnknownFileType)
        return probeLoneStream(*this);
    if (probe->format() == 0)
        return code;
    // A known format that fails further on reports it from parse or run.
    zipFormat = (probe->format() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    sevenZipFormat = isSevenZip(*probe);
    if (probe->isCompressedStream()) {
        compressedStream = true;
        innerName = innerNameFor(path, (probe->format() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR);
    }
    return 0;
}

// A 7z whose header this reader can read needs no probe: the header tells whether a
// block is encrypted, and its entries are the listing (libarchive would decode every
// solid block to walk past it, and its entries lack the packed sizes). A header that
// holds numbers no archive can is damage, and one cut away leaves nothing to read: no
// reader lists either (libarchive lists a 7z whose header lies past its end as whole).
bool Session::takeSevenZipHeader(int* error) {
    SevenZipHeader header;
    const SevenZipHeaderRead read = readSevenZipHeader(path, &header, false);
    if (read == SevenZipHeaderRead::Damaged)
        *error = readerror::DiskStructure;
    if (read == SevenZipHeaderRead::Cut)
        *error = readerror::BufferBoundary;
    if (read != SevenZipHeaderRead::Read)
        return *error != 0;
    if (header.encrypted) {
        backend = Backend::SevenZipTool;
        encrypted = true;
        return true;
    }
    sevenZipFormat = true;
    sevenZipExactNames_ = true;
    sevenZipHeader_ = std::move(header.entries);
    return true;
}

// The header's names for the reads, read again when the first read needs them: a listing
// keeps nothing of the header beside its entries. A header that no longer reads as it did
// leaves libarchive's names standing.
std::shared_ptr<HeaderNames> Session::sevenZipNames() {
    if (sevenZipNames_)
        return sevenZipNames_;
    auto names = std::make_shared<HeaderNames>();
    SevenZipHeader header;
    if (readSevenZipHeader(path, &header) != SevenZipHeaderRead::Read || header.encrypted ||
        header.libarchiveNames.size() != header.entries.size()) {
        names->astray = true;
    } else {
        names->exact.reserve(header.entries.size());
        names->directory.reserve(header.entries.size());
        for (const EntryDictionary& entry : std::as_const(header.entries)) {
            names->exact.append(entry.name());
            names->directory.append(entry.isDirectory());
        }
        names->composed = std::move(header.libarchiveNames);
    }
    sevenZipNames_ = std::move(names);
    return sevenZipNames_;
}

// libarchive composes a 7z's names (NFC), so a name written on a Mac would be written and
// found under another name than the archive's; the reads take the header's names by the
// entry's place, as the listing does. Each entry is checked first: libarchive's name for
// it must be the composed form of the header's name at that place, and a folder a
// folder; once one is not, libarchive's own names stand.
void Session::nameFromSevenZipHeader(LibarchivePass& pass) {
    if (!sevenZipExactNames_)
        return;
    const std::shared_ptr<HeaderNames> names = sevenZipNames();
    if (names->astray)
        return;
    pass.setNameSource([names](qint32 index, EntryDictionary& entry) {
        if (names->astray)
            return;
        if (index < 0 || index >= names->exact.size()) {
            names->astray = true;
            return;
        }
        if (entry.name() != names->composed.at(index) || entry.isDirectory() != names->directory.at(index)) {
            names->astray = true;
            return;
        }
        entry.setName(names->exact.at(index));
    });
}

bool Session::stopRequested() const {
    return delegate && delegate->shouldStop();
}

QString Session::nextPassword(bool* asked) {
    if (asked)
        *asked = false;
    if (!password.isEmpty() || !delegate)
        return password;
    if (asked)
        *asked = true;
    password = delegate->needsPassword();
    return password;
}

std::unique_ptr<Pass> Session::openPass(bool whole, int* error) {
    std::unique_ptr<Pass> pass;
    int code = 0;
    if (backend == Backend::SevenZipTool) {
        auto tool = std::make_unique<SevenZipPass>(path, [this] { return nextPassword(nullptr); });
        tool->setStopSource([this] { return stopRequested(); });
        code = tool->open();
        pass = std::move(tool);
    } else {
        const bool raw = backend == Backend::LoneStream || (whole && compressedStream);
        if (zipFormat && !raw && !zipPassRefused_) {
            // Our own read of a zip holds nothing per entry; libarchive's holds its whole
            // directory. Ours checks every entry alike, and libarchive reads the zips whose
            // directory ours cannot walk.
            auto zip = std::make_unique<ZipPass>(path, [this] { return nextPassword(nullptr); });
            zip->setStopSource([this] { return stopRequested(); });
            code = zip->open();
            if (code != readerror::UnsupportedType && code != readerror::BufferBoundary) {
                if (error)
                    *error = code;
                return code ? nullptr : std::move(zip);
            }
            zipPassRefused_ = true;
            zipCutShort_ = code == readerror::BufferBoundary;
        }
        return openLibarchivePass(raw, error);
    }
    if (error)
        *error = code;
    return code ? nullptr : std::move(pass);
}

std::unique_ptr<Pass> Session::openLibarchivePass(bool raw, int* error) {
    auto reader =
        std::make_unique<LibarchivePass>(path, raw, innerName, [this] { return nextPassword(nullptr); });
    reader->setStopSource([this] { return stopRequested(); });
    // A zip that has lost its end record is read from its local headers, as far as they
    // go, and the read then ends as a cut one.
    if (zipCutShort_ && !raw)
        reader->setCutShort();
    if (zipFormat && !raw)
        nameFromZipDirectory(*reader);
    if (sevenZipFormat && !raw)
        nameFromSevenZipHeader(*reader);
    const int code = reader->open();
    if (error)
        *error = code;
    return code ? nullptr : std::move(reader);
}

// libarchive names a zip's entries its own way (a code page for every name without the
// UTF-8 flag, NFC for NFD names); the listing takes them from the directory, and so do
// the reads that write and find them, by the record's place in the directory.
void Session::nameFromZipDirectory(LibarchivePass& pass) {
    if (!zipDirectory_) {
        auto directory = std::make_shared<ZipNames>();
        if (!listZipNames(path, directory.get()))
            *directory = ZipNames();
        zipDirectory_ = std::move(directory);
    }
    if (zipDirectory_->isEmpty())
        return;
    pass.setNameSource([directory = zipDirectory_](qint32 index, EntryDictionary& entry) {
        if (index < 0 || index >= directory->size())
            return;
        if (directory->isDirectory(index) == entry.isDirectory())
            entry.setName(directory->name(index));
    });
}

int Session::parse() {
    if (parsed)
        return parseResult;
    parsed = true;
    bool damaged = false;
    if (zipFormat && !compressedStream && listZipDirectory(path, &entries, &damaged)) {
        encrypted =
            std::any_of(entries.cbegin(), entries.cend(), [](const auto& e) { return e.isEncrypted(); });
        return parseResult = damaged ? readerror::DiskStructure : 0;
    }
    if (damaged)
        return parseResult = readerror::DiskStructure;
    if (sevenZipHeader_) {
        entries = std::move(*sevenZipHeader_);
        sevenZipHeader_.reset();
        return parseResult = damaged ? readerror::DiskStructure : 0;
    }
    Utf8Locale utf8;
    // The tool lists the 7z's details while libarchive lists its entries.
    const auto details = sevenZipFormat && backend == Backend::Libarchive ? SevenZipPass::startPlainListing(path)
                                                                         : nullptr;
    auto pass = openPass(false, &parseResult);
    if (!pass)
        return parseResult;
    EntryDictionary entry;
    int step;
    qint64 reported = 0;
    while ((step = pass->next(entry)) == 1) {
        if (stopRequested())
            return parseResult = readerror::Cancelled;
        if (delegate && pass->total() > 0) {
            const qint64 done = pass->position();
            if (done - reported >= pass->total() / 200) {
                reported = done;
                delegate->parseProgress(done, pass->total());
            }
        }
        if (backend == Backend::LoneStream)
            entry.setSize(countData(*pass));
        encrypted = encrypted || entry.isEncrypted();
        entries.append(entry);
    }
    parseResult = step < 0 ? -step : pass->error() == readerror::InvalidPassword ? pass->error() : 0;
    if (details)
        addSevenZipDetails(*details);
    return parseResult;
}

// libarchive tells neither a 7z entry's packed size nor whether it shares a solid
// block; the tool's listing does, when it is there. Matched by position and name (the
// name as the tool prints it).
void Session::addSevenZipDetails(SevenZipPass::PendingListing& details) {
    SevenZipListing listing;
    if (!SevenZipPass::finishPlainListing(details, &listing) || listing.entries.size() != entries.size())
        return;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryDictionary& detail = listing.entries[i];
        if (!sameName(detail.name(), printedByTool(entries[i].name())))
            return;
        if (detail.hasCompressedSize())
            entries[i].setCompressedSize(detail.compressedSize());
        entries[i].setSolid(detail.isSolid());
    }
}

qint64 Session::countData(Pass& pass) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 got; (got = pass.read(buffer.data(), buffer.size())) > 0;)
        total += got;
    return total;
}

int Session::moveTo(const EntryDictionary& entry, Pass** pass) {
    if (runPass && entry.index() == runIndex) {
        *pass = runPass;
        return 0;
    }
    Utf8Locale utf8;
    int code = 0;
    if (!own_ || ownIndex_ >= entry.index()) {
        own_ = openPass(false, &code);
        ownIndex_ = -1;
        if (!own_)
            return code;
    }
    EntryDictionary current;
    while (ownIndex_ < entry.index()) {
        if (stopRequested())
            return readerror::Cancelled;
        const int step = own_->next(current);
        if (step != 1) {
            own_.reset();
            return step < 0 ? -step : readerror::ResourceNotFound;
        }
        ownIndex_ = current.index();
    }
    // Names from a 7z's header are the archive's own on both sides: one that differs is
    // another entry, whatever its normal form.
    const bool exact = sevenZipExactNames_;
    if (entry.hasName() && (exact ? current.name() != entry.name() : !sameName(current.name(), entry.name())))
        return readerror::ResourceNotFound;
    *pass = own_.get();
    return 0;
}

} // namespace platform::reading
