#pragma once

#include <QtGlobal>
#include <cstddef>

namespace platform {

// Reads exactly `size` bytes of the file `fd` at `offset` into `out`, across short reads
// and interrupted calls, without moving the file's position. False when a read fails
// (errno tells why) or the file ends first (errno is then 0).
bool readFullyAt(int fd, void* out, std::size_t size, quint64 offset);

} // namespace platform
