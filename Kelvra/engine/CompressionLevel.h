#pragma once

#include <QString>
#include <array>
#include <optional>

// How hard a creation compresses; each engine maps it to its own setting.
enum class CompressionLevel { fast, normal, maximum };

// "fast", "normal", "maximum".
QString rawValue(CompressionLevel level);
// Exact, case-sensitive match of a raw value; any other text gives no level.
std::optional<CompressionLevel> compressionLevelFromRawValue(const QString& rawValue);
// Every level, in declaration order.
const std::array<CompressionLevel, 3>& compressionLevelAllCases();
