#pragma once

#include <optional>
#include <string>
#include <vector>

// The names in one folder as the disk spells them (bytes), "." and ".." left out, sorted so
// that equal trees give equal archives; none when the folder cannot be opened.
std::optional<std::vector<std::string>> sortedChildNames(const std::string& folder);
