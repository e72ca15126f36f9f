/*
 * Keeps typed settings in a QSettings file with a custom binary format, and layers in-memory
 * defaults below them. Reads go through object(), which looks at the stored value first and the
 * registered one second; the typed getters then convert what it returns. One mutex guards both
 * layers, and it is not recursive, so a method holding it must not call another public method.
 */
#include "Platform/Core/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>

namespace platform {
namespace {

// Keys are stored percent-escaped so that QSettings sees no group separators or
// reserved characters in them.
QString escapeKey(const QString& key) {
    // The key a/b:c is stored as a%2Fb%3Ac.
    static const QByteArray keep = "-._~";
    return QString::fromLatin1(key.toUtf8().toPercentEncoding(keep));
}

// A file format that stores each value as a typed QVariant, unlike INI, which would
// hand an integer back as text.
bool readTyped(QIODevice& device, QSettings::SettingsMap& map) {
    QDataStream in(&device);
    // The stream version is pinned to the same value as in writeTyped; changing one alone could
    // make existing files unreadable.
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    in >> magic;
    // An empty file is accepted as settings without values, while other content lacking the marker
    // is reported as a read failure.
    if (magic != "KelvraDefaults1")
        return device.size() == 0;
    in >> map;
    return in.status() == QDataStream::Ok;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map) {
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray("KelvraDefaults1") << map;
    return out.status() == QDataStream::Ok;
}

QSettings::Format typedFormat() {
    // Static, because each registerFormat call uses up one of the few custom format slots
    // QSettings has.
    static const QSettings::Format format = QSettings::registerFormat("defaults", readTyped, writeTyped);
    return format;
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // Never deleted, so code running during static teardown can still read settings.
    static UserDefaults* instance = new UserDefaults(std::make_unique<QSettings>(
        typedFormat(), QSettings::UserScope, QStringLiteral("Kelvra"), QStringLiteral("Kelvra")));
    return *instance;
}

UserDefaults::UserDefaults(const QString& filePath)
    : UserDefaults(std::make_unique<QSettings>(filePath, typedFormat())) {}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard guard(mutex_);
    const QVariant stored = settings_->value(escapeKey(key));
    if (stored.isValid())
        return stored;
    // Registered defaults are held under the plain key; only the QSettings side uses the escaped
    // one.
    return registered_.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard guard(mutex_);
    return settings_->contains(escapeKey(key));
}

QString UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

// A missing or unconvertible value reads as 0 here, so use hasStoredValue to tell a stored 0 from
// none.
qint64 UserDefaults::integer(const QString& key) const { return object(key).toLongLong(); }

bool UserDefaults::boolean(const QString& key) const { return object(key).toBool(); }

double UserDefaults::doubleValue(const QString& key) const { return object(key).toDouble(); }

QDateTime UserDefaults::date(const QString& key) const {
    const QVariant v = object(key);
    // The exact type is required: a text that looks like a date yields an invalid QDateTime
    // instead of being parsed.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QByteArray UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    std::lock_guard guard(mutex_);
    // Setting an invalid QVariant removes the key, after which reads fall back to the registered
    // default.
    if (!value.isValid())
        settings_->remove(escapeKey(key));
    else
        settings_->setValue(escapeKey(key), value);
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard guard(mutex_);
    settings_->remove(escapeKey(key));
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard guard(mutex_);
    // Registrations add up; a key registered again takes the newer value.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

void UserDefaults::synchronize() {
    std::lock_guard guard(mutex_);
    settings_->sync();
}

QString UserDefaults::filePath() const {
    std::lock_guard guard(mutex_);
    return settings_->fileName();
}

} // namespace platform
