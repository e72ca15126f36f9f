/*
 * Builds the request URLs from the raw bytes of file names and reads the format back out of one.
 * Both builders pass each path through encodeQueryValue(), whose output is plain ASCII, so the
 * fromLatin1() conversions lose nothing and no "&" or "=" inside a name can split the query.
 */
#include "OrdaneFinderSync/RequestURL.h"

#include <QUrl>

namespace findersync {

namespace {

bool keepsItself(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == '+';
}

} // namespace

QByteArray encodeQueryValue(const QByteArray& value) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(value.size() * 3);
    for (const char c : value) {
        if (keepsItself(c)) {
            encoded += c;
            continue;
        }
        // Where char is signed, a byte such as 0xC3 would be negative and index outside the table;
        // as unsigned it gives hex[12] and hex[3], so "%C3".
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += hex[byte >> 4];
        encoded += hex[byte & 0x0F];
    }
    return encoded;
}

QString extractionURL(const QString& host, const QByteArray& path) {
    return QStringLiteral("ordane://%1?path=%2").arg(host, QString::fromLatin1(encodeQueryValue(path)));
}

QString compressionURL(const QList<QByteArray>& paths) {
    QString url = QStringLiteral("ordane://compress?format=7z");
    for (const QByteArray& path : paths)
        url += QStringLiteral("&path=") + QString::fromLatin1(encodeQueryValue(path));
    return url;
}

QString formatOfCompressionURL(const QString& url) {
    const QUrl parsed(url);
    // An item written without "=" has no value; QUrlQuery would not tell it from "format=".
    const QStringList items =
        parsed.isValid() ? parsed.query(QUrl::FullyEncoded).split(QLatin1Char('&')) : QStringList();
    for (const QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Without "=", equals is -1 and left(-1) keeps the whole item, so a bare "format" still
        // matches here and ends the search below.
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toLatin1());
        if (name != QLatin1String("format"))
            continue;
        if (equals < 0)
            break;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toLatin1());
    }
    return QStringLiteral("zip");
}

} // namespace findersync
