#pragma once

// The ordane request URLs handed to Kelvra. Query values are percent-encoded from the
// bytes of the name, so every name survives: "&", "=", "#", "%", space and non-ASCII are
// encoded, "+" stays itself (the reader never takes it for a space).

#include <QByteArray>
#include <QList>
#include <QString>

namespace findersync {

QByteArray encodeQueryValue(const QByteArray& value);

// ordane://HOST?path=PATH, for the hosts "extract-to" and "extract-here".
QString extractionURL(const QString& host, const QByteArray& path);
// ordane://compress?format=7z&path=P1&path=P2..., in the order given.
QString compressionURL(const QList<QByteArray>& paths);
// The value of the first "format" item; "zip" when there is none or it has no value.
QString formatOfCompressionURL(const QString& url);

} // namespace findersync
