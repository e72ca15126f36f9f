/*
 * Checks how a workspace reveals files on the desktop: over D-Bus when a file manager answers, and
 * by opening the parent folders through an injected opener when none does. Where a bus is needed,
 * the test starts its own dbus-daemon, connects by the address it printed and drops its named
 * connections before the daemon goes. The last test swaps the process-wide workspace for a
 * recording one and then puts the old one back.
 */
#include "Platform/Ui/Workspace.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Stands in for the file manager on the test's own bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per ShowItems call, which tells a single call with three URIs from three calls
    // with one each.
    QList<QStringList> shown;
public slots:
    // QtDBus matches a call by the slot's name and parameter types, so both parameters must stay
    // even though the second is unused.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// A session bus of the test's own, gone with the test.
class PrivateBus {
public:
    // Leaves address_ empty when the daemon does not start or prints nothing in time, so a test
    // has to check address() before it connects.
    PrivateBus() {
        const QString socket = testsupport::sandboxRoot() + QStringLiteral("/bus");
        // With --nofork the daemon stays the direct child that the destructor can stop, and
        // --print-address=1 sends its address to standard output, where it is read below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
        if (!daemon_.waitForStarted(10000))
            return;
        testsupport::waitUntil([this] { return daemon_.canReadLine(); }, 10000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Asks the daemon to end and kills it only after five seconds, so no process outlives the
    // test.
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

struct OpenRecord {
    QList<QUrl> opened;
    // The lambda keeps a pointer to this record, so the record must stay in place and outlive the
    // workspace that holds the opener. That is why the tests declare it first.
    platform::DesktopWorkspace::Opener opener() {
        return [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
    }
};

// Two files share /data/one, so the fallback has to merge them into one folder. The space in "b
// c.7z" shows whether URIs are percent-encoded.
const QList<QUrl> items{QUrl::fromLocalFile(QStringLiteral("/data/one/a.zip")),
                        QUrl::fromLocalFile(QStringLiteral("/data/one/b c.7z")),
                        QUrl::fromLocalFile(QStringLiteral("/data/two/c.tar"))};

TEST(Workspace, RevealAsksTheFileManagerOnTheBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fileManager;
    // ExportAllSlots makes ShowItems callable from the bus. The object comes before the service
    // name, so no call can find the name while the path is still empty.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    OpenRecord record;
    // A connection name of its own gives a second connection, so the call really travels through
    // the daemon.
    platform::DesktopWorkspace workspace(
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")), record.opener());
    workspace.activateFileViewerSelectingURLs(items);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown.first(), (QStringList{QStringLiteral("file:///data/one/a.zip"),
                                                      QStringLiteral("file:///data/one/b%20c.7z"),
                                                      QStringLiteral("file:///data/two/c.tar")}));
    // A file manager that took the request must not lead to the folders being opened as well.
    EXPECT_TRUE(record.opened.isEmpty());

    // Qt keeps named connections in a process-wide table until they are dropped by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

TEST(Workspace, RevealOpensTheFoldersWhenNoFileManagerAnswers) {
    const QList<QUrl> folders{QUrl::fromLocalFile(QStringLiteral("/data/one")),
                              QUrl::fromLocalFile(QStringLiteral("/data/two"))};
    {
        // No bus at all: the folders open at once.
        OpenRecord record;
        platform::DesktopWorkspace workspace(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                          QStringLiteral("none")),
            record.opener());
        workspace.activateFileViewerSelectingURLs(items);
        EXPECT_EQ(record.opened, folders);
    }
    {
        // A bus without a file manager: the folders open once the call fails.
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty());
        OpenRecord record;
        platform::DesktopWorkspace workspace(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely")), record.opener());
        workspace.activateFileViewerSelectingURLs(items);
        // Three items give two folders, so the wait ends at 2. The comparison after it also fixes
        // their order.
        ASSERT_TRUE(testsupport::waitUntil([&] { return record.opened.size() == 2; }));
        EXPECT_EQ(record.opened, folders);
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }
}

TEST(Workspace, AnInstalledStandInTakesEveryRequest) {
    platform::RecordingWorkspace recording;
    // The replaced workspace is kept because recording lives on this stack frame and has to be
    // uninstalled before the test returns.
    platform::Workspace* previous = platform::setWorkspace(&recording);
    platform::workspace().open(QUrl(QStringLiteral("https://example.com/")));
    platform::workspace().activateFileViewerSelectingURLs(items);
    EXPECT_EQ(recording.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});
    // One request with three files is one inner list, so this also fails if the files arrive one
    // at a time.
    EXPECT_EQ(recording.revealed, QList<QList<QUrl>>{items});
    EXPECT_EQ(platform::setWorkspace(previous), &recording);
    EXPECT_NE(&platform::workspace(), &recording);
}

} // namespace

#include "WorkspaceTest.moc"
