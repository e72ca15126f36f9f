#pragma once

// In place of the workspace's open and reveal calls. Opening items with their default
// application and showing items in the user's file manager. The file manager is asked over
// the session bus (FileManager1 "ShowItems"), which selects the items; where no file
// manager answers, their folder is opened. Tests install a recording stand-in so nothing
// outside the process is started.

#include <QDBusConnection>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens a file, folder or web page with the user's default application.
    virtual bool open(const QUrl& url) = 0;
    // Shows the items in the file manager, selected; returns at once.
    virtual void activateFileViewerSelectingURLs(const QList<QUrl>& urls) = 0;
};

// The workspace in use: the desktop's unless a test installed another.
Workspace& workspace();
// Installs `replacement` (not owned) and returns the one it replaces; null restores the
// desktop's workspace.
Workspace* setWorkspace(Workspace* replacement);

// The desktop's workspace. Both the bus and the opener can be given, so the reveal's
// bus call and its fallback can be driven without a desktop.
class DesktopWorkspace : public Workspace {
public:
    using Opener = std::function<bool(const QUrl&)>;
    // Defaults: the session bus and QDesktopServices.
    explicit DesktopWorkspace(std::optional<QDBusConnection> bus = std::nullopt, Opener opener = {});
    bool open(const QUrl& url) override;
    void activateFileViewerSelectingURLs(const QList<QUrl>& urls) override;

private:
    std::optional<QDBusConnection> bus_;
    Opener opener_;
};

// Records every request and starts nothing.
class RecordingWorkspace : public Workspace {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return openResult;
    }
    void activateFileViewerSelectingURLs(const QList<QUrl>& urls) override { revealed.append(urls); }

    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;
    bool openResult = true;
};

} // namespace platform
