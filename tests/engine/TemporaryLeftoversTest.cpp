#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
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
