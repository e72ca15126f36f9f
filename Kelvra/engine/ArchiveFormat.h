#pragma once

#include <QString>
#include <array>
#include <optional>

// The archive formats Kelvra creates. The raw value is also the format's display text.
enum class ArchiveFormat { sevenZip, zip, tar, tarGzip, tarXz };

// "7Z", "ZIP", "TAR", "TAR.GZ", "TAR.XZ".
QString rawValue(ArchiveFormat format);
// Exact, case-sensitive match of a raw value; any other text gives no format.
std::optional<ArchiveFormat> archiveFormatFromRawValue(const QString& rawValue);
// Every format, in declaration order (the order of the format pop-up).
const std::array<ArchiveFormat, 5>& archiveFormatAllCases();
