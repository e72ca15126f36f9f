/*
 * Finds install codes in a file's name or in a trailer near its end, and helps trace a file back
 * to its download name or to the image behind a loop device. The functions keep no state and do
 * not call each other's checks: trailerCode() accepts any valid UTF-8 text, while isSafeCode() is
 * the separate, narrower test. The readers answer with no value when a step fails, not with a
 * partial result.
 */
#include "Kelvra/tracking/InstallCode.h"

#include "Rudedoruz/DeviceRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QtEndian>

#include <sys/xattr.h>

namespace tracking {

namespace {

constexpr qint64 imageTrailerSize = 512;
constexpr qint64 headerSize = 15; // tag and length
constexpr qsizetype maximumCodeLength = 1024;
constexpr quint64 maximumTrailerLength = 4095;
// The tag's seven characters are counted in headerSize and in the offset at which trailerCode()
// reads the length; all three must change together.
constexpr const char trailerTag[] = "axzkjyg";

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool isSafeCode(const QString& code) {
    if (code.isEmpty() || code.size() > maximumCodeLength)
        return false;
    for (const QChar c : code) {
        const bool letter = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        if (!letter && !isAsciiDigit(c) && !QStringView(u"*-._+/=").contains(c))
            return false;
    }
    return true;
}

std::optional<QString> fileNumber(const QString& fileName) {
    const qsizetype marker = fileName.indexOf(QLatin1String("_nt"));
    if (marker < 0)
        return std::nullopt;
    const qsizetype start = marker + 3;
    const qsizetype lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    // "Setup_nt12345.dmg" gives 12345. In "a.b_nt77" the last dot lies before the marker, so the
    // number runs to the end of the name. "x_nt12.tar.gz" leaves "12.tar" and is refused.
    const qsizetype end = lastDot > start ? lastDot : fileName.size();
    const QString digits = fileName.mid(start, end - start);
    // all_of() is true for an empty range, hence the separate test.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
        return std::nullopt;
    return digits;
}

std::optional<QString> trailerCode(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // In a file of 10,000 bytes the header starts at 9,473; a length of 20 then puts the code at
    // 9,453 to 9,472.
    const qint64 headerAt = size - imageTrailerSize - headerSize;
    if (headerAt < 0 || !file.seek(headerAt))
        return std::nullopt;
    const QByteArray header = file.read(headerSize);
    if (header.size() != headerSize || !header.startsWith(trailerTag))
        return std::nullopt;
    const quint64 length = qFromBigEndian<quint64>(header.constData() + 7);
    // The range is tested while the length is still unsigned, so the casts cannot turn it
    // negative. A length above headerAt would put the code's start before the file's.
    if (length < 1 || length > maximumTrailerLength || qint64(length) > headerAt)
        return std::nullopt;
    if (!file.seek(headerAt - qint64(length)))
        return std::nullopt;
    QByteArray text = file.read(qint64(length));
    if (text.size() != qint64(length))
        return std::nullopt;
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text.truncate(zero);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The decoding happens on conversion to QString, so hasError() has to be asked
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString code = decoder(text);
    if (decoder.hasError() || code.isEmpty())
        return std::nullopt;
    return code;
}

std::optional<QString> originFileName(const QString& path) {
    QByteArray value(4096, '\0');
    // getxattr() gives -1 for a missing attribute and for one larger than the buffer. It adds no
    // terminating zero, so the returned size sets the text's end.
    const ssize_t size = getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", value.data(),
                                  size_t(value.size()));
    if (size <= 0)
        return std::nullopt;
    value.truncate(size);
    const QString name = QUrl(QString::fromUtf8(value)).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> loopBackingFile(const QString& bsdName) {
    // The name becomes one path component; a slash or a dot name would lead to another folder.
    if (bsdName.isEmpty() || bsdName.contains(QLatin1Char('/')) || bsdName == QLatin1String(".") ||
        bsdName == QLatin1String(".."))
        return std::nullopt;
    QFile file(rdz::DeviceRoot::resolve(QStringLiteral("/sys/block/") + bsdName +
                                        QStringLiteral("/loop/backing_file")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A sysfs attribute is at most a page, ended by a line feed.
    QByteArray line = file.read(4096);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    return QFile::decodeName(line);
}

} // namespace tracking
