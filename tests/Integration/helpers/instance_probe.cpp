// Started by the channel tests: each launch claims the one-instance channel at the given
// socket. The one that stays prints "primary" and every request it handles, and ends once
// it has handled the number it was told to expect; another prints "forwarded", or
// "refused" when an instance was reached that did not take its request.
//   instance_probe SOCKET EXPECTED ARGUMENT...
// Environment: PROBE_HANDLER_MS makes each later request's handler stay that long, as a
// modal panel would; PROBE_CLAIM_MS bounds the claim; PROBE_FD_LIMIT caps the open descriptors.
// PROBE_EXHAUST_FDS=N makes the instance take every descriptor left once it listens (it
// prints "exhausted"), so that accepting fails, and let them go again N ms later (it prints
// "released").

#include "Platform/Integration/InstanceChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

int environmentNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (const int limit = environmentNumber("PROBE_FD_LIMIT", 0)) {
        rlimit descriptors{rlim_t(limit), rlim_t(limit)};
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            return 65;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 64;
    const int expected = arguments[2].toInt();
    const int handlerMs = environmentNumber("PROBE_HANDLER_MS", 0);
    int handled = 0;
    platform::InstanceChannel channel(arguments[1]);
    const auto request = platform::InstanceRequest::fromCommandLine(arguments.mid(3), QDir::currentPath(),
                                                                    QByteArrayLiteral("token"));
    const auto role = channel.claim(
        request,
        [&](const platform::InstanceRequest& received) {
            std::printf("request %s\n", qPrintable(received.arguments.join(QLatin1Char('|'))));
            std::fflush(stdout);
            if (handled > 0 && handlerMs > 0) {
                // As a modal panel does: the handler returns only when the user answers.
                QEventLoop modal;
                QTimer::singleShot(handlerMs, &modal, &QEventLoop::quit);
                modal.exec();
            }
            if (++handled == expected)
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        },
        environmentNumber("PROBE_CLAIM_MS", 10000));
    switch (role) {
    case platform::InstanceChannel::Role::Forwarded:
        std::printf("forwarded\n");
        return 0;
    case platform::InstanceChannel::Role::Refused:
        std::printf("refused\n");
        return 2;
    case platform::InstanceChannel::Role::Failed:
        return 3;
    case platform::InstanceChannel::Role::Primary:
        break;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    std::vector<int> taken;
    if (const int exhaustMs = environmentNumber("PROBE_EXHAUST_FDS", 0)) {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        std::printf("exhausted\n");
        std::fflush(stdout);
        QTimer::singleShot(exhaustMs, &app, [&] {
            for (int fd : taken)
                ::close(fd);
            taken.clear();
            std::printf("released %s\n", channel.isListening() ? "listening" : "deaf");
            std::fflush(stdout);
        });
    }
    // Bounded, so a lost request fails the test instead of hanging it.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(4); });
    return handled == expected ? 0 : app.exec();
}
