#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace platform::reading {

// Lists a zip from its central directory alone: one read at the end of the file instead
// of a visit to every entry's local header, and it records what libarchive does not
// tell (compressed sizes, encryption before the data is read). Entries come in the
// order libarchive's forward read meets them (by the offset of their local header), so
// the indexes agree with the passes that read the data. A link's target lives in its
// data and is left unset. Names follow zipEntryName(), and every reading of the zip takes
// them from here. Returns false, leaving `entries` alone, for anything it does not fully
// understand (multi-disk, encrypted directory, damage); the caller then lists with
// libarchive. Where the damage is one no reader should get past, `*damaged` is set as
// well: a size, offset or count that the file cannot hold, a directory cut short while
// it is read. A directory of fewer records than its end record counts is listed (true)
// and `*damaged` set. Entries whose data overlap are listed: the reads fail them, one by
// one.
bool listZipDirectory(const QString& path, QList<EntryDictionary>* entries, bool* damaged = nullptr);

// Only the names listZipDirectory gives and whether each is a folder, by index, in one
// block of text: what libarchive's reads of a zip need to name its entries, at a few
// bytes per entry beside the name rather than a dictionary each.
class ZipNames {
public:
    qsizetype size() const { return qsizetype(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    QString name(qsizetype index) const;
    bool isDirectory(qsizetype index) const;

private:
    friend bool listZipNames(const QString& path, ZipNames* names);
    void append(QStringView name, bool directory);
    // The names one after the other: a name of characters below U+0100 as one byte each,
    // any other as its UTF-16 units.
    QByteArray text_;
    std::vector<quint64> ends_; // where each name ends in text_, shifted by 2; bit 0: a folder, bit 1: UTF-16
};

// As listZipDirectory, keeping only the names; false (and `names` left alone) where it is.
bool listZipNames(const QString& path, ZipNames* names);

// The unsigned number of `bytes` bytes stored least significant first at `p`, as every
// field of a zip is.
inline quint64 littleEndianAt(const char* p, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

// One record of the directory, with the fields a read of the entry's data needs.
struct ZipRecord {
    EntryDictionary entry; // as listZipDirectory gives it, without its index
    quint16 method = 0;
    quint16 flags = 0;
    quint16 madeBy = 0;
    quint32 external = 0;
    quint32 crc = 0;
    quint64 packed = 0;
    quint64 size = 0;
    qint64 localOffset = 0;
    bool slashed = false; // the stored name ends in "/"
    // The stored name's length and CRC-32 (when ZipRecords::setNameCrcs asks for it),
    // which its local header's name must share.
    quint16 nameLength = 0;
    quint32 nameCrc = 0;
    // Where the record itself lies in the file, and its length.
    qint64 recordAt = 0;
    qint32 recordLength = 0;
};

// The directory's records one at a time in their stored order, read with pread through a
// window of its bytes: nothing is kept per entry, and a file cut short under the read
// fails the read rather than the process.
class ZipRecords {
public:
    ZipRecords();
    ~ZipRecords();
    ZipRecords(const ZipRecords&) = delete;
    ZipRecords& operator=(const ZipRecords&) = delete;

    // Finds the directory of the open file `fd` (not taken over); false where
    // listZipDirectory gives up on the directory itself.
    bool open(int fd);
    // The records the end record counts, and as many as the directory's bytes can hold of
    // them (what may be set aside for them).
    quint64 count() const;
    quint64 capacity() const;
    // Where the directory starts in the file.
    qint64 offset() const;
    // The next record; false at the end (atEnd()) or at one that cannot be read.
    bool next(ZipRecord* record);
    bool atEnd() const;
    // Back to the first record.
    void rewind();
    // Whether the records read give their name's CRC-32 (off by default: a listing has no
    // use for it).
    void setNameCrcs(bool on);
    // Holds the whole directory in memory from now on (rewound), for records read out of
    // their stored order.
    void holdWhole();
    // To the record at `recordAt` in the file (one next() gave): the next record read.
    bool seek(qint64 recordAt);
    // Whether the directory, or a record read so far, is damaged as listZipDirectory says.
    bool damaged() const;
    // Whether open() found no whole end record: the zip was cut short.
    bool cut() const;
    // Reads all records (rewinding before and after): false when two entries' local
    // headers and data overlap (damaged() then) or a record cannot be read.
    bool apart();
    // Each record's local header offset in stored order (rewinding before and after);
    // false when a record cannot be read.
    bool localOffsets(std::vector<qint64>* offsets);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform::reading
