/*
 * Serves the application's facts from one map filled out of the bundle on first use. Each accessor
 * passes its key through the same lookup, so a missing, empty or non-text value reads as a dash
 * everywhere.
 */
#include "Rudedoruz/ApplicationInfo.h"

#include "Platform/Core/Bundle.h"

namespace rdz {

namespace {

const QVariantMap& infoDictionary() {
    // A function-local static: the one read happens once even when threads race here.
    static const QVariantMap info{
        {QStringLiteral("CFBundleName"), platform::bundle::name()},
        {QStringLiteral("NSHumanReadableCopyright"), platform::bundle::copyright()},
        {QStringLiteral("CFBundleShortVersionString"), platform::bundle::version()},
        {QStringLiteral("CFBundleVersion"), platform::bundle::buildNumber()},
        {QStringLiteral("CFBundleIdentifier"), platform::bundle::identifier()},
    };
    return info;
}

// Keys are plain ASCII, so the Latin-1 conversion keeps them exact.
QString lookUp(const char* key) {
    return ApplicationInfo::text(infoDictionary(), QString::fromLatin1(key));
}

} // namespace

QString ApplicationInfo::text(const QVariantMap& info, const QString& key) {
    const QVariant value = info.value(key);
    // A missing key yields an invalid variant, which fails the type test. A number fails too,
    // although toString could convert it: 42 gives "-", not "42".
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return QStringLiteral("-");
    return value.toString();
}

QString ApplicationInfo::appName() {
    return lookUp("CFBundleName");
}
QString ApplicationInfo::copyright() {
    return lookUp("NSHumanReadableCopyright");
}
QString ApplicationInfo::version() {
    return lookUp("CFBundleShortVersionString");
}
QString ApplicationInfo::bulid() {
    return lookUp("CFBundleVersion");
}
QString ApplicationInfo::appIdentifier() {
    return lookUp("CFBundleIdentifier");
}

} // namespace rdz
