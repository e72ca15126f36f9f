#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/ReadError.h"

#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <sys/stat.h>

namespace platform::reading {

namespace {

constexpr size_t blockSize = 1 << 20; // large reads: listing is bound by call counts

using Enable = int (*)(archive*);
const Enable formats[] = {
    archive_read_support_format_7zip, archive_read_support_format_ar,
    archive_read_support_format_cab,  archive_read_support_format_cpio,
    archive_read_support_format_iso9660, archive_read_support_format_lha,
    archive_read_support_format_rar,  archive_read_support_format_rar5,
    archive_read_support_format_tar,  archive_read_support_format_xar,
    archive_read_support_format_zip,
};

QString utf8Text(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

bool isResourceName(const QString& name) {
    return name == u"__MACOSX" || name.startsWith(u"__MACOSX/");
}

} // namespace

LibarchivePass::LibarchivePass(const QString& path, bool raw, const QString& rawName,
                               PasswordSource passwords)
    : path_(path), raw_(raw), rawName_(rawName), passwords_(std::move(passwords)) {}

LibarchivePass::~LibarchivePass() {
    if (handle_)
        archive_read_free(handle_);
}

int LibarchivePass::open(bool quick) {
    handle_ = archive_read_new();
    if (!handle_)
        return error_ = readerror::OutOfMemory;
    if (raw_) {
        archive_read_support_format_raw(handle_);
    } else {
        for (Enable enable : formats)
            if (!quick || enable != archive_read_support_format_zip)
                enable(handle_);
        if (quick)
            archive_read_support_format_zip_streamable(handle_);
    }
    archive_read_support_filter_all(handle_);
    archive_read_set_passphrase_callback(handle_, this, &LibarchivePass::passphrase);
    total_ = QFileInfo(path_).size();
    const QByteArray file = QFile::encodeName(path_);
    if (archive_read_open_filename(handle_, file.constData(), blockSize) != ARCHIVE_OK)
        return fail(ARCHIVE_FATAL);
    return 0;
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
    Q_UNUSED(status)
    const char* text = archive_error_string(handle_);
    message_ = text ? QByteArray(text) : QByteArray();
    error_ = errorNumber(handle_);
    return error_;
}

int LibarchivePass::next(EntryDictionary& entry) {
    if (atEnd_)
        return 0;
    archive_entry* raw = nullptr;
    checksumFailed_ = dataEnd_ = false;
    blockSize_ = blockUsed_ = 0;
    produced_ = blockOffset_ = 0;
    const int status = archive_read_next_header(handle_, &raw);
    if (status == ARCHIVE_EOF) {
        atEnd_ = true;
        return 0;
    }
    if (status < ARCHIVE_WARN)
        return -fail(status);
    ++index_;
    entry = EntryDictionary();
    fill(raw, entry);
    return 1;
}

void LibarchivePass::fill(archive_entry* raw, EntryDictionary& entry) {
    const mode_t type = archive_entry_filetype(raw);
    entry.setIndex(index_);
    entry.setName(raw_ ? rawName_ : utf8Text(archive_entry_pathname_utf8(raw)));
    entry.setDirectory(type == AE_IFDIR);
    if (archive_entry_size_is_set(raw) && type != AE_IFDIR)
        entry.setSize(archive_entry_size(raw));
    if (archive_entry_mtime_is_set(raw))
        entry.setModification(archive_entry_mtime(raw), archive_entry_mtime_nsec(raw));
    entry.setMode(archive_entry_perm(raw));
    if (type == AE_IFLNK) {
        entry.setLink(true);
        entry.setLinkTarget(utf8Text(archive_entry_symlink_utf8(raw)));
    } else if (const char* hard = archive_entry_hardlink_utf8(raw)) {
        entry.setLinkTarget(QString::fromUtf8(hard), true);
    }
    if (archive_entry_is_encrypted(raw))
        entry.setEncrypted(true);
    if (isResourceName(entry.name()))
        entry.setResourceData(true);
}

// Works block by block: a bad checksum is told together with the entry's last block,
// which archive_read_data() would drop.
qint64 LibarchivePass::read(char* buffer, qint64 max) {
    while (blockUsed_ == blockSize_) {
        if (dataEnd_)
            return 0;
        if (const int fetched = fetchBlock(); fetched <= 0)
            return fetched;
    }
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
    while (blockUsed_ == blockSize_) {
        if (dataEnd_)
            return 0;
        if (const int fetched = fetchBlock(); fetched <= 0)
            return fetched;
    }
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

// 1 when a block is there, 0 at the entry's end, -1 on a failure.
int LibarchivePass::fetchBlock() {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(handle_, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
        dataEnd_ = true;
        return 0;
    }
    if (status < ARCHIVE_OK) {
        fail(status);
        if (status != ARCHIVE_WARN && error_ != readerror::Checksum)
            return -1;
        checksumFailed_ = true;
        error_ = 0;
        dataEnd_ = true;
    }
    block_ = block;
    blockSize_ = block ? size : 0;
    blockUsed_ = 0;
    blockOffset_ = offset;
    return blockSize_ > 0 ? 1 : 0;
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

qint64 LibarchivePass::position() const {
    const qint64 read = handle_ ? archive_filter_bytes(handle_, -1) : 0;
    return qBound<qint64>(0, read, total_);
}

int LibarchivePass::format() const { return handle_ ? archive_format(handle_) : 0; }

bool LibarchivePass::isCompressedStream() const {
    return handle_ && archive_filter_count(handle_) > 1;
}

bool LibarchivePass::hasEncryptedEntries() const {
    return handle_ && archive_read_has_encrypted_entries(handle_) > 0;
}

} // namespace platform::reading
