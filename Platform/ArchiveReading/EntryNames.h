#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform::reading {

// Entry names are bytes. Valid UTF-8 reads as text; any other byte b becomes the lone
// code point U+DC00+b, which no valid UTF-8 gives, so two different names never read as
// one, and nameBytes() gives the archive's own bytes back for the name on disk.
// A character that merely looks like an escape (the low half of a 4-byte character such
// as 💩) is never taken for one: only a lone U+DC80-U+DCFF is a byte.
QString decodeEntryName(const char* bytes, qsizetype size = -1);
QByteArray nameBytes(const QString& name);
// Whether the unit at `at` is such an escaped byte.
bool isEscapedNameByte(QStringView name, qsizetype at);
// Whether a path given to Qt's own file calls (or to another program as text) names the
// file it stands for: not when it holds a byte that is not UTF-8, which such calls would
// write as a replacement mark, naming another file.
bool textNamesExactly(const QString& path);

// The file URL of a path that may hold such escapes: its bytes, percent-encoded.
QUrl fileUrlOf(const QString& path);

// 7z keeps names as UTF-16 and its tool stores a byte that is no UTF-8 as U+EF80+byte; the
// tool writes that byte back, and so does every reading of ours (as the escape above).
QString fromSevenZipName(const QString& name);

// A zip entry's name from its header bytes. Without the UTF-8 flag: the Unicode path
// field (0x7075, `unicodePath`: its whole data) when its CRC matches the name; else UTF-8
// when the bytes are valid UTF-8; else, from a Unix host (`host`, the high byte of
// "made by"), the bytes themselves, as from a tar; else the code page CP437. Windows
// separators ("\\") are "/" unless the zip comes from a Unix host.
QString zipEntryName(QByteArrayView name, bool utf8Flag, quint8 host, QByteArrayView unicodePath = {});

// Mac resource data: "__MACOSX" and everything under it.
bool isResourceName(const QString& name);

// The name a compressed file's content gets: the file's name without its last
// extension, plus ".tar" when the content is a tar and that name holds no ".tar"
// (x.tgz and x.tar.gz give x.tar, x.txt.gz gives x.txt).
QString innerNameFor(const QString& archivePath, bool contentIsTar);

} // namespace platform::reading
