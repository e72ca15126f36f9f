#pragma once

// Zips written byte by byte, for names no archive writer would store: a name is the
// header's bytes exactly, NUL bytes and all.
#include "Platform/ArchiveReading/SevenZipListing.h"

#include <QByteArray>
#include <QList>

namespace rawzip {

struct Entry {
    QByteArray name;             // the headers' name bytes
    QByteArray data;             // what the entry holds
    QByteArray unicodePath = {}; // when not empty: a Unicode Path field (0x7075) giving this name
    quint16 method = 0;          // 0 (stored), or another with `packed` as the stored bytes
    QByteArray packed = {};
};

inline void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

inline QByteArray extraOf(const Entry& entry) {
    if (entry.unicodePath.isEmpty())
        return {};
    QByteArray field;
    put(field, 0x7075, 2);
    put(field, 5 + quint64(entry.unicodePath.size()), 2);
    put(field, 1, 1);
    put(field, platform::reading::crc32(0, entry.name.constData(), entry.name.size()), 4);
    return field + entry.unicodePath;
}

// The fields a local header and a directory record share, from "needed version" on.
inline QByteArray commonFields(const Entry& entry, const QByteArray& extra) {
    const QByteArray& stored = entry.method ? entry.packed : entry.data;
    QByteArray out;
    put(out, 20, 2); // version needed
    put(out, 0, 2);  // flags: no UTF-8 flag
    put(out, entry.method, 2);
    put(out, 0x0000, 2); // time
    put(out, 0x5821, 2); // date: 2024-01-01
    put(out, platform::reading::crc32(0, entry.data.constData(), entry.data.size()), 4);
    put(out, quint64(stored.size()), 4);
    put(out, quint64(entry.data.size()), 4);
    put(out, quint64(entry.name.size()), 2);
    put(out, quint64(extra.size()), 2);
    return out;
}

// A zip made on a Unix host holding `entries` as plain files (mode 0644), in order.
inline QByteArray zipOf(const QList<Entry>& entries) {
    QByteArray body, directory;
    for (const Entry& entry : entries) {
        const QByteArray extra = extraOf(entry);
        const quint64 offset = quint64(body.size());
        put(body, 0x04034b50, 4);
        body += commonFields(entry, extra) + entry.name + extra + (entry.method ? entry.packed : entry.data);
        put(directory, 0x02014b50, 4);
        put(directory, (3 << 8) | 20, 2); // made by: Unix
        directory += commonFields(entry, extra);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, quint64(0100644) << 16, 4);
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
