/*
 * Repeats pread until the requested range is complete, leaving the descriptor's own position
 * alone.
 */
#include "Platform/Core/ReadAt.h"

#include <cerrno>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

bool readFullyAt(int fd, void* out, std::size_t size, quint64 offset) {
    constexpr quint64 maxOffset = quint64(std::numeric_limits<off_t>::max());
    // Subtracting avoids the 64-bit wrap that offset + size could suffer.
    if (offset > maxOffset || size > maxOffset - offset) {
        errno = EOVERFLOW;
        return false;
    }
    char* bytes = static_cast<char*>(out);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0) {
            // A zero errno lets the caller tell end of file from a failed read.
            errno = 0;
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

} // namespace platform
