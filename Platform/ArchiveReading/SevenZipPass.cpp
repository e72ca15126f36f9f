#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/ReadError.h"

namespace platform::reading {

SevenZipPass::SevenZipPass(const QString& path, PasswordSource passwords)
    : path_(path), passwords_(std::move(passwords)) {}

SevenZipPass::~SevenZipPass() = default;

int SevenZipPass::open() { return error_ = readerror::UnsupportedType; }

int SevenZipPass::next(EntryDictionary& entry) {
    Q_UNUSED(entry)
    return -(error_ = readerror::UnsupportedType);
}

qint64 SevenZipPass::read(char* buffer, qint64 max) {
    Q_UNUSED(buffer) Q_UNUSED(max)
    error_ = readerror::UnsupportedType;
    return -1;
}

} // namespace platform::reading
