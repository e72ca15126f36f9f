#pragma once

// Archives of many gigabytes made from a few kilobytes, for the tests that stop long work
// half-way, and what such work leaves on disk. Every entry is `entrySize` bytes of one
// letter (no zeros, which a writer could leave as holes), named by entryName.

#include <QString>
#include <QStringList>

namespace largearchive {

struct Archive {
    QString path;
    int count = 0;
    qint64 entrySize = 0;
};

// "part-007.bin"
QString entryName(int index);

// A tar.zst of 24 entries of 256 MiB (6 GiB), a few hundred kilobytes on disk: one zstd frame
// whose headers are stored blocks and whose contents are run-length blocks.
Archive makeTarZst(const QString& folder);
// A tar.bz2 of 96 entries of 64 MiB (6 GiB): a bzip2 stream for each header and for each
// entry's data, which readers take as one stream; read as slowly as any bzip2.
Archive makeTarBz2(const QString& folder);
// A zip of 256 entries of 64 MiB (16 GiB), each compressed with bzip2, all one stream of
// about a hundred bytes: listed at once, decoded at bzip2's pace.
Archive makeBzip2Zip(const QString& folder);

// The reader folders in the cache and in the temporary folder.
QStringList readerFolders();
// What the reader folders hold in files one level down (an inner tar being written).
qint64 readerFolderBytes();

// What an extraction left beside the archive: each item is a whole entry under its own
// name; returns how many there are.
int expectOnlyWholeEntries(const Archive& archive);
// Whether process `pid` holds a file open beside the archive: an entry being written,
// which has no name there until it is whole.
bool anEntryIsBeingWritten(const Archive& archive, qint64 pid);

} // namespace largearchive
