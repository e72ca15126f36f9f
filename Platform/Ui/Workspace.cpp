/*
 * Hands out the process-wide workspace and carries out open and reveal requests on the desktop. A
 * reveal is sent over the session bus without waiting. With no bus the containing folders open
 * straight away, and with one an error or late reply, delivered through the event loop, leads to
 * the same fallback. Replacing the workspace swaps one pointer and transfers no ownership.
 */
#include "Platform/Ui/Workspace.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace platform {

namespace {

// Returns a reference to the pointer itself, so setWorkspace can assign through it; null stands
// for the desktop's workspace.
Workspace*& installed() {
    static Workspace* current = nullptr;
    return current;
}

DesktopWorkspace& desktopWorkspace() {
    static DesktopWorkspace desktop;
    return desktop;
}

// A file manager that takes longer than this is as good as none: the folder opens instead.
constexpr int showItemsTimeoutMs = 3000;

// Opens each distinct parent folder once: /a/x and /a/y give a single request for /a. URLs that
// are not local files have no folder to open and are skipped.
void openContainingFolders(const QList<QUrl>& urls, const DesktopWorkspace::Opener& opener) {
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        opener(QUrl::fromLocalFile(folder));
    }
}

} // namespace

Workspace& workspace() {
    Workspace* current = installed();
    return current ? *current : desktopWorkspace();
}

Workspace* setWorkspace(Workspace* replacement) {
    Workspace* previous = installed();
    installed() = replacement;
    return previous;
}

DesktopWorkspace::DesktopWorkspace(std::optional<QDBusConnection> bus, Opener opener)
    : bus_(std::move(bus))
    , opener_(std::move(opener)) {
    if (!opener_)
        opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool DesktopWorkspace::open(const QUrl& url) {
    return url.isValid() && opener_(url);
}

void DesktopWorkspace::activateFileViewerSelectingURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolders(urls, opener_);
        return;
    }
    QStringList uris;
    // Percent-encoded form, because the method takes URIs rather than file paths.
    for (const QUrl& url : urls)
        uris.append(QString::fromUtf8(url.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a startup id after the URIs; the empty string fills that argument so the
    // call's signature matches.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
    // The opener is copied into the callback so the reply may arrive after this object is gone.
    const Opener opener = opener_;
    // The watcher is its own context object, so the connection lasts exactly as long as the
    // watcher, which deletes itself after the reply.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [urls, opener](QDBusPendingCallWatcher* self) {
                         if (self->isError())
                             openContainingFolders(urls, opener);
                         self->deleteLater();
                     });
}

} // namespace platform
