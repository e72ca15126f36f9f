#pragma once

#include "Platform/ArchiveReading/Pass.h"

#include <QString>

#include <functional>

namespace platform::reading {

// A forward read of a 7z archive through the 7zz tool, for what libarchive cannot
// decrypt. The password goes to the tool's standard input, never its command line.
class SevenZipPass : public Pass {
public:
    using PasswordSource = std::function<QString()>;
    SevenZipPass(const QString& path, PasswordSource passwords);
    ~SevenZipPass() override;

    int open();
    int next(EntryDictionary& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    int error() const override { return error_; }
    bool hasChecksums() const override { return true; }
    bool checksumFailed() const override { return false; }
    qint64 position() const override { return 0; }
    qint64 total() const override { return 0; }

private:
    QString path_;
    PasswordSource passwords_;
    int error_ = 0;
};

} // namespace platform::reading
