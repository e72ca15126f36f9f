/*
 * Writes small archives through libarchive, damages them on demand, and records what a reader
 * reports while it works on them. writeArchive sets up the writer and hands each entry to
 * addEntry. On the reading side, openAndList attaches a Recorder and runs one listing, and the
 * Recorder gathers the reader's callbacks in vectors shared by listing, testing, extraction and
 * preview. Callers therefore clear those vectors between operations. LogCapture gathers log lines
 * for as long as it lives.
 */
#include "tests/engine/ReaderFixtures.h"

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/Log.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace readerfixtures {

namespace {

void addEntry(archive* writer, const Entry& entry) {
    archive_entry* header = archive_entry_new();
    const QByteArray name = entry.name.toUtf8();
    archive_entry_set_pathname_utf8(header, name.constData());
    // A fixed time makes two archives written from the same entries comparable byte for byte, and
    // gives tests a known value to expect.
    archive_entry_set_mtime(header, 1700000000, 0);
    if (entry.kind == Entry::Folder) {
        archive_entry_set_filetype(header, AE_IFDIR);
        archive_entry_set_perm(header, 0755);
    } else if (entry.kind == Entry::HardLink) {
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_perm(header, 0644);
        archive_entry_set_hardlink_utf8(header, entry.linkTarget.toUtf8().constData());
        archive_entry_set_size(header, 0);
    } else if (entry.kind == Entry::Symlink) {
        archive_entry_set_filetype(header, AE_IFLNK);
        archive_entry_set_perm(header, 0777);
        archive_entry_set_symlink_utf8(header, entry.linkTarget.toUtf8().constData());
    } else {
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_perm(header, 0644);
        // The size has to be set before the header is written, because the tar header carries it
        // ahead of the data.
        archive_entry_set_size(header, entry.data.size());
    }
    EXPECT_EQ(archive_write_header(writer, header), ARCHIVE_OK) << archive_error_string(writer);
    if (entry.kind == Entry::File && !entry.data.isEmpty())
        archive_write_data(writer, entry.data.constData(), size_t(entry.data.size()));
    archive_entry_free(header);
}

} // namespace

bool writeArchive(const QString& path, const char* format, const QList<Entry>& entries, const char* filter,
                  const char* options, const char* passphrase) {
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_by_name(writer, format) == ARCHIVE_OK;
    if (ok && filter)
        ok = archive_write_add_filter_by_name(writer, filter) == ARCHIVE_OK;
    // Options go to the format and filter already set, so "xz:threads=2" works only after the xz
    // filter has been added.
    if (ok && options)
        ok = archive_write_set_options(writer, options) == ARCHIVE_OK;
    if (ok && passphrase)
        ok = archive_write_set_passphrase(writer, passphrase) == ARCHIVE_OK;
    if (ok)
        ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    EXPECT_TRUE(ok) << archive_error_string(writer);
    if (ok) {
        for (const Entry& entry : entries)
            addEntry(writer, entry);
        // Closing writes the archive's end and flushes it, so its result decides the return value
        // too.
        ok = archive_write_close(writer) == ARCHIVE_OK;
    }
    archive_write_free(writer);
    return ok;
}

bool flipByteOf(const QString& path, const QByteArray& marker) {
    QByteArray bytes = testsupport::readFile(path);
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return false;
    // Flips the middle byte of the marker and keeps the file's length. With "hello", 5 / 2 = 2
    // picks the first 'l', and 0x6c ^ 0x20 = 0x4c makes it 'L'.
    bytes[at + marker.size() / 2] = char(bytes[at + marker.size() / 2] ^ 0x20);
    return testsupport::writeFile(path, bytes);
}

LogCapture::LogCapture() {
    platform::log::setHook([this](const QString& line) {
        std::lock_guard lock(mutex_);
        lines_.append(line);
    });
}

LogCapture::~LogCapture() {
    // The hook holds a pointer to this object, so it has to go before the members do.
    platform::log::setHook({});
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

QString freshFolder(const QString& name) {
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/work/") + name;
    // A second call with the same name wipes what the first one left, so a loop gets an empty
    // folder each round.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString readerFolderIn(const QString& cache) {
    const QStringList found =
        QDir(cache).entryList({QLatin1String(ZPExtractArchive::readerFolderPrefix) + u'*'}, QDir::Dirs);
    EXPECT_LE(found.size(), 1) << "one private folder per reader";
    return found.isEmpty() ? QString() : cache + u'/' + found.first();
}

QStringList treeOf(const QString& folder) {
    QStringList found;
    // System makes the iterator report dangling links too. Subdirectories without FollowSymlinks
    // keeps it from descending through links.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = QDir(folder).relativeFilePath(info.absoluteFilePath());
        // isDir() follows links, so a link to a folder needs the second test to stay without the
        // slash.
        if (info.isDir() && !info.isSymLink())
            relative += u'/';
        found.append(relative);
    }
    found.sort();
    return found;
}

void Recorder::attach(ZPExtractArchive& reader) {
    reader.setNeedsPasswordDelegate(this);
    reader.setBuildFiledelegate(this);
    reader.setExtractArchiveProgress(this);
    reader.setTestArchiveProgress(this);
    reader.setPreviewDelegate(this);
}

// Each callback calls this first, so the size of `threads` is the number of delegate calls. No
// lock guards the vectors: callbacks must not overlap.
void Recorder::note() {
    threads.push_back(std::this_thread::get_id());
}

QString Recorder::needsPassword() {
    note();
    ++passwordRequests;
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

void Recorder::onUpdateBuildFileTreeProgress(qint64 position, qint64 total) {
    note();
    progress.emplace_back(position, total);
}

void Recorder::buildDidCompleted(qint32 code) {
    note();
    completions.push_back(code);
}

void Recorder::onUpdateExtractArchiveProgress(qint64 done, qint64 total) {
    note();
    progress.emplace_back(done, total);
}

void Recorder::extractDidCompleted(qint32 code) {
    note();
    completions.push_back(code);
}

void Recorder::onTestArchiveProgress(qint64 passed, qint64 total, const QString& fileName) {
    note();
    progress.emplace_back(passed, total);
    fileNames.push_back(fileName);
}

void Recorder::testDidCompleted(qint32 code) {
    note();
    completions.push_back(code);
}

void Recorder::onPreviewArchiveProgress(qint64 done, qint64 total) {
    note();
    progress.emplace_back(done, total);
}

void Recorder::previewDidCompleted(qint32 code, const std::shared_ptr<ZPArchiveItem>& item) {
    note();
    completions.push_back(code);
    previewed = item;
}

qint32 openAndList(ZPExtractArchive& reader, Recorder& recorder, const QString& path) {
    recorder.attach(reader);
    reader.open(path);
    // Cleared after open(), so the check below counts what buildFileTree() reports. `answers`,
    // `passwordRequests` and `threads` carry on from before.
    recorder.completions.clear();
    recorder.progress.clear();
    reader.buildFileTree();
    EXPECT_EQ(recorder.completions.size(), 1u) << "exactly one completion per listing";
    // EXPECT_EQ does not stop the function, so an empty vector still reaches this line and gives
    // -1.
    return recorder.completions.empty() ? -1 : recorder.completions.back();
}

} // namespace readerfixtures
