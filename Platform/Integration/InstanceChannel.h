#pragma once

// In place of the system handing opened files and URLs to the running application: one
// running Kelvra per user. A later launch hands its request (files and ordane URLs) to the
// running one over a local socket in the user's runtime folder and leaves once the running
// instance has taken it. Messages are length-prefixed and capped; only processes of the
// same user are heard.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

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

    // The request of a launch: `arguments` without the program name.
    static InstanceRequest fromCommandLine(const QStringList& arguments, const QString& workingDirectory,
                                           const QByteArray& activationToken);
    // Reads the token from the environment (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID).
    static QByteArray activationTokenFromEnvironment();
};

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // Runs on the main thread for every request, the first instance's own included; the
    // sender hears back only after it returned.
    using Handler = std::function<void(const InstanceRequest&)>;

    enum class Role {
        Primary,   // this process now listens; the handler has taken its own request
        Forwarded, // a running instance took the request: this process should exit 0
        Failed,    // neither: no socket could be made, or the running one refused
    };

    static constexpr qint64 maximumMessageSize = 1024 * 1024;

    // `socketPath` empty: the per-user default.
    explicit InstanceChannel(const QString& socketPath = {}, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // "$XDG_RUNTIME_DIR/kelvra-instance", else a user-only folder in the temporary folder.
    static QString defaultSocketPath();

    // Hands `ownRequest` to a running instance, or becomes the one instance and feeds
    // `ownRequest` to `handler` itself. Two launches at once settle under a lock file.
    Role claim(const InstanceRequest& ownRequest, Handler handler, int timeoutMs = 10000);

    // Listens (taking over a stale socket); false when the socket could not be made.
    bool listen(Handler handler);
    bool isListening() const;
    QString socketPath() const { return socketPath_; }

    enum class SendResult { Acknowledged, NoInstance, TooLarge, Refused };
    // Sends a request to the instance listening at `socketPath` and waits for its
    // acknowledgement.
    static SendResult send(const QString& socketPath, const InstanceRequest& request, int timeoutMs = 10000);

    // The bytes on the wire (length prefix included) and back.
    static QByteArray encode(const InstanceRequest& request);
    static bool decode(const QByteArray& payload, InstanceRequest* request);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    Handler handler_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace platform
