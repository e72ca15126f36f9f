#pragma once

// In place of the system handing opened files and URLs to the running application: one
// running Kelvra per user. A later launch hands its request (files and ordane URLs) to the
// running one over a local socket in a folder only the user can reach, and leaves once
// the running instance has taken it. Messages are length-prefixed and capped; only
// processes of the same user are heard, and a sender speaks only to its own user.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QLocalSocket;
class QSocketNotifier;

namespace platform {

struct InstanceRequest {
    // Paths made absolute against the sender's working folder; ordane URLs and other
    // "scheme://" URLs as typed, for the receiver to judge.
    QStringList arguments;
    // The desktop's activation token of the launch, so the receiver may raise its window.
    QByteArray activationToken;
    // Who sends it. A launch carries whatever started the program (a browser's link, a
    // double-clicked file); a hand-over comes from Kelvra's own file-manager host, which
    // sends only what the user just chose from its menu. No launch argument can make one.
    enum class Kind : quint8 { launch = 0, handOver = 1 };
    Kind kind = Kind::launch;
    // Never sent: the contents of files the receiver took on receipt, by path, since a
    // sender may remove a file it handed over as soon as it hears back.
    QHash<QString, QByteArray> takenFiles;

    // The request of a launch: `arguments` without the program name.
    static InstanceRequest fromCommandLine(const QStringList& arguments, const QString& workingDirectory,
                                           const QByteArray& activationToken);
    // Reads the token from the environment (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID).
    static QByteArray activationTokenFromEnvironment();
};

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // Runs on the main thread for every request, the first instance's own included. A
    // request of another start runs on the turn of the event loop after its sender was
    // answered, so a handler may show a modal panel without holding the sender.
    using Handler = std::function<void(const InstanceRequest&)>;
    // Runs on receipt, before the answer: only for taking what the sender may remove once
    // it hears back. It must not wait or show anything.
    using Receiver = std::function<void(InstanceRequest&)>;

    enum class Role {
        Primary,   // this process now listens; the handler has taken its own request
        Forwarded, // a running instance took the request: this process should exit 0
        Refused,   // a running instance was reached but did not take the request: exit,
                   // without becoming a second instance
        Failed,    // no socket could be made: this process runs on its own
    };

    static constexpr qint64 maximumMessageSize = 1024 * 1024;
    // Connections that have not finished their message; beyond this many the oldest goes,
    // so idle peers can never take all of the process's descriptors.
    static constexpr int maximumOpenConnections = 32;

    // `socketPath` empty: the per-user default.
    explicit InstanceChannel(const QString& socketPath = {}, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // "$XDG_RUNTIME_DIR/kelvra-instance" when that folder is the user's own and closed to
    // others; else the same name in a private folder made once under the user's cache
    // folder, whose path is recorded there for every later sender.
    static QString defaultSocketPath();

    // Hands `ownRequest` to a running instance, or becomes the one instance and feeds
    // `ownRequest` to `handler` itself. Two launches at once settle under a lock file.
    Role claim(const InstanceRequest& ownRequest, Handler handler, int timeoutMs = 10000);

    // Listens (taking over a stale socket); false when the socket could not be made.
    bool listen(Handler handler);
    bool isListening() const;
    // Stops taking requests and removes the socket, so the next start becomes the
    // instance instead of handing its request to one that is ending.
    void close();
    void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
    QString socketPath() const { return socketPath_; }

    enum class SendResult { Acknowledged, NoInstance, TooLarge, Refused };
    // Sends a request to the instance listening at `socketPath` and waits for its
    // acknowledgement. A listener of another user is not spoken to (Refused).
    static SendResult send(const QString& socketPath, const InstanceRequest& request, int timeoutMs = 10000);

    // The bytes on the wire (length prefix included) and back. `decode` takes the bytes
    // after the prefix and believes no count that the bytes present cannot hold.
    static QByteArray encode(const InstanceRequest& request);
    static bool decode(const QByteArray& payload, InstanceRequest* request);

private:
    bool startServer();
    void stopListening();
    int acceptOne();
    void acceptConnections();
    // Aborts the longest-waiting connection that has not sent its message; false if none.
    bool dropOldestIdle();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    Handler handler_;
    Receiver receiver_;
    int listenDescriptor_ = -1;
    int spareDescriptor_ = -1;
    // Device and inode of the socket file made, so only that file is ever removed.
    std::pair<quint64, quint64> socketIdentity_{0, 0};
    QSocketNotifier* notifier_ = nullptr;
    QList<QPointer<QLocalSocket>> openConnections_;
};

} // namespace platform
