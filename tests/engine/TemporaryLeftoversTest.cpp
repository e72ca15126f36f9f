#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/PrivateFolder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(TemporaryLeftovers, OnlyKelvrasOwnFoldersGo) {
    const QString root = testsupport::sandboxRoot();
    const QString temporary = root + "/tmp";
    const QString cache = root + "/reader-cache";
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const QString creation = platform::itemReplacementCacheFolder();
    const QString outside = root + "/outside";
    const struct {
        QString path;
        bool removed;
    } cases[] = {
        {temporary + "/kelvra-reader-a1b2c3/preview.txt", true},
        {temporary + "/VuduzoruzerIviv-1234/Docs/a.txt", true},
        {creation + "/creation-x9y8z7/result.zip", true},
        {cache + "/kelvra-reader-d4e5f6/inner.tar/inner.tar", true},
        // Not ours by name, or not where we put ours.
        {temporary + "/kelvra-other/file", false},
        {temporary + "/someone-else/kelvra-reader-zzz/file", false},
        {cache + "/big.tar/big.tar", false},
        {creation + "/other-folder/file", false},
        {outside + "/kelvra-reader-keep/file", false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(testsupport::writeFile(c.path, "x")) << c.path.toStdString();
    // A link with our prefix is not ours: what it points at stays.
    ASSERT_TRUE(QFile::link(outside + "/kelvra-reader-keep", temporary + "/kelvra-reader-link"));

    removeTemporaryLeftovers({cache});
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(temporary + "/kelvra-reader-link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/kelvra-reader-keep/file"));
}

TEST(TemporaryLeftovers, FoldersThatNotesNameGoUnlessInUseOrOnADiskNotThere) {
    const QString root = testsupport::sandboxRoot() + "/destination";
    const auto noteCount = [] {
        return QDir(platform::itemReplacementCacheFolder()).entryList({"beside-*"}, QDir::Files | QDir::Hidden).size();
    };
    const struct {
        const char* name;
        QString folder;
        bool made, held, folderStays, noteStays;
    } cases[] = {
        {"left by a crash", root + "/.kelvra-a1b2c3", true, false, false, false},
        {"in use", root + "/.kelvra-d4e5f6", true, true, true, true},
        {"not named like ours", root + "/Photos", true, false, true, false},
        {"already gone", root + "/.kelvra-g7h8i9", false, false, false, false},
        {"on a disk not there now", root + "/unmounted/.kelvra-x9y8z7", false, false, false, true},
    };
    std::vector<platform::FolderLock> locks;
    // Alive through the sweep, as the notes of a creation that crashed stay.
    std::vector<std::unique_ptr<LeftoverNote>> notes;
    for (const auto& c : cases) {
        if (c.made) {
            ASSERT_TRUE(testsupport::writeFile(c.folder + "/partial.7z", "x")) << c.name;
        }
        if (c.held)
            locks.emplace_back(c.folder);
        notes.push_back(std::make_unique<LeftoverNote>(c.folder));
    }
    ASSERT_EQ(noteCount(), 5);

    const QStringList removed = removeTemporaryLeftovers();
    qsizetype notesLeft = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(QFileInfo::exists(c.folder), c.folderStays) << c.name;
        EXPECT_EQ(removed.contains(c.folder), c.made && !c.folderStays) << c.name;
        notesLeft += c.noteStays;
    }
    EXPECT_EQ(noteCount(), notesLeft);
    // A note goes with its object.
    notes.clear();
    EXPECT_EQ(noteCount(), 0);
}

// A run that gets part files keeps a note of the folders they lie in; once its note is no
// one's, a start removes its part files there, and only those.
TEST(TemporaryLeftovers, PartFilesOfARunGoneGoUnlessItLivesOrItsDiskIsAway) {
    using platform::reading::PartFileNote;
    const QString root = testsupport::sandboxRoot() + "/parts";
    const QString notes = platform::itemReplacementCacheFolder();
    ASSERT_TRUE(QDir().mkpath(notes));
    // A run that was killed: its note, named and locked by nothing, as a kill leaves it.
    const QString dead = root + "/dead";
    const QString deadPrefix = QString(platform::reading::partFilePrefix) + "Gone12-";
    ASSERT_TRUE(
        testsupport::writeFile(notes + "/" + platform::reading::partNotePrefix + "Gone12",
                               QFile::encodeName(dead) + '\0' + QFile::encodeName(dead + "/sub") + '\0'));
    // A run whose disk is not there now: its note stays for a later start.
    const QByteArray away = QFile::encodeName(root + "/unmounted");
    ASSERT_TRUE(testsupport::writeFile(notes + "/" + platform::reading::partNotePrefix + "Away34",
                                       away + '\0' + away + "/sub" + '\0'));
    // A run still going, of this process.
    const QString live = root + "/live";
    ASSERT_TRUE(QDir().mkpath(live));
    PartFileNote note(live);
    note.add(live);
    const QString livePart = live + "/" + QString::fromUtf8(note.namePrefix()) + "x";
    const struct {
        QString path;
        bool removed;
    } files[] = {
        {dead + "/sub/" + deadPrefix + "a1", true},
        {dead + "/sub/" + deadPrefix + "b2", true},
        {dead + "/sub/" + QString(platform::reading::partFilePrefix) + "Other9-c3", false}, // another run's
        {dead + "/sub/keep.txt", false},
        {dead + "/" + deadPrefix + "d4", false}, // a folder the note does not name
        {livePart, false},
    };
    for (const auto& file : files)
        ASSERT_TRUE(testsupport::writeFile(file.path, "part")) << file.path.toStdString();
    // Named like a part file, but a folder, and a link to a file of the user's.
    ASSERT_TRUE(QDir().mkpath(dead + "/sub/" + deadPrefix + "folder"));
    ASSERT_TRUE(QFile::link(dead + "/sub/keep.txt", dead + "/sub/" + deadPrefix + "link"));

    const QStringList removed = removeTemporaryLeftovers();
    for (const auto& file : files) {
        EXPECT_EQ(QFileInfo::exists(file.path), !file.removed) << file.path.toStdString();
        EXPECT_EQ(removed.contains(file.path), file.removed) << file.path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(dead + "/sub/" + deadPrefix + "folder").isDir());
    EXPECT_TRUE(QFileInfo(dead + "/sub/" + deadPrefix + "link").isSymLink());
    EXPECT_EQ(testsupport::readFile(dead + "/sub/keep.txt"), "part");
    const QStringList notesLeft = QDir(notes).entryList({QString(platform::reading::partNotePrefix) + "*"});
    EXPECT_EQ(notesLeft.size(), 2)
        << notesLeft.join(' ').toStdString(); // the live run's and the absent disk's
    EXPECT_FALSE(notesLeft.contains(QString(platform::reading::partNotePrefix) + "Gone12"));
    EXPECT_TRUE(notesLeft.contains(QString(platform::reading::partNotePrefix) + "Away34"));
}
