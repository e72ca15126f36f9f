/*
 * Tests GzipDecoder on files assembled in memory from real gzip output, some joined and some
 * damaged. Both tests write a variant to disk and pass it through decode(), which checks that
 * suits() accepts it and then reads to the end or to a failure. The damage test also runs
 * SimpleExtractor on the same file and expects the same code from it.
 */
#include "Platform/ArchiveReading/GzipDecoder.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using platform::reading::GzipDecoder;

namespace {

// One gzip member holding `data`.
QByteArray member(const QString& folder, const QByteArray& data) {
    // Each call overwrites this file; the caller keeps the bytes, not the path.
    const QString path = folder + "/member.gz";
    // The raw format adds no container around the data, so the decoded member equals `data`
    // exactly.
    EXPECT_TRUE(fixtures::write(path, {{"data", data}}, {"raw", "gzip"}));
    return testsupport::readFile(path);
}

// Reads the file through the decoder in uneven pieces, as libarchive asks for them.
fixtures::Decoded decode(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    fixtures::Decoded out;
    EXPECT_TRUE(fd >= 0 && GzipDecoder::suits(fd));
    GzipDecoder decoder;
    out = fixtures::readThrough(decoder, fd);
    ::close(fd);
    return out;
}

} // namespace

TEST(GzipDecoder, DecodesMembersInARowAndIgnoresWhatFollowsTheLast) {
    const QString folder = fixtures::freshFolder("gzip-whole");
    // The first content, 3145728 bytes, is larger than readThrough()'s buffer of 300007 and needs
    // at least eleven reads; the second fits in one.
    const QByteArray first = fixtures::mixedContent(3 << 20, 1), second = fixtures::mixedContent(70000, 2);
    const QByteArray one = member(folder, first), two = member(folder, second), empty = member(folder, {});
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray expect;
    };
    // Gzip allows members back to back, so the end of one is not the end of the data. The empty
    // member yields no bytes, yet must not pass for the end.
    const Case cases[] = {
        {"one member", one, first},
        {"two members", one + two, first + second},
        {"an empty member between", one + empty + two, first + second},
        {"zeros after the last member", two + QByteArray(4096, '\0'), second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + "/case.gz";
        ASSERT_TRUE(testsupport::writeFile(path, c.file));
        const fixtures::Decoded decoded = decode(path);
        EXPECT_EQ(decoded.last, 0) << decoded.error;
        // Compared as a bool so that a mismatch prints a size instead of megabytes of content.
        EXPECT_TRUE(decoded.bytes == c.expect) << decoded.bytes.size() << " bytes decoded";
    }
}

// Damage is a failure with the code libarchive's filter would give, never short data
// told as the end.
TEST(GzipDecoder, DamageEndsTheReadWithItsCode) {
    const QString folder = fixtures::freshFolder("gzip-damage");
    const QString tar = folder + "/intact.tar.gz";
    ASSERT_TRUE(fixtures::write(tar, {{"a.txt", fixtures::mixedContent(1 << 20, 3)}, {"b.txt", "b"}}, {"pax", "gzip"}));
    const QByteArray intact = testsupport::readFile(tar);
    QByteArray badCrc = intact;
    // A gzip file ends with a four-byte CRC and a four-byte length, so the eighth byte from the
    // end is the first of the CRC. XOR with a nonzero value is certain to change it.
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x55);
    struct Case {
        const char* what;
        QByteArray file;
        int code;
    };
    // Cutting eight bytes leaves the compressed data whole and removes just the trailer, so all
    // the content can be decoded and the read must still fail.
    const Case cases[] = {
        {"cut in the middle", intact.left(intact.size() / 2), readerror::BufferBoundary},
        {"cut before the trailer", intact.left(intact.size() - 8), readerror::BufferBoundary},
        {"wrong CRC in the trailer", badCrc, readerror::Checksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + "/damaged.tar.gz";
        ASSERT_TRUE(testsupport::writeFile(path, c.file));
        const fixtures::Decoded decoded = decode(path);
        EXPECT_EQ(decoded.last, -1);
        EXPECT_EQ(decoded.error, c.code);
        int error = 0;
        auto extractor = SimpleExtractor::make(path, &error);
        // The start of the file is intact in these cases, so opening has to succeed and the damage
        // must surface from run().
        ASSERT_TRUE(extractor) << error;
        extractor->setDestination(folder + "/out");
        extractor->setExtractSubArchives(true);
        EXPECT_EQ(extractor->run(), c.code);
    }
}
