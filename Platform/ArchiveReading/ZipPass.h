#pragma once

#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/ZipDirectory.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct inflate_state;

namespace platform::reading {

// A forward read of a zip that takes its entries from the central directory, record by
// record, and reads each entry's data at the offset the record gives: stored data as it
// is, deflated data through the inflater, every entry checked against its CRC-32 and its
// sizes. It keeps nothing per entry, where libarchive's seeking reader holds the whole
// directory in its own records (well over a hundred bytes an entry) for as long as it reads.
//
// It reads only what it fully understands: a zip whose records all hold stored or
// deflated data without encryption, in the order of their local headers. open() turns
// anything else away and the caller reads with libarchive, and refuses a directory that is
// damaged (readerror::DiskStructure). A local header that does not agree with its record
// hands the read, from that entry on, to the pass `fallback` makes (libarchive), so damage
// is told as libarchive tells it. Damaged data, or data that shares bytes with another
// entry's, fails its entry alone: each entry's data lies where its record says.
class ZipPass : public Pass {
public:
    using StopSource = std::function<bool()>;
    using Fallback = std::function<std::unique_ptr<Pass>(int* error)>;

    ZipPass(const QString& path, Fallback fallback);
    ~ZipPass() override;

    // 0 when this pass reads the zip; readerror::UnsupportedType when it holds what only
    // libarchive reads, readerror::BufferBoundary when it has lost its end record (cut
    // short), or an error number when the file cannot be opened or its directory is
    // damaged.
    int open();
    void setStopSource(StopSource stop) { stop_ = std::move(stop); }

    int next(EntryDictionary& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    qint64 readView(const char** data, char* scratch, qint64 max) override;
    qint64 skipHole(qint64 max) override;
    QString currentLinkTarget() const override;
    int error() const override;
    int damage() const override;
    int failedEntries() const override;
    bool hasChecksums() const override { return true; }
    bool checksumFailed() const override;
    qint64 position() const override;
    qint64 total() const override { return total_; }

private:
    static bool readable(const ZipRecord& record);
    int lookAtRecords();
    int leaveToLibarchive();
    bool takeRecord();
    bool overlaps(qint64 dataStart);
    qint64 dataStartOf(const ZipRecord& record);
    void describe(const ZipRecord& record, EntryDictionary& entry) const;
    void startData(const ZipRecord& record, qint64 dataStart);
    int handOver(EntryDictionary& entry);
    qint64 bytesAt(qint64 offset, qint64 want, const char** data, bool whole = false);
    qint64 take(char* buffer, const char** view, qint64 max);
    qint64 inflateInto(char* buffer, qint64 max);
    qint64 fail(int code, bool fatal);
    void finish();

    QString path_;
    Fallback makeFallback_;
    std::unique_ptr<Pass> fallback_;
    StopSource stop_;
    int fd_ = -1;
    qint64 total_ = 0;
    ZipRecords records_;
    ZipRecord current_;
    ZipRecord ahead_; // the record after current_, read ahead for its local header's place
    bool hasAhead_ = false;
    quint64 reached_ = 0; // the furthest end of an entry's data so far
    qint32 index_ = -1;
    bool atEnd_ = false;
    bool fatal_ = false;
    int error_ = 0;

    // The file through a window of its bytes: entries lie one after the other.
    QByteArray window_;
    qint64 windowStart_ = 0;
    qint64 windowSize_ = 0;

    // The current entry's data.
    quint16 method_ = 0;
    quint32 expectedCrc_ = 0;
    quint64 expectedSize_ = 0;
    qint64 inputAt_ = 0;
    quint64 inputLeft_ = 0;
    quint64 produced_ = 0;
    quint32 crc_ = 0;
    bool dataEnd_ = false;
    bool dataFailed_ = false;
    bool checksumFailed_ = false;
    bool inflateDone_ = false;
    std::unique_ptr<inflate_state> inflater_;
};

} // namespace platform::reading
