#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

// Joins ZIP files written side by side into one archive: the entries of each part follow
// those of the part before, and one central directory lists them all in order. An entry's
// local header, data and descriptor say nothing of where they stand in the file; only the
// central directory records each local header's offset, so a join costs one copy of the
// parts' entries and a rewrite of those offsets (moved into a ZIP64 field where one passes
// 4 GiB). Compression, encryption and every other field stay as each part's writer made them.
namespace zipjoin {

// Writes `output` (which must not exist yet) from `parts`, in order. The first part is
// renamed into place rather than copied when it lies in the output's folder. On failure
// returns why; the output may then be left half written for the caller to remove.
std::optional<QString> join(const std::vector<std::string>& parts, const std::string& output);

// One central-directory record moved by `shift` bytes; none when it is damaged. Exposed
// for tests: a move past 4 GiB needs more than a 4 GiB test file otherwise.
std::optional<std::string> movedCentralRecord(const std::string& record, unsigned long long shift);

} // namespace zipjoin
