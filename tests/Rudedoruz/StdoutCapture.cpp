/*
 * Points fd 1 at a fresh file in the sandbox while the object lives, then restores it and replays
 * the file.
 */
#include "StdoutCapture.h"

#include "tests/support/TestSupport.h"

#include <QUuid>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture() {
    path_ = testsupport::sandboxRoot() + QStringLiteral("/stdout-") +
            QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Text buffered before the capture must still go to the old output.
    std::fflush(stdout);
    const int fd = ::open(path_.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    savedFd_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    ::dup2(savedFd_, STDOUT_FILENO);
    ::close(savedFd_);
    const QByteArray captured = testsupport::readFile(path_);
    std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
    std::fflush(stdout);
}

QString StdoutCapture::text() const {
    std::fflush(stdout);
    return QString::fromUtf8(testsupport::readFile(path_));
}

QStringList StdoutCapture::lines() const {
    QStringList all = text().split(QLatin1Char('\n'));
    // A final newline leaves an empty last piece, so "a\nb\n" gives two lines, while empty lines
    // in between stay.
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}
