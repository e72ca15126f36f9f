#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// The "major.minor.patch" of the running system, worked out once per process: the label of
// most page events.
QString osVersionLabel();

// Page events: one POST per event to the event site, carrying the machine identifier, the
// build's category, an action and a label in the query. Nothing leaves the process in the
// sandbox or while the event site is unset or not an allowed endpoint; no failure is ever
// reported or retried, except for the first-launch install report.
class GALogging : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int eventTimeoutMs = 60000;
        int installRefTimeoutMs = 30000;
        // A failed install report is tried again after base * 2^failures.
        int retryBaseMs = 1000;
    };

    // The one instance of the process, made on first use on the main thread.
    static GALogging& standard();

    explicit GALogging(Timing timing, QObject* parent = nullptr);
    explicit GALogging(QObject* parent = nullptr)
        : GALogging(Timing{}, parent) {}
    ~GALogging() override;

    // Computed on first read, then kept.
    QString hardWareId();
    QString eventName();
    qint64 installRefRetryCount() const { return installRefRetryCount_; }

    // The request template: event site + path with the four query items in order; empty
    // while the site is unset.
    QString link() const;

    // Sends one page event. Main thread.
    void event(const QString& name, const QString& action, const QString& label);

    // Reports the first launch unless a report has been accepted before. Main thread.
    void reportInstallRef();

    // Steps of the install report; `weakSelf` lets a late reply find the instance gone.
    void sendInstallRef(const QString& name, const QString& action, const QString& label,
                        QPointer<GALogging> weakSelf);
    void installRefDidFinish(bool success, QPointer<GALogging> weakSelf);

signals:
    // Every event asked for, in order, whether or not it leaves the process.
    void eventRequested(const QString& name, const QString& action, const QString& label);

private:
    QNetworkAccessManager* network();
    // The request URL for the filled template, or an empty URL when none can be made.
    QUrl eventURL(const QString& name, const QString& action, const QString& label);

    Timing timing_;
    QString hardWareId_;
    bool hardWareIdRead_ = false;
    qint64 installRefRetryCount_ = 0;
    QString eventName_;
    QNetworkAccessManager* network_ = nullptr;
};
