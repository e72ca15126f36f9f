#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/ArchiveReading/XzDecoder.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using platform::reading::UnwrapListing;

// An archive cut short, as a broken download leaves it, reads as damaged through every
// route: what came before the cut is written whole, and the run ends with the code of
// a cut archive, never with 0.

namespace {

const QList<QByteArray> filters = {"", "gzip", "xz", "zstd", "bzip2"};

// Bytes no compressor shrinks: a cut in the compressed stream falls about where it
// falls in the tar.
QByteArray noise(int bytes, unsigned seed) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    return data;
}

QList<fixtures::Item> fourFiles(int size) {
    QList<fixtures::Item> items;
    const char* names[] = {"one.bin", "two.bin", "three.bin", "four.bin"};
    for (unsigned i = 0; i < 4; ++i)
        items.append({names[i], noise(size + int(i), i + 1)});
    return items;
}

// Where the tar header of the entry `name` starts.
qsizetype headerOf(const QByteArray& tar, const QByteArray& name) {
    for (qsizetype at = 0; at + 512 <= tar.size(); at += 512) {
        if (tar.mid(at, name.size() + 1) == name + '\0')
            return at;
    }
    ADD_FAILURE() << "no header for " << name.constData();
    return 0;
}

// `data` as a file of its own, compressed with `filter` ("" leaves it as it is).
QString store(const QString& folder, const QString& name, const QByteArray& data, const QByteArray& filter,
              const QByteArray& options = {}) {
    const QString path = folder + '/' + name + (filter.isEmpty() ? "" : "." + filter);
    if (filter.isEmpty())
        EXPECT_TRUE(testsupport::writeFile(path, data));
    else
        EXPECT_TRUE(fixtures::write(path, {{"tar", data}}, {"raw", filter, options}));
    return path;
}

// Opens every entry as the reader's test does, from the run's own pass.
class Tester : public ExtractorDelegate {
public:
    SimpleExtractor* extractor = nullptr;
    bool shouldExtractEntry(const EntryDictionary& entry, const QString&) override {
        EntryStream stream(extractor->parser(), entry);
        if (stream.open() == 0)
            stream.readToEnd();
        return false;
    }
};

struct Outcome {
    int listed = -1;
    int tested = -1;
    int extracted = -1;
    QStringList written; // the first two files, when whole
};

int listDirectly(const QString& archive) {
    int error = 0;
    auto extractor = SimpleExtractor::make(archive, &error);
    return extractor ? extractor->parse() : error;
}

int testEntries(const QString& archive) {
    int error = 0;
    auto extractor = SimpleExtractor::make(archive, &error);
    if (!extractor)
        return error;
    Tester tester;
    tester.extractor = extractor.get();
    extractor->setDelegate(&tester);
    extractor->parse();
    return extractor->run();
}

Outcome readEveryWay(const QString& archive, const QList<fixtures::Item>& items, const QString& out) {
    Outcome got;
    got.listed = listDirectly(archive);
    got.tested = testEntries(archive);
    int error = 0;
    auto extractor = SimpleExtractor::make(archive, &error);
    got.extracted = error;
    if (extractor) {
        extractor->setDestination(out);
        extractor->setExtractSubArchives(true);
        got.extracted = extractor->run();
    }
    for (int i = 0; i < 2; ++i) {
        if (testsupport::readFile(out + '/' + items[i].name) == items[i].data)
            got.written.append(items[i].name);
    }
    return got;
}

// The browse page's one pass, keeping the inner tar or (with no room for it) streaming.
int listInOnePass(const QString& archive, const QString& inner, qint64 diskLimit) {
    UnwrapListing::setDiskLimit(diskLimit);
    UnwrapListing listing(archive, inner);
    const int code = listing.run();
    UnwrapListing::setDiskLimit(-1);
    EXPECT_FALSE(code != 0 && QFile::exists(inner)) << "no part of an inner tar is left";
    return code;
}

struct Cut {
    const char* what;
    int size;        // of each file: small archives end before a format's look ahead does
    qsizetype at;    // bytes of the tar kept, from the third header's start
};

} // namespace

TEST(CutArchives, TarCutInsideAHeaderOrItsDataReadsAsDamaged) {
    const QString folder = fixtures::freshFolder("cut-tar");
    const Cut cuts[] = {
        {"small, cut inside the third header", 1000, 100},
        {"large, cut inside the third header", 100000, 100},
        {"small, cut inside the third file's data", 1000, 512 + 300},
        {"large, cut inside the third file's data", 100000, 512 + 50000},
    };
    int round = 0;
    for (const Cut& cut : cuts) {
        const QList<fixtures::Item> items = fourFiles(cut.size);
        const QString tarPath = folder + "/whole.tar";
        ASSERT_TRUE(fixtures::write(tarPath, items, {"ustar"}));
        const QByteArray tar = testsupport::readFile(tarPath);
        const QByteArray kept = tar.left(headerOf(tar, "three.bin") + cut.at);
        for (const QByteArray& filter : filters) {
            SCOPED_TRACE(std::string(cut.what) + " " + filter.constData());
            const QString name = "cut-" + QString::number(++round) + ".tar";
            const QString archive = store(folder, name, kept, filter);
            const Outcome got = readEveryWay(archive, items, folder + "/out-" + QString::number(round));
            EXPECT_EQ(got.listed, readerror::BufferBoundary);
            EXPECT_EQ(got.tested, readerror::BufferBoundary);
            EXPECT_EQ(got.extracted, readerror::BufferBoundary);
            EXPECT_EQ(got.written, QStringList({"one.bin", "two.bin"}));
            if (filter.isEmpty())
                continue;
            for (const qint64 limit : {qint64(-1), qint64(0)}) {
                const QString inner = folder + "/inner-" + QString::number(round) + "-" + QString::number(limit);
                EXPECT_EQ(listInOnePass(archive, inner + ".tar", limit), readerror::BufferBoundary) << limit;
            }
        }
    }
}

// Where a tar is cut at its end decides as bsdtar decides: at a block boundary with no
// end marker, or inside the marker's second block, no entry is lost and the tar is
// whole; inside the marker's first block it is cut. Every route agrees, small
// archives (read to their end by a format's look ahead) as much as large ones.
TEST(CutArchives, TarCutAtItsEndReadsAsLibarchiveReadsIt) {
    const QString folder = fixtures::freshFolder("cut-end");
    struct End {
        const char* what;
        qsizetype kept; // bytes kept past the last entry's data, or before the third header
        int code;
    };
    const End ends[] = {
        {"at the third header, with no end marker", -1, 0},
        {"inside the end marker's first block", 100, readerror::BufferBoundary},
        {"inside the end marker's second block", 512 + 100, 0},
    };
    int round = 0;
    for (const int size : {1000, 100000}) {
        const QList<fixtures::Item> items = fourFiles(size);
        ASSERT_TRUE(fixtures::write(folder + "/whole.tar", items, {"ustar"}));
        const QByteArray tar = testsupport::readFile(folder + "/whole.tar");
        const qsizetype marker = headerOf(tar, "four.bin") + 512 + (items[3].data.size() + 511) / 512 * 512;
        for (const End& end : ends) {
            const QByteArray kept = tar.left(end.kept < 0 ? headerOf(tar, "three.bin") : marker + end.kept);
            for (const QByteArray& filter : filters) {
                SCOPED_TRACE(std::string(end.what) + " " + std::to_string(size) + " " + filter.constData());
                const QString archive = store(folder, "kept-" + QString::number(++round) + ".tar", kept, filter);
                const Outcome got = readEveryWay(archive, items, folder + "/out-" + QString::number(round));
                EXPECT_EQ(got.listed, end.code);
                EXPECT_EQ(got.tested, end.code);
                EXPECT_EQ(got.extracted, end.code);
                EXPECT_EQ(got.written, QStringList({"one.bin", "two.bin"}));
                if (!filter.isEmpty()) {
                    const QString inner = folder + "/inner-" + QString::number(round) + ".tar";
                    EXPECT_EQ(listInOnePass(archive, inner, -1), end.code);
                }
            }
        }
    }
}

// A compressed stream cut inside its compressed data (a whole tar inside): the decoder
// hands out what it decoded before the cut, then fails with the code of a cut archive.
TEST(CutArchives, StreamCutInsideItsCompressedDataReadsAsDamaged) {
    const QString folder = fixtures::freshFolder("cut-stream");
    const QList<fixtures::Item> items = fourFiles(200000);
    ASSERT_TRUE(fixtures::write(folder + "/whole.tar", items, {"ustar"}));
    const QByteArray tar = testsupport::readFile(folder + "/whole.tar");
    // Halfway through the third file's data.
    const double share = double(headerOf(tar, "three.bin") + 512 + 100000) / double(tar.size());
    // xz in blocks is decoded on threads.
    const std::pair<QByteArray, QByteArray> filters[] = {
        {"gzip", {}}, {"xz", {}}, {"xz", "xz:threads=2,xz:compression-level=0"}, {"zstd", {}}};
    int round = 0;
    for (const auto& [filter, options] : filters) {
        SCOPED_TRACE((filter + " " + options).toStdString());
        const QString whole = store(folder, "whole-" + QString::number(++round) + ".tar", tar, filter, options);
        const QByteArray compressed = testsupport::readFile(whole);
        if (!options.isEmpty() && reading::XzDecoder::threads() > 1) {
            const int fd = ::open(QFile::encodeName(whole).constData(), O_RDONLY | O_CLOEXEC);
            EXPECT_TRUE(reading::XzDecoder::suits(fd)) << "written in blocks";
            ::close(fd);
        }
        const QString archive = folder + "/cut-" + QString::number(round) + ".tar." + filter;
        ASSERT_TRUE(testsupport::writeFile(archive, compressed.left(qsizetype(double(compressed.size()) * share))));
        const Outcome got = readEveryWay(archive, items, folder + "/out-" + QString::number(round));
        EXPECT_EQ(got.listed, readerror::BufferBoundary);
        EXPECT_EQ(got.tested, readerror::BufferBoundary);
        EXPECT_EQ(got.extracted, readerror::BufferBoundary);
        EXPECT_EQ(got.written, QStringList({"one.bin", "two.bin"}));
        for (const qint64 limit : {qint64(-1), qint64(0)}) {
            const QString inner = folder + "/inner-" + QString::number(round) + "-" + QString::number(limit) + ".tar";
            EXPECT_EQ(listInOnePass(archive, inner, limit), readerror::BufferBoundary) << limit;
        }
    }
}
