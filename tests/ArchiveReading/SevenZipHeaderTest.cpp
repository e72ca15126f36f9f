#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/LibarchivePass.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipHeader.h"
#include "Platform/ArchiveReading/SevenZipListing.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/Utf8Locale.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>

#include <functional>
#include <vector>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;
using fixtures::streamEntry;
using reading::SevenZipHeader;
using reading::SevenZipHeaderRead;

namespace {

// Sets a time with a fraction the archive keeps (100 ns steps), links included.
void touch(const QString& path, qint64 seconds, long nanoseconds) {
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, reading::nameBytes(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Files of every kind the listing tells apart: text and binary data, an empty file, an
// empty folder, a symbolic link, modes, and names with a line break, blanks, characters
// outside Latin-1 and a decomposed accent.
QString makeSources(const QString& folder) {
    const QString source = folder + "/src";
    QDir().mkpath(source + "/dir/sub");
    QDir().mkpath(source + "/dir/empty folder");
    const QList<std::pair<QString, QByteArray>> files = {
        {"a.txt", QByteArray("some text, some text\n").repeated(300)},
        {"dir/b.bin", QByteArray(7000, '\x01')},
        {"dir/sub/empty", {}},
        {"line\nbreak.txt", "one\n"},
        {" blank .txt", "two\n"},
        {"dir/名前 ü.txt", "three\n"},
        {"Cafe\u0301.txt", "decomposed\n"},
        {"locked.txt", "read only\n"},
    };
    for (const auto& [name, data] : files)
        testsupport::writeFile(source + "/" + name, data);
    QFile::link("../a.txt", source + "/dir/link");
    ::chmod(QFile::encodeName(source + "/locked.txt").constData(), 0444);
    ::chmod(QFile::encodeName(source + "/dir/b.bin").constData(), 0750);
    long step = 0;
    for (const QString& name : QStringList{"a.txt", "dir/b.bin", "dir/sub/empty", "line\nbreak.txt", " blank .txt",
                                           "dir/名前 ü.txt", "Cafe\u0301.txt", "locked.txt", "dir/link", "dir/sub", "dir/empty folder", "dir"}) {
        ++step;
        touch(source + "/" + name, 1700000000 + step, step * 76543200);
    }
    return source;
}

QList<EntryDictionary> libarchiveEntries(const QString& path) {
    reading::Utf8Locale utf8;
    reading::LibarchivePass pass(path, false, {}, {});
    QList<EntryDictionary> entries;
    EXPECT_EQ(pass.open(), 0);
    EntryDictionary entry;
    while (pass.next(entry) == 1)
        entries.append(entry);
    return entries;
}

reading::SevenZipListing toolListing(const QString& path) {
    QByteArray output;
    EXPECT_EQ(testsupport::runTool("7zz", {"l", "-slt", "-sccUTF-8", "--", path}, {}, &output), 0);
    return reading::parseSevenZipListing(output);
}

// The archive's bytes with its plain header (-mhc=off) changed by `change`, and both
// CRCs made anew so that the change reaches the header's reader.
QByteArray withHeader(const QByteArray& archive, const std::function<void(char* header, qsizetype size)>& change) {
    std::vector<char> bytes(archive.begin(), archive.end());
    if (bytes.size() < 32) {
        ADD_FAILURE() << "not a 7z archive: " << bytes.size() << " bytes";
        return archive;
    }
    quint64 offset = 0, size = 0;
    std::memcpy(&offset, bytes.data() + 12, 8);
    std::memcpy(&size, bytes.data() + 20, 8);
    if (offset > bytes.size() - 32 || size > bytes.size() - 32 - offset) {
        ADD_FAILURE() << "the header lies outside the archive";
        return archive;
    }
    char* header = bytes.data() + 32 + offset;
    change(header, qsizetype(size));
    const quint32 headerCrc = reading::crc32(0, header, qint64(size));
    std::memcpy(bytes.data() + 28, &headerCrc, 4);
    const quint32 startCrc = reading::crc32(0, bytes.data() + 12, 20);
    std::memcpy(bytes.data() + 8, &startCrc, 4);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Makes the archive look written on Windows: attributes without the Unix mode. The
// attributes are the twelve values of the property 0x15 (size 2 + 4 * 12, all defined,
// not external).
void dropUnixModes(const QString& path) {
    const QByteArray bytes = withHeader(testsupport::readFile(path), [](char* header, qsizetype size) {
        ASSERT_EQ(header[0], '\x01'); // a plain header
        const qsizetype at = QByteArrayView(header, size).indexOf(QByteArray("\x15\x32\x01\x00", 4));
        ASSERT_GE(at, 0);
        for (int i = 0; i < 12; ++i) {
            char* value = header + at + 4 + 4 * i;
            value[1] = char(value[1] & 0x7F);
            value[2] = value[3] = 0;
        }
    });
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
}

struct Case {
    QStringList switches;
    bool windows = false; // the attributes of an archive written on Windows
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.switches.join(' ').toStdString() << (c.windows ? " windows" : "");
}

} // namespace

class SevenZipHeaderTest : public ::testing::TestWithParam<Case> {};

// What the header gives is what libarchive gives (but the link targets, kept as data),
// with the packed sizes and solid blocks the tool lists.
TEST_P(SevenZipHeaderTest, ListsWhatLibarchiveAndTheToolList) {
    const QString folder = fixtures::freshFolder("7zheader");
    const QString source = makeSources(folder);
    const QString archive = folder + "/a.7z";
    ASSERT_EQ(testsupport::runTool("7zz", QStringList{"a", "-t7z", "-snl"} + GetParam().switches + QStringList{archive, "."}, source), 0);
    if (GetParam().windows)
        dropUnixModes(archive);
    ASSERT_FALSE(HasFatalFailure());
    SevenZipHeader header;
    ASSERT_EQ(reading::readSevenZipHeader(archive, &header), SevenZipHeaderRead::Read);
    EXPECT_FALSE(header.encrypted);
    const QList<EntryDictionary> expected = libarchiveEntries(archive);
    const reading::SevenZipListing tool = toolListing(archive);
    ASSERT_EQ(header.entries.size(), 12);
    ASSERT_EQ(header.entries.size(), expected.size());
    ASSERT_EQ(header.entries.size(), tool.entries.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const EntryDictionary& got = header.entries[i];
        SCOPED_TRACE(expected[i].name().toStdString());
        EXPECT_EQ(got.index(), i);
        // libarchive composes the names (NFC); the header keeps them as they are, and
        // knows the composed form to check libarchive's reads against.
        EXPECT_EQ(got.name().normalized(QString::NormalizationForm_C), expected[i].name());
        EXPECT_EQ(header.libarchiveNames[i], expected[i].name());
        EXPECT_EQ(got.isDirectory(), expected[i].isDirectory());
        EXPECT_EQ(got.isLink(), expected[i].isLink());
        EXPECT_EQ(got.mode(), expected[i].mode());
        EXPECT_EQ(got.modificationSeconds(), expected[i].modificationSeconds());
        EXPECT_EQ(got.modificationNanoseconds(), expected[i].modificationNanoseconds());
        EXPECT_EQ(got.hasSize(), expected[i].hasSize());
        if (!got.isLink()) {
            EXPECT_EQ(got.size(), expected[i].size());
        }
        EXPECT_EQ(got.hasCompressedSize(), tool.entries[i].hasCompressedSize());
        EXPECT_EQ(got.compressedSize(), tool.entries[i].compressedSize());
        EXPECT_EQ(got.isSolid(), tool.entries[i].isSolid());
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, SevenZipHeaderTest,
                         ::testing::Values(Case{{"-ms=on"}}, Case{{"-ms=off"}}, Case{{"-mhc=off"}},
                                           Case{{"-mhc=off"}, true}, Case{{"-m0=LZMA", "-ms=on"}},
                                           Case{{"-m0=PPMd"}}, Case{{"-m0=Copy"}}, Case{{"-mf=BCJ2"}},
                                           Case{{"-ms=2f"}}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A header of many pages, packed and plain: its names are read while the pages of those
// already read go back, and every name, time and mode still comes out as libarchive
// gives it, whether or not libarchive's names are asked for.
TEST(SevenZipHeaderPages, EveryEntryOfALargeHeader) {
    const QString folder = fixtures::freshFolder("7zheaderpages");
    const QString source = folder + "/src";
    QDir().mkpath(source);
    constexpr int count = 1500; // names of 60 to 70 units: some 200 KB of names
    for (int i = 0; i < count; ++i) {
        const QString name = source + QStringLiteral("/%1-%2.txt").arg(i, 5, 10, QLatin1Char('0')).arg(QString(50 + i % 11, u'ü'));
        ASSERT_TRUE(testsupport::writeFile(name, QByteArray::number(i)));
        ::chmod(QFile::encodeName(name).constData(), i % 2 ? 0640 : 0604);
        touch(name, 1600000000 + i * 97, (i % 1000) * 1000300);
    }
    for (const QString& packing : {QStringLiteral("-mhc=on"), QStringLiteral("-mhc=off")}) {
        SCOPED_TRACE(packing.toStdString());
        const QString archive = folder + "/a" + packing + ".7z";
        ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-ms=on", packing, archive, "."}, source), 0);
        const QList<EntryDictionary> expected = libarchiveEntries(archive);
        ASSERT_EQ(expected.size(), count);
        for (const bool withLibarchiveNames : {true, false}) {
            SevenZipHeader header;
            ASSERT_EQ(reading::readSevenZipHeader(archive, &header, withLibarchiveNames), SevenZipHeaderRead::Read);
            ASSERT_EQ(header.entries.size(), count);
            EXPECT_EQ(header.libarchiveNames.size(), withLibarchiveNames ? count : 0);
            for (qsizetype i = 0; i < count; ++i) {
                const EntryDictionary& got = header.entries[i];
                ASSERT_EQ(got.name(), expected[i].name()) << i;
                if (withLibarchiveNames) {
                    EXPECT_EQ(header.libarchiveNames[i], expected[i].name());
                }
                EXPECT_EQ(got.mode(), expected[i].mode()) << i;
                EXPECT_EQ(got.modificationSeconds(), expected[i].modificationSeconds()) << i;
                EXPECT_EQ(got.modificationNanoseconds(), expected[i].modificationNanoseconds()) << i;
                EXPECT_EQ(got.size(), expected[i].size()) << i;
            }
        }
    }
}

// A listing of a 7z with plain headers runs no tool: its details come from the header.
TEST(SevenZipHeaderListing, NeedsNoTool) {
    const QString folder = fixtures::freshFolder("7znotool");
    const QString source = makeSources(folder);
    const QString archive = folder + "/a.7z";
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-ms=on", archive, "."}, source), 0);
    const QString marker = folder + "/tool-ran";
    const QString tool = folder + "/fake-7zz";
    testsupport::writeFile(tool, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 2\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserDefaults::standard().set(keys::sevenZipToolPath, tool);
    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->parse(), 0);
    UserDefaults::standard().set(keys::sevenZipToolPath, QString());
    EXPECT_FALSE(QFile::exists(marker));
    const auto& entries = extractor->entries();
    const auto named = [&](const QString& name) {
        const auto found = std::find_if(entries.cbegin(), entries.cend(), [&](const auto& e) { return e.name() == name; });
        return found == entries.cend() ? EntryDictionary() : *found;
    };
    EXPECT_EQ(named("line\nbreak.txt").size(), 4);
    EXPECT_EQ(named(QStringLiteral("Cafe\u0301.txt")).size(), 11); // decomposed, as the archive holds it
    EXPECT_TRUE(named(" blank .txt").isSolid());
    EXPECT_TRUE(named("dir/empty folder").isDirectory());
}

// An archive the header reader does not take goes to libarchive (or to the tool) as
// before: damage keeps libarchive's code, encrypted headers ask for the password. One cut
// short before its header is not listed by either.
TEST(SevenZipHeaderListing, DeclinesWhatItDoesNotRead) {
    const QString folder = fixtures::freshFolder("7zdecline");
    const QString source = makeSources(folder);
    const QString plain = folder + "/plain.7z";
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", plain, "."}, source), 0);
    const QByteArray bytes = testsupport::readFile(plain);
    QByteArray flipped = bytes;
    flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 0x40);
    QByteArray badStart = bytes;
    badStart[20] = char(badStart[20] ^ 0x01);
    struct Damaged {
        QString name;
        QByteArray data;
        bool listed; // libarchive reads past a start header that fails its CRC
        SevenZipHeaderRead read = SevenZipHeaderRead::Declined;
    };
    const QList<Damaged> damaged = {
        {"truncated.7z", bytes.left(bytes.size() - 10), false, SevenZipHeaderRead::Cut},
        {"flipped.7z", flipped, false},
        {"bad-start.7z", badStart, true},
        {"signature-only.7z", bytes.left(32), false, SevenZipHeaderRead::Cut},
    };
    for (const Damaged& file : damaged) {
        SCOPED_TRACE(file.name.toStdString());
        testsupport::writeFile(folder + "/" + file.name, file.data);
        SevenZipHeader header;
        EXPECT_EQ(reading::readSevenZipHeader(folder + "/" + file.name, &header), file.read);
        int error = 0;
        auto extractor = SimpleExtractor::make(folder + "/" + file.name, &error);
        EXPECT_EQ(extractor && extractor->parse() == 0, file.listed) << error;
    }
    ASSERT_TRUE(fixtures::write(folder + "/a.zip", {{"x.txt", "x"}}));
    SevenZipHeader header;
    EXPECT_EQ(reading::readSevenZipHeader(folder + "/a.zip", &header), SevenZipHeaderRead::NotSevenZip);
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-psecret", "-mhe=on", folder + "/hidden.7z", "."}, source), 0);
    EXPECT_EQ(reading::readSevenZipHeader(folder + "/hidden.7z", &header), SevenZipHeaderRead::Declined);
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-psecret", folder + "/locked.7z", "."}, source), 0);
    ASSERT_EQ(reading::readSevenZipHeader(folder + "/locked.7z", &header), SevenZipHeaderRead::Read);
    EXPECT_TRUE(header.encrypted);
    auto locked = SimpleExtractor::make(folder + "/locked.7z");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->parser().isEncrypted());
}

// Whatever a header holds, reading it ends (read, declined or damaged), without reading
// past its bounds (the sanitizer build watches) or taking memory its counts claim but its
// bytes cannot hold.
TEST(SevenZipHeaderListing, GarbledHeadersEndReadDeclinedOrDamaged) {
    const QString folder = fixtures::freshFolder("7zgarbled");
    const QString source = makeSources(folder);
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-mhc=off", folder + "/plain.7z", "."}, source), 0);
    const QByteArray archive = testsupport::readFile(folder + "/plain.7z");
    quint32 seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 400; ++round) {
        const QByteArray garbled = withHeader(archive, [&](char* header, qsizetype size) {
            for (int flips = 1 + int(next() % 3); flips > 0; --flips) {
                const quint32 value = next();
                header[value % quint32(size)] = char(round % 2 ? value >> 16 : 0xFF);
            }
        });
        testsupport::writeFile(folder + "/garbled.7z", garbled);
        SevenZipHeader header;
        const SevenZipHeaderRead read = reading::readSevenZipHeader(folder + "/garbled.7z", &header);
        EXPECT_NE(read, SevenZipHeaderRead::NotSevenZip);
        EXPECT_LE(header.entries.size(), 12);
    }
}

namespace {

// A file named by the bytes of its path, folders made on the way.
void writeNamed(const QByteArray& path, const QByteArray& data) {
    const qsizetype slash = path.lastIndexOf('/');
    ASSERT_TRUE(QDir().mkpath(reading::decodeEntryName(path.constData(), slash)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Every file below `folder` by the bytes of its name, with its content.
QMap<QByteArray, QByteArray> filesBelow(const QByteArray& folder, const QByteArray& prefix = {}) {
    QMap<QByteArray, QByteArray> files;
    DIR* dir = ::opendir(folder.constData());
    while (dirent* item = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(item->d_name);
        if (item->d_type == DT_REG)
            files.insert(prefix + name, testsupport::readBytes(folder + '/' + name));
        else if (item->d_type == DT_DIR && name != "." && name != "..")
            files.insert(filesBelow(folder + '/' + name, prefix + name + '/'));
    }
    if (dir)
        ::closedir(dir);
    return files;
}

// The archive's files (by their names' bytes) are listed, read as a test reads them,
// written by whole and by selected extraction, and previewed, each under those bytes.
void expectExactEverywhere(const QString& folder, const QString& archive, const QMap<QByteArray, QByteArray>& files) {
    SevenZipHeader header;
    ASSERT_EQ(reading::readSevenZipHeader(archive, &header), SevenZipHeaderRead::Read);

    auto extractor = SimpleExtractor::make(archive);
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->parse(), 0);
    const QList<EntryDictionary> listed = extractor->entries();
    QHash<qint32, QString> selection;
    QList<EntryDictionary> listedFiles;
    for (const EntryDictionary& entry : listed) {
        if (entry.isDirectory())
            continue;
        listedFiles.append(entry);
        selection.insert(entry.index(), "picked/" + entry.name());
    }
    ASSERT_EQ(listedFiles.size(), files.size());
    for (const EntryDictionary& entry : listedFiles) {
        const QByteArray bytes = reading::nameBytes(entry.name());
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(files.contains(bytes));
        int code = -1;
        EXPECT_EQ(streamEntry(extractor->parser(), entry, &code), files.value(bytes)); // a test reads it
        EXPECT_EQ(code, 0);
    }

    extractor->setDestination(folder + "/whole");
    ASSERT_EQ(extractor->run(), 0);
    EXPECT_EQ(filesBelow(reading::nameBytes(folder + "/whole")), files);

    auto selected = SimpleExtractor::make(archive);
    ASSERT_TRUE(selected);
    ASSERT_EQ(selected->parse(), 0);
    selected->setDestination(folder + "/selected");
    selected->setSelection(selection);
    ASSERT_EQ(selected->run(), 0);
    EXPECT_EQ(filesBelow(reading::nameBytes(folder + "/selected/picked")), files);

    auto preview = FullExtractor::make(archive);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->parser().parse(), 0);
    preview->setDestination(folder + "/preview");
    for (qsizetype i = listedFiles.size() - 1; i >= 0; --i) // backwards: each reopens the read
        ASSERT_EQ(preview->extractEntry(listedFiles[i], listedFiles[i].name(), true), 0) << i;
    EXPECT_EQ(filesBelow(reading::nameBytes(folder + "/preview")), files);
}

struct NamesCase {
    const char* label;
    QStringList switches;
};

void PrintTo(const NamesCase& c, std::ostream* out) {
    *out << c.label;
}

} // namespace

class SevenZipExactNames : public ::testing::TestWithParam<NamesCase> {};

// Names as a Mac writes them (decomposed), a 4-byte character, a byte that is no UTF-8
// and a plain composed name: listed, written whole and selected, tested and previewed
// under the archive's own bytes, never under their composed form.
TEST_P(SevenZipExactNames, ListedAndWrittenAsTheArchiveHoldsThem) {
    const QString folder = fixtures::freshFolder("7zexact");
    const QByteArray source = reading::nameBytes(folder + "/src");
    const QMap<QByteArray, QByteArray> files = {
        {"Cafe\xcc\x81.txt", "decomposed"},                          // é as e + U+0301
        {"Re\xcc\x81sume\xcc\x81/no\xcc\x88te.txt", "decomposed folder"}, // in a folder of such a name
        {"\xf0\x9f\x92\xa9 e\xcc\x81.txt", "four bytes"},             // 💩 beside a decomposed é
        {"caf\xc3\xa9.txt", "composed"},                              // stays as it is
        {"caf\xe9.txt", "latin-1"},                                   // no UTF-8: its byte
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeNamed(source + '/' + it.key(), it.value());
    ASSERT_FALSE(HasFatalFailure());
    const QString archive = folder + "/a.7z";
    ASSERT_EQ(testsupport::runTool("7zz", QStringList{"a", "-t7z"} + GetParam().switches + QStringList{archive, "."},
                                   reading::decodeEntryName(source.constData())),
              0);
    expectExactEverywhere(folder, archive, files);
}

INSTANTIATE_TEST_SUITE_P(Table, SevenZipExactNames,
                         ::testing::Values(NamesCase{"Solid", {"-ms=on"}}, NamesCase{"PlainHeader", {"-mhc=off", "-ms=off"}}),
                         [](const auto& info) { return std::string(info.param.label); });

// A name with a lone surrogate (UTF-16 that no file name on Linux gives, though a header
// may hold it)
// keeps the three bytes of each surrogate, as the tool writes them, and names its entry
// everywhere; libarchive gives such a name no text at all.
TEST(SevenZipExactNames, LoneSurrogatesKeepTheirBytes) {
    const QString folder = fixtures::freshFolder("7zlone");
    const QString source = folder + "/src";
    QDir().mkpath(source);
    testsupport::writeFile(source + "/XYZ.txt", "lone");
    testsupport::writeFile(source + "/plain.txt", "plain");
    const QString archive = folder + "/a.7z";
    ASSERT_EQ(testsupport::runTool("7zz", {"a", "-t7z", "-mhc=off", archive, "."}, source), 0);
    const QByteArray bytes = withHeader(testsupport::readFile(archive), [](char* header, qsizetype size) {
        const qsizetype at = QByteArrayView(header, size).indexOf(QByteArray("X\0Y\0Z\0", 6));
        ASSERT_GE(at, 0);
        header[at + 2] = char(0xA9), header[at + 3] = char(0xDC); // U+DCA9: a lone low half
        header[at + 4] = char(0x3D), header[at + 5] = char(0xD8); // U+D83D: a lone high half
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testsupport::writeFile(archive, bytes));
    expectExactEverywhere(folder, archive, {{"X\xed\xb2\xa9\xed\xa0\xbd.txt", "lone"}, {"plain.txt", "plain"}});
}
