// Names are bytes through every operation of the reader: characters whose UTF-16 low half
// looks like an escaped byte (💩 is U+D83D U+DCA9), and bytes that are no UTF-8, in
// archives made by the everyday tools.
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "tests/engine/ReaderFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSet>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace readerfixtures;
using platform::reading::nameBytes;

namespace {

struct Source {
    QByteArray name; // relative path as bytes
    QByteArray data;
};

const QList<Source>& sources() {
    static const QList<Source> made = {
        {"\xf0\x9f\x92\xa9.txt", "poo"},                         // 💩
        {"\xf0\x9f\x93\x81/\xf0\x9f\x93\x84.txt", "page"},        // 📁/📄
        {"\xf0\x9d\x92\x9c\xf0\xa0\x82\x80.txt", "math and cjk"}, // 𝒜 U+20080
        {"caf\xe9.txt", "latin-1"},
        {"Cafe\xcc\x81/n\xcc\x83.txt", "nfd"}, // Café/ñ.txt as macOS spells it
    };
    return made;
}

bool writeRaw(const QByteArray& path, const QByteArray& data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void makeSources(const QByteArray& root) {
    ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
    for (const Source& source : sources()) {
        const qsizetype slash = source.name.lastIndexOf('/');
        if (slash > 0)
            ::mkdir((root + '/' + source.name.left(slash)).constData(), 0755);
        ASSERT_TRUE(writeRaw(root + '/' + source.name, source.data));
    }
}

// Every file below `root` as relative byte paths with their content.
void collect(const QByteArray& root, const QByteArray& prefix, QMap<QByteArray, QByteArray>* files) {
    DIR* dir = ::opendir((root + prefix).constData());
    while (dirent* item = dir ? ::readdir(dir) : nullptr) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray relative = prefix.isEmpty() ? name : prefix + name;
        if (item->d_type == DT_DIR)
            collect(root, relative + '/', files);
        else
            files->insert(relative, testsupport::readBytes(root + '/' + relative));
    }
    if (dir)
        ::closedir(dir);
}

QMap<QByteArray, QByteArray> filesIn(const QString& root) {
    QMap<QByteArray, QByteArray> files;
    collect(nameBytes(root) + '/', {}, &files);
    return files;
}

// "name.ext" as the second copy of it is called.
QByteArray renamed(const QByteArray& name) {
    const qsizetype slash = name.indexOf('/');
    if (slash >= 0)
        return name.left(slash) + " (1)" + name.mid(slash);
    const qsizetype dot = name.lastIndexOf('.');
    return name.left(dot) + " (1)" + name.mid(dot);
}

void listFiles(const ZPArchiveItemPtr& node, QList<ZPArchiveItemPtr>* files) {
    for (const ZPArchiveItemPtr& child : node->children()) {
        if (child->isDir())
            listFiles(child, files);
        else
            files->append(child);
    }
}

QByteArray localBytes(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

struct Maker {
    const char* label;
    QString suffix;
    QStringList arguments; // the tool's, before the archive and the sources
    QString tool = QStringLiteral("7zz");
    QString password = {};
    // libarchive hands a 7z's names over composed (NFC), and every reading of that
    // archive names its entries alike.
    bool composes = false;
};

QByteArray composed(const QByteArray& name) {
    const QString text = platform::reading::decodeEntryName(name.constData(), name.size());
    return nameBytes(text.normalized(QString::NormalizationForm_C));
}

void PrintTo(const Maker& maker, std::ostream* out) {
    *out << maker.label;
}

class ReaderNames : public testing::TestWithParam<Maker> {};

} // namespace

// Listed, extracted whole and selected (each twice, so the second copies are renamed),
// and previewed twice: always under the archive's own bytes.
TEST_P(ReaderNames, EveryOperationKeepsTheExactBytes) {
    const Maker& maker = GetParam();
    const QString base = freshFolder(QStringLiteral("names-") + QLatin1String(maker.label));
    makeSources(nameBytes(base) + "/src");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const QString archive = base + QStringLiteral("/names") + maker.suffix;
    ASSERT_EQ(testsupport::runTool(maker.tool, maker.arguments + QStringList{archive, QStringLiteral(".")},
                                   base + QStringLiteral("/src")),
              0);
    QMap<QByteArray, QByteArray> expected;
    for (const Source& source : sources())
        expected.insert(maker.composes ? composed(source.name) : source.name, source.data);

    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
    Recorder recorder;
    recorder.answers = {maker.password};
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    QList<ZPArchiveItemPtr> files;
    listFiles(reader.root(), &files);
    QSet<QByteArray> listed;
    for (const ZPArchiveItemPtr& item : files)
        listed.insert(nameBytes(item->path()));
    EXPECT_EQ(listed, QSet<QByteArray>(expected.keyBegin(), expected.keyEnd()));

    const QString whole = base + QStringLiteral("/whole");
    const QString chosen = base + QStringLiteral("/chosen");
    QDir().mkpath(whole);
    QDir().mkpath(chosen);
    for (int round = 0; round < 2; ++round) {
        recorder.attach(reader);
        reader.extract(whole);
        recorder.attach(reader);
        reader.extractItems(reader.root()->children(), chosen);
    }
    for (const ZPArchiveItemPtr& item : files) {
        for (int round = 0; round < 2; ++round) {
            recorder.attach(reader);
            reader.previewItem(item);
            const QByteArray copy = localBytes(item->tempFileURL());
            const QByteArray name = nameBytes(item->name());
            EXPECT_TRUE(copy.endsWith('/' + (round ? renamed(name) : name))) << copy.constData();
            EXPECT_EQ(testsupport::readBytes(copy), expected.value(nameBytes(item->path())));
        }
    }
    EXPECT_EQ(recorder.completions, std::vector<qint32>(1 + 4 + 2 * files.size(), 0));
    QMap<QByteArray, QByteArray> twice = expected;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        twice.insert(renamed(it.key()), it.value());
    EXPECT_EQ(filesIn(chosen), twice);
    const QMap<QByteArray, QByteArray> written = filesIn(whole);
    EXPECT_EQ(written.size(), 2 * expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(written.value(it.key()), it.value()) << it.key().constData();
    // The reader's private folder goes with its copies, whatever bytes name them.
    reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/elsewhere")));
    EXPECT_TRUE(readerFolderIn(base + QStringLiteral("/cache")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReaderNames,
    testing::Values(Maker{"Tar", ".tar", {QStringLiteral("-cf")}, QStringLiteral("tar")},
                    Maker{"SevenZip", ".7z", {QStringLiteral("a"), QStringLiteral("-bd")}, QStringLiteral("7zz"), {}, true},
                    Maker{"EncryptedSevenZip",
                          ".7z",
                          {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-pkey"),
                           QStringLiteral("-mhe=on")},
                          QStringLiteral("7zz"),
                          QStringLiteral("key")},
                    Maker{"ZipBySevenZip", ".zip", {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-tzip")}},
                    // No UTF-8 flag: the names are the file system's bytes.
                    Maker{"ZipByInfoZip", ".zip", {QStringLiteral("-q"), QStringLiteral("-r")}, QStringLiteral("zip")}),
    [](const testing::TestParamInfo<Maker>& info) { return std::string(info.param.label); });

// Info-ZIP's names (UTF-8 without the flag) are read as UTF-8, and the sizes come from
// the same directory read: compressed sizes are the archive's, not zero.
TEST(ReaderNamesTest, InfoZipNamesAndCompressedSizes) {
    const QString base = freshFolder(QStringLiteral("infozip"));
    const QString name = QString::fromUtf8("ünïcödé/ñ.txt");
    QDir().mkpath(base + QStringLiteral("/src/ünïcödé"));
    ASSERT_TRUE(testsupport::writeFile(base + QStringLiteral("/src/") + name, QByteArray(20000, 'a')));
    const QString archive = base + QStringLiteral("/info.zip");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral(".")},
                                   base + QStringLiteral("/src")),
              0);
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    const ZPArchiveItemPtr folder = reader.dirItem(QString::fromUtf8("ünïcödé"));
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->children().size(), 1);
    EXPECT_EQ(folder->children().first()->path(), name);
    EXPECT_EQ(reader.descriptions()->originalSize(), 20000);
    EXPECT_GT(reader.descriptions()->compressSize(), 0);
    EXPECT_LT(reader.descriptions()->compressSize(), 1000);
}
