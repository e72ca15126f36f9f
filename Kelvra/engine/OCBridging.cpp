/*
 * Forwards each call to ZPOrdaneUtils or to a probes function and keeps no state of its own. What
 * it adds is the choice of inputs: which os-release path, which CPU info path and which bundle
 * values the probes work from.
 */
#include "Kelvra/engine/OCBridging.h"

#include "Kelvra/engine/SystemProbes.h"
#include "Kelvra/engine/ZPOrdaneUtils.h"
#include "Platform/Core/Bundle.h"

#include <QFileInfo>

bool OCBridging::isSandboxed() {
    return ZPOrdaneUtils::isSandboxed();
}
QString OCBridging::HardwareID() {
    return ZPOrdaneUtils::HardwareID();
}
QString OCBridging::getHardWareId(bool pad) {
    return ZPOrdaneUtils::getHardWareId(pad);
}

QString OCBridging::systemVersion() {
    // Distributions keep the file in one of two places; /etc wins when both exist.
    const QString etc = QString::fromLatin1(probes::osReleasePath);
    // With neither file present the fallback path is still passed on, so the probe decides that
    // result.
    return probes::systemVersion(QFileInfo::exists(etc) ? etc
                                                        : QString::fromLatin1(probes::fallbackOsReleasePath));
}

bool OCBridging::runningOnAppleSilicon() {
    return probes::runningOnAppleSilicon(QString::fromLatin1(probes::cpuInfoPath));
}

QString OCBridging::category() {
    return probes::category(platform::bundle::version(), platform::bundle::buildNumber());
}

QString OCBridging::formatString(const QString& text) {
    return probes::formatString(text);
}
