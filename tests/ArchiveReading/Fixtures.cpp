/*
 * Builds archives with libarchive's writer, makes repeatable content and numbered sandbox folders,
 * and reads results back from disk or through an EntryStream. In write(), describe() turns an item
 * into an entry header, the item's data follows it, and one flag carries the first failure past
 * the remaining steps.
 */
#include "tests/ArchiveReading/Fixtures.h"
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace fixtures {

namespace {

void describe(archive_entry* entry, const Item& item) {
    archive_entry_set_pathname_utf8(entry, item.name.toUtf8().constData());
    archive_entry_set_mtime(entry, item.seconds, item.nanoseconds);
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
    case Item::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, item.data.size());
        break;
    case Item::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        // Replaces the item's mode: the default 0644 has no search bit, so files could not be
        // created inside the extracted folder.
        archive_entry_set_perm(entry, 0755);
        break;
    case Item::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink_utf8(entry, item.link.toUtf8().constData());
        break;
    case Item::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink_utf8(entry, item.link.toUtf8().constData());
        // A hard link carries no content here, and write() sends data for Item::File alone, so the
        // header must announce zero bytes.
        archive_entry_set_size(entry, 0);
        break;
    }
}

} // namespace

bool write(const QString& path, const QList<Item>& items, const Format& format) {
    archive* out = archive_write_new();
    bool ok = archive_write_set_format_by_name(out, format.format.constData()) == ARCHIVE_OK;
    if (ok && !format.filter.isEmpty())
        ok = archive_write_add_filter_by_name(out, format.filter.constData()) == ARCHIVE_OK;
    if (ok && !format.options.isEmpty())
        ok = archive_write_set_options(out, format.options.constData()) == ARCHIVE_OK;
    if (ok && !format.password.isEmpty())
        ok = archive_write_set_passphrase(out, format.password.constData()) == ARCHIVE_OK;
    ok = ok && archive_write_open_filename(out, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Item& item : items) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        describe(entry, item);
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        // The call returns the number of bytes taken, so a short write counts as a failure as much
        // as a negative result.
        if (ok && item.kind == Item::File && !item.data.isEmpty())
            ok = archive_write_data(out, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    // Read the error text before the close, which may replace it, and before the free, which ends
    // its lifetime.
    EXPECT_TRUE(ok) << "writing " << path.toStdString() << ": " << (archive_error_string(out) ?: "");
    // The close stands left of && so that it runs even after a failure.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

QByteArray mixedContent(int bytes, unsigned seed) {
    QByteArray data;
    data.reserve(bytes);
    while (data.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        // Three residues in four add "word " and a number from 0 to 96, the fourth a single byte.
        // Seed 1 steps to 0x41C67EA6; shifted by 20 that is 1052, divisible by 4, so the first
        // byte is 0x7E.
        data += (seed >> 20) % 4 ? QByteArray("word ") + QByteArray::number(seed % 97) : QByteArray(1, char(seed >> 8));
    }
    // The last piece can overshoot by up to six bytes.
    data.truncate(bytes);
    return data;
}

QString freshFolder(const QString& name) {
    static int serial = 0;
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/%1-%2").arg(name).arg(++serial);
    QDir().mkpath(path);
    // Resolved after mkpath, because canonicalFilePath() is empty for a path that does not exist.
    return QFileInfo(path).canonicalFilePath();
}

QStringList tree(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString relative = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir() follows them, and a link to a folder would be
        // marked "/".
        if (info.isSymLink())
            relative += u'@';
        else if (info.isDir())
            relative += u'/';
        found.append(relative);
    }
    found.sort();
    return found;
}

QByteArray streamEntry(platform::ArchiveParser& parser, const platform::EntryDictionary& entry, int* code) {
    platform::EntryStream stream(parser, entry);
    QByteArray data;
    *code = stream.open();
    char buffer[65536];
    // A read error sets the code, which ends the loop; bytes received before it are still
    // returned.
    for (qint64 got; !*code && (got = stream.read(buffer, sizeof buffer)) != 0;) {
        if (got < 0)
            *code = stream.error();
        else
            data.append(buffer, got);
    }
    // Checked only after a clean read to the end, so an earlier error keeps its own code.
    if (!*code && !stream.checksumCorrect())
        *code = platform::readerror::Checksum;
    return data;
}

} // namespace fixtures
