/*
 * Listens on a free port, gathers each connection's bytes until one request is whole, then records
 * it, writes the configured answer and closes. All of this runs from Qt signals, so a test gets
 * its answer only while an event loop runs.
 */
#include "LoopbackServer.h"

#include <QTcpSocket>

LoopbackServer::LoopbackServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl LoopbackServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void LoopbackServer::serve(QTcpSocket* socket) {
    // A request can arrive in pieces, so the bytes so far stay on the socket and each call parses
    // them from the start.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // With headerEnd 20 and length 5, 29 bytes must be in.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    requests_.append({first.value(0), first.value(1), buffer.mid(headerEnd + 4, length)});
    socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: " +
                  QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
    socket->disconnectFromHost();
}
