#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <ostream>

namespace platform {
class ArchiveParser;
class EntryDictionary;
} // namespace platform

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Archives made at test time with libarchive's writer.
namespace fixtures {

struct Item {
    enum Kind { File, Folder, Symlink, Hardlink };
    QString name;
    QByteArray data = {};       // file content
    Kind kind = File;
    QString link = {};          // target of a link
    qint64 seconds = 1700000000; // modification time
    long nanoseconds = 0;
    int mode = 0644;
};

struct Format {
    QByteArray format = "zip";   // libarchive writer format name: zip, 7zip, pax, ustar, cpio...
    QByteArray filter = {};      // "" or gzip, xz, bzip2...
    QByteArray options = {};     // writer options, e.g. "zip:encryption=aes256"
    QByteArray password = {};
};

// Writes the archive; returns false (and fails the test) when libarchive refused.
bool write(const QString& path, const QList<Item>& items, const Format& format = {});

// A fresh folder under the test's sandbox.
QString freshFolder(const QString& name);

// Paths below `root`, relative, sorted, with "/" after folders and "@" after links.
QStringList tree(const QString& root);

// Reads an entry as a test does: its bytes, with the checksum checked; `code` is the
// reading's outcome (0, a read error, or readerror::Checksum).
QByteArray streamEntry(platform::ArchiveParser& parser, const platform::EntryDictionary& entry, int* code);

// Text with stretches of bytes of every value: compressed, a few megabytes of it span
// several input reads of a decoder.
QByteArray mixedContent(int bytes, unsigned seed);

// What a stream decoder gave for a whole file.
struct Decoded {
    QByteArray bytes;
    qint64 last = 0; // the last read's answer: 0 at the end, -1 on a failure
    int error = 0;   // the decoder's code for the failure
};

// Reads `fd` to its end through `decoder` in uneven pieces, as libarchive asks for them.
template <class Decoder>
Decoded readThrough(Decoder& decoder, int fd) {
    Decoded out;
    QByteArray buffer(300007, Qt::Uninitialized);
    while ((out.last = decoder.read(fd, buffer.data(), buffer.size())) > 0)
        out.bytes += buffer.left(out.last);
    out.error = decoder.error();
    return out;
}

} // namespace fixtures
