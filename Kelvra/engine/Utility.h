#pragma once

#include "Kelvra/engine/ZPArchiveItem.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class ZPExtractArchive;

// The browser page as Utility's extractions see it. It is called on the extraction's
// worker thread, so whatever implements it must hold (not borrow) what it uses.
class ExtractionPage {
public:
    virtual ~ExtractionPage() = default;
    // The reader that extracts.
    virtual ZPExtractArchive& ordaner() = 0;
    // The whole archive when `items` is empty, else those entries; synchronous.
    virtual void runExtraction(const QList<ZPArchiveItemPtr>& items, const QString& destination) = 0;
    // The end of an access panel that Utility had to show: extracts `items` when granted.
    virtual void runItemExtraction(bool granted, const QList<ZPArchiveItemPtr>& items,
                                   const QString& destination) = 0;
};

// The access panel as it is to be set up: folders only, one of them, starting at the
// folder asked for. (Outside Utility only so that its defaults can serve as default
// arguments there.)
struct UtilityAccessPanel {
    QUrl directoryURL;
    bool canCreateDirectories = false;
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = false;
    bool showsHiddenFiles = false;
    bool isExtensionHidden = false;
    bool treatsFilePackagesAsDirectories = true;
    QString prompt; // the accepting button's title
};

struct UtilityOptions {
    // The folder the user chose; none for a cancel.
    using PanelCompletion = std::function<void(const std::optional<QUrl>& chosen)>;
    // Shows the panel and calls the completion once with the answer, now or later.
    using PresentPanel = std::function<void(const UtilityAccessPanel& panel, PanelCompletion completion)>;

    // Use stored bookmarks, and store one for a folder chosen in the panel (false: look
    // none up, and remove the chosen folder's stored bookmark).
    bool remember = true;
    // Answer "no access" where the panel would be needed.
    bool withoutPanel = false;
    PresentPanel presentPanel = nullptr;
};

// Access to a folder before something is written into it: at once when the folder is
// readable and writable, else through a bookmark kept in the user's settings under
// "bc_" + the folder's reference, else after the user grants it in an open panel.
//
// On Linux a bookmark and a panel only point at a folder; they cannot lift the
// permissions on it. So after either the access test is made again, and access counts
// as granted only when it now passes.
//
// The engine shows no window: a panel is shown by the caller's `presentPanel`, which the
// window layer provides (main thread only). Without one, or off the main thread with no
// way to ask, the answer is as if the panel had been cancelled.
class Utility {
public:
    using AccessPanel = UtilityAccessPanel;
    using Options = UtilityOptions;
    using PanelCompletion = Options::PanelCompletion;
    using PresentPanel = Options::PresentPanel;
    using Perform = std::function<void(bool granted)>;

    // Calls `perform` exactly once with whether the folder can be used. Any bookmark
    // access is held only while `perform` runs.
    static void withFolderAccess(const QUrl& folder, const Perform& perform, const Options& options = {});

    // The reader of `page` extracts `items` into `destination` once `folder` can be used.
    // A panel that answers within the call finishes as saveBookmarkAndExtract does; one
    // that answers later hands the answer to the page's runItemExtraction, so the page
    // must outlive it. Returns false when nothing ran and nothing was handed on: no
    // access, panel cancelled or not to be shown. Synchronous on the caller's thread.
    static bool extractItems(const QUrl& folder, ExtractionPage& page, const QList<ZPArchiveItemPtr>& items,
                             const QString& destination, const Options& options = {});

    // The page's runExtraction once `folder` can be used: directly, through the stored
    // bookmark, or through one made on the spot when none is stored. Never asks the user.
    // Returns whether the extraction ran. Synchronous on the caller's thread.
    static bool extract(const QUrl& folder, ExtractionPage& page, const QList<ZPArchiveItemPtr>& items,
                        const QString& destination);

    // After the panel: none -> completion(false). Otherwise stores a bookmark of the chosen
    // folder under its key (remember), or removes what is stored there (not remember),
    // then completion(true), whether or not a bookmark could be made.
    static void saveBookmark(const std::optional<QUrl>& folder, bool remember, const Perform& completion);
    // The same, then the page's reader extracts the items; nothing for none. Returns
    // whether the extraction ran.
    static bool saveBookmarkAndExtract(const std::optional<QUrl>& folder, bool remember, ExtractionPage& page,
                                       const QList<ZPArchiveItemPtr>& items, const QString& destination);

    // The settings key of a folder's bookmark: "bc_" + its reference, "bc_bc_unknown"
    // for a folder that has none (it does not exist).
    static QString bookmarkKey(const QUrl& folder);
    static AccessPanel accessPanel(const QUrl& folder);

    // Whether a path can be read and written. Tests replace it (they may run as root, who
    // passes any permission test); null restores the file system's own. Set it while no
    // access check runs.
    using AccessTest = std::function<bool(const QString& path)>;
    static void setAccessTest(AccessTest test);
    static bool isAccessible(const QString& path);

    Utility() = delete;
};
