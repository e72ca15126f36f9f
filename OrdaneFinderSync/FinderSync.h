#pragma once

// The file-manager extension's principal object. The host program makes one per request,
// hands it the file manager's selection and asks it for a menu or runs one of its actions.
// Names in the selection are the bytes the file system holds.
//
// The containing application is the Kelvra whose install tree the extension folder lies
// in: <root>/lib/kelvra/PlugIns/OrdaneFinderSync.appex belongs to <root>/bin/kelvra, named
// and pictured by <root>/share/applications/kelvra.desktop.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

struct FinderMenuItem {
    // The host command that carries the item out: "extract-to", "extract-here", "compress".
    QString action;
    QString title;
    // An icon name or path as the desktop entry gives it; empty for none.
    QString icon;
};

struct FinderMenu {
    QString title;
    QList<FinderMenuItem> items;
};

class FinderSync {
public:
    // The menus a file manager asks for; only the one for selected items gets commands.
    enum MenuKind {
        contextualMenuForItems = 0,
        contextualMenuForContainer = 1,
        contextualMenuForSidebar = 2,
        toolbarItemMenu = 3,
    };

    // How requests reach Kelvra; tests point these elsewhere and shorten the waits.
    struct HandOverOptions {
        QString socketPath;          // empty: the channel's per-user default
        QString commandFolder;       // empty: "kelvra-finder-sync" in $XDG_RUNTIME_DIR
        int launchTimeoutMs = 10000; // how long a started Kelvra has to come up
        int acknowledgeTimeoutMs = 10000;
    };

    // `extensionPath` empty: the folder this library was loaded from.
    explicit FinderSync(const QString& extensionPath = {});

    void setSelectedItemURLs(const QList<QByteArray>& paths) { selectedItemURLs_ = paths; }
    const QList<QByteArray>& selectedItemURLs() const { return selectedItemURLs_; }
    void setHandOverOptions(const HandOverOptions& options) { options_ = options; }
    QString extensionPath() const { return extensionPath_; }

    const QSet<QString>& supportedArchiveExtensions() const { return supportedArchiveExtensions_; }

    std::optional<FinderMenu> menuForMenuKind(int kind) const { return makeMenu(kind); }
    std::optional<FinderMenu> makeMenu(int kind) const;
    // Every command with its title, whatever the selection (the file managers whose menus
    // are files written once take their titles from here).
    FinderMenu allCommands() const;
    // Whether the menu of that kind for the selection holds the action.
    bool offers(int kind, const QString& action) const;
    bool isSupportedArchive(const QByteArray& path) const;
    // The containing application's program; empty when the extension lies in no install tree.
    QUrl containingAppURL() const;
    QString containingAppName() const;
    QString containingAppIcon() const;
    static QString localizedString(const char* key);

    // The menu actions. Each reads the selection again; true when a request was handed over.
    bool compress();
    bool openWithOrdane();
    bool extractHere();

    bool requestExtraction(const QString& host);
    bool requestCompression();
    bool openWithContainingApp(const QString& url);
    bool sendCompressionCommand(const QString& compressionURL, const QList<QByteArray>& items,
                                const QUrl& appURL);

    // Command files of earlier runs that were never acknowledged, once a day old, go.
    void removeStaleCommandFiles() const;
    QString commandFolder() const;

private:
    QString installRoot() const;
    QString desktopEntryPath() const;
    bool isContainingApp(const QByteArray& path) const;
    bool selectionHoldsContainingApp() const;
    QString containingAppIdentifier() const;
    bool deliver(const QString& argument, const QString& appPath) const;
    bool openWithSchemeHandler(const QString& url) const;
    std::optional<QString> writeCommandFile(const QByteArray& json) const;

    QString extensionPath_;
    QSet<QString> supportedArchiveExtensions_;
    QList<QByteArray> selectedItemURLs_;
    HandOverOptions options_;
};
