#include "Platform/Integration/InstanceChannel.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr quint32 wireVersion = 2;
constexpr char acknowledgement = 'A';
// A peer that connects and never finishes its message is dropped after this long.
constexpr int incompleteMessageTimeoutMs = 10000;

bool isOwnUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

bool isOrdaneURL(const QString& argument) {
    return argument.startsWith(QLatin1String("ordane:"), Qt::CaseInsensitive);
}

// "scheme://...": a URL the receiver decides on, not a relative path.
bool hasURLScheme(const QString& argument) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern.match(argument).hasMatch();
}

} // namespace

InstanceRequest InstanceRequest::fromCommandLine(const QStringList& arguments,
                                                 const QString& workingDirectory,
                                                 const QByteArray& activationToken) {
    InstanceRequest request;
    request.activationToken = activationToken;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            request.arguments.append(QDir::cleanPath(QUrl(argument).toLocalFile()));
        } else if (isOrdaneURL(argument) || hasURLScheme(argument)) {
            // Kept as typed: parsing would lower-case parts whose exact text matters.
            request.arguments.append(argument);
        } else {
            request.arguments.append(QDir::cleanPath(base.absoluteFilePath(argument)));
        }
    }
    return request;
}

QByteArray InstanceRequest::activationTokenFromEnvironment() {
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qgetenv("DESKTOP_STARTUP_ID");
    return token;
}

InstanceChannel::InstanceChannel(const QString& socketPath, QObject* parent)
    : QObject(parent)
    , socketPath_(socketPath.isEmpty() ? defaultSocketPath() : socketPath) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        folder = QDir::tempPath() + QStringLiteral("/kelvra-%1").arg(::getuid());
        const QByteArray raw = QFile::encodeName(folder);
        ::mkdir(raw.constData(), 0700);
        struct stat st {};
        // A folder someone else made in the shared temporary folder is not ours to use.
        if (::lstat(raw.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return {};
        ::chmod(raw.constData(), 0700);
    }
    return folder + QStringLiteral("/kelvra-instance");
}

QByteArray InstanceChannel::encode(const InstanceRequest& request) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        QList<QByteArray> arguments;
        for (const QString& argument : request.arguments)
            arguments.append(QFile::encodeName(argument));
        out << wireVersion << static_cast<quint8>(request.kind) << arguments << request.activationToken;
    }
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), message.data());
    return message + payload;
}

bool InstanceChannel::decode(const QByteArray& payload, InstanceRequest* request) {
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    quint8 kind = 0;
    QList<QByteArray> arguments;
    QByteArray token;
    in >> version >> kind >> arguments >> token;
    if (in.status() != QDataStream::Ok || version != wireVersion || !in.atEnd())
        return false;
    if (kind != quint8(InstanceRequest::Kind::launch) && kind != quint8(InstanceRequest::Kind::handOver))
        return false;
    request->kind = InstanceRequest::Kind(kind);
    request->arguments.clear();
    for (const QByteArray& argument : arguments)
        request->arguments.append(QFile::decodeName(argument));
    request->activationToken = token;
    return true;
}

InstanceChannel::SendResult InstanceChannel::send(const QString& socketPath, const InstanceRequest& request,
                                                  int timeoutMs) {
    const QByteArray message = encode(request);
    if (message.size() - 4 > maximumMessageSize)
        return SendResult::TooLarge;
    if (socketPath.isEmpty())
        return SendResult::NoInstance;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return SendResult::NoInstance;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return SendResult::Refused;
    }
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return SendResult::Refused;
        socket.waitForReadyRead(int(deadline.remainingTime()));
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == acknowledgement ? SendResult::Acknowledged : SendResult::Refused;
}

InstanceChannel::Role InstanceChannel::claim(const InstanceRequest& ownRequest, Handler handler,
                                             int timeoutMs) {
    auto forwarded = [](SendResult result) -> std::optional<Role> {
        switch (result) {
        case SendResult::Acknowledged:
            return Role::Forwarded;
        case SendResult::NoInstance:
            return std::nullopt;
        case SendResult::TooLarge:
        case SendResult::Refused:
            return Role::Failed;
        }
        return Role::Failed;
    };
    if (socketPath_.isEmpty())
        return Role::Failed;
    if (auto role = forwarded(send(socketPath_, ownRequest, timeoutMs)))
        return *role;
    // Whoever holds the lock is deciding; once it is ours, either a listener came up
    // meanwhile or the socket left behind is stale and ours to replace.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(timeoutMs))
        return Role::Failed;
    if (auto role = forwarded(send(socketPath_, ownRequest, timeoutMs)))
        return *role;
    if (!listen(std::move(handler)))
        return Role::Failed;
    lock.unlock();
    handler_(ownRequest);
    return Role::Primary;
}

bool InstanceChannel::listen(Handler handler) {
    handler_ = std::move(handler);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

bool InstanceChannel::isListening() const {
    return server_ && server_->isListening();
}

void InstanceChannel::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isOwnUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        QTimer::singleShot(incompleteMessageTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4)
        return;
    char prefix[4];
    socket->peek(prefix, 4);
    const quint32 size = qFromBigEndian<quint32>(prefix);
    if (size > maximumMessageSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(size) + 4)
        return;
    socket->read(4);
    InstanceRequest request;
    if (!decode(socket->read(size), &request)) {
        socket->abort();
        return;
    }
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (handler_)
        handler_(request);
    socket->putChar(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace platform
