#pragma once

#include "Platform/ArchiveReading/Pass.h"
#include "Platform/ArchiveReading/ZipDirectory.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct inflate_state;

namespace platform::reading {

class LibarchivePass;

// A forward read of a zip that takes its entries from the central directory, record by
// record in the order of their local headers, and reads each entry's data at the offset
// the record gives: stored data as it is, deflated data through the inflater, every entry
// checked against its CRC-32 and its sizes. It keeps nothing per entry (but the places of
// the records, where the directory does not list them in that order), where libarchive's
// seeking reader holds the whole directory in its own records (well over a hundred bytes
// an entry) for as long as it reads.
//
// Every entry is checked the same way, whoever decodes its data: its local header must be
// its record's (signature, method, encryption, name, and the CRC and sizes where the
// header carries them), its data must end before the directory, and no two entries may
// share bytes (the construction of a zip bomb). An entry that fails a check fails alone,
// as damaged data does, and the read goes on with the next record. Data only libarchive
// decodes (another method, encryption) is read by libarchive from a zip of that entry
// alone, made up of its local header and data as they lie in the file and its own record.
//
// open() turns away only a zip whose directory it cannot walk (libarchive then reads it
// whole), and refuses one whose directory is damaged (readerror::DiskStructure).
class ZipPass : public Pass {
public:
    using StopSource = std::function<bool()>;
    // Answers libarchive's password requests for encrypted entries: "" for none.
    using PasswordSource = std::function<QString()>;

    ZipPass(const QString& path, PasswordSource passwords);
    ~ZipPass() override;

    // 0 when this pass reads the zip; readerror::UnsupportedType when only libarchive can
    // walk its directory, readerror::BufferBoundary when it has lost its end record (cut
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
    bool hasChecksums() const override { return true; }
    bool checksumFailed() const override;
    qint64 position() const override;
    qint64 total() const override { return total_; }

private:
    static bool decodes(const ZipRecord& record);
    int lookAtRecords();
    int leaveToLibarchive();
    bool orderRecords();
    bool nextRecord(ZipRecord* record);
    bool recordsEnded() const;
    bool takeRecord();
    void startEntry();
    int checkLocalHeader(const ZipRecord& record, qint64* dataStart);
    bool overlaps(qint64 dataStart);
    void describe(const ZipRecord& record, EntryDictionary& entry) const;
    void resetData();
    void startData(const ZipRecord& record, qint64 dataStart);
    void startEntryPass(const ZipRecord& record);
    LibarchivePass* entryPass();
    bool makeImage(const ZipRecord& record);
    qint64 imageBytes(qint64 offset, char* out, qint64 max);
    qint64 bytesAt(qint64 offset, qint64 want, const char** data, bool whole = false);
    qint64 take(char* buffer, const char** view, qint64 max);
    qint64 inflateInto(char* buffer, qint64 max);
    qint64 fail(int code, bool fatal);
    void finish();

    QString path_;
    PasswordSource passwords_;
    StopSource stop_;
    int fd_ = -1;
    qint64 total_ = 0;
    ZipRecords records_;
    // Local header offsets and record places, sorted, where the directory's order is not
    // the local headers'; empty where it is.
    std::vector<std::pair<qint64, qint64>> order_;
    size_t ordered_ = 0;
    bool fewerRecords_ = false; // the directory holds fewer records than its end record counts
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

    // The current entry's data where libarchive decodes it: its pass, and the zip of that
    // entry alone it reads (the file's bytes from the local header on, then `tail`).
    std::unique_ptr<LibarchivePass> entryPass_;
    bool entryPassDue_ = false; // libarchive decodes the data, and its pass is not made yet
    struct {
        qint64 from = 0;
        qint64 length = 0;
        QByteArray tail;
    } image_;
};

} // namespace platform::reading
