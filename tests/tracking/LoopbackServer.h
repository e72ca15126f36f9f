#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A one-answer-per-connection HTTP server on 127.0.0.1 for the tracking tests. It takes at
// most `maxRequests` requests and answers each from a script of replies; a reply that is
// never sent stands for a server that is too slow.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool stall = false;
    };
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray headers;
        QByteArray body;
        qint64 atMs = 0; // since the server started
    };

    explicit LoopbackServer(QList<Reply> script, int maxRequests = 16);

    // "http://127.0.0.1:<port>"
    QString site() const;
    const QList<Request>& requests() const { return requests_; }

private:
    void accept();
    void answer(QTcpSocket* socket);

    QTcpServer server_;
    QElapsedTimer clock_;
    QList<Reply> script_;
    QList<Request> requests_;
    int maxRequests_;
};
