#pragma once

// Zips written byte by byte, for what no archive writer would store: a name is the
// header's bytes exactly, NUL bytes and all, and the headers may say what the data does not.
#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QByteArray>
#include <QList>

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
inline QByteArray commonFields(const Entry& entry, const QByteArray& name, const QByteArray& extra) {
    const QByteArray& stored = entry.method ? entry.packed : entry.data;
    QByteArray out;
    put(out, 20, 2); // version needed
    put(out, 0, 2);  // flags: no UTF-8 flag
    put(out, entry.method, 2);
    put(out, 0x0000, 2); // time
    put(out, 0x5821, 2); // date: 2024-01-01
    put(out, platform::reading::crc32(0, entry.data.constData(), entry.data.size()), 4);
    put(out, quint64(stored.size()), 4);
    put(out, quint64(entry.declared < 0 ? entry.data.size() : entry.declared), 4);
    put(out, quint64(name.size()), 2);
    put(out, quint64(extra.size()), 2);
    return out;
}

// A zip holding `entries` as plain files, in order.
inline QByteArray zipOf(const QList<Entry>& entries) {
    QByteArray body, directory;
    for (const Entry& entry : entries) {
        const QByteArray extra = extraOf(entry);
        const QByteArray& local = entry.localName.isEmpty() ? entry.name : entry.localName;
        const quint64 offset = quint64(body.size());
        put(body, 0x04034b50, 4);
        body +=
            commonFields(entry, local, extra) + local + extra + (entry.method ? entry.packed : entry.data);
        put(directory, 0x02014b50, 4);
        put(directory, (quint64(entry.host) << 8) | 20, 2); // made by
        directory += commonFields(entry, entry.name, extra);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, entry.host == 3 ? quint64(0100644) << 16 : 0, 4);
        put(directory, offset, 4);
        directory += entry.name + extra;
    }
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, quint64(entries.size()), 2);
    put(end, quint64(entries.size()), 2);
    put(end, quint64(directory.size()), 4);
    put(end, quint64(body.size()), 4);
    put(end, 0, 2);
    return body + directory + end;
}

} // namespace rawzip
