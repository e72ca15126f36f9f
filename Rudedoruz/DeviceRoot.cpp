/*
 * Keeps one root folder for the whole process behind a mutex and places system paths below it.
 */
#include "Rudedoruz/DeviceRoot.h"

#include <QDir>
#include <mutex>

namespace rdz {

namespace {
std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}
QString& rootPath() {
    static QString root = QStringLiteral("/");
    return root;
}
} // namespace

QString DeviceRoot::path() {
    std::lock_guard guard(rootMutex());
    return rootPath();
}

void DeviceRoot::setPath(const QString& root) {
    std::lock_guard guard(rootMutex());
    rootPath() = root.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(root);
}

// With the root "/tmp/t", "/sys/block" becomes "/tmp/t/sys/block"; cleanPath removes the doubled
// slash.
QString DeviceRoot::resolve(const QString& systemPath) {
    const QString root = path();
    return QDir::cleanPath(root == QLatin1String("/") ? systemPath : root + QLatin1Char('/') + systemPath);
}

} // namespace rdz
