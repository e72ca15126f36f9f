/*
 * Checks what archive entries look like once read: how raw paths are trimmed, how UTF-8 names
 * survive a process in the C locale, and whether two ways of listing a zip agree. A test that
 * needs an archive writes one with the fixtures into a folder of its own and reads it back,
 * calling parse() before entries() when it goes through SimpleExtractor. The others work on
 * strings or a hand-filled EntryDictionary and touch no file.
 */
#include "Platform/ArchiveReading/EntryDictionary.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/ZipDirectory.h"
#include "tests/ArchiveReading/Fixtures.h"

#include <gtest/gtest.h>
#include <clocale>

using namespace platform;

TEST(EntryNames, NormalisedAsTheTreeExpects) {
    // Leading "./" parts go, repeated ones too, and so do trailing slashes: "././x" gives "x",
    // "a//" gives "a". A bare "." or "./" ends up empty. The slash that starts "/abs" stays.
    const struct {
        const char* raw;
        const char* name;
    } cases[] = {{"a/b/", "a/b"}, {"./a/b", "a/b"}, {"././x", "x"}, {".", ""}, {"./", ""},
                 {"", ""},        {"/abs", "/abs"}, {"a//", "a"},  {"x.txt", "x.txt"}};
    for (const auto& c : cases)
        EXPECT_EQ(normaliseEntryName(QString::fromUtf8(c.raw)), QString::fromUtf8(c.name)) << c.raw;
}

TEST(EntryNames, ReadAsUtf8UnderTheCLocale) {
    const QString folder = fixtures::freshFolder("utf8");
    const QString name = QString::fromUtf8("Über/naïve – 日本.txt");
    ASSERT_TRUE(fixtures::write(folder + "/names.zip", {{name, "x"}}));
    ASSERT_TRUE(fixtures::write(folder + "/names.tar", {{name, "x"}}, {"pax"}));
    // Copied into a string, because the text setlocale() points to may be overwritten by the next
    // call. The archives are already written, so only the reading runs under the C locale.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    for (const char* archive : {"/names.zip", "/names.tar"}) {
        auto extractor = SimpleExtractor::make(folder + archive);
        ASSERT_TRUE(extractor);
        ASSERT_EQ(extractor->parse(), 0);
        ASSERT_EQ(extractor->entries().size(), 1);
        EXPECT_EQ(extractor->entries()[0].name(), name) << archive;
    }
    std::setlocale(LC_ALL, previous.c_str());
}

// The compact names the writing reads take a zip's names from: the same names and folders,
// by the same index, as the full directory listing, whatever characters they hold.
TEST(EntryNames, CompactZipNamesAgreeWithTheDirectory) {
    const QString folder = fixtures::freshFolder("zip-names");
    // Characters of one to four UTF-8 bytes, the four-byte one taking two units in a QString, so
    // offsets counted in bytes and in units drift apart.
    const QList<fixtures::Item> items = {
        {"plain.txt", "a"},
        {QString::fromUtf8("caf\xc3\xa9/"), {}, fixtures::Item::Folder},
        {QString::fromUtf8("caf\xc3\xa9/na\xc3\xafve.txt"), "b"},
        {QString::fromUtf8("\xf0\x9f\x92\xa9.txt"), "c"},
        {QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e"), "d"},
    };
    ASSERT_TRUE(fixtures::write(folder + "/mixed.zip", items));
    QList<EntryDictionary> entries;
    reading::ZipNames names;
    ASSERT_TRUE(reading::listZipDirectory(folder + "/mixed.zip", &entries));
    ASSERT_TRUE(reading::listZipNames(folder + "/mixed.zip", &names));
    ASSERT_EQ(names.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(names.name(i), entries[i].name()) << i;
        EXPECT_EQ(names.isDirectory(i), entries[i].isDirectory()) << i;
    }
    EXPECT_FALSE(reading::listZipNames(folder + "/missing.zip", &names));
    EXPECT_EQ(names.size(), entries.size()); // left as it was
}

TEST(EntryDictionaries, StaySmallAndCutNegativeTimesTowardZero) {
    EXPECT_LE(sizeof(EntryDictionary), 80u);
    EntryDictionary entry;
    EXPECT_TRUE(entry.isEmpty());
    // Nanoseconds count forward from the seconds even before 1970: -2 s plus 0.5 s is -1.5 s, cut
    // to -1, while 7.9 s below gives 7 and not 8.
    entry.setModification(-2, 500000000); // -1.5 s
    EXPECT_FALSE(entry.isEmpty());
    EXPECT_EQ(entry.modificationSecondsTowardZero(), -1);
    entry.setModification(7, 900000000);
    EXPECT_EQ(entry.modificationSecondsTowardZero(), 7);
    entry.setName("__MACOSX/._a");
    EXPECT_FALSE(entry.isResourceData()); // set by the reading side, not by the name setter
}

TEST(EntryDictionaries, ResourceDataIsMarkedWhenListed) {
    const QString folder = fixtures::freshFolder("macosx");
    ASSERT_TRUE(fixtures::write(folder + "/mac.zip", {{"a.txt", "a"}, {"__MACOSX/._a.txt", "rsrc"}}));
    auto extractor = SimpleExtractor::make(folder + "/mac.zip");
    ASSERT_EQ(extractor->parse(), 0);
    // The listing keeps the resource entry and only marks it, so both count here.
    ASSERT_EQ(extractor->entries().size(), 2);
    EXPECT_FALSE(extractor->entries()[0].isResourceData());
    EXPECT_TRUE(extractor->entries()[1].isResourceData());
}
