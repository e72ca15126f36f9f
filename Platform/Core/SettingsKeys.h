#pragma once

// Every settings key of the system, named once. Code spells keys only through these.
namespace platform::keys {

// Application shell
inline constexpr const char* archiveActionType = "archiveActionType";
inline constexpr const char* appMode = "appMode";
inline constexpr const char* isNeverShowAgain = "isNeverShowAgain";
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

// Usage tracking
inline constexpr const char* hasLaunchedBefore = "hasLaunchedBefore";
// The key the machine identifier is hashed under before it is sent; empty: the built-in one.
inline constexpr const char* hardwareIdKey = "tracking/hardwareIdKey";

// Identifiers, overridable for tests and variants.
inline constexpr const char* applicationIdentifier = "identifiers/application";
inline constexpr const char* extensionIdentifier = "identifiers/extension";
inline constexpr const char* storeIdentifier = "identifiers/store";

} // namespace platform::keys
