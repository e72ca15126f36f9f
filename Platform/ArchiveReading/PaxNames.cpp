#include "Platform/ArchiveReading/PaxNames.h"

#include "Platform/ArchiveReading/CheckedMath.h"

namespace platform::reading {

namespace {

constexpr qsizetype block = 512;

// An octal field as tar writes it (leading blanks, ended by a blank or NUL); -1 for one
// that holds anything else or more than a size can.
qint64 octalField(QByteArrayView field) {
    qsizetype at = 0;
    while (at < field.size() && field[at] == ' ')
        ++at;
    quint64 value = 0;
    bool digits = false;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value > (quint64(1) << 60))
            return -1;
        value = value * 8 + quint64(field[at] - '0');
        digits = true;
    }
    if (!digits || (at < field.size() && field[at] != ' ' && field[at] != '\0') || !fitsSize(value))
        return -1;
    return qint64(value);
}

// The header's checksum: its bytes summed with the checksum field taken as blanks.
bool checksumHolds(QByteArrayView header) {
    const qint64 stored = octalField(header.sliced(148, 8));
    qint64 sum = 0;
    for (qsizetype i = 0; i < block; ++i)
        sum += i >= 148 && i < 156 ? ' ' : quint8(header[i]);
    return stored == sum;
}

// The records of one pax header's data; false where a record's length does not hold.
bool readRecords(QByteArrayView data, PaxNames* names) {
    for (qsizetype at = 0; at < data.size();) {
        qsizetype digits = at;
        qint64 length = 0;
        while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9' && length <= data.size())
            length = length * 10 + (data[digits++] - '0');
        if (digits == at || digits >= data.size() || data[digits] != ' ' || length <= digits - at ||
            length > data.size() - at || data[at + length - 1] != '\n')
            return false;
        const QByteArrayView record = data.sliced(digits + 1, at + length - 1 - (digits + 1));
        const qsizetype equals = record.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArrayView keyword = record.first(equals);
        if (keyword == "path")
            names->path = record.sliced(equals + 1).toByteArray();
        else if (keyword == "linkpath")
            names->linkPath = record.sliced(equals + 1).toByteArray();
        at += length;
    }
    return true;
}

} // namespace

bool readPaxNames(QByteArrayView headers, PaxNames* names) {
    PaxNames read;
    qsizetype at = 0;
    while (at < headers.size()) {
        if (headers.size() - at < block)
            return false;
        const QByteArrayView header = headers.sliced(at, block);
        const char type = header[156];
        const qint64 size = octalField(header.sliced(124, 12));
        if ((type != 'x' && type != 'g') || size < 0 || !checksumHolds(header) ||
            size > headers.size() - at - block)
            return false;
        if (type == 'x' && !readRecords(headers.sliced(at + block, qsizetype(size)), &read))
            return false;
        at += block + (qsizetype(size) + block - 1) / block * block;
    }
    if (at != headers.size())
        return false;
    *names = std::move(read);
    return true;
}

} // namespace platform::reading
