#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal on the main thread. The handler only writes one
// byte to a pipe, which is all a signal handler may safely do; the event loop reads it.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handler could not be set up.
    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    void terminationRequested();

private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};
