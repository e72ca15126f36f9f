#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

// A one-request-per-connection HTTP server on 127.0.0.1 that records what it gets and
// answers every request with the same status and body.
class LoopbackServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    LoopbackServer();
    QUrl url(const QString& path) const;
    void setAnswer(int status, const QByteArray& body) {
        status_ = status;
        body_ = body;
    }
    const QList<Request>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QList<Request> requests_;
    int status_ = 200;
    QByteArray body_;
};
