/*
 * Forwards system questions to the probes; for the machine identifier it supplies the path to read
 * and a key from the user settings.
 */
#include "Kelvra/engine/ZPOrdaneUtils.h"

#include "Kelvra/engine/SystemProbes.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

namespace {

QByteArray hardwareIdKey() {
    // An empty setting selects the built-in key, so changing this setting changes the key handed
    // to the probe.
    const QString key =
        platform::UserDefaults::standard().string(QString::fromLatin1(platform::keys::hardwareIdKey));
    return key.isEmpty() ? QByteArray(probes::defaultHardwareIdKey) : key.toUtf8();
}

} // namespace

bool ZPOrdaneUtils::isSandboxed() {
    return probes::isSandboxed();
}

QString ZPOrdaneUtils::HardwareID() {
    return probes::hardwareId(QString::fromLatin1(probes::machineIdPath), hardwareIdKey());
}

QString ZPOrdaneUtils::getHardWareId(bool pad) {
    const QString id = HardwareID();
    return pad ? probes::paddedHardwareId(id) : id;
}
