#pragma once

#include "Kelvra/engine/ArchiveFormat.h"
#include "Kelvra/engine/CompressionLevel.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One archive creation as the user asked for it. A plain value: the service hands each
// engine a copy pointed at its temporary output and never changes the caller's request.
struct CreateRequest {
    QList<QUrl> sources; // files and folders to archive, in the user's order
    QUrl destination;    // the archive file to produce
    ArchiveFormat format = ArchiveFormat::zip;
    CompressionLevel level = CompressionLevel::normal;
    std::optional<QString> password;
    bool useAES = false;           // ZIP only, and only with a non-empty password
    bool encryptFileNames = false; // 7Z only, and only with a non-empty password

    // A password that encrypts: present and not empty.
    bool hasPassword() const { return password.has_value() && !password->isEmpty(); }
};
