#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/ItemReplacement.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
