#pragma once

// Every settings key of the system, named once. Code spells keys only through these.
namespace platform::keys {

// Application shell
inline constexpr const char* archiveActionType = "archiveActionType";
inline constexpr const char* appMode = "appMode";
inline constexpr const char* isNeverShowAgain = "isNeverShowAgain";
// Stored by the file-association sheet's checkbox; nothing reads it.
inline constexpr const char* dontShowAgain = "dontShowAgain";
inline constexpr const char* crashOnExceptions = "NSApplicationCrashOnExceptions";

// Archive engine
inline constexpr const char* installedDate = "pextor.installedDate";
// Prefix of a folder's stored access bookmark; the folder's reference follows it.
inline constexpr const char* bookmarkPrefix = "bc_";

// Archive reading
// How long the 7zz tool may go without output before it counts as stalled and is killed.
inline constexpr const char* toolStallMilliseconds = "reading/toolStallMilliseconds";
// The 7zz tool to run; empty: the one found in the usual places.
inline constexpr const char* sevenZipToolPath = "reading/sevenZipToolPath";
// True: an extracted file is written under a hidden part name until it is whole, as on a
// file system without unnamed files, even where it has them (for tests of that way).
inline constexpr const char* namedPartFiles = "reading/namedPartFiles";

// Usage tracking
inline constexpr const char* hasLaunchedBefore = "hasLaunchedBefore";
// The key the machine identifier is hashed under before it is sent; empty: the built-in one.
inline constexpr const char* hardwareIdKey = "tracking/hardwareIdKey";

// Usage tracking sites (scheme and host) besides the page-event one below. Empty: nothing
// is sent and no page is opened.
inline constexpr const char* trackingDownloadSite = "tracking/downloadSite";
inline constexpr const char* trackingFeedbackSite = "tracking/feedbackSite";
inline constexpr const char* trackingSupportSite = "tracking/supportSite";
inline constexpr const char* trackingHomeSite = "tracking/homeSite";
// The second set of sites; its feedback setting is the whole page address.
inline constexpr const char* trackingOtherDownloadSite = "tracking/other/downloadSite";
inline constexpr const char* trackingOtherFeedbackPage = "tracking/other/feedbackPage";
inline constexpr const char* trackingOtherSupportSite = "tracking/other/supportSite";
inline constexpr const char* trackingOtherHomeSite = "tracking/other/homeSite";
// The install record; empty: $XDG_DATA_HOME/Pextor/tracking.plist.
inline constexpr const char* trackingRecordPath = "tracking/recordPath";

// Identifiers, overridable for tests and variants.
inline constexpr const char* applicationIdentifier = "identifiers/application";
inline constexpr const char* extensionIdentifier = "identifiers/extension";
inline constexpr const char* storeIdentifier = "identifiers/store";

// Desktop integration. Every endpoint, feed and tool path is empty by default: an empty
// endpoint sends nothing, an empty feed checks nothing, an empty tool is not run (or, for
// the registry tool, the one installed beside the application is used).
// Where the updater looks for a newer version.
inline constexpr const char* updateFeedURL = "integration/updateFeedURL";
// Where analytics events go.
inline constexpr const char* analyticsEndpoint = "integration/analyticsEndpoint";
// Where crash reports go.
inline constexpr const char* crashReportEndpoint = "integration/crashReportEndpoint";
// Scheme and host in front of the usage-event path.
inline constexpr const char* pageEventEndpoint = "tracking/pageEventEndpoint";
// The extension registry tool; empty: ordane-pluginkit beside the application.
inline constexpr const char* pluginKitTool = "integration/pluginKitTool";
// The file-manager restart after a registration: a list, the program and then its
// arguments (a text is a program without arguments); empty: none is run.
inline constexpr const char* fileManagerRestartTool = "integration/fileManagerRestartTool";
// The program that shows a desktop notification when the file-manager extension refuses a
// command at click time; empty: notify-send.
inline constexpr const char* notificationTool = "integration/notificationTool";
// Folders an installed Kelvra lies below (a list); only a program below one registers its
// file-manager extension. Unset: /usr, /usr/local, /opt, ~/.local and ~/Applications.
inline constexpr const char* finderExtensionInstallRoots = "integration/finderExtensionInstallRoots";

} // namespace platform::keys
