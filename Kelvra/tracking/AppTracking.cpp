/*
 * Finds an install code through the disk images behind the program and the mounted volumes, keeps
 * it in the record at path_, and builds web links that carry it. updateTrackingCode gathers image
 * paths, tries up to three sources for each and stores the first acceptable code. The link methods
 * read that record back through code(), add the facts from linkFacts_ and escape the finished text
 * in escapedURL. The two halves meet only in the record file, so a link built before a code is
 * stored simply lacks it. The name lookup waits in a nested event loop, so an application object
 * must exist before the search.
 */
#include "Kelvra/tracking/AppTracking.h"

#include "Kelvra/engine/ConfigurationManager.h"
#include "Kelvra/engine/OCBridging.h"
#include "Kelvra/tracking/InstallCode.h"
#include "Kelvra/tracking/TrackingRecord.h"
#include "Kelvra/tracking/TrackingSites.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/Workspace.h"
#include "Rudedoruz/DADisk.h"
#include "Rudedoruz/MountTable.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <memory>

namespace {

// The lookup's answer is a small JSON object; anything longer is not one.
constexpr qint64 lookupAnswerLimit = 64 * 1024;

QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The language part of a locale name; the C locale and no language read as English.
QString languageCode(const QString& uiLanguage) {
    // The text before the first separator counts: "de-DE" and "de_DE.UTF-8" both give "de".
    const QString code = uiLanguage.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0);
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return code;
}

// The integer at the start of a text, as a text-to-integer reading takes it: blanks, a sign,
// then digits; 0 when there are none, held at the limits of 64 bits.
qint64 leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    quint64 value = 0;
    // The negative range reaches one further than the positive one, so a minus sign raises the
    // limit from 2^63 - 1 to 2^63.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        const quint64 digit = quint64(text[i].unicode() - '0');
        // The test comes before the multiplication, so the product cannot pass the limit. With the
        // limit 9223372036854775807 and the digit 8, (limit - 8) / 10 is 922337203685477579; a
        // value of 922337203685477580 is larger and is held at the limit. Further digits leave it
        // there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // Negating while still unsigned also covers 2^63, which has no positive counterpart in qint64.
    return negative ? qint64(0 - value) : qint64(value);
}

// The answer's HTTP status is not examined: only a failure to get an answer counts.
bool isTransportError(QNetworkReply::NetworkError error) {
    // The enum keeps the errors for 4xx and 5xx answers in two contiguous ranges. Such a reply can
    // still have a body to parse, while a timeout or a refused connection lies outside both and
    // counts as a failure.
    const bool httpStatus =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
        (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error != QNetworkReply::NoError && !httpStatus;
}

// The characters a finished link keeps as they are; the rest, "%" included, is escaped.
QUrl escapedURL(const QString& text) {
    // Text must arrive here unescaped: a space becomes "%20", but an existing "%20" would become
    // "%2520". The base64 characters "+", "/" and "=" pass through unchanged.
    const QByteArray encoded = text.toUtf8().toPercentEncoding("!#$&'()*+,/:;=?@[]");
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

bool isInternationalEdition() {
    return false;
}

AppTracking::LinkFacts AppTracking::systemLinkFacts() {
    LinkFacts facts;
    facts.category = OCBridging::category();
    // value(0) gives an empty string for an empty list, which languageCode then reads as English.
    facts.firstUiLanguage = QLocale::system().uiLanguages().value(0);
    facts.bundleIdentifier = platform::bundle::identifier();
    facts.version = platform::bundle::version();
    facts.buildNumber = platform::bundle::buildNumber();
    facts.today = QDate::currentDate();
    facts.hardwareId = OCBridging::HardwareID();
    facts.installedDate = ConfigurationManager::shared().installedDate();
    return facts;
}

// The path is resolved on the first call; changing the setting later does not move this instance's
// record.
AppTracking& AppTracking::sharedInstance() {
    static AppTracking instance(defaultRecordPath());
    return instance;
}

QString AppTracking::defaultRecordPath() {
    const QString set =
        platform::UserDefaults::standard().string(QString::fromLatin1(platform::keys::trackingRecordPath));
    if (!set.isEmpty())
        return set;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pextor/tracking.plist");
}

AppTracking::AppTracking(const QString& path)
    : linkFacts_(&AppTracking::systemLinkFacts)
    , path_(path) {}

void AppTracking::updateTrackingCode() {
    QStringList images;
    // An AppImage mounts itself through FUSE, not a loop device, so no volume leads to it;
    // when Kelvra runs from one, that file is the first to ask.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    // The variable comes from the environment and may name a file that is gone, hence the check.
    if (!appImage.isEmpty() && QFileInfo(appImage).isFile())
        images << appImage;
    // Two steps lead from a volume to its image: mount point to kernel name, then kernel name to
    // backing file. A mount that fails at either is skipped.
    for (const rdz::MountEntry& mount : rdz::MountTable::read()) {
        const auto bsdName = __mountPoint2BSDName(mount.mountPoint);
        const auto image = bsdName ? __bsdName2DMGPath(*bsdName) : std::nullopt;
        if (image)
            images << *image;
    }
    // An unacceptable code is turned into none, so the search moves on to the next source instead
    // of stopping at it.
    const auto safe = [](std::optional<QString> code) {
        return code && tracking::isSafeCode(*code) ? code : std::nullopt;
    };
    for (const QString& image : std::as_const(images)) {
        // The order sets the priority: the present file name, then the name it was downloaded
        // under, then the trailer. A code the server knows therefore wins over one inside the
        // file, at the price of up to two lookups per image.
        std::optional<QString> found = safe(__trackingCodeFromName(image));
        if (!found)
            if (const auto origin = tracking::originFileName(image))
                found = safe(__trackingCodeFromName(*origin));
        if (!found)
            found = safe(__trackingCodeFromDmg(image));
        if (found) {
            // The remaining images are not examined. When no image yields a code, this line is not
            // reached and an existing record stays as it was.
            tracking::storeCode(path_, *found);
            return;
        }
    }
}

std::optional<QString> AppTracking::__mountPoint2BSDName(const QString& mountPoint) const {
    const auto disk = rdz::DADisk::createFromVolumePath(mountPoint);
    if (!disk || disk->bsdName().isEmpty())
        return std::nullopt;
    return disk->bsdName();
}

std::optional<QString> AppTracking::__bsdName2DMGPath(const QString& bsdName) const {
    if (const auto image = tracking::loopBackingFile(bsdName))
        return image;
    // A partition of a loop device: the file stands behind its whole disk.
    const auto disk = rdz::DADisk::createFromBSDName(bsdName);
    const auto whole = disk ? disk->copyWholeDisk() : std::nullopt;
    // A disk that is its own whole disk was already asked above, so a second lookup is pointless.
    // For "loop0p1" the whole disk is "loop0", and that name is tried next.
    if (!whole || whole->bsdName() == bsdName)
        return std::nullopt;
    return tracking::loopBackingFile(whole->bsdName());
}

std::optional<QString> AppTracking::__trackingCodeFromName(const QString& dmgPath) const {
    // A name without a file number ends here, before any network traffic.
    const auto number = tracking::fileNumber(QFileInfo(dmgPath).fileName());
    if (!number)
        return std::nullopt;
    const QString site = isInternationalEdition()
                             ? tracking::siteSetting(platform::keys::trackingOtherDownloadSite)
                             : tracking::siteSetting(platform::keys::trackingDownloadSite);
    if (!tracking::isAllowedSite(site))
        return std::nullopt;
    const QUrl url(site + QStringLiteral("/download/getref.php?fileId=") + *number, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The timeout aborts a stalled transfer, which also raises finished and so ends the wait
    // below.
    request.setTransferTimeout(lookupTimeoutMs_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network.get(request);
    QByteArray answer;
    bool tooLong = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Asking for one byte beyond the limit is enough to prove an answer too long without
        // buffering the rest. With 65000 bytes already held, at most 537 more are read, making
        // 65537 against a limit of 65536.
        answer += reply->read(lookupAnswerLimit + 1 - answer.size());
        if (answer.size() > lookupAnswerLimit) {
            tooLong = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its signal is past and the loop would have nothing to end
    // it. User input is held back during the wait, so it cannot start other actions in the middle
    // of a lookup.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Takes what is left in the reply's buffer after the last readyRead. An aborted reply is
    // closed, hence the isOpen test.
    if (!tooLong && reply->isOpen())
        answer += reply->read(lookupAnswerLimit + 1 - answer.size());
    const bool failed = tooLong || answer.size() > lookupAnswerLimit || isTransportError(reply->error());
    // The error has to be read before this, since the reply is gone afterwards.
    delete reply;
    if (failed)
        return std::nullopt;

    const QJsonDocument document = QJsonDocument::fromJson(answer);
    // Comparing with QJsonValue(true) demands a JSON boolean: 1, "true" and a missing key all
    // fail.
    if (!document.isObject() || document.object().value(QStringLiteral("success")) != QJsonValue(true))
        return std::nullopt;
    const QJsonValue ref = document.object().value(QStringLiteral("ref"));
    if (!ref.isString())
        return std::nullopt;
    return ref.toString();
}

std::optional<QString> AppTracking::__trackingCodeFromDmg(const QString& dmgPath) const {
    return tracking::trailerCode(dmgPath);
}

std::optional<QVariantMap> AppTracking::__trackingInfo() const {
    return tracking::readRecord(path_);
}

std::optional<QString> AppTracking::code() const {
    const auto info = __trackingInfo();
    if (!info)
        return std::nullopt;
    const QVariant value = info->value(QStringLiteral("Code"));
    // A missing key gives an invalid variant, so this one test covers both absence and a wrong
    // type.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    // An edited record is outside input too: only a code fit for a link is read back.
    if (text.isEmpty() || !tracking::isSafeCode(text))
        return std::nullopt;
    return text;
}

QString AppTracking::__urlDecode(const QString& text) {
    // Maps the link-friendly characters back to standard base64: "ab*-" becomes "ab+/", and "."
    // becomes the padding "=".
    QString out = text;
    out.replace(QLatin1Char('*'), QLatin1Char('+'));
    out.replace(QLatin1Char('-'), QLatin1Char('/'));
    out.replace(QLatin1Char('.'), QLatin1Char('='));
    return out;
}

std::optional<QJsonObject> AppTracking::__codeInfo() const {
    const auto stored = code();
    if (!stored)
        return std::nullopt;
    // Strict decoding rejects a damaged code as a whole; skipping foreign characters would shift
    // the rest and yield different bytes.
    const auto decoded = QByteArray::fromBase64Encoding(__urlDecode(*stored).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> AppTracking::affiliateID() const {
    const auto info = __codeInfo();
    if (!info)
        return std::nullopt;
    const QJsonValue affid = info->value(QStringLiteral("affid"));
    if (!affid.isString() || affid.toString().isEmpty())
        return std::nullopt;
    return affid.toString();
}

QString AppTracking::__generateCommonParams() const {
    // One call supplies every fact used below, so they belong to the same reading; pageLink makes
    // its own call for the category.
    const LinkFacts facts = linkFacts_();
    // A missing build number is sent as "0", as is a missing install date, so the parameter keeps
    // a value.
    const QString build = facts.buildNumber.isEmpty() ? QStringLiteral("0") : facts.buildNumber;
    const QString indate =
        facts.installedDate ? QString::number(facts.installedDate->toSecsSinceEpoch()) : QStringLiteral("0");
    return QStringLiteral("lang=") + languageCode(facts.firstUiLanguage) + QStringLiteral("&bid=") +
           base64(facts.bundleIdentifier) + QStringLiteral("&version=") + facts.version +
           QStringLiteral("&build=") + build + QStringLiteral("&date=") +
           facts.today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("&uid=") +
           base64(facts.hardwareId) + QStringLiteral("&indate=") + indate;
}

QString AppTracking::__generateIAPParams() const {
    QString params = __generateCommonParams();
    // The code goes in without further encoding because code() returns only text that passed
    // isSafeCode.
    if (const auto stored = code())
        params += QStringLiteral("&code=") + *stored;
    return params + QStringLiteral("&ref=app");
}

QUrl AppTracking::pageLink(const QString& page) const {
    if (!tracking::isAllowedSite(page))
        return {};
    const QString cat = base64(linkFacts_().category);
    QString text;
    // The affiliate is read from JSON inside the stored code. A code that does not decode to such
    // JSON still travels as "&code=", just without an affiliate.
    const auto affiliate = isInternationalEdition() ? std::nullopt : affiliateID();
    // Converting to a number keeps stray text out of the link: "42abc" is sent as 42, and "abc" as
    // 0.
    if (affiliate)
        text = page + QStringLiteral("?affiliate=") + QString::number(leadingInteger(*affiliate)) +
               QStringLiteral("&cat=") + cat + QLatin1Char('&') + __generateIAPParams();
    else
        text = page + QStringLiteral("?cat=") + cat + QLatin1Char('&') + __generateIAPParams();
    // The query holds the machine's identifier, the install code and date: never logged.
    platform::log::line(platform::log::withoutQuery(text));
    return escapedURL(text);
}

QUrl AppTracking::generateInstallFeedbackURL() const {
    if (isInternationalEdition())
        return pageLink(tracking::siteSetting(platform::keys::trackingOtherFeedbackPage));
    const QString site = tracking::siteSetting(platform::keys::trackingFeedbackSite);
    // Emptiness is tested before the path is appended, because the joined text would not be empty
    // even without a site.
    return site.isEmpty() ? QUrl() : pageLink(site + QStringLiteral("/mac-ordaner/install.html"));
}

QUrl AppTracking::generateHelpURL() const {
    const QString site =
        tracking::siteSetting(isInternationalEdition() ? platform::keys::trackingOtherSupportSite
                                                       : platform::keys::trackingSupportSite);
    return site.isEmpty() ? QUrl() : pageLink(site + QStringLiteral("/support/"));
}

QUrl AppTracking::generateHomeURL() const {
    const QString site = tracking::siteSetting(
        isInternationalEdition() ? platform::keys::trackingOtherHomeSite : platform::keys::trackingHomeSite);
    if (site.isEmpty() || !tracking::isAllowedSite(site))
        return {};
    // The home link goes out without a query, so it carries neither the code nor the machine's
    // facts.
    return escapedURL(site);
}

int AppTracking::runInstall() {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // declared before app and destroyed after it.
    int argc = 1;
    char name[] = "kelvra";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    sharedInstance().updateTrackingCode();
    return 0;
}

int AppTracking::runFeedback() {
    int argc = 1;
    char name[] = "kelvra";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    // Any existing application object is reused, whatever its class, since a process may have just
    // one.
    if (!QCoreApplication::instance())
        app = std::make_unique<QGuiApplication>(argc, argv);
    const QUrl url = sharedInstance().generateInstallFeedbackURL();
    // An unset or disallowed site gives an empty URL; nothing is opened then, and the exit status
    // is still 0.
    if (!url.isEmpty())
        platform::workspace().open(url);
    return 0;
}
