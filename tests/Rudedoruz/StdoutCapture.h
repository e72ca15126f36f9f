#pragma once

#include <QString>
#include <QStringList>

// Catches what the code under test prints to standard output (fd 1) while it lives;
// hands the text back on request and echoes it when done, so failures stay readable.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QString text() const;
    QStringList lines() const;

private:
    int savedFd_ = -1;
    QString path_;
};
