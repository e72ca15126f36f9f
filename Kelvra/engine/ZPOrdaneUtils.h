#pragma once

#include <QString>

// Questions the archive window, the application shell and usage tracking ask about the
// system. The answers are read anew at each call.
class ZPOrdaneUtils {
public:
    ZPOrdaneUtils() = delete;

    static bool isSandboxed();
    // The machine identifier that usage tracking may send (see probes::hardwareId).
    static QString HardwareID();
    // HardwareID() cut or filled up with "X" to 32 characters when `pad`, else as it is.
    static QString getHardWareId(bool pad);
};
