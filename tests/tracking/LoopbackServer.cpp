/*
 * Answers HTTP requests on a loopback port that the system picks. Each connection gathers bytes in
 * a property of its socket until a request is complete, then the request is recorded and the next
 * scripted reply is sent. It all runs on signals, so a test must let events run.
 */
#include "tests/tracking/LoopbackServer.h"

LoopbackServer::LoopbackServer(QList<Reply> script, int maxRequests)
    : script_(std::move(script))
    , maxRequests_(maxRequests) {
    server_.listen(QHostAddress::LocalHost);
    clock_.start();
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

QString LoopbackServer::site() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void LoopbackServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void LoopbackServer::answer(QTcpSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Waits for the blank line after the headers, but stops waiting at 65536 bytes.
    if (end < 0 && buffer.size() < 65536)
        return;
    qsizetype bodyLength = 0;
    for (const QByteArray& line : buffer.left(end).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            bodyLength = qBound(0, line.mid(15).trimmed().toInt(), 65536);
    if (end >= 0 && buffer.size() < end + 4 + bodyLength)
        return;
    socket->setProperty("answered", true);
    // Requests over the limit are cut off and not recorded.
    if (requests_.size() >= maxRequests_) {
        socket->abort();
        return;
    }
    const QList<QByteArray> firstLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    requests_.append({firstLine.value(0), firstLine.value(1), buffer.left(end),
                      buffer.mid(end + 4, bodyLength), clock_.elapsed()});
    // The last reply stays in the script and serves all later requests; an empty script gives 200
    // without a body.
    const Reply reply = script_.isEmpty()    ? Reply{}
                        : script_.size() > 1 ? script_.takeFirst()
                                             : script_.first();
    // The request is already recorded; the connection stays open without an answer.
    if (reply.stall)
        return;
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                  " Status\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
    socket->disconnectFromHost();
}
