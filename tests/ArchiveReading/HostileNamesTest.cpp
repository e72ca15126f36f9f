// Names an archive gives are outside input down to their bytes: a NUL inside a name never
// lets a write climb out of the destination, nor a search for a free name run for ever.
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/Placement.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/ArchiveReading/HangGuard.h"
#include "tests/ArchiveReading/RawZip.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>
#include <limits>

using namespace platform;

namespace {

const QByteArray climbing("sub/..\0a/..\0b/x.txt", 20);

// Entries named with NUL bytes (by their headers or by a Unicode Path field), a sound
// one, and with `packed`, a bzip2 entry our own zip reading leaves to libarchive.
QList<rawzip::Entry> hostileEntries(bool unicodeField, const QByteArray& packed) {
    const QList<QByteArray> names = {climbing, QByteArray("\0", 1), QByteArray("x\0", 2),
                                     QByteArray("x\0", 2)};
    QList<rawzip::Entry> entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (unicodeField)
            entries.append(rawzip::Entry{"plain-" + QByteArray::number(i), "hostile", names[i]});
        else
            entries.append(rawzip::Entry{names[i], "hostile"});
    }
    entries.append(rawzip::Entry{"sound.txt", "sound"});
    if (!packed.isEmpty())
        entries.append(rawzip::Entry{"packed.txt", "packed", {}, 12, packed});
    return entries;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

QByteArray bzip2Of(const QString& folder, const QByteArray& data) {
    const QString path = folder + "/packed.bz2";
    if (!fixtures::write(path, {{"packed", data}}, {"raw", "bzip2"}))
        return {};
    return testsupport::readFile(path);
}

} // namespace

// DEST lies in a canary folder: a write that climbs out of it lands there.
TEST(HostileNames, NulBytesInNamesAreRefusedAndTheRestIsWritten) {
    const QString folder = fixtures::freshFolder("nul-names");
    const QByteArray packed = bzip2Of(folder, "packed");
    ASSERT_FALSE(packed.isEmpty());
    struct Route {
        const char* what;
        bool unicodeField;
        bool libarchive;
    };
    for (const Route& route :
         {Route{"our zip reading", false, false}, Route{"Unicode Path field", true, false},
          Route{"libarchive", false, true}, Route{"libarchive, Unicode Path field", true, true}}) {
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(std::string(route.what) + (selected ? ", selected" : ", whole"));
            const QString base = fixtures::freshFolder("nul-route");
            const QString canary = base + "/canary";
            const QString destination = canary + "/dest";
            ASSERT_TRUE(QDir().mkpath(destination));
            const QString archive = base + "/hostile.zip";
            ASSERT_TRUE(testsupport::writeFile(
                archive,
                rawzip::zipOf(hostileEntries(route.unicodeField, route.libarchive ? packed : QByteArray()))));
            int error = -1;
            auto extractor = SimpleExtractor::make(archive, &error);
            ASSERT_TRUE(extractor) << error;
            extractor->setDestination(destination);
            extractor->setAlwaysRename(true);
            if (selected) {
                ASSERT_EQ(extractor->parse(), 0);
                QHash<qint32, QString> places;
                for (const EntryDictionary& entry : extractor->entries())
                    places.insert(entry.index(), entry.name());
                ASSERT_TRUE(places.values().contains(QString::fromUtf8(climbing)));
                extractor->setSelection(places);
            }
            HangGuard guard(30);
            EXPECT_EQ(extractor->run(), readerror::FileSkipped);
            EXPECT_EQ(entriesOf(base), QStringList({"canary", "hostile.zip"}));
            EXPECT_EQ(entriesOf(canary), QStringList({"dest"}));
            const QStringList expected =
                route.libarchive ? QStringList{"packed.txt", "sound.txt"} : QStringList{"sound.txt"};
            EXPECT_EQ(fixtures::tree(destination), expected);
            EXPECT_EQ(testsupport::readFile(destination + "/sound.txt"), "sound");
        }
    }
}

// However many names are taken, a search for a free one ends, and sooner when asked to.
TEST(HostileNames, SearchesForAFreeNameEnd) {
    struct Case {
        const char* what;
        QString path;
        int taken;     // how many names tried are taken before one is free
        int stopAfter; // -1: never asked to stop
        QString found;
        int mostTries;
    };
    constexpr int all = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"every name taken", "/d/a.txt", all, -1, "", reading::freeNameTries + 1},
        {"asked to stop", "/d/a.txt", all, 5, "", 6},
        {"a NUL in the name", QString("/d/x") + QChar(0), all, -1, "", 0},
        {"the second numbered", "/d/a.txt", 2, -1, "/d/a (2).txt", 3},
        {"a hidden name", "/d/.profile", 1, -1, "/d/.profile (1)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int tries = 0, asked = 0;
        const auto taken = [&](const QString&) { return ++tries <= c.taken; };
        const auto stop = [&] { return c.stopAfter >= 0 && ++asked > c.stopAfter; };
        EXPECT_EQ(reading::firstFreeName(c.path, taken, nullptr, stop), c.found);
        EXPECT_LE(tries, c.mostTries);
    }
}
