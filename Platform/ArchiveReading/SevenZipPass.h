#pragma once

#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class ChildProcess;
}

namespace platform::reading {

// A forward read of a 7z archive through the 7zz tool, for what libarchive cannot
// decrypt. The listing comes from "l -slt"; the data of all files from one "e -so" run,
// which writes them one after the other in listing order, cut apart by their listed
// sizes and checked against their listed CRCs. A tool that writes nothing for the
// configured stall bound is stopped and the read ends with an error. The password goes to the tool's standard
// input (never its command line); the process's current folder is never used.
class SevenZipPass : public Pass {
public:
    using PasswordSource = std::function<QString()>;
    // Asked while the tool runs; true kills it and ends the read with readerror::Cancelled.
    using StopSource = std::function<bool()>;
    SevenZipPass(const QString& path, PasswordSource passwords);
    ~SevenZipPass() override;

    // Lists the archive (asking for the password only when the listing needs it).
    int open();
    void setStopSource(StopSource stop) { stop_ = std::move(stop); }
    int next(EntryDictionary& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    int error() const override { return error_; }
    bool hasChecksums() const override { return true; }
    bool checksumFailed() const override { return checksumFailed_; }
    qint64 position() const override { return position_; }
    qint64 total() const override { return total_; }

    const SevenZipListing& listing() const { return listing_; }

    // The tool to run: 7zz, else 7z, from the usual places ("" when there is none).
    static QString toolPath();
    // Runs a listing without password, for details libarchive does not give, in two
    // steps: the tool lists while the caller does other work, its output going to a
    // file, so it never waits for a reader. Null when it cannot start.
    struct PendingListing;
    static std::shared_ptr<PendingListing> startPlainListing(const QString& path);
    static bool finishPlainListing(PendingListing& pending, SevenZipListing* listing);

private:
    QString takePassword();
    int startData();
    int skipRest();
    int finishData();
    qint64 pull(char* buffer, qint64 max);

    QString path_;
    PasswordSource passwords_;
    StopSource stop_;
    bool passwordTaken_ = false;
    QString password_;
    SevenZipListing listing_;
    std::unique_ptr<ChildProcess> data_;
    int current_ = -1;
    qint64 remaining_ = 0; // bytes of the current entry still in the stream
    qint64 unread_ = 0;    // bytes of earlier entries the stream must drop first
    quint32 crc_ = 0;
    bool checksumFailed_ = false;
    int error_ = 0;
    qint64 position_ = 0;
    qint64 total_ = 0;
};

} // namespace platform::reading
