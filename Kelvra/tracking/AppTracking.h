#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

// Selects the second set of web sites; this build always uses the first.
bool isInternationalEdition();

// Where this copy was installed from, and the links to the maker's web pages that carry it.
// The install code is found in the image file Kelvra was installed from (its name, the name
// it was downloaded under, or a trailer at its end) and kept in a per-user record.
class AppTracking {
public:
    // What a link describes about this installation; read afresh for every link.
    struct LinkFacts {
        QString category;
        QString firstUiLanguage; // "de-DE", "C", or empty
        QString bundleIdentifier;
        QString version;
        QString buildNumber;
        QDate today;
        QString hardwareId;
        std::optional<QDateTime> installedDate;
    };
    static LinkFacts systemLinkFacts();

    // The instance over the record path of the settings (default
    // $XDG_DATA_HOME/Pextor/tracking.plist), made once.
    static AppTracking& sharedInstance();
    // The record path the settings name, or the default one.
    static QString defaultRecordPath();

    explicit AppTracking(const QString& path);
    QString path() const { return path_; }

    // Searches the image files behind Kelvra and the mounted volumes, and stores the first
    // code found. Synchronous; needs an application object, runs no window.
    void updateTrackingCode();

    // The kernel name of the block device mounted at `mountPoint`.
    std::optional<QString> __mountPoint2BSDName(const QString& mountPoint) const;
    // The file behind a loop device.
    std::optional<QString> __bsdName2DMGPath(const QString& bsdName) const;
    // The code the download server knows for the file number in the image's name.
    std::optional<QString> __trackingCodeFromName(const QString& dmgPath) const;
    // The code in the trailer at the end of the image file.
    std::optional<QString> __trackingCodeFromDmg(const QString& dmgPath) const;
    // The record as read from `path`, none when it is not a dictionary.
    std::optional<QVariantMap> __trackingInfo() const;
    // The recorded code when it is safe to put into a link.
    std::optional<QString> code() const;

    // Links; an empty URL when the page's site is unset or not allowed.
    QUrl generateInstallFeedbackURL() const;
    QUrl generateHelpURL() const;
    QUrl generateHomeURL() const;

    std::optional<QJsonObject> __codeInfo() const;
    static QString __urlDecode(const QString& text);
    std::optional<QString> affiliateID() const;
    QString __generateCommonParams() const;
    QString __generateIAPParams() const;

    // Test seams.
    void setLinkFacts(std::function<LinkFacts()> facts) { linkFacts_ = std::move(facts); }
    void setLookupTimeout(int milliseconds) { lookupTimeoutMs_ = milliseconds; }

    // The "-install" run: records the install code; exit status 0 whether or not one was
    // found. Makes a QCoreApplication when none exists.
    static int runInstall();
    // The "-feedback" run: opens the install-feedback page with the default browser, when
    // there is one to open; exit status 0. Makes a QGuiApplication when none exists.
    static int runFeedback();

private:
    // The page's link with the query of the feedback and support pages, logged as text.
    QUrl pageLink(const QString& page) const;

    std::function<LinkFacts()> linkFacts_;
    QString path_;
    int lookupTimeoutMs_ = 5000;
};
