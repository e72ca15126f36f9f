// Costs that must grow with the input, not with its square: many entries of one name,
// and one very deep path.
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "tests/ArchiveReading/Fixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

int extractAll(const QString& archive, const QString& destination) {
    int error = -1;
    auto extractor = SimpleExtractor::make(archive, &error);
    EXPECT_TRUE(extractor) << error;
    if (!extractor)
        return error;
    extractor->setDestination(destination);
    extractor->setAlwaysRename(true);
    extractor->setExtractSubArchives(true);
    return extractor->run();
}

qint64 peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A tree deeper than the path length limit is beyond the file functions' reach, and
// removing a folder costs the kernel time in proportion to its depth: this remover walks
// the tree by descriptors and moves every thousandth level up to the top before going on,
// so no removal happens deep down.
void removeDeepTree(const QString& folder) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int top = ::open(QFile::encodeName(folder).constData(), flags);
    std::vector<std::string> way;
    int fd = top >= 0 ? ::dup(top) : -1;
    for (int cuts = 0; fd >= 0;) {
        DIR* listing = ::fdopendir(::dup(fd));
        std::string child;
        bool isFolder = false;
        while (dirent* item = listing ? ::readdir(listing) : nullptr) {
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
                child = item->d_name;
                isFolder = item->d_type == DT_DIR;
                break;
            }
        }
        if (listing)
            ::closedir(listing);
        if (!child.empty() && !isFolder) {
            ::unlinkat(fd, child.c_str(), 0);
        } else if (!child.empty() && way.size() >= 1000) {
            ::renameat(fd, child.c_str(), top, ("cut-" + std::to_string(++cuts)).c_str());
        } else if (!child.empty()) {
            way.push_back(child);
            const int next = ::openat(fd, child.c_str(), flags);
            ::close(fd);
            fd = next;
        } else if (way.empty()) {
            ::close(fd);
            fd = -1;
        } else {
            const int parent = ::openat(fd, "..", flags);
            ::close(fd);
            fd = parent;
            ::unlinkat(fd, way.back().c_str(), AT_REMOVEDIR);
            way.pop_back();
        }
    }
    if (top >= 0)
        ::close(top);
    QDir().rmdir(folder);
}

} // namespace

// Every entry after the first takes the next free name at once, without trying every
// name before it.
TEST(LinearCost, ManyEntriesOfOneNameEachFindAFreeNameInOneStep) {
    constexpr int count = 10000;
    const QString folder = fixtures::freshFolder("same-name");
    QList<fixtures::Item> items;
    for (int i = 0; i < count; ++i)
        items.append({"same.txt", QByteArray::number(i)});
    ASSERT_TRUE(fixtures::write(folder + "/same.tar", items, {"pax"}));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(extractAll(folder + "/same.tar", folder + "/out"), 0);
    // A linear run takes well under a second; one that tried every name before the free one
    // took minutes. The sanitizers' builds run several times slower.
#ifdef KELVRA_SANITIZED
    constexpr qint64 boundMs = 30000;
#else
    constexpr qint64 boundMs = 5000;
#endif
    EXPECT_LT(timer.elapsed(), boundMs);
    EXPECT_EQ(QDir(folder + "/out").count() - 2, uint(count));
    EXPECT_EQ(testsupport::readFile(folder + "/out/same.txt"), "0");
    EXPECT_EQ(testsupport::readFile(folder + "/out/same (9999).txt"), "9999");
}

// One entry 50,000 folders deep is written with memory that grows with its depth.
TEST(LinearCost, DeepPathIsWrittenWithMemoryLinearInItsDepth) {
    constexpr int depth = 50000;
    // Removing a folder on a disk mounted with discard costs milliseconds: fifty thousand
    // of them take minutes. In memory, where there is a memory file system, it is instant.
    QTemporaryDir memory(QStringLiteral("/dev/shm/kelvra-deep-XXXXXX"));
    const QString folder = memory.isValid() ? memory.path() : fixtures::freshFolder("deep");
    QString name;
    name.reserve(2 * depth + 8);
    for (int i = 0; i < depth; ++i)
        name += QStringLiteral("d/");
    name += QStringLiteral("leaf.txt");
    ASSERT_TRUE(fixtures::write(folder + "/deep.tar", {{name, "at the bottom"}}, {"pax"}));
    const qint64 before = peakKilobytes();
    const int code = extractAll(folder + "/deep.tar", folder + "/out");
    const qint64 grown = peakKilobytes() - before;
    removeDeepTree(folder + "/out");
    EXPECT_EQ(code, 0);
    EXPECT_LT(grown, 100 * 1024) << "peak grew by " << grown << " KB";
}
