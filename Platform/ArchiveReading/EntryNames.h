#pragma once

#include <QByteArray>
#include <QString>

namespace platform::reading {

// Entry names are bytes. Valid UTF-8 reads as text; any other byte b becomes the lone
// code point U+DC00+b, which no valid UTF-8 gives, so two different names never read as
// one, and nameBytes() gives the archive's own bytes back for the name on disk.
QString decodeEntryName(const char* bytes, qsizetype size = -1);
QByteArray nameBytes(const QString& name);
// Whether a path given to Qt's own file calls (or to another program as text) names the
// file it stands for: not when it holds a byte that is not UTF-8, which such calls would
// write as a replacement mark, naming another file.
bool textNamesExactly(const QString& path);

// The name a compressed file's content gets: the file's name without its last
// extension, plus ".tar" when the content is a tar and that name holds no ".tar"
// (x.tgz and x.tar.gz give x.tar, x.txt.gz gives x.txt).
QString innerNameFor(const QString& archivePath, bool contentIsTar);

} // namespace platform::reading
