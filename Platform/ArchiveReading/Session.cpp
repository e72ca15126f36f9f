#include "Platform/ArchiveReading/Session.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/Utf8Locale.h"
#include "Platform/ArchiveReading/ZipDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

// What the file itself says before any format is tried.
int checkFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return readerror::OpenFile;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return readerror::OpenFile;
    ::close(fd);
    return info.st_size == 0 ? readerror::EmptyFile : 0;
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

} // namespace

QString innerNameFor(const QString& archivePath, bool contentIsTar) {
    QString name = QFileInfo(archivePath).fileName();
    const int dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (contentIsTar && !name.contains(u".tar"))
        name += u".tar";
    return name;
}

std::shared_ptr<Session> Session::create(const QString& path, int* error) {
    Utf8Locale utf8;
    auto session = std::make_shared<Session>();
    session->path = path;
    int code = checkFile(path);
    LibarchivePass probe(path, false, {}, {});
    EntryDictionary first;
    if (!code && !(code = probe.open())) {
        int step = probe.next(first);
        // 7z marks encryption per entry, and folders and empty files come first.
        while (step == 1 && isSevenZip(probe) && !first.isEncrypted())
            step = probe.next(first);
        code = step < 0 ? -step : 0;
    }
    if (isSevenZip(probe) && (first.isEncrypted() || probe.hasEncryptedEntries() ||
                              code == readerror::UnsupportedType)) {
        session->backend = Backend::SevenZipTool;
        session->encrypted = true;
        code = 0;
    } else if (code == readerror::UnknownFileType) {
        code = probeLoneStream(*session);
    } else if (probe.format() != 0) {
        code = 0; // a known format that fails later reports that failure from parse or run
    }
    if (!code && session->backend == Backend::Libarchive && probe.isCompressedStream()) {
        session->compressedStream = true;
        const bool tar = (probe.format() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
        session->innerName = innerNameFor(path, tar);
    }
    if (error)
        *error = code;
    return code ? nullptr : session;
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
        code = tool->open();
        pass = std::move(tool);
    } else {
        const bool raw = backend == Backend::LoneStream || (whole && compressedStream);
        auto reader = std::make_unique<LibarchivePass>(path, raw, innerName,
                                                       [this] { return nextPassword(nullptr); });
        code = reader->open();
        pass = std::move(reader);
    }
    if (error)
        *error = code;
    return code ? nullptr : std::move(pass);
}

int Session::parse() {
    if (parsed)
        return parseResult;
    parsed = true;
    Utf8Locale utf8;
    auto pass = openPass(false, &parseResult);
    if (!pass)
        return parseResult;
    EntryDictionary entry;
    int step;
    while ((step = pass->next(entry)) == 1) {
        if (backend == Backend::LoneStream)
            entry.setSize(countData(*pass));
        encrypted = encrypted || entry.isEncrypted();
        entries.append(entry);
    }
    parseResult = step < 0 ? -step : pass->error() == readerror::InvalidPassword ? pass->error() : 0;
    if (backend == Backend::Libarchive)
        addZipDetails(path, entries);
    return parseResult;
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
        const int step = own_->next(current);
        if (step != 1) {
            own_.reset();
            return step < 0 ? -step : readerror::ResourceNotFound;
        }
        ownIndex_ = current.index();
    }
    if (entry.hasName() && current.name() != entry.name())
        return readerror::ResourceNotFound;
    *pass = own_.get();
    return 0;
}

} // namespace platform::reading
