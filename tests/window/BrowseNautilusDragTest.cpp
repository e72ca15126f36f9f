// A real drag from the browse list into the GNOME file manager (Nautilus 43, GTK 4) under a
// private X server with a window manager: the entry lands in the folder the file manager
// shows, and is extracted only once the drop is made, although the file manager asks for
// the data as soon as the pointer enters it; an encrypted entry lands once its password is
// typed as the drag begins. Skipped where Nautilus is not installed.

#include "tests/support/PrivateX.h"
#include "tests/window/BrowseFlowsTestSupport.h"
#include "tests/window/RealDragTestSupport.h"

#include <QDrag>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

using realdrag::xdotool;

QString missingFileManager() {
    for (const char* tool : {"nautilus", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed: the drag into the GNOME file manager needs it")
                .arg(tool);
    }
    return privatex::missingTools();
}

// Nautilus on the private display showing `folder`, on a session bus of its own (which
// activates no services: the test's data folders hold none), with the system's schemas and
// themes but the test's home, and settings kept in memory.
class FileManager {
public:
    explicit FileManager(const QString& folder) {
        const QString socket = testsupport::sandboxRoot() + QStringLiteral("/bus");
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
        if (!bus_.waitForStarted(10000) ||
            !testsupport::waitUntil([this] { return bus_.canReadLine(); }, 10000))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromUtf8(bus_.readLine()).trimmed());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        nautilus_.setProcessEnvironment(environment);
        nautilus_.setProcessChannelMode(QProcess::MergedChannels);
        nautilus_.start(QStringLiteral("nautilus"), {QStringLiteral("--new-window"), folder});
    }
    ~FileManager() {
        privatex::stopProcess(nautilus_);
        privatex::stopProcess(bus_);
    }

    // The id of the visible window titled `title`, once there is one whose geometry can be
    // read; empty if none came.
    QString window(const QString& title) {
        QString id;
        const bool found = testsupport::waitUntil(
            [&] {
                id = QString::fromUtf8(
                         xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')}))
                         .split(QLatin1Char('\n'))
                         .first()
                         .trimmed();
                bool number = false;
                id.toULong(&number);
                return number && !xdotool({QStringLiteral("getwindowgeometry"), id}).isEmpty();
            },
            30000);
        return found ? id : QString();
    }
    QByteArray output() { return nautilus_.readAll(); }

private:
    QProcess bus_;
    QProcess nautilus_;
};

// The middle of window `id` on the screen.
QPoint centreOf(const QString& id) {
    QHash<QString, int> values;
    for (const QByteArray& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values[QString::fromLatin1(pair[0])] = pair[1].toInt();
    }
    return QPoint(values.value("X") + values.value("WIDTH") / 2,
                  values.value("Y") + values.value("HEIGHT") / 2);
}

// The window of `nautilus` showing `shown`, moved beside where the page's window goes;
// empty when none came.
QString placedWindow(FileManager& nautilus, const QString& shown) {
    const QString id = nautilus.window(QFileInfo(shown).fileName());
    if (!id.isEmpty())
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QStringLiteral("400"),
                 QStringLiteral("80")});
    return id;
}

// Runs only in the child, under the private X server.
TEST(BrowseNautilusDrag, DISABLED_child) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    const QString shown = browsertest::freshFolder("kelvra-drop-target");
    FileManager nautilus(shown);
    const QString nautilusWindow = placedWindow(nautilus, shown);
    ASSERT_FALSE(nautilusWindow.isEmpty()) << "Nautilus showed no window\n"
                                           << nautilus.output().toStdString();

    flowstest::Stage stage;
    browsertest::PageWindow window(QSize(360, 500));
    window.window().move(0, 0);
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window()));
    window.select({"b.txt"});
    ZPListOutlineView* outline = window.page().outlineView();
    const QPoint row = outline->viewport()->mapToGlobal(outline->visualRect(window.rowOf("b.txt")).center());
    const QString cache = window.page().ordaner()->cachePath();

    QStringList stagedBeforeTheDrop{"(not released)"};
    realdrag::Hand hand(outline, {row, centreOf(nautilusWindow)},
                        [&] { stagedBeforeTheDrop = flowstest::stagingFolders(cache); });
    const QString landed = shown + "/b.txt";
    const bool copied =
        testsupport::waitUntil([&] { return hand.gaveUp || QFileInfo(landed).size() == 2000; }, 30000);
    ASSERT_FALSE(hand.gaveUp) << "the file manager never took the drag\n" << nautilus.output().toStdString();
    ASSERT_TRUE(copied) << "nothing landed in the file manager's folder\n" << nautilus.output().toStdString();
    EXPECT_TRUE(stagedBeforeTheDrop.isEmpty()) << "extracted before the drop";
    // The file manager copied the one staged copy of the entry.
    const QStringList staged = flowstest::stagingFolders(cache);
    ASSERT_EQ(staged.size(), 1);
    EXPECT_EQ(testsupport::readFile(landed), testsupport::readFile(cache + "/" + staged.first() + "/b.txt"));
    EXPECT_TRUE(flowstest::waitUntilIdle(window.page()));
    EXPECT_TRUE(stage.presenter.alerts().isEmpty());
}

TEST(BrowseNautilusDrag, anEntryDraggedIntoTheFileManagerLandsInItsFolder) {
    if (const QString why = missingFileManager(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("BrowseNautilusDrag.DISABLED_child");
}

// Runs only in the child, under the private X server.
TEST(BrowseNautilusDrag, DISABLED_encryptedChild) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    const QString shown = browsertest::freshFolder("kelvra-drop-target");
    FileManager nautilus(shown);
    const QString nautilusWindow = placedWindow(nautilus, shown);
    ASSERT_FALSE(nautilusWindow.isEmpty()) << "Nautilus showed no window\n"
                                           << nautilus.output().toStdString();
    realdrag::expectEncryptedDragLandsOnlyWithItsPassword(centreOf(nautilusWindow), shown);
}

// The file manager asks for the data as the pointer enters it; the password is asked as
// the drag begins, before that.
TEST(BrowseNautilusDrag, anEncryptedEntryLandsInTheFileManagerOnlyWithItsPassword) {
    if (const QString why = missingFileManager(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses("BrowseNautilusDrag.DISABLED_encryptedChild");
}

} // namespace
