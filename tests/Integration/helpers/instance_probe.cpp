// Started twice at once by the channel test: each launch claims the one-instance channel
// at the given socket. The one that stays prints "primary" and every request it handles,
// and ends once it has handled the number it was told to expect; the other prints
// "forwarded" and ends with the channel's verdict.
//   instance_probe SOCKET EXPECTED ARGUMENT...

#include "Platform/Integration/InstanceChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 64;
    const int expected = arguments[2].toInt();
    int handled = 0;
    platform::InstanceChannel channel(arguments[1]);
    const auto request = platform::InstanceRequest::fromCommandLine(arguments.mid(3), QDir::currentPath(),
                                                                    QByteArrayLiteral("token"));
    const auto role = channel.claim(request, [&](const platform::InstanceRequest& received) {
        std::printf("request %s\n", qPrintable(received.arguments.join(QLatin1Char('|'))));
        std::fflush(stdout);
        if (++handled == expected)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    if (role == platform::InstanceChannel::Role::Forwarded) {
        std::printf("forwarded\n");
        return 0;
    }
    if (role == platform::InstanceChannel::Role::Failed)
        return 3;
    std::printf("primary\n");
    std::fflush(stdout);
    // Bounded, so a lost request fails the test instead of hanging it.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(4); });
    return handled == expected ? 0 : app.exec();
}
