#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

// A desktop of the test's own: XDG folders (user and system, config and data) inside a
// fresh temporary root, a current desktop, the shared MIME database, and kelvra.desktop
// installed unless a test removes it. Records the usage events asked for and the lines
// written to the log. Every variable it sets goes back to its old value at the end.
class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return root_.path(); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString userList() const { return configHome() + QStringLiteral("/mimeapps.list"); }
    // The current desktop's own list, which comes before the user's.
    QString desktopList() const { return configHome() + QStringLiteral("/testdesk-mimeapps.list"); }

    // Installs an application entry ("Name=" left out when `name` is empty).
    void installApplication(const QString& desktopId, const QString& name, const QByteArray& extraLines = {});
    void uninstallApplication(const QString& desktopId);
    // Writes a [Default Applications] group naming one application per type.
    void writeDefaults(const QString& path, const QList<std::pair<QString, QString>>& defaults);

    // "action/label" of every usage event so far, in order.
    QStringList events() const { return events_; }
    QStringList actions() const;
    QStringList logLines() const { return logLines_; }

private:
    QTemporaryDir root_;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
    QStringList events_;
    QStringList logLines_;
    QMetaObject::Connection eventConnection_;
};
