#include "Kelvra/tracking/GALogging.h"

#include <QNetworkAccessManager>
#include <QUrl>

QString osVersionLabel() {
    return {};
}

GALogging& GALogging::standard() {
    static GALogging* instance = new GALogging;
    return *instance;
}

GALogging::GALogging(Timing timing, QObject* parent)
    : QObject(parent)
    , timing_(timing) {}

GALogging::~GALogging() = default;

QString GALogging::hardWareId() {
    return {};
}

QString GALogging::eventName() {
    return {};
}

QString GALogging::link() const {
    return {};
}

void GALogging::event(const QString&, const QString&, const QString&) {}

void GALogging::reportInstallRef() {}

void GALogging::sendInstallRef(const QString&, const QString&, const QString&, QPointer<GALogging>) {}

void GALogging::installRefDidFinish(bool, QPointer<GALogging>) {}

QNetworkAccessManager* GALogging::network() {
    return network_;
}

QUrl GALogging::eventURL(const QString&, const QString&, const QString&) {
    return {};
}
