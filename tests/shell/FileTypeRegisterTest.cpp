// Default-opener registration against a desktop of the test's own.

#include "Kelvra/shell/FileTypeRegister.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileAssociationFormat.h"
#include "Kelvra/tracking/GALogging.h"
#include "tests/shell/DesktopFixture.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QMap>
#include <QMimeDatabase>
#include <QObject>

namespace {

// In the order of the recommended rows. Reports keep this order, so the tests compare whole lists
// and not just their contents.
const QStringList recommendedExtensions{"zip", "rar", "7z", "zipx", "gz", "tar"};

// What a completion delivered. done tells a report with two empty lists from no report at all.
struct Report {
    bool done = false;
    QStringList succeeded;
    QStringList failed;
};

// Makes a completion that fills the report and, if a sequence is given, notes its turn in it. Both
// are held by reference or pointer, so they must live until the completion has run; the tests wait
// for done before they return.
FileTypeRegister::Completion recordInto(Report& report, QStringList* sequence = nullptr) {
    return [&report, sequence](const QStringList& succeeded, const QStringList& failed) {
        // A second call finds done already set, so a registration that reports twice is caught
        // here.
        EXPECT_FALSE(report.done) << "reported once";
        report = {true, succeeded, failed};
        if (sequence)
            sequence->append(QStringLiteral("completion"));
    };
}

// Notes in the sequence when the register calls it and with what state. As a QObject it can also
// be the context of a signal connection, which then ends along with it.
class RecordingDelegate : public QObject, public FileTypeRegisterDelegate {
public:
    explicit RecordingDelegate(QStringList* sequence)
        : sequence_(sequence) {}
    void fileTypeRegisterDidFinish(bool isDefault) override {
        // A bool is written as a number, so true gives "delegate:1".
        sequence_->append(QStringLiteral("delegate:%1").arg(isDefault));
    }

private:
    QStringList* sequence_;
};

// Empty parts are kept, so blank lines count in a comparison and a closing newline gives one last
// empty string.
QStringList lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'));
}

TEST(FileAssociationFormatTable, RowsRecommendedAndExtensions) {
    const auto& all = FileAssociationFormat::all();
    // The tests pick rows by number, such as 7, 9 and 12, so the order of the table matters as
    // much as its size.
    ASSERT_EQ(all.size(), 18);
    QStringList recommendedIds;
    for (const FileAssociationFormat& format : FileAssociationFormat::recommended())
        recommendedIds.append(format.id);
    // These are row ids, which differ from the extensions in places: "7zip" stands for the
    // extension 7z and "gzip" for gz.
    EXPECT_EQ(recommendedIds, (QStringList{"zip", "rar", "7zip", "zipx", "gzip", "tar"}));
    QStringList extensions;
    for (const FileAssociationFormat& format : FileAssociationFormat::recommended())
        extensions += format.extensions();
    EXPECT_EQ(extensions, recommendedExtensions);
    EXPECT_EQ(all[7].id, "rar-volumes");
    EXPECT_EQ(all[7].targets.size(), 3);
    // Three targets give four extensions here: extensions() joins the lists of the targets in
    // order.
    EXPECT_EQ(all[7].extensions(), (QStringList{"r00", "r01", "001", "000"}));
    EXPECT_EQ(all[17].id, "xar");
}

// Each type in the table is a type of the shared MIME database under its own canonical
// name, and it is the type the database gives the target's extensions where it knows them.
TEST(FileAssociationFormatTable, ContentTypesAreTheDatabaseTypes) {
    // The shared MIME database of the machine, not a copy made for the test.
    const QMimeDatabase database;
    for (const FileAssociationFormat& format : FileAssociationFormat::all()) {
        for (const FileAssociationTarget& target : format.targets) {
            // A target may leave its type open, in which case there is nothing to compare.
            if (!target.contentTypeIdentifier)
                continue;
            const QString type = *target.contentTypeIdentifier;
            const QMimeType known = database.mimeTypeForName(type);
            ASSERT_TRUE(known.isValid()) << type.toStdString();
            // mimeTypeForName also resolves aliases, so a valid result is not enough. An alias in
            // the table would come back under another name and fail here.
            EXPECT_EQ(known.name(), type) << "canonical: " << type.toStdString();
            for (const QString& extension : target.extensions) {
                // MatchExtension goes by the name alone, so no file called x.zip or the like has
                // to exist.
                const QMimeType byName =
                    database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
                // The default type, application/octet-stream, means that the database does not
                // know the extension, so it has nothing to say about the table.
                if (!byName.isDefault()) {
                    EXPECT_EQ(byName.name(), type) << extension.toStdString();
                }
            }
        }
    }
    // Split parts and numbered volumes have no type of their own.
    for (const char* extension : {"z01", "001", "000", "tar-gz", "bzip2"})
        EXPECT_TRUE(FileTypeRegister::contentTypeIdentifiers(QString::fromLatin1(extension)).isEmpty()) << extension;
}

class FileTypeRegisterTest : public DesktopFixture {};

TEST_F(FileTypeRegisterTest, RecommendedAreRegisteredAndReadBackLeavingTheRestOfTheFile) {
    // A list with a comment, a second group, a blank line, an unrelated default and one default
    // that Kelvra will take over, so that a change to any of these shows up below.
    const QByteArray original = "# chosen by hand\n"
                                "[Added Associations]\n"
                                "text/plain=editor.desktop;\n"
                                "\n"
                                "[Default Applications]\n"
                                "text/plain=editor.desktop;\n"
                                "application/zip=other.desktop;\n";
    ASSERT_TRUE(testsupport::writeFile(userList(), original));
    // The present zip default is a real installed application, so Kelvra has something to
    // displace.
    installApplication("other.desktop", "Other");
    FileTypeRegister fileTypeRegister;
    EXPECT_FALSE(fileTypeRegister.isDefaultForRecommended());

    Report report;
    fileTypeRegister.setRecommendedAsDefault(recordInto(report));
    // The completion comes in a later turn, so a caller can finish its own work before it is
    // called.
    EXPECT_FALSE(report.done) << "never inside the call";
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    EXPECT_EQ(report.succeeded, recommendedExtensions);
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_TRUE(fileTypeRegister.isDefaultForRecommended());
    // One event stands for the whole request, not one for each of the six extensions.
    EXPECT_EQ(events(), QStringList{"set_default_extract_click/succeed"});
    // A full success gives no text; the two paragraphs are for results with a failure in them.
    EXPECT_EQ(FileTypeRegister::resultText(report.succeeded, report.failed), QString());
    EXPECT_TRUE(logLines().isEmpty());

    // Every line that was there stays as it was, but the one default Kelvra took over;
    // Kelvra's lines join the group, the old default kept behind it.
    const QStringList after = lines(testsupport::readFile(userList()));
    // The lines that do not mention Kelvra. They must equal the original lines, in the same order,
    // less the zip default that was taken over.
    QStringList kept;
    for (const QString& line : after)
        if (!line.contains(QLatin1String("kelvra.desktop")))
            kept.append(line);
    QStringList expected = lines(original);
    expected.removeAll(QStringLiteral("application/zip=other.desktop;"));
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(after.contains(QStringLiteral("application/zip=kelvra.desktop;other.desktop;")));
    // octet-stream is what unknown files fall back to, so claiming it would make Kelvra the opener
    // of far more than archives.
    EXPECT_FALSE(testsupport::readFile(userList()).contains("octet-stream"));
}

TEST_F(FileTypeRegisterTest, AShadowingDesktopListMakesThatTypeFail) {
    installApplication("other.desktop", "Other");
    // The desktop's own list ranks before the user's list. Kelvra's tar entry can be written, but
    // other.desktop still wins when the default is read back, and that counts as a failure.
    writeDefaults(desktopList(), {{"application/x-tar", "other.desktop"}});
    FileTypeRegister fileTypeRegister;
    Report report;
    fileTypeRegister.setRecommendedAsDefault(recordInto(report));
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    EXPECT_EQ(report.succeeded, (QStringList{"zip", "rar", "7z", "zipx", "gz"}));
    EXPECT_EQ(report.failed, QStringList{"tar"});
    EXPECT_FALSE(fileTypeRegister.isDefaultForRecommended());
    // A single failure turns the event of the whole request into a failure, although five
    // extensions succeeded.
    EXPECT_EQ(events(), QStringList{"set_default_extract_click/failure"});
    ASSERT_EQ(logLines().size(), 1);
    // Just the start is compared: the entry, the extension and the type. The reason after the
    // colon is left open.
    EXPECT_TRUE(logLines()[0].startsWith(
        "Failed to set kelvra.desktop as the default handler for .tar (application/x-tar): "))
        << logLines()[0].toStdString();
    // One failure out of six: both paragraphs, the successful extensions first.
    EXPECT_EQ(FileTypeRegister::resultText(report.succeeded, report.failed),
              texts::setupSuccessful.text() + ": .zip, .rar, .7z, .zipx, .gz\n\n" +
                  texts::setupFailed.text() + ": .tar");
}

TEST_F(FileTypeRegisterTest, WithoutAnInstalledEntryNothingIsRegisteredOrKelvras) {
    // The user list already names Kelvra for zip. Without an installed entry that line counts for
    // nothing, so Kelvra is not reported as the default.
    writeDefaults(userList(), {{"application/zip", "kelvra.desktop"}});
    const QByteArray before = testsupport::readFile(userList());
    uninstallApplication("kelvra.desktop");
    FileTypeRegister fileTypeRegister;
    Report report;
    fileTypeRegister.setRecommendedAsDefault(recordInto(report));
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    EXPECT_TRUE(report.succeeded.isEmpty());
    EXPECT_EQ(report.failed, recommendedExtensions);
    // Byte for byte the same: without an installed entry the register gives up before it writes,
    // yet it still reports the six extensions as failed.
    EXPECT_EQ(testsupport::readFile(userList()), before);
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_FALSE(fileTypeRegister.isDefaultForRecommended());
    EXPECT_EQ(FileTypeRegister::resultText(report.succeeded, report.failed),
              texts::setupFailed.text() + ": .zip, .rar, .7z, .zipx, .gz, .tar");
}

TEST_F(FileTypeRegisterTest, DuplicatesAndUnknownExtensionsAreReportedOnce) {
    FileTypeRegister fileTypeRegister;
    Report report;
    // An extension the database does not know would otherwise claim every unknown file.
    fileTypeRegister.registerExtensions({"zip", "qqqq", "zip", "rar", "qqqq", ""}, "kelvra.desktop",
                                        recordInto(report));
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    // In order of first appearance, with the repeated zip reported once. The unknown and the empty
    // extension are in neither list.
    EXPECT_EQ(report.succeeded, (QStringList{"zip", "rar"}));
    EXPECT_TRUE(report.failed.isEmpty()) << "no type: nothing to claim, and no failure";
    EXPECT_TRUE(logLines().isEmpty()) << "no type: nothing logged";
    const QByteArray list = testsupport::readFile(userList());
    EXPECT_FALSE(list.contains("octet-stream"));
    // One line for zip and one for rar. A repeated extension must not add a second entry for its
    // type.
    EXPECT_EQ(list.count("kelvra.desktop"), 2);
}

TEST_F(FileTypeRegisterTest, EventDelegateCompletionInOrderAfterTheCall) {
    QStringList sequence;
    RecordingDelegate delegate(&sequence);
    FileTypeRegister fileTypeRegister;
    fileTypeRegister.setDelegate(&delegate);
    // The delegate is the context here, so the events are recorded for as long as it lives, and
    // the connection cannot outlast the sequence it writes to.
    QObject::connect(&GALogging::standard(), &GALogging::eventRequested, &delegate,
                     [&](const QString&, const QString& action, const QString& label) {
                         sequence.append(action + QLatin1Char('/') + label);
                     });
    Report first;
    Report second;
    fileTypeRegister.setRecommendedAsDefault(recordInto(first, &sequence));
    // An empty list still reports once, as a failure.
    fileTypeRegister.registerFormats({}, recordInto(second, &sequence));
    // Two requests are waiting and nothing has been sent yet: event, delegate and completion all
    // come after the calls have returned.
    EXPECT_TRUE(sequence.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.done && second.done; }));
    // The requests are reported one after the other without mixing. The delegate hears whether
    // Kelvra is the default now, not whether this request succeeded: the empty one fails, yet it
    // still says 1 because the first made Kelvra the default.
    EXPECT_EQ(sequence, (QStringList{"set_default_extract_click/succeed", "delegate:1", "completion",
                                     "set_default_extract_click/failure", "delegate:1", "completion"}));
    EXPECT_TRUE(second.succeeded.isEmpty() && second.failed.isEmpty());
    EXPECT_EQ(FileTypeRegister::resultText({}, {}), QString());

    // A delegate that is gone is not called; the report still arrives.
    sequence.clear();
    // Held by a plain pointer so that it can be deleted between the request and its report.
    auto* brief = new RecordingDelegate(&sequence);
    fileTypeRegister.setDelegate(brief);
    Report third;
    fileTypeRegister.registerFormats({}, recordInto(third, &sequence));
    delete brief;
    ASSERT_TRUE(testsupport::waitUntil([&] { return third.done; }));
    // The event is still recorded because its connection hangs on the first delegate, which is
    // alive. What is missing is a "delegate:" entry.
    EXPECT_EQ(sequence, (QStringList{"set_default_extract_click/failure", "completion"}));
    // The register notices that its delegate was destroyed and does not hold on to the old
    // address.
    EXPECT_EQ(fileTypeRegister.delegate(), nullptr);
}

struct HandlerCase {
    const char* name;
    // Pairs of a content type and the desktop entry that is its default in the user's list.
    QList<std::pair<QString, QString>> defaults;
    QString expected;
};

// A format whose targets resolve to two types: the table's for the first, the database's
// for the second.
FileAssociationFormat twoTypeFormat() {
    // The second target leaves its type open, so 7z has to be looked up in the database. The
    // handler name therefore depends on both ways of finding a type.
    return {"two", "Two", {{{"zip"}, QStringLiteral("application/zip")}, {{"7z"}, std::nullopt}}, false};
}

class CurrentHandlerNameTest : public FileTypeRegisterTest,
                               public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(CurrentHandlerNameTest, NamesWhoOpensBothTypes) {
    installApplication("other.desktop", "Other Archiver");
    installApplication("second.desktop", "Second");
    // An installed entry without a name, for the case that falls back to the entry's file name.
    installApplication("nameless.desktop", QString());
    writeDefaults(userList(), GetParam().defaults);
    EXPECT_EQ(FileTypeRegister().currentHandlerName(twoTypeFormat()), GetParam().expected);
}

const QString zipType = QStringLiteral("application/zip");
const QString sevenZipType = QStringLiteral("application/x-7z-compressed");

// A name is given when both types have the same installed handler. One type without a handler is
// enough for "not set", as OnlyOne shows, and two different handlers give the text for multiple
// applications.
INSTANTIATE_TEST_SUITE_P(
    Handlers, CurrentHandlerNameTest,
    ::testing::Values(HandlerCase{"None", {}, texts::notSet.text()},
                      HandlerCase{"OnlyOne", {{zipType, "other.desktop"}}, texts::notSet.text()},
                      HandlerCase{"UninstalledCountsAsNone",
                                  {{zipType, "gone.desktop"}, {sevenZipType, "gone.desktop"}},
                                  texts::notSet.text()},
                      HandlerCase{"Different",
                                  {{zipType, "other.desktop"}, {sevenZipType, "second.desktop"}},
                                  texts::multipleApplications.text()},
                      HandlerCase{"SameOther",
                                  {{zipType, "other.desktop"}, {sevenZipType, "other.desktop"}},
                                  "Other Archiver"},
                      HandlerCase{"Kelvra",
                                  {{zipType, "kelvra.desktop"}, {sevenZipType, "kelvra.desktop"}},
                                  appDisplayName()},
                      HandlerCase{"WithoutName",
                                  {{zipType, "nameless.desktop"}, {sevenZipType, "nameless.desktop"}},
                                  "nameless.desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTypeRegisterTest, HandlerNameIsTheLocalizedOne) {
    installApplication("other.desktop", "Other Archiver", "Name[fr]=Autre archiveur\n");
    writeDefaults(userList(), {{zipType, "other.desktop"}});
    // A default-constructed QLocale is the current default. It is kept because setDefault changes
    // the locale for the whole process.
    const QLocale before;
    // The region is part of the locale but not of the key: fr_FR has to find Name[fr].
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    const QString name = FileTypeRegister().currentHandlerName(FileAssociationFormat::all()[0]);
    QLocale::setDefault(before);
    EXPECT_EQ(name, "Autre archiveur");
}

TEST_F(FileTypeRegisterTest, AlreadyDefaultIsCaseSensitiveAndNeedsEveryExtension) {
    // Names Kelvra for the types of the six extensions, looked up through the register itself, so
    // the list fits the database of the machine.
    QList<std::pair<QString, QString>> defaults;
    for (const QString& extension : recommendedExtensions)
        for (const QString& type : FileTypeRegister::contentTypeIdentifiers(extension))
            defaults.append({type, "kelvra.desktop"});
    writeDefaults(userList(), defaults);
    EXPECT_TRUE(FileTypeRegister().isDefaultForRecommended());
    // Installed under the capitalised name as well, so the check below turns on the spelling and
    // not on a missing application.
    installApplication("Kelvra.desktop", "Kelvra");
    // Changes one entry, a type of the tar extension. The others still name kelvra.desktop, and
    // that is not enough.
    defaults.last().second = "Kelvra.desktop";
    writeDefaults(userList(), defaults);
    EXPECT_FALSE(FileTypeRegister().isDefaultForRecommended());
}

// The types each row claims are the ones files with its extensions have on this desktop:
// the tar row takes the compressed tars, and an extension with no type claims nothing
// without failing the row.
TEST_F(FileTypeRegisterTest, EachRowClaimsEveryTypeItsExtensionsHave) {
    const QStringList compressedTars{"application/x-compressed-tar",      "application/x-bzip-compressed-tar",
                                     "application/x-xz-compressed-tar",   "application/x-lzma-compressed-tar",
                                     "application/x-lzip-compressed-tar", "application/x-lrzip-compressed-tar",
                                     "application/x-lz4-compressed-tar",  "application/x-zstd-compressed-tar",
                                     "application/x-tarz",                "application/x-tzo"};
    // Types by row id. zip and zipx share one type, and an empty list marks a row whose extensions
    // have no type.
    const QMap<QString, QStringList> claims{
        {"zip", {"application/zip"}},
        {"rar", {"application/vnd.rar"}},
        {"7zip", {"application/x-7z-compressed"}},
        {"zipx", {"application/zip"}},
        {"gzip", {"application/gzip"}},
        {"tar", QStringList{"application/x-tar"} + compressedTars},
        {"split-zip", {}},
        {"rar-volumes", {}},
        {"gzip-alias", {}},
        {"tar-gzip", {"application/x-compressed-tar"}},
        {"bzip2", {"application/x-bzip"}},
        {"tar-bzip2", {"application/x-bzip-compressed-tar"}},
        {"xz", {"application/x-xz"}},
        {"tar-xz", {"application/x-xz-compressed-tar"}},
        {"iso", {"application/x-cd-image"}},
        {"cab", {"application/vnd.ms-cab-compressed"}},
        {"self-extracting-exe", {"application/x-ms-dos-executable"}},
        {"xar", {"application/x-xar"}},
    };
    // Looking up an id that is not in the map gives an empty list, which would pass for a row
    // without types. Comparing the sizes catches a new row that was not entered here.
    ASSERT_EQ(claims.size(), FileAssociationFormat::all().size());
    for (const FileAssociationFormat& format : FileAssociationFormat::all()) {
        // Starts each row without a user list, so the lines read back are the claims of this row
        // and not of those before it.
        QFile::remove(userList());
        Report report;
        FileTypeRegister().registerFormats({format}, recordInto(report));
        ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
        // Holds for rows that claim nothing as well: having no type is not a failure.
        EXPECT_TRUE(report.failed.isEmpty()) << qPrintable(format.id);
        QStringList claimed;
        for (const QString& line : lines(testsupport::readFile(userList())))
            if (line.endsWith(QLatin1String("=kelvra.desktop;")))
                claimed.append(line.section(QLatin1Char('='), 0, 0));
        QStringList expected = claims.value(format.id);
        // The order of the lines in the file is not part of this check, so both lists are sorted.
        claimed.sort();
        expected.sort();
        EXPECT_EQ(claimed, expected) << qPrintable(format.id);
    }
}

TEST_F(FileTypeRegisterTest, ARowWithAnExtensionLackingATypeSucceeds) {
    const FileAssociationFormat tarGzip = FileAssociationFormat::all()[9];
    ASSERT_EQ(tarGzip.extensions(), (QStringList{"tgz", "tar-gz"}));
    Report report;
    FileTypeRegister().registerFormats({tarGzip}, recordInto(report));
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    // "tar-gz" has no type of its own. It is left out of both lists, and the row counts as a
    // success through tgz.
    EXPECT_EQ(report.succeeded, QStringList{"tgz"});
    EXPECT_TRUE(report.failed.isEmpty());
    EXPECT_EQ(FileTypeRegister::resultText(report.succeeded, report.failed), QString());
    EXPECT_EQ(events(), QStringList{"set_default_extract_click/succeed"});
}

// "Current default" is what the desktop would open: the defaults of every list in order,
// then the applications associated with the type, a system-wide cache among them.
TEST_F(FileTypeRegisterTest, CurrentDefaultIsWhatTheDesktopWouldOpen) {
    installApplication("other.desktop", "Other Archiver");
    installApplication("second.desktop", "Second");
    // The system-wide files are placed under the fixture's root, so the desktop of the machine is
    // not touched.
    const QString system = root() + QStringLiteral("/etc/xdg/mimeapps.list");
    const QString cache = root() + QStringLiteral("/usr/share/applications/mimeinfo.cache");
    ASSERT_TRUE(testsupport::writeFile(system, "[Default Applications]\napplication/zip=other.desktop;\n"));
    ASSERT_TRUE(testsupport::writeFile(cache, "[MIME Cache]\n"
                                              "application/x-7z-compressed=gone.desktop;second.desktop;\n"
                                              "application/vnd.rar=other.desktop;\n"
                                              "application/x-xz=second.desktop;\n"));
    const auto& all = FileAssociationFormat::all();
    // Makes a new register for each question, so the answer comes from the files as they are at
    // that moment and not from an earlier read.
    auto handler = [](const FileAssociationFormat& format) { return FileTypeRegister().currentHandlerName(format); };
    EXPECT_EQ(handler(all[0]), "Other Archiver") << "a system-wide default";
    // The cache names gone.desktop first. It is not installed, so the next entry is the answer.
    EXPECT_EQ(handler(all[2]), "Second") << "the first installed application of the cache";
    EXPECT_EQ(handler(all[1]), "Other Archiver");
    EXPECT_EQ(handler(all[7]), texts::notSet.text()) << ".r00 is no RAR file by name";

    // The user's lists come first: an added association before the cache, a removed one
    // takes the cache's away, and a default before everything.
    ASSERT_TRUE(testsupport::writeFile(userList(), "[Added Associations]\n"
                                                   "application/x-7z-compressed=other.desktop;\n"
                                                   "[Removed Associations]\n"
                                                   "application/x-xz=second.desktop;\n"));
    EXPECT_EQ(handler(all[2]), "Other Archiver");
    // The cache still lists second.desktop for xz, but the user's removal cancels it and no other
    // application is left.
    EXPECT_EQ(handler(all[12]), texts::notSet.text());
    // Replaces the user list as a whole. The added and removed associations written above go with
    // it, which is why xz can be opened by Second again at the end.
    writeDefaults(userList(), {{"application/zip", "kelvra.desktop"}});
    // The user's default wins over the system-wide one, which still names other.desktop for zip.
    EXPECT_EQ(handler(all[0]), appDisplayName());

    // After the recommended rows are claimed, rows whose extensions have no type on this
    // desktop do not show Kelvra.
    Report report;
    FileTypeRegister().setRecommendedAsDefault(recordInto(report));
    ASSERT_TRUE(testsupport::waitUntil([&] { return report.done; }));
    for (const FileAssociationFormat& format : FileAssociationFormat::recommended())
        EXPECT_EQ(handler(format), appDisplayName()) << qPrintable(format.id);
    // These are split-zip, rar-volumes and gzip-alias. Their extensions have no type, so claiming
    // zip, rar and gzip does not carry over to them.
    for (const int row : {6, 7, 8})
        EXPECT_EQ(handler(all[row]), texts::notSet.text()) << qPrintable(all[row].id);
    EXPECT_EQ(handler(all[12]), "Second") << "xz is none of the six: the cache's entry stands";
}

} // namespace
