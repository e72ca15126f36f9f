#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/ArchiveReading/XzDecoder.h"
#include "Platform/ArchiveReading/ZstdDecoder.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

using namespace platform;
using platform::reading::StreamDecoder;
using platform::reading::UnwrapListing;
using platform::reading::XzDecoder;
using platform::reading::ZstdDecoder;

namespace {

// One zstd frame holding `data`, with its checksum; `streamed`: written as a stream
// is, without the content size in its header.
QByteArray frame(const QByteArray& data, bool streamed = false) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size())) + 64), Qt::Uninitialized);
    ZSTD_outBuffer output{out.data(), size_t(out.size()), 0};
    ZSTD_inBuffer input{data.constData(), size_t(data.size()), 0};
    if (!streamed)
        ZSTD_CCtx_setPledgedSrcSize(context, size_t(data.size()));
    // Fed in pieces when streamed: the frame then cannot know its size up front.
    const size_t piece = streamed ? 4096 : size_t(data.size());
    size_t left = 1;
    while (input.pos < input.size) {
        ZSTD_inBuffer part{input.src, std::min(input.size, input.pos + piece), input.pos};
        left = ZSTD_compressStream2(context, &output, &part, ZSTD_e_continue);
        input.pos = part.pos;
        EXPECT_FALSE(ZSTD_isError(left));
    }
    do
        left = ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
    while (left != 0 && !ZSTD_isError(left));
    EXPECT_FALSE(ZSTD_isError(left));
    ZSTD_freeCCtx(context);
    out.truncate(qsizetype(output.pos));
    return out;
}

// A frame a decoder passes over: its magic, its length, what it holds.
QByteArray skippable(const QByteArray& data) {
    QByteArray out("\x50\x2a\x4d\x18", 4);
    const quint32 size = quint32(data.size());
    for (int shift = 0; shift < 32; shift += 8)
        out += char(size >> shift);
    return out + data;
}

// Reads the file through the decoder the reading passes pick for it, in uneven pieces.
fixtures::Decoded decode(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    fixtures::Decoded out;
    EXPECT_GE(fd, 0);
    auto decoder = StreamDecoder::forFile(fd);
    EXPECT_TRUE(decoder);
    if (!decoder) {
        ::close(fd);
        return out;
    }
    out = fixtures::readThrough(*decoder, fd);
    ::close(fd);
    return out;
}

// Extracted directly (no listing first): 0 or the error number of the run, or of the
// first look that found no archive.
int extractDirectly(const QString& archive, const QString& destination) {
    int error = 0;
    auto extractor = SimpleExtractor::make(archive, &error);
    if (!extractor)
        return error;
    extractor->setDestination(destination);
    extractor->setExtractSubArchives(true);
    return extractor->run();
}

// Listed on the browse page's one pass: its error number; an inner tar must be kept
// whole, or not at all.
int listInOnePass(const QString& archive, const QString& inner) {
    UnwrapListing listing(archive, inner);
    const int code = listing.run();
    if (code != 0) {
        EXPECT_FALSE(QFile::exists(inner)) << "no part of an inner tar is left";
    }
    return code;
}

} // namespace

TEST(ZstdDecoder, DecodesFramesInARow) {
    const QString folder = fixtures::freshFolder("zstd-whole");
    const QByteArray first = fixtures::mixedContent(3 << 20, 1), second = fixtures::mixedContent(70000, 2);
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray expect;
    };
    const Case cases[] = {
        {"one frame", frame(first), first},
        {"one frame written as a stream", frame(first, true), first},
        {"two frames", frame(first) + frame(second), first + second},
        {"an empty frame and a skippable one between", frame(first) + frame({}) + skippable("note") + frame(second),
         first + second},
        {"nothing but an empty frame", frame({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + "/case.zst";
        ASSERT_TRUE(testsupport::writeFile(path, c.file));
        const fixtures::Decoded decoded = decode(path);
        EXPECT_EQ(decoded.last, 0) << decoded.error;
        EXPECT_TRUE(decoded.bytes == c.expect) << decoded.bytes.size() << " bytes decoded";
    }
}

// A tar.zst of several frames (as a parallel encoder may write it) is the one tar they
// make together, read directly and on the browse page alike.
TEST(ZstdDecoder, TarAcrossSeveralFramesIsReadWhole) {
    const QString folder = fixtures::freshFolder("zstd-frames");
    const QByteArray big = fixtures::mixedContent(5 << 20, 4);
    const QString tar = folder + "/plain.tar";
    ASSERT_TRUE(fixtures::write(tar, {{"d", {}, fixtures::Item::Folder}, {"d/big.bin", big}, {"d/small.txt", "small"}},
                                {"pax"}));
    const QByteArray plain = testsupport::readFile(tar);
    const qsizetype cut = 3 << 20; // inside the big file's data
    const QString archive = folder + "/frames.tar.zst";
    ASSERT_TRUE(testsupport::writeFile(archive, frame(plain.left(cut)) + frame(plain.mid(cut), true)));

    ASSERT_EQ(extractDirectly(archive, folder + "/out"), 0);
    EXPECT_EQ(fixtures::tree(folder + "/out"), QStringList({"d/", "d/big.bin", "d/small.txt"}));
    EXPECT_TRUE(testsupport::readFile(folder + "/out/d/big.bin") == big);

    UnwrapListing listing(archive, folder + "/inner.tar");
    ASSERT_EQ(listing.run(), 0);
    EXPECT_EQ(listing.outcome(), UnwrapListing::Outcome::Kept);
    EXPECT_EQ(listing.takeEntries().size(), 3);
    EXPECT_TRUE(testsupport::readFile(folder + "/inner.tar") == plain);
}

// Damage ends every read with a failure and its code (the one libarchive's filters give),
// never with short data told as the end: decoded alone, extracted directly, and listed
// with an inner tar, which is then not left behind.
TEST(StreamDecoders, DamagedZstdAndXzStreamsFailWithTheirCode) {
    const QString folder = fixtures::freshFolder("stream-damage");
    const QList<fixtures::Item> items = {{"a.txt", fixtures::mixedContent(2 << 20, 3)}, {"b.txt", "b"}};
    const QString zstdTar = folder + "/intact.tar.zst";
    const QString xzTar = folder + "/intact.tar.xz";
    const QString tar = folder + "/intact.tar";
    ASSERT_TRUE(fixtures::write(tar, items, {"pax"}));
    ASSERT_TRUE(testsupport::writeFile(zstdTar, frame(testsupport::readFile(tar))));
    ASSERT_TRUE(fixtures::write(xzTar, items, {"pax", "xz"})); // one block
    const QByteArray zstd = testsupport::readFile(zstdTar);
    const QByteArray xz = testsupport::readFile(xzTar);
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x55);
        return bytes;
    };
    struct Case {
        const char* what;
        const char* suffix;
        QByteArray file;
        QList<int> codes; // any of these
    };
    const QList<int> damage = {readerror::Checksum, readerror::DataCorruption};
    const Case cases[] = {
        {"zstd cut in the middle", ".tar.zst", zstd.left(zstd.size() / 2), {readerror::BufferBoundary}},
        {"zstd cut inside its checksum", ".tar.zst", zstd.left(zstd.size() - 2), {readerror::BufferBoundary}},
        {"zstd with a wrong checksum", ".tar.zst", flipped(zstd, zstd.size() - 2), {readerror::Checksum}},
        {"zstd damaged in the middle", ".tar.zst", flipped(zstd, zstd.size() / 2), damage},
        {"zstd with bytes after its last frame", ".tar.zst", zstd + "not a frame", {readerror::DataCorruption}},
        {"xz cut in the middle", ".tar.xz", xz.left(xz.size() / 2), {readerror::BufferBoundary}},
        {"xz cut before its index", ".tar.xz", xz.left(xz.size() - 40), {readerror::BufferBoundary}},
        {"xz damaged in the middle", ".tar.xz", flipped(xz, xz.size() / 2), damage},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + "/damaged-" + QString::number(++round) + c.suffix;
        ASSERT_TRUE(testsupport::writeFile(path, c.file));
        const fixtures::Decoded decoded = decode(path);
        EXPECT_EQ(decoded.last, -1);
        EXPECT_TRUE(c.codes.contains(decoded.error)) << decoded.error;
        const int direct = extractDirectly(path, folder + "/out-" + QString::number(round));
        EXPECT_TRUE(c.codes.contains(direct)) << direct;
        const int listed = listInOnePass(path, folder + "/inner-" + QString::number(round) + ".tar");
        EXPECT_TRUE(c.codes.contains(listed)) << listed;
    }

    // The intact ones read whole, each through a decoder of our own (the xz one on one
    // thread: its single block is nothing to share out).
    for (const QString& path : {zstdTar, xzTar}) {
        SCOPED_TRACE(path.toStdString());
        const fixtures::Decoded decoded = decode(path);
        EXPECT_EQ(decoded.last, 0) << decoded.error;
        EXPECT_TRUE(decoded.bytes == testsupport::readFile(tar));
        const QString out = folder + "/whole-" + QFileInfo(path).completeSuffix();
        ASSERT_EQ(extractDirectly(path, out), 0);
        EXPECT_TRUE(testsupport::readFile(out + "/a.txt") == items[0].data);
        EXPECT_EQ(listInOnePass(path, out + ".tar"), 0);
        EXPECT_TRUE(testsupport::readFile(out + ".tar") == testsupport::readFile(tar));
    }
    const int fd = ::open(QFile::encodeName(xzTar).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(XzDecoder::isXz(fd));
    EXPECT_FALSE(XzDecoder::suits(fd));
    ::close(fd);
}

// An empty stream is an empty tar, however it is compressed: listed with no entries,
// extracted as nothing, and no failure.
TEST(StreamDecoders, EmptyStreamsReadAsTheSameNothing) {
    const QString folder = fixtures::freshFolder("stream-empty");
    const QString gzip = folder + "/empty.tar.gz";
    ASSERT_TRUE(fixtures::write(gzip, {}, {"pax", "gzip"}));
    const QString zstd = folder + "/empty.tar.zst";
    ASSERT_TRUE(fixtures::write(zstd, {}, {"pax", "zstd"}));
    const QString bare = folder + "/bare.tar.zst";
    ASSERT_TRUE(testsupport::writeFile(bare, frame({})));
    const QString xz = folder + "/empty.tar.xz";
    ASSERT_TRUE(fixtures::write(xz, {}, {"pax", "xz"}));
    const QString bareXz = folder + "/bare.tar.xz";
    ASSERT_TRUE(fixtures::write(bareXz, {{"x", {}}}, {"raw", "xz"}));
    const QString bareGzip = folder + "/bare.tar.gz";
    ASSERT_TRUE(fixtures::write(bareGzip, {{"x", {}}}, {"raw", "gzip"}));
    struct Outcome {
        int direct;
        int listed;
        QStringList out;
        bool operator==(const Outcome&) const = default;
    };
    const auto outcome = [&](const QString& archive, const QString& name) {
        Outcome result;
        result.direct = extractDirectly(archive, folder + "/" + name);
        result.out = fixtures::tree(folder + "/" + name);
        UnwrapListing listing(archive, folder + "/" + name + ".tar");
        result.listed = listing.run();
        EXPECT_TRUE(listing.takeEntries().isEmpty());
        return result;
    };
    const Outcome empty = outcome(gzip, "gzip");
    EXPECT_EQ(empty.direct, 0);
    EXPECT_EQ(empty.listed, 0);
    EXPECT_TRUE(empty.out.isEmpty());
    EXPECT_TRUE(outcome(zstd, "zstd") == empty);
    EXPECT_TRUE(outcome(xz, "xz") == empty);
    // A stream of no bytes at all, as gzip's decoder has always read it.
    const Outcome nothing = outcome(bareGzip, "bare-gzip");
    for (const auto& [archive, name] : {std::pair{bare, "bare-zstd"}, std::pair{bareXz, "bare-xz"}}) {
        SCOPED_TRACE(name);
        const Outcome got = outcome(archive, name);
        EXPECT_TRUE(got == nothing) << got.direct << " " << got.listed << " against " << nothing.direct << " "
                                    << nothing.listed;
    }
}

namespace {

// Asks the listing to stop once it has reported progress, as a quit does while a large
// archive is being listed; counts what it was asked after that.
class StopAfterProgress : public ExtractorDelegate {
public:
    void parseProgress(qint64, qint64) override { stopping = true; }
    bool shouldStop() override {
        asksAfterStop += stopping ? 1 : 0;
        return stopping;
    }
    bool stopping = false;
    int asksAfterStop = 0;
};

} // namespace

// A stop asked for during the one-pass listing ends it at the next block, whichever
// decoder reads the stream (our own, or libarchive's for bzip2), and no part of the
// inner tar is left; a decoder asked to stop ends with the code of a stopped run.
TEST(StreamDecoders, StopEndsTheListingAndLeavesNoInnerTar) {
    const QString folder = fixtures::freshFolder("stream-stop");
    QList<fixtures::Item> items;
    for (int i = 0; i < 16; ++i)
        items.append({QString("file-%1.txt").arg(i), fixtures::mixedContent(256 << 10, unsigned(i))});
    for (const QByteArray filter : {"gzip", "xz", "zstd", "bzip2"}) {
        SCOPED_TRACE(filter.constData());
        const QString archive = folder + "/long.tar." + filter;
        ASSERT_TRUE(fixtures::write(archive, items, {"pax", filter}));
        const QString inner = folder + "/long-" + filter + ".tar";
        StopAfterProgress stopper;
        UnwrapListing listing(archive, inner);
        listing.setDelegate(&stopper);
        EXPECT_EQ(listing.run(), readerror::Cancelled);
        EXPECT_TRUE(stopper.stopping);
        EXPECT_LE(stopper.asksAfterStop, 2) << "the stop is seen at once";
        EXPECT_TRUE(listing.takeEntries().isEmpty());
        EXPECT_FALSE(QFile::exists(inner));

        const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
        auto decoder = StreamDecoder::forFile(fd);
        if (decoder) {
            decoder->setStopSource([] { return true; });
            char block[4096];
            EXPECT_EQ(decoder->read(fd, block, sizeof block), -1);
            EXPECT_EQ(decoder->error(), readerror::Cancelled);
        }
        ::close(fd);
    }
}
