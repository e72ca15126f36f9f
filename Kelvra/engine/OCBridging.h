#pragma once

#include <QString>

// The system facts usage tracking reports. The first three answer as ZPOrdaneUtils does.
class OCBridging {
public:
    OCBridging() = delete;

    static bool isSandboxed();
    static QString HardwareID();
    static QString getHardWareId(bool pad);

    // The distribution's version as "major.minor.patch".
    static QString systemVersion();
    static bool runningOnAppleSilicon();
    // "pextor_cn_v<version>_<build>" of this build.
    static QString category();
    static QString formatString(const QString& text);
};
