#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// A failed system call on a file: the error number, the path it concerned and the
// system's text for that number. Thrown by the file helpers of this layer and passed on
// unchanged by their callers.
class PosixError : public std::runtime_error {
public:
    PosixError(int code, const QString& path);

    int code() const { return code_; }
    const QString& path() const { return path_; }
    // The system's text for the error number (strerror).
    QString localizedDescription() const;

private:
    int code_;
    QString path_;
};

// Throws PosixError(errno, path) when `result` is negative; returns it otherwise.
long checkPosix(long result, const QString& path);

} // namespace platform
