#pragma once

// In place of an automatic-update framework. Installed packages are updated by the
// system's package manager, so without a feed setting the updater does nothing. With one,
// it reads a small JSON feed ({"version": "1.2.0", "url": "https://..."}), and when a
// newer version exists offers to open its page. It never downloads or runs anything
// itself.

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace platform {

class Updater : public QObject {
    Q_OBJECT
public:
    // `feed` none: the feed setting (read at each check).
    explicit Updater(std::optional<QUrl> feed = std::nullopt, QObject* parent = nullptr);
    ~Updater() override;

    // Starts the automatic check: once, quietly (only a newer version is shown).
    void start();
    // The user asked: every outcome is shown. Without a feed, a short alert says that
    // updates come with the system's packages.
    void checkForUpdates();

    // A feed is set and allowed.
    bool canCheckForUpdates() const;

    enum class Outcome { UpdateAvailable, UpToDate, Failed, ByPackages };

signals:
    // After every check that ran, and after a user's check without a feed (ByPackages);
    // `version` and `page` are set for UpdateAvailable.
    void checkFinished(platform::Updater::Outcome outcome, const QString& version, const QUrl& page);

private:
    std::optional<QUrl> feedURL() const;
    void check(bool userInitiated);
    void report(Outcome outcome, const QString& version, const QUrl& page, bool userInitiated);

    std::optional<QUrl> feed_;
    QNetworkAccessManager* network_ = nullptr;
    bool checking_ = false;
};

} // namespace platform
