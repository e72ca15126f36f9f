#pragma once

// Zips written byte by byte, for what no archive writer would store: a name is the
// header's bytes exactly, NUL bytes and all, and the headers may say what the data does not.
#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace rawzip {

struct Entry {
    QByteArray name;             // the directory's name bytes
    QByteArray data;             // what the entry holds
    QByteArray unicodePath = {}; // when not empty: a Unicode Path field (0x7075) giving this name
    quint16 method = 0;          // 0 (stored), or another with `packed` as the stored bytes
    QByteArray packed = {};
    QByteArray extra = {};     // further extra fields, after the Unicode Path one
    quint8 host = 3;           // the "made by" system: 3 Unix (a plain file, mode 0644), 0 MS-DOS
    qint64 declared = -1;      // the size both headers claim; -1: the real one
    QByteArray localName = {}; // the local header's name; "" for the directory's
    // Where the local header says otherwise than the record: its method, the length of its
    // name as the field gives it, and the size it claims (-1 each: as the record says).
    int localMethod = -1;
    int localNameLength = -1;
    qint64 localDeclared = -1;
    // Where the record says its local header lies (-1: where it is written), and whether
    // it is written at all (false: a record of a local header found elsewhere, such as
    // inside another entry's data).
    qint64 offset = -1;
    bool inFile = true;
};

inline void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the header name it stands for,
// the name in UTF-8.
inline QByteArray unicodePathField(const QByteArray& headerName, const QByteArray& utf8) {
    QByteArray field;
    put(field, 0x7075, 2);
    put(field, 5 + quint64(utf8.size()), 2);
    put(field, 1, 1);
    put(field, platform::reading::crc32(0, headerName.constData(), headerName.size()), 4);
    return field + utf8;
}

inline QByteArray extraOf(const Entry& entry) {
    return (entry.unicodePath.isEmpty() ? QByteArray() : unicodePathField(entry.name, entry.unicodePath)) +
           entry.extra;
}

// The fields a local header and a directory record share, from "needed version" on.
inline QByteArray commonFields(const Entry& entry, const QByteArray& name, const QByteArray& extra,
                               bool local = false) {
    const QByteArray& stored = entry.method ? entry.packed : entry.data;
    const qint64 declared = local && entry.localDeclared >= 0 ? entry.localDeclared : entry.declared;
    QByteArray out;
    put(out, 20, 2); // version needed
    put(out, 0, 2);  // flags: no UTF-8 flag
    put(out, quint64(local && entry.localMethod >= 0 ? entry.localMethod : entry.method), 2);
    put(out, 0x0000, 2); // time
    put(out, 0x5821, 2); // date: 2024-01-01
    put(out, platform::reading::crc32(0, entry.data.constData(), entry.data.size()), 4);
    put(out, quint64(stored.size()), 4);
    put(out, quint64(declared < 0 ? entry.data.size() : declared), 4);
    put(out, quint64(local && entry.localNameLength >= 0 ? entry.localNameLength : name.size()), 2);
    put(out, quint64(extra.size()), 2);
    return out;
}

// The entry's local header with its name and extra fields, and its data.
inline QByteArray localPart(const Entry& entry) {
    const QByteArray& name = entry.localName.isEmpty() ? entry.name : entry.localName;
    QByteArray out;
    put(out, 0x04034b50, 4);
    return out + commonFields(entry, name, extraOf(entry), true) + name + extraOf(entry) +
           (entry.method ? entry.packed : entry.data);
}

// A zip holding `entries` as plain files, in order; their records in reverse order with
// `reversed`.
inline QByteArray zipOf(const QList<Entry>& entries, bool reversed = false) {
    QByteArray body, directory;
    QList<QByteArray> records;
    for (const Entry& entry : entries) {
        const QByteArray extra = extraOf(entry);
        const quint64 offset = entry.offset >= 0 ? quint64(entry.offset) : quint64(body.size());
        if (entry.inFile)
            body += localPart(entry);
        QByteArray record;
        put(record, 0x02014b50, 4);
        put(record, (quint64(entry.host) << 8) | 20, 2); // made by
        record += commonFields(entry, entry.name, extra);
        put(record, 0, 2); // comment
        put(record, 0, 2); // disk
        put(record, 0, 2); // internal attributes
        put(record, entry.host == 3 ? quint64(0100644) << 16 : 0, 4);
        put(record, offset, 4);
        records.append(record + entry.name + extra);
    }
    if (reversed)
        std::reverse(records.begin(), records.end());
    for (const QByteArray& record : records)
        directory += record;
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, quint64(records.size()), 2);
    put(end, quint64(records.size()), 2);
    put(end, quint64(directory.size()), 4);
    put(end, quint64(body.size()), 4);
    put(end, 0, 2);
    return body + directory + end;
}

} // namespace rawzip
