/*
 * Compares the threaded xz decoder with the plain one on the same multi-block archive, both sound
 * and damaged. XzDecoder::setThreads is a setting shared by the whole process, so the tests set it
 * before they make an extractor and put it back to 0 afterwards. The archive is extracted once
 * with 4 threads and once with 1, and the trees, the file bytes, the unwrapped inner tar and the
 * error code must agree.
 */
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/XzDecoder.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using platform::reading::XzDecoder;

namespace {

// Words from a small vocabulary: compressible, yet no two blocks alike.
QByteArray text(int bytes, unsigned seed) {
    // The modulus in the loop is the length of this list; change both together.
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "tree ", "block ", "xz ", "data "};
    QByteArray data;
    data.reserve(bytes + 8);
    while (data.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        // The generator's state wraps as unsigned arithmetic, and the word is taken from bit 16
        // upwards because the low bits of such a generator repeat after a few steps. The same seed
        // gives the same text in each run.
        data += words[(seed >> 16) % 8];
    }
    // The longest word has 6 bytes, so the loop overshoots by at most 5; the cut makes the size
    // exact.
    data.truncate(bytes);
    return data;
}

// A tar.xz in blocks of at most 1 MiB, as a multi-threaded encoder writes it.
QString writeMultiBlock(const QString& folder) {
    const QString archive = folder + "/blocks.tar.xz";
    const bool written = fixtures::write(archive,
                                         {{"docs", {}, fixtures::Item::Folder},
                                          {"docs/big.txt", text(5 << 20, 1)},
                                          {"docs/small.txt", "small"},
                                          {"more.txt", text(3 << 20, 2)}},
                                         {"pax", "xz", "xz:threads=2,xz:compression-level=0"});
    // An ASSERT returns without a value and so cannot be used in a function that returns one; a
    // failure is recorded here and the caller goes on.
    EXPECT_TRUE(written);
    return archive;
}

// The answer depends on the thread count set at the time as well as on the file.
bool suits(const QString& archive) {
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    const bool yes = fd >= 0 && XzDecoder::suits(fd);
    if (fd >= 0)
        ::close(fd);
    return yes;
}

int extractWith(int threads, const QString& archive, const QString& destination) {
    XzDecoder::setThreads(threads);
    auto extractor = SimpleExtractor::make(archive);
    // Stays -1 when no extractor could be made, which matches neither 0 nor the checksum code the
    // callers expect.
    int code = -1;
    if (extractor) {
        extractor->setDestination(destination);
        extractor->setExtractSubArchives(true);
        code = extractor->run();
    }
    XzDecoder::setThreads(0);
    return code;
}

} // namespace

TEST(XzThreads, ThreadedAndPlainDecodersWriteTheSameBytes) {
    const QString folder = fixtures::freshFolder("xz-same");
    const QString archive = writeMultiBlock(folder);
    XzDecoder::setThreads(4);
    EXPECT_TRUE(suits(archive));
    XzDecoder::setThreads(1);
    EXPECT_FALSE(suits(archive)) << "one thread keeps the plain decoder";
    XzDecoder::setThreads(0);

    ASSERT_EQ(extractWith(4, archive, folder + "/threaded"), 0);
    ASSERT_EQ(extractWith(1, archive, folder + "/plain"), 0);
    const QStringList files = {"docs/big.txt", "docs/small.txt", "more.txt"};
    EXPECT_EQ(fixtures::tree(folder + "/threaded"), fixtures::tree(folder + "/plain"));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray threaded = testsupport::readFile(folder + "/threaded/" + name);
        // Two empty results would compare equal, so emptiness is ruled out first.
        EXPECT_FALSE(threaded.isEmpty());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(threaded == testsupport::readFile(folder + "/plain/" + name));
    }

    // Unwrapped whole (a first stage), the inner tar is the same too.
    for (int threads : {4, 1}) {
        XzDecoder::setThreads(threads);
        auto extractor = SimpleExtractor::make(archive);
        ASSERT_TRUE(extractor);
        extractor->setDestination(folder + "/inner-" + QString::number(threads));
        EXPECT_EQ(extractor->run(), 0);
    }
    XzDecoder::setThreads(0);
    const QByteArray inner = testsupport::readFile(folder + "/inner-4/blocks.tar");
    // The two large texts alone are 5 + 3 = 8 MiB; tar headers and the small file put the whole
    // above that.
    EXPECT_GT(inner.size(), 8 << 20);
    EXPECT_TRUE(inner == testsupport::readFile(folder + "/inner-1/blocks.tar"));
}

TEST(XzThreads, DamagedBlockEndsWithTheChecksumCodeWhicheverDecoderReadsIt) {
    const QString folder = fixtures::freshFolder("xz-damage");
    const QString archive = writeMultiBlock(folder);
    QByteArray bytes = testsupport::readFile(archive);
    ASSERT_GT(bytes.size(), 4096);
    // XOR with a value other than zero is sure to change the byte. The middle of the file lies in
    // compressed text, far from the stream header at the start and the index at the end.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    ASSERT_TRUE(testsupport::writeFile(archive, bytes));
    for (int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(extractWith(threads, archive, folder + "/out-" + QString::number(threads)),
                  readerror::Checksum);
    }
}
