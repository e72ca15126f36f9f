#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/PaxNames.h"
#include "Platform/ArchiveReading/ReadAhead.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/StreamDecoder.h"
#include "Platform/Core/ReadAt.h"

#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr size_t blockSize = 1 << 20; // large reads: listing is bound by call counts
const char zeros[blockSize] = {};

using Enable = int (*)(archive*);
const Enable formats[] = {
    archive_read_support_format_7zip, archive_read_support_format_ar,      archive_read_support_format_cab,
    archive_read_support_format_cpio, archive_read_support_format_iso9660, archive_read_support_format_lha,
    archive_read_support_format_rar,  archive_read_support_format_rar5,    archive_read_support_format_tar,
    archive_read_support_format_xar,  archive_read_support_format_zip,
};

// Bounds the statuses that promise progress (RETRY, empty blocks), so damage that
// makes none ends the read instead of holding it.
constexpr int maxRetries = 1 << 16;

// The farthest a format's bid looks ahead (48 KB for an ISO image, up to 512 KB for a
// self-extracting archive): an input shorter than this may have been read to its end
// before its first entry.
constexpr qint64 bidReach = 1 << 20;

// The most of a tar entry's extended headers read again for the names they store.
constexpr qint64 maxExtendedHeaders = 1 << 16;

} // namespace

LibarchivePass::LibarchivePass(const QString& path, bool raw, const QString& rawName,
                               PasswordSource passwords)
    : path_(path)
    , raw_(raw)
    , rawName_(rawName)
    , passwords_(std::move(passwords)) {}

LibarchivePass::~LibarchivePass() {
    ahead_.reset();
    if (handle_)
        archive_read_free(handle_);
    if (fd_ >= 0)
        ::close(fd_);
}

void LibarchivePass::setByteSource(ByteSource source, qint64 total) {
    source_ = std::move(source);
    total_ = total;
}

void LibarchivePass::setZipImage(ImageSource source, qint64 size) {
    image_ = std::move(source);
    total_ = size;
}

int LibarchivePass::open(bool quick) {
    handle_ = archive_read_new();
    if (!handle_)
        return error_ = readerror::OutOfMemory;
    if (image_)
        return openImage();
    if (raw_) {
        archive_read_support_format_raw(handle_);
    } else {
        for (Enable enable : formats)
            if (!quick || enable != archive_read_support_format_zip)
                enable(handle_);
        if (quick)
            archive_read_support_format_zip_streamable(handle_);
        // The zip standard's code page for names without the UTF-8 flag, whatever the
        // process's locale.
        archive_read_set_format_option(handle_, "zip", "hdrcharset", "CP437");
    }
    archive_read_support_filter_all(handle_);
    archive_read_set_passphrase_callback(handle_, this, &LibarchivePass::passphrase);
    if (!source_) {
        fd_ = ::open(nameBytes(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return error_ = readerror::OpenFile;
        struct stat opened {};
        total_ = ::fstat(fd_, &opened) == 0 ? opened.st_size : 0;
        buffer_.resize(blockSize);
        struct stat info;
        sparse_ = ::fstat(fd_, &info) == 0 && qint64(info.st_blocks) * 512 < info.st_size;
    }
    // A first look reads too little for threads to pay off.
    if (!quick && !source_)
        decoder_ = StreamDecoder::forFile(fd_);
    // The decoding runs beside libarchive's parsing and whatever the caller does with
    // the data (writing files), instead of taking turns with them.
    if (decoder_) {
        ahead_ = std::make_unique<ReadAhead>();
        decoder_->setStopSource([ahead = ahead_.get()] { return ahead->quitting(); });
        ahead_->leave(ReadAhead::Writer);
        ahead_->start([this](char* out, qint64 max) { return decoder_->read(fd_, out, max); },
                      [this] { return qBound<qint64>(0, decoder_->consumed(), total_); },
                      decoder_->blockSize());
    }
    archive_read_set_read_callback(handle_, &LibarchivePass::readFile);
    // Decoded bytes can neither be skipped nor sought in the file: libarchive reads over
    // them instead.
    if (!decoder_ && !source_) {
        archive_read_set_skip_callback(handle_, &LibarchivePass::skipFile);
        archive_read_set_seek_callback(handle_, &LibarchivePass::seekFile);
    }
    archive_read_set_callback_data(handle_, this);
    if (archive_read_open1(handle_) != ARCHIVE_OK)
        return fail(ARCHIVE_FATAL);
    return 0;
}

// A made-up zip is read as a file is, seeking where libarchive asks. Its names are not
// asked for: whoever made it names the entries.
int LibarchivePass::openImage() {
    archive_read_support_format_zip_seekable(handle_);
    archive_read_set_passphrase_callback(handle_, this, &LibarchivePass::passphrase);
    // Most images are one small entry's: no larger a buffer than the image.
    buffer_.resize(qsizetype(std::clamp<qint64>(total_, 1, blockSize)));
    archive_read_set_read_callback(handle_, &LibarchivePass::readFile);
    archive_read_set_skip_callback(handle_, &LibarchivePass::skipFile);
    archive_read_set_seek_callback(handle_, &LibarchivePass::seekFile);
    archive_read_set_callback_data(handle_, this);
    if (archive_read_open1(handle_) != ARCHIVE_OK)
        return fail(ARCHIVE_FATAL);
    return 0;
}

la_ssize_t LibarchivePass::readFile(archive* handle, void* self, const void** buffer) {
    auto* pass = static_cast<LibarchivePass*>(self);
    pass->keepRecentTail();
    const qint64 got = pass->fetch(handle, buffer);
    pass->remember(*buffer, got);
    return got;
}

// The file is read through our own callbacks so that a stop request is seen every time
// libarchive wants bytes, even deep inside one header or block.
qint64 LibarchivePass::fetch(archive* handle, const void** buffer) {
    if (stopRequested()) {
        // libarchive may tell the failed read as something else (no format found while
        // it was still looking at the first bytes): the stop is what ended it.
        cancelled_ = true;
        archive_set_error(handle, ECANCELED, "Cancelled");
        return -1;
    }
    if (image_) {
        const qint64 got =
            image_(imageAt_, buffer_.data(), std::min<qint64>(buffer_.size(), total_ - imageAt_));
        if (got < 0)
            archive_set_error(handle, EIO, "Read failed");
        imageAt_ += std::max<qint64>(got, 0);
        *buffer = buffer_.constData();
        return got;
    }
    if (source_) {
        const char* block = nullptr;
        const qint64 got = source_(&block);
        if (got < 0)
            archive_set_error(handle, EIO, "Read failed");
        *buffer = block;
        return got;
    }
    if (ahead_) {
        // The decoder is done with once a failure is handed out: its code is read here.
        const char* block = nullptr;
        const qint64 got = ahead_->next(ReadAhead::Parser, &block);
        if (got < 0) {
            sourceFailure_ = decoder_->error();
            archive_set_error(handle, EILSEQ, "Decoding failed");
        }
        *buffer = block;
        return got;
    }
    if (sparse_) {
        if (const qint64 hole = holeAhead(); hole > 0) {
            *buffer = zeros;
            return hole;
        }
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), size_t(buffer_.size()));
        if (got >= 0 || errno != EINTR) {
            if (got < 0)
                archive_set_error(handle, errno, "Read failed");
            *buffer = buffer_.constData();
            return got;
        }
    }
}

// A hole of the file (an inner tar keeps runs of zeros as holes) is handed out from a
// block of zeros rather than read: reading a hole has the system clear and copy pages.
// Returns the bytes of the hole passed over, 0 when data comes next.
qint64 LibarchivePass::holeAhead() {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const off_t data = at < 0 ? -1 : ::lseek(fd_, at, SEEK_DATA);
    if (data < 0 && errno != ENXIO) // ENXIO: nothing but a hole up to the end
        return 0;
    const qint64 hole = std::min<qint64>(sizeof zeros, (data < 0 ? total_ : data) - at);
    if (hole <= 0 || ::lseek(fd_, at + hole, SEEK_SET) < 0) {
        ::lseek(fd_, at, SEEK_SET);
        return 0;
    }
    return hole;
}

// Notes the block libarchive is handed, where its input lies; and keeps a copy of the
// input for as long as it is short and read in order.
void LibarchivePass::remember(const void* block, qint64 got) {
    if (got > 0) {
        recent_.block = static_cast<const char*>(block);
        recent_.size = got;
        recent_.at = inputAt_;
        inputAt_ += got;
    }
    if (got == 0)
        inputEnded_ = true;
    if (got <= 0 || !inputKept_)
        return;
    if (input_.size() + got > bidReach)
        forgetInput();
    else
        input_.append(static_cast<const char*>(block), got);
}

void LibarchivePass::forgetInput() {
    inputKept_ = false;
    input_ = QByteArray();
}

// Never past the file's end, where a seek would succeed and libarchive would take the
// bytes it skipped for read: what is missing is read instead, and found missing.
la_int64_t LibarchivePass::skipFile(archive*, void* self, la_int64_t request) {
    auto* pass = static_cast<LibarchivePass*>(self);
    if (pass->image_) {
        const qint64 step = std::clamp<qint64>(pass->total_ - pass->imageAt_, 0, request);
        pass->imageAt_ += step;
        return step;
    }
    const off_t at = ::lseek(pass->fd_, 0, SEEK_CUR);
    const qint64 step = at < 0 ? 0 : std::min<qint64>(request, pass->total_ - at);
    // 0: libarchive then reads over the bytes instead
    if (step <= 0 || ::lseek(pass->fd_, step, SEEK_CUR) < 0)
        return 0;
    pass->forgetInput();
    pass->inputAt_ += step;
    return step;
}

la_int64_t LibarchivePass::seekFile(archive* handle, void* self, la_int64_t offset, int whence) {
    auto* pass = static_cast<LibarchivePass*>(self);
    if (pass->image_) {
        const qint64 at = offset + (whence == SEEK_CUR   ? pass->imageAt_
                                    : whence == SEEK_END ? pass->total_
                                                         : 0);
        if (at < 0) {
            archive_set_error(handle, EINVAL, "Seek failed");
            return ARCHIVE_FATAL;
        }
        return pass->imageAt_ = at;
    }
    pass->forgetInput();
    const off_t at = ::lseek(pass->fd_, offset, whence);
    if (at < 0)
        archive_set_error(handle, errno, "Seek failed");
    else
        pass->inputAt_ = at;
    return at < 0 ? ARCHIVE_FATAL : at;
}

// libarchive asks until it gets no answer, retrying a wrong password thousands of
// times (seconds each for AES); so each pass hands over one password at most.
const char* LibarchivePass::passphrase(archive*, void* self) {
    auto* pass = static_cast<LibarchivePass*>(self);
    if (pass->passwordAsked_ || !pass->passwords_)
        return nullptr;
    pass->passwordAsked_ = true;
    pass->handedPassword_ = pass->passwords_().toUtf8();
    return pass->handedPassword_.isEmpty() ? nullptr : pass->handedPassword_.constData();
}

int LibarchivePass::fail(int status) {
    if (status <= ARCHIVE_FATAL)
        fatal_ = true;
    const char* text = archive_error_string(handle_);
    message_ = text ? QByteArray(text) : QByteArray();
    error_ = cancelled_ ? int(readerror::Cancelled) : sourceFailure_ ? sourceFailure_ : errorNumber(handle_);
    if (error_ == 0)
        error_ = readerror::Unknown;
    // What fails once the input of an archive known to be cut has ended fails for the cut,
    // however libarchive words it (a deflate stream that stops is "decompression failed").
    if (cutShort_ && inputEnded_ && !cancelled_)
        error_ = readerror::BufferBoundary;
    return error_;
}

// Follows libarchive's scale: RETRY is damage read past (the header is not an entry),
// WARN keeps its message and goes on, FAILED passes over that entry, FATAL ends the read.
int LibarchivePass::nextHeader(archive_entry** raw) {
    for (int tries = 0; tries < maxRetries; ++tries) {
        const int status = archive_read_next_header(handle_, raw);
        if (status == ARCHIVE_WARN) {
            const char* text = archive_error_string(handle_);
            warning_ = text ? QByteArray(text) : QByteArray();
        }
        if (status != ARCHIVE_RETRY && (status >= ARCHIVE_WARN || status == ARCHIVE_EOF))
            return status;
        if (status == ARCHIVE_FATAL || stopRequested())
            return ARCHIVE_FATAL;
        if (!damage_)
            damage_ = errorNumber(handle_) ? errorNumber(handle_) : readerror::DataCorruption;
        if (status == ARCHIVE_FAILED)
            ++failedEntries_;
    }
    archive_set_error(handle_, EILSEQ, "Damaged archive: no entry found past the damage");
    return ARCHIVE_FATAL;
}

// Where data may stop short of the declared size with the rest zeros, as libarchive's own
// writer takes it: a sparse entry's map; a zisofs file of an ISO 9660 image, whose last
// blocks of zeros are not stored; a zip entry whose headers carry its size a whole number of
// 4 GiB off (written past 4 GiB without zip64; libarchive checks its CRC). Elsewhere data
// that stops short of the declared size is a short entry, not zeros.
static bool mayEndInHole(int format, archive_entry* raw) {
    const int base = format & ARCHIVE_FORMAT_BASE_MASK;
    return archive_entry_sparse_count(raw) > 0 || base == ARCHIVE_FORMAT_ISO9660 || base == ARCHIVE_FORMAT_ZIP;
}

static bool holeFits(int format, qint64 gap) {
    return (format & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP || gap % (qint64(1) << 32) == 0;
}

int LibarchivePass::next(EntryDictionary& entry) {
    if (fatal_)
        return -error_;
    if (atEnd_)
        return 0;
    archive_entry* raw = nullptr;
    checksumFailed_ = dataEnd_ = dataFailed_ = false;
    blockSize_ = blockUsed_ = 0;
    produced_ = blockOffset_ = 0;
    const int status = nextHeader(&raw);
    if (status == ARCHIVE_EOF && tarEndsInsideAHeader()) {
        archive_set_error(handle_, EILSEQ, "Truncated tar archive");
        return -fail(ARCHIVE_FATAL);
    }
    if (status == ARCHIVE_EOF && (cutShort_ || endsBeforeItsVolume())) {
        archive_set_error(handle_, EILSEQ, "Truncated archive: it ends before its headers say");
        return -fail(ARCHIVE_FATAL);
    }
    if (status == ARCHIVE_EOF && !decodesToItsEnd())
        return -fail(ARCHIVE_FATAL);
    if (status == ARCHIVE_EOF) {
        atEnd_ = true;
        return 0;
    }
    if (status < ARCHIVE_WARN)
        return -fail(stopRequested() ? ARCHIVE_FATAL : status);
    ++index_;
    entry = EntryDictionary();
    fill(raw, entry, status == ARCHIVE_WARN);
    entrySize_ =
        archive_entry_size_is_set(raw) && entry.hasSize() && mayEndInHole(format(), raw) ? archive_entry_size(raw) : -1;
    entryEncrypted_ = entry.isEncrypted();
    return 1;
}

// libarchive takes a tar that ends inside a header for one that ends at a block boundary
// once an earlier look ahead has met the end of the input: the bids look far ahead, past
// the end of a small archive. Such an input is read again from its copy, as a tar alone,
// which libarchive then reads to the same end it would give a large one.
bool LibarchivePass::tarEndsInsideAHeader() const {
    if ((format() & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR || !inputEnded_ || !inputKept_ ||
        archive_filter_bytes(handle_, 0) > bidReach)
        return false;
    archive* again = archive_read_new();
    if (!again)
        return false;
    archive_read_support_format_tar(again);
    archive_read_support_filter_all(again);
    int status = archive_read_open_memory(again, input_.constData(), size_t(input_.size()));
    archive_entry* entry = nullptr;
    // Every header takes a block at least.
    for (qint64 headers = 0; status != ARCHIVE_EOF && status != ARCHIVE_FATAL && headers <= bidReach / 512; ++headers)
        status = archive_read_next_header(again, &entry);
    archive_read_free(again);
    return status == ARCHIVE_FATAL;
}

// Whether an ISO 9660 image ends before its volume does: its primary volume descriptor
// (at sector 16) gives the volume's size in logical blocks and their size (ECMA-119
// 8.4). libarchive reads what a cut image still holds and takes the file's end for the
// volume's.
bool LibarchivePass::imageEndsBeforeItsVolume(int fd, qint64 size) {
    unsigned char descriptor[136];
    if (::pread(fd, descriptor, sizeof descriptor, 16 * 2048) != sizeof descriptor || descriptor[0] != 1 ||
        std::memcmp(descriptor + 1, "CD001", 5) != 0)
        return false;
    const quint64 blocks = quint64(descriptor[80]) | quint64(descriptor[81]) << 8 |
                           quint64(descriptor[82]) << 16 | quint64(descriptor[83]) << 24;
    const quint64 blockSize = quint64(descriptor[128]) | quint64(descriptor[129]) << 8;
    return blocks * blockSize > quint64(size);
}

bool LibarchivePass::endsBeforeItsVolume() {
    if (volumeCut_ < 0)
        volumeCut_ = (format() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ISO9660 && fd_ >= 0 &&
                     !decoder_ && imageEndsBeforeItsVolume(fd_, total_);
    return volumeCut_;
}

// The archive's end is not the stream's: what follows it (a tar's padding, a trailer with
// the stream's checksum) is decoded too, so damage there is told.
bool LibarchivePass::decodesToItsEnd() {
    if (!ahead_)
        return true;
    const void* block = nullptr;
    qint64 got;
    do
        got = fetch(handle_, &block);
    while (got > 0);
    return got == 0;
}

// Names come as UTF-8 when libarchive can convert them, else as their own bytes.
static QString nameOf(const char* utf8, const char* bytes) {
    return utf8 ? QString::fromUtf8(utf8) : decodeEntryName(bytes);
}

// Whether libarchive may have changed a name on its way from the header: composed it, or
// put marks in place of bytes it could not convert. A name of ASCII alone comes as stored.
static bool mayBeRecomposed(const QString& name) {
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0x80; });
}

// A name as a pax header stores it, where it is that name: valid UTF-8 that composes to
// libarchive's name, or bytes that are no UTF-8 (which libarchive could only mark).
static void takeStoredName(const QByteArray& stored, QString* name) {
    if (stored.isEmpty())
        return;
    const QString exact = decodeEntryName(stored.constData(), stored.size());
    if (textNamesExactly(exact) &&
        exact.normalized(QString::NormalizationForm_C) != name->normalized(QString::NormalizationForm_C))
        return;
    *name = exact;
}

void LibarchivePass::fill(archive_entry* raw, EntryDictionary& entry, bool warned) {
    const mode_t type = archive_entry_filetype(raw);
    const char* hard = archive_entry_hardlink_utf8(raw);
    const bool hardLink = type != AE_IFLNK && (hard || archive_entry_hardlink(raw));
    QString name = raw_ ? rawName_ : nameOf(archive_entry_pathname_utf8(raw), archive_entry_pathname(raw));
    QString target = type == AE_IFLNK ? nameOf(archive_entry_symlink_utf8(raw), archive_entry_symlink(raw))
                     : hardLink       ? nameOf(hard, archive_entry_hardlink(raw))
                                      : QString();
    const int base = format() & ARCHIVE_FORMAT_BASE_MASK;
    if (base == ARCHIVE_FORMAT_7ZIP)
        name = fromSevenZipName(name);
    else if (base == ARCHIVE_FORMAT_TAR && !raw_ &&
             (warned || mayBeRecomposed(name) || mayBeRecomposed(target)))
        keepPaxNames(&name, &target);
    entry.setIndex(index_);
    entry.setName(name);
    entry.setDirectory(type == AE_IFDIR);
    if (archive_entry_size_is_set(raw) && type != AE_IFDIR)
        entry.setSize(archive_entry_size(raw));
    if (archive_entry_mtime_is_set(raw))
        entry.setModification(archive_entry_mtime(raw), archive_entry_mtime_nsec(raw));
    entry.setMode(archive_entry_perm(raw));
    linkTarget_.clear();
    if (type == AE_IFLNK) {
        entry.setLink(true);
        linkTarget_ = target;
        entry.setLinkTarget(target);
    } else if (hardLink) {
        entry.setLinkTarget(target, true);
    }
    if (archive_entry_is_encrypted(raw))
        entry.setEncrypted(true);
    if (names_)
        names_(index_, entry);
    if (isResourceName(entry.name()))
        entry.setResourceData(true);
}

// libarchive composes the names a pax header stores (and marks the bytes of one that is no
// UTF-8): they are read again from the header itself.
void LibarchivePass::keepPaxNames(QString* name, QString* target) {
    QByteArray headers;
    PaxNames stored;
    if (!extendedHeaders(&headers) || !readPaxNames(headers, &stored))
        return;
    takeStoredName(stored.path, name);
    if (!target->isEmpty())
        takeStoredName(stored.linkPath, target);
}

// The headers in front of the current entry's own: from where libarchive says the entry
// starts up to the last 512 bytes it has taken, the entry's own header. Not where
// libarchive decodes the input itself: its positions are then in bytes the pass never sees.
bool LibarchivePass::extendedHeaders(QByteArray* headers) {
    const qint64 start = archive_read_header_position(handle_);
    const qint64 length = archive_filter_bytes(handle_, 0) - 512 - start;
    if (start < 0 || length < 512 || length > maxExtendedHeaders || archive_filter_count(handle_) != 1)
        return false;
    return inputBytes(start, length, headers);
}

// `length` bytes of the input at `offset`: from the file, or where the input is decoded
// or handed in, from the last block handed to libarchive and the end of the one before.
bool LibarchivePass::inputBytes(qint64 offset, qint64 length, QByteArray* bytes) {
    bytes->resize(length);
    if (fd_ >= 0 && !decoder_)
        return readFullyAt(fd_, bytes->data(), size_t(length), quint64(offset));
    const qint64 tailStart = recent_.at - recent_.tail.size();
    if (offset < tailStart || offset + length > recent_.at + recent_.size || !recent_.block)
        return false;
    const qint64 fromTail = std::max<qint64>(0, recent_.at - offset);
    std::memcpy(bytes->data(), recent_.tail.constData() + (offset - tailStart),
                size_t(std::min(fromTail, length)));
    if (length > fromTail)
        std::memcpy(bytes->data() + fromTail, recent_.block + std::max<qint64>(0, offset - recent_.at),
                    size_t(length - fromTail));
    return true;
}

// Before libarchive is handed its next block, the end of the last one is kept: an entry's
// headers may begin there. Only decoded or handed-in input needs it (a file is read again),
// and only a tar's headers are read again.
void LibarchivePass::keepRecentTail() {
    const int base = format() & ARCHIVE_FORMAT_BASE_MASK;
    if (!recent_.block || !(decoder_ || source_) || (base != 0 && base != ARCHIVE_FORMAT_TAR)) {
        recent_.tail.clear();
        return;
    }
    const qint64 kept = std::min<qint64>(recent_.size, maxExtendedHeaders);
    recent_.tail = QByteArray(recent_.block + recent_.size - kept, kept);
}

// Makes the next bytes ready: 1 when data or a hole is there, 0 at the entry's end, -1
// on a failure.
int LibarchivePass::takeBlock() {
    while (blockUsed_ == blockSize_ && blockOffset_ <= produced_) {
        if (dataFailed_)
            return -1;
        if (dataEnd_)
            return 0;
        if (fetchBlock() < 0)
            return -1;
    }
    return 1;
}

qint64 LibarchivePass::skipHole(qint64 max) {
    if (takeBlock() <= 0 || blockOffset_ <= produced_)
        return 0;
    const qint64 hole = qMin(max, blockOffset_ - produced_);
    produced_ += hole;
    return hole;
}

// Works block by block: a bad checksum is told together with the entry's last block,
// which archive_read_data() would drop.
qint64 LibarchivePass::read(char* buffer, qint64 max) {
    if (const int ready = takeBlock(); ready <= 0)
        return ready;
    if (blockOffset_ > produced_) { // a hole in a sparse entry
        const qint64 zeros = qMin(max, blockOffset_ - produced_);
        std::memset(buffer, 0, size_t(zeros));
        produced_ += zeros;
        return zeros;
    }
    const qint64 count = qMin<qint64>(max, qint64(blockSize_ - blockUsed_));
    std::memcpy(buffer, static_cast<const char*>(block_) + blockUsed_, size_t(count));
    blockUsed_ += size_t(count);
    produced_ += count;
    return count;
}

// Hands out libarchive's own block where it can: a whole extraction then copies its
// data once, from libarchive to the file.
qint64 LibarchivePass::readView(const char** data, char* scratch, qint64 max) {
    if (const int ready = takeBlock(); ready <= 0)
        return ready;
    if (blockOffset_ > produced_) {
        *data = scratch;
        return read(scratch, max);
    }
    const qint64 count = qMin<qint64>(max, qint64(blockSize_ - blockUsed_));
    *data = static_cast<const char*>(block_) + blockUsed_;
    blockUsed_ += size_t(count);
    produced_ += count;
    return count;
}

// A bad checksum still delivers the block and ends the entry; anything else fails it,
// a warning too (libarchive warns of data longer or shorter than the header said).
int LibarchivePass::dataFailure(int status) {
    if (status == ARCHIVE_WARN) {
        const char* text = archive_error_string(handle_);
        warning_ = text ? QByteArray(text) : QByteArray();
        if (const int code = errorNumber(handle_); code != readerror::Checksum) {
            error_ = code;
            dataFailed_ = true;
            return -1;
        }
    } else {
        fail(status);
        // Whatever libarchive says then, encrypted data it has no decryption for (it
        // decrypts zip alone) is that.
        if (entryEncrypted_ && (format() & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
            error_ = readerror::UnsupportedType;
        if (fatal_ || error_ != readerror::Checksum) {
            dataFailed_ = true;
            return -1;
        }
        error_ = 0;
    }
    checksumFailed_ = true;
    dataEnd_ = true;
    return 0;
}

// 1 when a block is there, 0 at the entry's end, -1 on a failure. An empty block is not
// the end (RAR 5 hands one out first): only ARCHIVE_EOF is.
int LibarchivePass::fetchBlock() {
    if (fatal_ || dataFailed_)
        return -1;
    for (int empties = 0; empties < maxRetries; ++empties) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(handle_, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            dataEnd_ = true;
            blockSize_ = blockUsed_ = 0;
            if (entrySize_ > produced_ && holeFits(format(), entrySize_ - produced_))
                blockOffset_ = entrySize_; // a trailing hole
            return 0;
        }
        if (status < ARCHIVE_OK && dataFailure(status) < 0)
            return -1;
        block_ = block;
        blockSize_ = block ? size : 0;
        blockUsed_ = 0;
        blockOffset_ = qMax<qint64>(offset, produced_);
        if (blockSize_ > 0 || blockOffset_ > produced_ || dataEnd_)
            return 1;
        if (stopRequested()) {
            archive_set_error(handle_, ECANCELED, "Cancelled");
            dataFailed_ = true;
            fail(ARCHIVE_FATAL);
            return -1;
        }
    }
    archive_set_error(handle_, EILSEQ, "Damaged archive: data makes no progress");
    dataFailed_ = true;
    fail(ARCHIVE_FATAL);
    return -1;
}

bool LibarchivePass::hasChecksums() const {
    switch (format() & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
    case ARCHIVE_FORMAT_LHA:
    case ARCHIVE_FORMAT_CAB:
    case ARCHIVE_FORMAT_XAR:
        return true;
    default:
        return false;
    }
}

// After a fatal error these answer from what was known before it: walking the filters of
// a broken object is not safe.
qint64 LibarchivePass::position() const {
    if (ahead_)
        position_ = ahead_->position();
    else if (handle_ && !fatal_)
        position_ = qBound<qint64>(0, qint64(archive_filter_bytes(handle_, -1)), total_);
    return position_;
}

// A field the bidding set; reading it stays safe after a fatal error.
int LibarchivePass::format() const {
    return handle_ ? archive_format(handle_) : 0;
}

bool LibarchivePass::isCompressedStream() const {
    return decoder_ || (handle_ && !fatal_ && archive_filter_count(handle_) > 1);
}

bool LibarchivePass::hasEncryptedEntries() const {
    return handle_ && !fatal_ && archive_read_has_encrypted_entries(handle_) > 0;
}

} // namespace platform::reading
