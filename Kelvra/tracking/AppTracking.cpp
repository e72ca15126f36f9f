#include "Kelvra/tracking/AppTracking.h"

bool isInternationalEdition() {
    return false;
}

AppTracking::LinkFacts AppTracking::systemLinkFacts() {
    return {};
}

AppTracking& AppTracking::sharedInstance() {
    static AppTracking instance(defaultRecordPath());
    return instance;
}

QString AppTracking::defaultRecordPath() {
    return {};
}

AppTracking::AppTracking(const QString& path)
    : linkFacts_(&AppTracking::systemLinkFacts)
    , path_(path) {}

void AppTracking::updateTrackingCode() {}

std::optional<QString> AppTracking::__mountPoint2BSDName(const QString&) const {
    return std::nullopt;
}
std::optional<QString> AppTracking::__bsdName2DMGPath(const QString&) const {
    return std::nullopt;
}
std::optional<QString> AppTracking::__trackingCodeFromName(const QString&) const {
    return std::nullopt;
}
std::optional<QString> AppTracking::__trackingCodeFromDmg(const QString&) const {
    return std::nullopt;
}
std::optional<QVariantMap> AppTracking::__trackingInfo() const {
    return std::nullopt;
}
std::optional<QString> AppTracking::code() const {
    return std::nullopt;
}

QUrl AppTracking::generateInstallFeedbackURL() const {
    return {};
}
QUrl AppTracking::generateHelpURL() const {
    return {};
}
QUrl AppTracking::generateHomeURL() const {
    return {};
}

std::optional<QJsonObject> AppTracking::__codeInfo() const {
    return std::nullopt;
}
QString AppTracking::__urlDecode(const QString& text) {
    return text;
}
std::optional<QString> AppTracking::affiliateID() const {
    return std::nullopt;
}
QString AppTracking::__generateCommonParams() const {
    return {};
}
QString AppTracking::__generateIAPParams() const {
    return {};
}

int AppTracking::runInstall() {
    return 0;
}

int AppTracking::runFeedback() {
    return 0;
}
