/*
 * Carries SIGTERM and SIGINT into the event loop over a socket pair: onSignal writes to end 0, and
 * a notifier on end 1 calls readPending, which empties it and emits terminationRequested. The pair
 * is created before the handlers are set, so they have somewhere to write. It stays open when an
 * object is destroyed, and a later object reuses it.
 */
#include "Kelvra/shell/TerminationSignals.h"

#include "Platform/Core/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One pair for the process: the handler cannot reach an object.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

// What a session's end sends, and what a terminal's Ctrl+C sends.
constexpr int watchedSignals[] = {SIGTERM, SIGINT};

bool setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int watched : watchedSignals)
        if (::sigaction(watched, &action, nullptr) != 0)
            return false;
    return true;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (signalPipe[0] < 0) {
        // Non-blocking on both ends: a full buffer cannot stall the handler, and the loop in
        // readPending ends once the socket is empty.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
            platform::log::line(
                QStringLiteral("Termination signals not watched: %1").arg(std::strerror(errno)));
            return;
        }
    }
    if (!setHandler(onSignal)) {
        platform::log::line(QStringLiteral("Termination signals not watched: %1").arg(std::strerror(errno)));
        // The first signal may already have its handler when the second fails, so both go back to
        // the default.
        setHandler(SIG_DFL);
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    setHandler(SIG_DFL);
}

void TerminationSignals::readPending() {
    char buffer[16];
    bool received = false;
    // Signals that arrived close together are drained at once and give a single emission.
    while (::read(signalPipe[1], buffer, sizeof buffer) > 0)
        received = true;
    if (received)
        emit terminationRequested();
}
