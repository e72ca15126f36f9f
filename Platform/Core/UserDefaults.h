#pragma once

#include <QDateTime>
#include <QSettings>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace platform {

// The user's settings, kept by QSettings in $XDG_CONFIG_HOME/Kelvra/. Values keep their
// type across processes (an integer comes back as an integer, a date as a date), and
// any key text survives a round trip: "/" and ":" are not taken as groups.
// Registered defaults answer for keys that hold no stored value and are never written.
class UserDefaults {
public:
    // The process's settings (organisation and application "Kelvra").
    static UserDefaults& standard();

    // Settings kept in a file of the caller's choosing.
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    QString string(const QString& key) const;
    qint64 integer(const QString& key) const;
    bool boolean(const QString& key) const;
    double doubleValue(const QString& key) const;
    QDateTime date(const QString& key) const;
    QByteArray data(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void registerDefaults(const QVariantMap& defaults);

    // Writes pending changes to disk and picks up changes made by other processes.
    void synchronize();
    QString filePath() const;

private:
    explicit UserDefaults(std::unique_ptr<QSettings> settings);

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};

} // namespace platform
