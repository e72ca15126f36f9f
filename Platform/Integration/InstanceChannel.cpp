#include "Platform/Integration/InstanceChannel.h"

#include "Platform/Core/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The first word of every message: the layout of what follows. A new message kind is
// the byte after it.
constexpr quint32 wireVersion = 2;
constexpr char acknowledgement = 'A';
// A peer that connects and never finishes its message is dropped after this long.
constexpr int incompleteMessageTimeoutMs = 10000;
// How long closing waits for a launch that is deciding under the lock.
constexpr int closeLockWaitMs = 1000;
// A running instance that closes a connection unanswered may be ending; its successor
// is tried again this often until the launch's time is up.
constexpr int retryIntervalMs = 100;
// The length word QDataStream writes for a null byte array.
constexpr quint32 nullLength = 0xffffffffu;

uid_t peerUid(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return uid_t(-1);
    return credentials.uid;
}

bool isOwnUser(qintptr descriptor) {
    return peerUid(descriptor) == ::getuid();
}

bool isOrdaneURL(const QString& argument) {
    return argument.startsWith(QLatin1String("ordane:"), Qt::CaseInsensitive);
}

// "scheme://...": a URL the receiver decides on, not a relative path.
bool hasURLScheme(const QString& argument) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern.match(argument).hasMatch();
}

void appendWord(QByteArray& out, quint32 word) {
    char raw[4];
    qToBigEndian<quint32>(word, raw);
    out.append(raw, 4);
}

void appendBytes(QByteArray& out, const QByteArray& bytes) {
    appendWord(out, quint32(bytes.size()));
    out.append(bytes);
}

// Reads the words and byte strings of a message front to back; every length is checked
// against what is left before anything is made of that size.
class WireReader {
public:
    explicit WireReader(const QByteArray& bytes)
        : bytes_(bytes) {}

    bool word(quint32* value) {
        if (remaining() < 4)
            return false;
        *value = qFromBigEndian<quint32>(bytes_.constData() + position_);
        position_ += 4;
        return true;
    }
    bool byte(quint8* value) {
        if (remaining() < 1)
            return false;
        *value = quint8(bytes_.at(position_++));
        return true;
    }
    bool bytes(QByteArray* value) {
        quint32 size = 0;
        if (!word(&size))
            return false;
        if (size == nullLength) {
            value->clear();
            return true;
        }
        if (size > remaining())
            return false;
        *value = bytes_.mid(position_, qsizetype(size));
        position_ += qsizetype(size);
        return true;
    }
    // Each byte string takes at least its length word.
    bool canHoldStrings(quint32 count) const { return count <= quint64(remaining()) / 4; }
    bool atEnd() const { return remaining() == 0; }

private:
    qsizetype remaining() const { return bytes_.size() - position_; }

    const QByteArray& bytes_;
    qsizetype position_ = 0;
};

bool isKnownKind(quint8 kind) {
    return kind == quint8(InstanceRequest::Kind::launch) || kind == quint8(InstanceRequest::Kind::handOver);
}

// The folder of the socket when the runtime folder will not do: made once under the
// user's cache folder, its path recorded there so every later sender finds the same one.
QString fallbackSocketFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString record = cache + QStringLiteral("/kelvra-instance-folder");
    QLockFile lock(record + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return {};
    QFile recorded(record);
    if (recorded.open(QIODevice::ReadOnly)) {
        const QString folder = QFile::decodeName(recorded.readAll().trimmed());
        // Only a folder of the user's own, closed to others, that sits in the cache folder.
        if (QFileInfo(folder).absolutePath() == QFileInfo(cache).absoluteFilePath() && isPrivateFolder(folder))
            return folder;
        recorded.close();
    }
    const QString folder = makePrivateTemporaryFolder(cache, QStringLiteral("kelvra-instance-"));
    QSaveFile save(record);
    if (folder.isEmpty() || !save.open(QIODevice::WriteOnly) || save.write(QFile::encodeName(folder)) < 0 ||
        !save.commit())
        return {};
    return folder;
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

// Connections are the channel's children and go with it.
InstanceChannel::~InstanceChannel() {
    stopListening();
}

QString InstanceChannel::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder others may enter, or that is not the user's, is not ours to use.
    QString folder = !runtime.isEmpty() && isPrivateFolder(runtime) ? runtime : fallbackSocketFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/kelvra-instance");
}

QByteArray InstanceChannel::encode(const InstanceRequest& request) {
    QByteArray payload;
    appendWord(payload, wireVersion);
    payload.append(char(request.kind));
    appendWord(payload, quint32(request.arguments.size()));
    for (const QString& argument : request.arguments)
        appendBytes(payload, QFile::encodeName(argument));
    appendBytes(payload, request.activationToken);
    QByteArray message;
    appendWord(message, quint32(payload.size()));
    return message + payload;
}

bool InstanceChannel::decode(const QByteArray& payload, InstanceRequest* request) {
    WireReader in(payload);
    quint32 version = 0;
    quint8 kind = 0;
    quint32 count = 0;
    if (!in.word(&version) || version != wireVersion || !in.byte(&kind) || !isKnownKind(kind) ||
        !in.word(&count) || !in.canHoldStrings(count))
        return false;
    QStringList arguments;
    arguments.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        QByteArray argument;
        if (!in.bytes(&argument))
            return false;
        arguments.append(QFile::decodeName(argument));
    }
    QByteArray token;
    if (!in.bytes(&token) || !in.atEnd())
        return false;
    request->kind = InstanceRequest::Kind(kind);
    request->arguments = std::move(arguments);
    request->activationToken = token;
    request->takenFiles.clear();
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
    // Whoever listens there must be this user, or the request is not theirs to read.
    if (!isOwnUser(socket.socketDescriptor()))
        return SendResult::Refused;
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
    if (socketPath_.isEmpty())
        return Role::Failed;
    if (ownRequest.kind != InstanceRequest::Kind::launch ||
        encode(ownRequest).size() - 4 > maximumMessageSize)
        return Role::Refused;
    const QDeadlineTimer deadline(timeoutMs);
    // An instance that is ending closes its connections unanswered; its socket goes with
    // it, and the next try finds no instance and becomes one. An instance that never
    // answers keeps this launch from becoming a second one.
    auto trySend = [&]() -> std::optional<Role> {
        for (;;) {
            const SendResult result = send(socketPath_, ownRequest, int(deadline.remainingTime()));
            if (result == SendResult::Acknowledged)
                return Role::Forwarded;
            if (result == SendResult::NoInstance)
                return std::nullopt;
            if (deadline.remainingTime() <= retryIntervalMs)
                return Role::Refused;
            QThread::msleep(retryIntervalMs);
        }
    };
    if (auto role = trySend())
        return *role;
    // Whoever holds the lock is deciding; once it is ours, either a listener came up
    // meanwhile or the socket left behind is stale and ours to replace.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(int(std::max<qint64>(deadline.remainingTime(), 1))))
        return Role::Failed;
    if (auto role = trySend())
        return *role;
    if (!listen(std::move(handler)))
        return Role::Failed;
    lock.unlock();
    handler_(ownRequest);
    return Role::Primary;
}

bool InstanceChannel::listen(Handler handler) {
    handler_ = std::move(handler);
    return startServer();
}

// The channel accepts for itself rather than through a server object that closes for
// good, taking its socket file, on the first failed accept: every later launch would then
// become an instance of its own. Here the socket stays for as long as the instance runs.
bool InstanceChannel::startServer() {
    stopListening();
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a stale socket is replaced: the caller holds the lock and found no listener.
    struct stat old {};
    if (::lstat(path.constData(), &old) == 0 && S_ISSOCK(old.st_mode))
        ::unlink(path.constData());
    struct stat made {};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path.constData(), &made) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    listenDescriptor_ = fd;
    socketIdentity_ = {made.st_dev, made.st_ino};
    // Kept free for the moment the process runs out of descriptors: closed to accept and
    // turn away one peer, which then tries again, instead of that peer waiting unheard.
    spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::stopListening() {
    if (listenDescriptor_ < 0)
        return;
    // A peer that connected but has not been answered is answered no more: its launch
    // tries again and finds no instance, rather than being taken by one that is ending.
    while (dropOldestIdle()) {
    }
    delete notifier_;
    notifier_ = nullptr;
    ::close(listenDescriptor_);
    listenDescriptor_ = -1;
    if (spareDescriptor_ >= 0)
        ::close(spareDescriptor_);
    spareDescriptor_ = -1;
    // Only the socket this channel made: a successor may have replaced a removed one.
    const QByteArray path = QFile::encodeName(socketPath_);
    struct stat current {};
    if (::lstat(path.constData(), &current) == 0 && current.st_dev == socketIdentity_.first &&
        current.st_ino == socketIdentity_.second)
        ::unlink(path.constData());
}

bool InstanceChannel::isListening() const {
    return listenDescriptor_ >= 0;
}

void InstanceChannel::close() {
    if (listenDescriptor_ < 0)
        return;
    // Under the lock, so a launch that finds no listener here cannot have made its own
    // socket before this one's file goes.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.tryLock(closeLockWaitMs);
    stopListening();
}

int InstanceChannel::acceptOne() {
    for (;;) {
        const int fd = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

void InstanceChannel::acceptConnections() {
    for (;;) {
        int fd = acceptOne();
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Out of descriptors: an idle peer makes room; with none, the spare one lets
            // this peer in just to close it unanswered, and its launch tries again.
            if (dropOldestIdle())
                continue;
            if (spareDescriptor_ >= 0) {
                ::close(spareDescriptor_);
                fd = acceptOne();
                if (fd >= 0)
                    ::close(fd);
                spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (fd >= 0)
                    continue;
            }
            return;
        }
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
                qWarning("Kelvra: the one-instance channel could not accept a launch: %s", std::strerror(errno));
            return;
        }
        if (!isOwnUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        openConnections_.removeIf([](const QPointer<QLocalSocket>& open) { return open.isNull(); });
        while (openConnections_.size() >= maximumOpenConnections)
            dropOldestIdle();
        openConnections_.append(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(incompleteMessageTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

bool InstanceChannel::dropOldestIdle() {
    while (!openConnections_.isEmpty()) {
        QPointer<QLocalSocket> oldest = openConnections_.takeFirst();
        if (!oldest)
            continue;
        // Silenced first, so nothing of its own runs while the process may be out of
        // descriptors; closed now, so its descriptor is free at once; freed later.
        QLocalSocket* socket = oldest.data();
        disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
        return true;
    }
    return false;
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
    openConnections_.removeIf([socket](const QPointer<QLocalSocket>& open) { return open == socket; });
    if (receiver_)
        receiver_(request);
    socket->putChar(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request)] {
            if (handler_)
                handler_(request);
        },
        Qt::QueuedConnection);
}

} // namespace platform
