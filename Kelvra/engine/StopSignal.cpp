/*
 * Turns the first stop request into a set flag and a readable eventfd.
 */
#include "Kelvra/engine/StopSignal.h"

#include "Platform/Core/PosixError.h"

#include <sys/eventfd.h>
#include <unistd.h>

StopSignal::StopSignal()
    : fd_(int(platform::checkPosix(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), QStringLiteral("eventfd")))) {}

StopSignal::~StopSignal() {
    ::close(fd_);
}

void StopSignal::request() {
    // The flag is set before the write, so a waiter woken by the descriptor finds it set.
    if (requested_.exchange(true))
        return;
    const eventfd_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}
