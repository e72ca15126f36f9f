#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The per-user install record, a property list holding one dictionary.
namespace tracking {

// The record's dictionary; none when the file is missing or holds no dictionary.
std::optional<QVariantMap> readRecord(const QString& path);

// Sets "Code", keeping every other key, and replaces the file atomically as XML; a missing
// folder is made, private to the user.
bool storeCode(const QString& path, const QString& code);

} // namespace tracking
