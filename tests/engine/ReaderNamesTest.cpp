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

// The files listed are those expected, by the bytes of their paths.
void expectNames(const QList<ZPArchiveItemPtr>& files, const QMap<QByteArray, QByteArray>& expected) {
    QSet<QByteArray> listed;
    for (const ZPArchiveItemPtr& item : files)
        listed.insert(nameBytes(item->path()));
    EXPECT_EQ(listed, QSet<QByteArray>(expected.keyBegin(), expected.keyEnd()));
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
};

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
        expected.insert(source.name, source.data);

    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
    Recorder recorder;
    recorder.answers = {maker.password};
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    QList<ZPArchiveItemPtr> files;
    listFiles(reader.root(), &files);
    expectNames(files, expected);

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
    // Preview copies stay when the reader moves on (an application may have one open); a
    // later start's sweep removes them, whatever bytes name them.
    reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/elsewhere")));
    for (const ZPArchiveItemPtr& item : files)
        EXPECT_EQ(testsupport::readBytes(localBytes(item->tempFileURL())), expected.value(nameBytes(item->path())));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReaderNames,
    testing::Values(Maker{"Tar", ".tar", {QStringLiteral("-cf")}, QStringLiteral("tar")},
                    Maker{"SevenZip", ".7z", {QStringLiteral("a"), QStringLiteral("-bd")}},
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

namespace {

void collectNames(const ZPArchiveItemPtr& node, QStringList* names) {
    for (const ZPArchiveItemPtr& child : node->children()) {
        names->append(child->name());
        collectNames(child, names);
    }
}

} // namespace

// "." and ".." are steps, not folders: an entry that climbs shows where it lands, never
// above the root. A selection refuses it as whole extraction does, and writes the rest.
TEST(ReaderNamesTest, StepsInNamesAreNoFolders) {
    const QString base = freshFolder(QStringLiteral("steps"));
    const QString archive = base + QStringLiteral("/steps.tar");
    ASSERT_TRUE(writeArchive(archive, "pax",
                             {folder(QStringLiteral("../")), file(QStringLiteral("../up.txt"), "1"),
                              file(QStringLiteral("a/../../../deep.txt"), "2"),
                              file(QStringLiteral("a/./c.txt"), "3"), file(QStringLiteral("a/b/../d.txt"), "4")}));
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(openAndList(reader, recorder, archive), 0);
    QStringList names;
    collectNames(reader.root(), &names);
    EXPECT_FALSE(names.contains(QStringLiteral(".."))) << names.join(u' ').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral(".")));
    QStringList top;
    for (const ZPArchiveItemPtr& child : reader.root()->children())
        top.append(child->name());
    top.sort();
    EXPECT_EQ(top, (QStringList{QStringLiteral("a"), QStringLiteral("deep.txt"), QStringLiteral("up.txt")}));
    EXPECT_TRUE(names.contains(QStringLiteral("d.txt")));
    const QString destination = base + QStringLiteral("/dest");
    QDir().mkpath(destination);
    recorder.completions.clear();
    recorder.attach(reader);
    reader.extractItems(reader.root()->children(), destination);
    EXPECT_EQ(recorder.completions, std::vector<qint32>{12});
    EXPECT_EQ(treeOf(base), (QStringList{QStringLiteral("dest/"), QStringLiteral("dest/a/"),
                                         QStringLiteral("dest/a/c.txt"), QStringLiteral("steps.tar")}));
}

namespace {

// Packs `base`/src into a 7z with 7zz (header-encrypted unless `plain`) and lists it
// with the password; the listing's code, or -1 when the tool failed.
qint32 listLocked(const QString& base, ZPExtractArchive& reader, Recorder& recorder, bool plain = false) {
    const QString archive = base + QStringLiteral("/locked.7z");
    QStringList arguments = {QStringLiteral("a"), QStringLiteral("-bd")};
    if (!plain)
        arguments << QStringLiteral("-pkey") << QStringLiteral("-mhe=on");
    arguments << archive << QStringLiteral(".");
    if (testsupport::runTool(QStringLiteral("7zz"), arguments, base + QStringLiteral("/src")) != 0)
        return -1;
    recorder.answers = {QStringLiteral("key")};
    return openAndList(reader, recorder, archive);
}

} // namespace

class OddSevenZipNames : public testing::TestWithParam<bool> {};

// The tool's text listing of a header-encrypted 7z cannot carry a line break (it prints
// "_") and blanks at a name's ends are easily lost: every one of these names is listed
// and written as it is, a real "_" beside a line break included. Read by libarchive, the
// same archive unencrypted still takes its packed sizes from the tool's listing.
TEST_P(OddSevenZipNames, LineBreaksAndBlanksAreKept) {
    const bool plain = GetParam();
    const QString base = freshFolder(QStringLiteral("odd-7z"));
    const QByteArray src = nameBytes(base) + "/src";
    ASSERT_EQ(::mkdir(src.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((src + "/sub\ndir").constData(), 0755), 0);
    const QMap<QByteArray, QByteArray> expected = {
        {"line\nbreak.txt", "1"}, {"trail ", "2"},        {"   ", "3"},
        {" lead.txt", "4"},       {"real_under_score", "5"}, {"sub\ndir/in\nner_x.txt", "6"},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int fd = ::open((src + '/' + it.key()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, it.value().constData(), 1), 1);
        ::close(fd);
    }
    ZPExtractArchive reader;
    Recorder recorder;
    ASSERT_EQ(listLocked(base, reader, recorder, plain), 0);
    QList<ZPArchiveItemPtr> files;
    listFiles(reader.root(), &files);
    expectNames(files, expected);
    EXPECT_GT(reader.descriptions()->compressSize(), 0);
    recorder.completions.clear();
    const QString whole = base + QStringLiteral("/whole");
    const QString chosen = base + QStringLiteral("/chosen");
    recorder.attach(reader);
    reader.test();
    recorder.attach(reader);
    reader.extract(whole);
    recorder.attach(reader);
    reader.extractItems(reader.root()->children(), chosen);
    EXPECT_EQ(recorder.completions, (std::vector<qint32>{0, 0, 0}));
    EXPECT_EQ(filesIn(whole), expected);
    EXPECT_EQ(filesIn(chosen), expected);
}

INSTANTIATE_TEST_SUITE_P(HeadersEncryptedOrNot, OddSevenZipNames, testing::Bool());

// Two empty files the listing prints alike ("x_y_z", and the same with a line break for
// the first "_") with the same times cannot be told apart (files with data differ in
// their block): the listing says so rather than pass for exact.
TEST(ReaderNamesTest, NamesTheToolCannotTellApartAreNoSuccess) {
    const QString base = freshFolder(QStringLiteral("alike-7z"));
    const QByteArray src = nameBytes(base) + "/src";
    ASSERT_EQ(::mkdir(src.constData(), 0755), 0);
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const QByteArray& name : {QByteArray("x_y_z"), QByteArray("x\ny_z")}) {
        ASSERT_TRUE(testsupport::writeFile(QString::fromUtf8(src + '/' + name), {}));
        ASSERT_EQ(::utimensat(AT_FDCWD, (src + '/' + name).constData(), times, 0), 0);
    }
    ZPExtractArchive reader;
    Recorder recorder;
    EXPECT_NE(listLocked(base, reader, recorder), 0);
}
