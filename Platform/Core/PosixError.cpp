/*
 * Turns a negative system call result into an exception that keeps errno and the path.
 */
#include "Platform/Core/PosixError.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
std::string describe(int code, const QString& path) {
    return std::string(std::strerror(code)) + ": " + path.toStdString();
}
} // namespace

PosixError::PosixError(int code, const QString& path)
    : std::runtime_error(describe(code, path))
    , code_(code)
    , path_(path) {}

QString PosixError::localizedDescription() const {
    return QString::fromLocal8Bit(std::strerror(code_));
}

// errno is read here, so pass the call's result directly, before another call can change it; zero
// passes through.
long checkPosix(long result, const QString& path) {
    if (result < 0)
        throw PosixError(errno, path);
    return result;
}

} // namespace platform
