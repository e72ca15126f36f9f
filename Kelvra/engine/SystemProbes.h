#pragma once

#include <QString>

// Readings of the running system behind ZPOrdaneUtils and OCBridging. Each takes the file
// it reads, so tests can point it at a file of their own; the classes pass the real ones.
namespace probes {

inline constexpr const char* machineIdPath = "/etc/machine-id";
inline constexpr const char* osReleasePath = "/etc/os-release";
inline constexpr const char* fallbackOsReleasePath = "/usr/lib/os-release";
inline constexpr const char* cpuInfoPath = "/proc/cpuinfo";
inline constexpr const char* flatpakInfoPath = "/.flatpak-info";

// The key a machine id is hashed under unless the settings name another.
inline constexpr const char* defaultHardwareIdKey = "f933b3c172794afbbd8b15ee66e97008";

// True when the environment names a sandbox container (even with an empty value) or the
// process runs inside Flatpak.
bool isSandboxed(const QString& flatpakInfo = QString::fromLatin1(flatpakInfoPath));

// A machine identifier that is safe to send: the hex HMAC-SHA256 of the machine id under
// `key`, so the raw id never leaves the machine and two applications cannot match theirs.
// "" when the file holds no valid machine id.
QString hardwareId(const QString& machineIdFile, const QByteArray& key);

// The hardware identifier cut to 32 characters, or filled up with "X" to 32.
QString paddedHardwareId(const QString& id);

// The distribution's version as "major.minor.patch", missing parts 0; "0.0.0" when the
// file names none.
QString systemVersion(const QString& osReleaseFile);

// True when the first processor's model name contains "Apple".
bool runningOnAppleSilicon(const QString& cpuInfoFile);

// Every character outside A-Z, a-z, 0-9 and "_" becomes "_".
QString formatString(const QString& text);

// "pextor_cn_v<version>_<build>", both passed through formatString.
QString category(const QString& version, const QString& buildNumber);

} // namespace probes
