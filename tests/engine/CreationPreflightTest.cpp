/*
 * Checks the preflight, which examines application bundles among the sources before an archive is
 * created and refuses the first path it cannot read. The tests build small bundles on disk, break
 * one thing, and compare the path named by the exception with the expected one. Where real
 * permissions would be awkward, ScriptedAccess takes the place of the system's access checks,
 * refuses chosen paths and counts the reads. The last test goes through create to show that a
 * refusal comes before any writing.
 */
#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/ArchiveService.h"
#include "tests/engine/CreationTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace creationtest;

namespace {

// Builds a property list as XML or binary. A null executable leaves the key out, while an empty
// string writes the key with an empty value; the tests need both.
QByteArray infoPlist(const char* executable, bool binary) {
    plist_t dict = plist_new_dict();
    // The dictionary takes ownership of the value nodes, so the single plist_free below releases
    // them as well.
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("app.example.tool"));
    if (executable)
        plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executable));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    // QByteArray copies the bytes, so the buffer from libplist can be freed right after.
    QByteArray bytes(data, length);
    free(data);
    plist_free(dict);
    return bytes;
}

// A small application bundle whose executable is "Tool".
QString makeBundle(const QString& path, bool binaryPlist = false) {
    testsupport::writeFile(path + "/Contents/Info.plist", infoPlist("Tool", binaryPlist));
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, the E of ELF would become part of the escape.
    testsupport::writeFile(path + "/Contents/MacOS/Tool", "\x7f"
                                                          "ELF");
    testsupport::writeFile(path + "/Contents/Resources/icon.png", "png");
    // The target does not exist, so a preflight that followed links would refuse even an intact
    // bundle.
    QFile::link("/nowhere/at/all", path + "/Contents/Resources/dangling");
    return path;
}

// Access checks that refuse the given paths and count every first-byte read.
struct ScriptedAccess {
    QSet<QString> unreadable;
    QMap<QString, int> probes;
    // Both lambdas capture this, so the ScriptedAccess object must outlive the service that holds
    // the checks.
    ArchiveService::AccessChecks checks() {
        return {[this](const QByteArray& path) { return !unreadable.contains(QFile::decodeName(path)); },
                [this](const QByteArray& path) {
                    // Counted before the answer is worked out, so refused reads are included. A
                    // path that is not refused still goes through the real check.
                    ++probes[QFile::decodeName(path)];
                    return !unreadable.contains(QFile::decodeName(path)) &&
                           ArchiveService::systemAccessChecks().canReadFirstByte(path);
                }};
    }
};

ArchiveService serviceWith(ScriptedAccess& access) {
    return ArchiveService(SevenZipEngine(), LibarchiveEngine(), ZipEngine(), access.checks());
}

// Gives the path the preflight complained about, or nothing if it accepted the sources. Exceptions
// other than ArchiveError pass through and fail the test.
std::optional<QString> refusedPath(const ArchiveService& service, const QList<QUrl>& sources) {
    try {
        service.preflight(sources);
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Case::applicationUnreadable);
        return error.path();
    }
    return std::nullopt;
}

QList<QUrl> urls(const QStringList& paths) {
    QList<QUrl> result;
    for (const QString& path : paths)
        result << QUrl::fromLocalFile(path);
    return result;
}

} // namespace

TEST(CreationPreflight, BundlesThatCannotBeReadCompletelyNameTheFailingPath) {
    const QString root = freshFolder("preflight");
    // breakIt damages a fresh, intact bundle and returns the path the error must name: the bundle
    // itself, its Info.plist, or the executable the plist points to.
    const struct {
        const char* name;
        std::function<QString(const QString& bundle)> breakIt; // returns the expected path
    } cases[] = {
        {"a plain file named Tool.APP",
         [](const QString& b) {
             // The folder has to go first, since a file cannot be written where a folder of the
             // same name stands.
             QDir(b).removeRecursively();
             testsupport::writeFile(b, "x");
             return b;
         }},
        {"a link named Tool.APP",
         [](const QString& b) {
             QDir(b).removeRecursively();
             QFile::link("/tmp", b);
             return b;
         }},
        {"no Info.plist",
         [](const QString& b) {
             QFile::remove(b + "/Contents/Info.plist");
             return b + "/Contents/Info.plist";
         }},
        {"an Info.plist that is no property list",
         [](const QString& b) {
             testsupport::writeFile(b + "/Contents/Info.plist", "garbage");
             return b + "/Contents/Info.plist";
         }},
        {"no CFBundleExecutable",
         [](const QString& b) {
             testsupport::writeFile(b + "/Contents/Info.plist", infoPlist(nullptr, false));
             return b + "/Contents/Info.plist";
         }},
        {"an empty CFBundleExecutable",
         [](const QString& b) {
             testsupport::writeFile(b + "/Contents/Info.plist", infoPlist("", true));
             return b + "/Contents/Info.plist";
         }},
        {"an executable missing from MacOS",
         [](const QString& b) {
             testsupport::writeFile(b + "/Contents/Info.plist", infoPlist("Missing", false));
             return b + "/Contents/MacOS/Missing";
         }},
        {"an executable that is a folder",
         [](const QString& b) {
             QFile::remove(b + "/Contents/MacOS/Tool");
             // The name exists and can be found, so a check for mere existence would accept this
             // folder as the executable.
             QDir().mkpath(b + "/Contents/MacOS/Tool");
             return b + "/Contents/MacOS/Tool";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper-case extension shows that bundles are recognised whatever the letter case.
        const QString bundle = root + "/Tool.APP";
        // The order matters. An earlier row leaves a link to /tmp here, and QFile::remove deletes
        // only the link, whereas removeRecursively would go through it and empty the target. On a
        // real folder QFile::remove fails harmlessly and the next line does the work.
        QFile::remove(bundle);
        QDir(bundle).removeRecursively();
        makeBundle(bundle);
        const QString expected = c.breakIt(bundle);
        EXPECT_EQ(refusedPath(ArchiveService(), urls({bundle})), expected);
    }
}

TEST(CreationPreflight, EveryItemOfABundleIsExaminedNestedBundlesIncluded) {
    const QString root = freshFolder("preflightitems");
    const QString outer = makeBundle(root + "/Selected/Outer.app");
    // Nested inside the outer bundle and given a binary plist, so both plist formats are read in
    // one pass.
    const QString inner = makeBundle(outer + "/Contents/Helpers/Inner.app", true);
    // The source is an ordinary folder, so the bundles have to be found by walking into it.
    const QString folder = root + "/Selected";
    const struct {
        QString unreadable;
        std::optional<QString> expected;
    } cases[] = {
        {QString(), std::nullopt},
        {outer + "/Contents/Resources/icon.png", outer + "/Contents/Resources/icon.png"},
        {outer + "/Contents/Resources", outer + "/Contents/Resources"},
        {inner + "/Contents/Resources/icon.png", inner + "/Contents/Resources/icon.png"},
        // Outside any bundle a file is the staging copy's business, not the preflight's.
        {root + "/Selected/plain.txt", std::nullopt},
    };
    testsupport::writeFile(root + "/Selected/plain.txt", "plain");
    for (const auto& c : cases) {
        ScriptedAccess access;
        // For the first row this set holds only a null string, which matches no path, so nothing
        // is refused.
        access.unreadable = {c.unreadable};
        EXPECT_EQ(refusedPath(serviceWith(access), urls({folder})), c.expected) << c.unreadable.toStdString();
    }
}

TEST(CreationPreflight, ABundleReachedTwiceIsExaminedOnce) {
    const QString root = freshFolder("preflightonce");
    const QString bundle = makeBundle(root + "/Apps/Tool.app", true);
    ScriptedAccess access;
    // The same bundle is reached directly, through its parent folder, and through a path with
    // "..". Comparing the paths as written would miss the third, so they have to be normalised
    // first.
    const QList<QUrl> sources = urls({bundle, root + "/Apps", root + "/Apps/../Apps/Tool.app"});
    EXPECT_EQ(refusedPath(serviceWith(access), sources), std::nullopt);
    EXPECT_EQ(access.probes.value(bundle + "/Contents/MacOS/Tool"), 2); // as the executable, and in the walk
    // One read in total for three routes; without remembering finished bundles the count would be
    // 3.
    EXPECT_EQ(access.probes.value(bundle + "/Contents/Resources/icon.png"), 1);
}

TEST(CreationPreflight, ARefusedBundleStopsTheCreationBeforeAnythingIsWritten) {
    const QString root = freshFolder("preflightstops");
    const QString bundle = makeBundle(root + "/Tool.app");
    ScriptedAccess access;
    access.unreadable = {bundle + "/Contents/MacOS/Tool"};
    CreateRequest request;
    request.sources = urls({bundle});
    request.destination = QUrl::fromLocalFile(root + "/out.zip");
    try {
        serviceWith(access).create(request, Reports().reporter());
        // Without this line the test would pass silently if create threw nothing.
        ADD_FAILURE() << "the creation went on";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.errorDescription(), "Failed path: " + bundle + "/Contents/MacOS/Tool");
    }
    // Neither the destination nor a staging folder may exist, so the preflight has to run before
    // the engine starts.
    EXPECT_FALSE(QFile::exists(root + "/out.zip"));
    EXPECT_TRUE(stagingFolders().isEmpty());
}
