/*
 * Reads facts about the machine from small text files and the environment, and shapes them into
 * identifiers and version strings. The file probes answer an unreadable file with a neutral value,
 * an empty string, "0.0.0" or false, so callers get no error to handle. The probes keep no results
 * between calls, so each call reads its source again.
 */
#include "Kelvra/engine/SystemProbes.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace probes {
namespace {

QList<QByteArray> linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

// The value of a `KEY=value` line, with the shell quoting that os-release allows removed.
QString osReleaseValue(const QList<QByteArray>& lines, const QByteArray& key) {
    for (const QByteArray& line : lines) {
        // The "=" is part of the match, so "VERSION_ID" cannot be taken for a longer key that
        // starts the same way.
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // Two characters at least, or a lone quote would count as its own closing quote.
        const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front();
        return QString::fromUtf8(quoted ? value.mid(1, value.size() - 2) : value);
    }
    return {};
}

// The leading digits of a version part as a number; 0 when there are none.
long versionNumber(const QString& part) {
    static const QRegularExpression digits(QStringLiteral("^\\d+"));
    return digits.match(part).captured().toLong();
}

} // namespace

bool isSandboxed(const QString& flatpakInfo) {
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID") || qEnvironmentVariableIsSet("FLATPAK_ID") ||
           QFileInfo::exists(flatpakInfo);
}

QString hardwareId(const QString& machineIdFile, const QByteArray& key) {
    QFile file(machineIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // 64 bytes hold the 32 digits and a line end; a longer file is still read only this far and
    // then fails the pattern.
    const QByteArray id = file.read(64).trimmed();
    static const QRegularExpression machineId(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (!machineId.match(QString::fromLatin1(id)).hasMatch())
        return {};
    // Lower case first, so the same id written in capitals gives the same hash.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(id.toLower(), key, QCryptographicHash::Sha256).toHex());
}

QString paddedHardwareId(const QString& id) {
    constexpr qsizetype length = 32;
    const QByteArray bytes = id.toUtf8();
    if (bytes.size() >= length)
        return QString::fromUtf8(bytes.first(length));
    // An empty id becomes 32 times "X", so the result is never shorter than 32 bytes.
    return QString::fromUtf8(bytes + QByteArray(length - bytes.size(), 'X'));
}

QString systemVersion(const QString& osReleaseFile) {
    const QStringList parts = osReleaseValue(linesOf(osReleaseFile), "VERSION_ID").split(u'.');
    long numbers[3] = {0, 0, 0};
    // "22.04" gives 22 and 4, and the untouched third number makes it "22.4.0"; a fourth part is
    // ignored.
    for (qsizetype i = 0; i < 3 && i < parts.size(); ++i)
        numbers[i] = versionNumber(parts[i]);
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

bool runningOnAppleSilicon(const QString& cpuInfoFile) {
    for (const QByteArray& line : linesOf(cpuInfoFile)) {
        const qsizetype colon = line.indexOf(':');
        // Decided by the first such line; later processors are not looked at.
        if (colon > 0 && line.first(colon).trimmed() == "model name")
            return line.mid(colon + 1).contains("Apple");
    }
    return false;
}

QString formatString(const QString& text) {
    QString result;
    // Goes by code points, so a character outside the 16-bit range becomes one "_" and not two.
    for (char32_t c : text.toUcs4()) {
        const bool kept =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        result += kept ? QChar(char16_t(c)) : QChar(u'_');
    }
    return result;
}

QString category(const QString& version, const QString& buildNumber) {
    // Version "3.2.1" and build "45" give "pextor_cn_v3_2_1_45".
    return QStringLiteral("pextor_cn_v%1_%2").arg(formatString(version), formatString(buildNumber));
}

} // namespace probes
