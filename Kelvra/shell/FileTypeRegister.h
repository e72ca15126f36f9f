#pragma once

#include "Kelvra/shell/FileAssociationFormat.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Hears when a registration has ended (the drop window refreshes its row).
class FileTypeRegisterDelegate {
public:
    virtual ~FileTypeRegisterDelegate() = default;
    // `isDefault`: Kelvra is now the default opener of every recommended extension.
    virtual void fileTypeRegisterDidFinish(bool isDefault) = 0;
};

// Makes Kelvra the default opener of archive types, tells whether it already is for the
// recommended formats, and which application opens a format now. Kelvra is named by its
// desktop entry; where that entry is not installed (a run from the build tree) nothing is
// registered and nothing counts as Kelvra's, since the desktop ignores a default naming
// no installed entry. Every operation asks the desktop afresh; nothing is cached.
// Main thread only.
class FileTypeRegister : public QObject {
    Q_OBJECT
public:
    // Extensions registered and not registered; each list without duplicates, in order of
    // first appearance.
    using Completion = std::function<void(const QStringList& succeeded, const QStringList& failed)>;

    explicit FileTypeRegister(QObject* parent = nullptr);
    ~FileTypeRegister() override;

    // Not owned. A delegate that is also a QObject is dropped once it is destroyed;
    // any other must outlive the registrations it hears of.
    FileTypeRegisterDelegate* delegate() const;
    void setDelegate(FileTypeRegisterDelegate* delegate);

    // True when Kelvra opens every recommended extension by default.
    bool isDefaultForRecommended() const;

    // Registration. The completion runs once, on the main thread, always after the call
    // that started it has returned; the usage event and the delegate come first.
    void setRecommendedAsDefault(Completion completion);
    void registerFormats(const QList<FileAssociationFormat>& formats, Completion completion);
    void registerExtensions(const QStringList& extensions, const QString& bundleIdentifier,
                            Completion completion);
    void finishRegistration(QStringList succeeded, QStringList failed, Completion completion);

    // The name of the application the desktop opens the format's types with now (its
    // default, else its first associated application): "Not set", Kelvra's name,
    // another application's name (its id when it has no entry), or "Multiple applications".
    QString currentHandlerName(const FileAssociationFormat& format) const;

    // Every MIME type files with the extension have on this desktop ("tar" also names the
    // compressed tars); empty for an extension the database does not know.
    static QStringList contentTypeIdentifiers(const QString& extension);
    // The informative text of the result alerts; empty on full success.
    static QString resultText(const QStringList& succeeded, const QStringList& failed);
    // ".zip, .rar, .7z"
    static QString extensionListText(const QStringList& extensions);
    // Kelvra's desktop id when it is installed; none otherwise.
    static std::optional<QString> handlerIdentifier();

    // The offer to become the default opener of the recommended formats, as an alert on
    // `window`; nothing without a window or when Kelvra already is the default opener.
    void showDefaultHandlerPrompt(QWidget* window);
    // The result of the prompt's registration, as an alert on `window`.
    void showResultAlert(const QStringList& succeeded, const QStringList& failed, QWidget* window);

private:
    struct RegistrationRequest {
        QString contentTypeIdentifier;
        QStringList extensions;
    };

    static QStringList gatheredExtensions(const QList<FileAssociationFormat>& formats);
    static QList<RegistrationRequest> registrationRequests(const QList<FileAssociationFormat>& formats);
    static QStringList currentHandlers(const QList<RegistrationRequest>& requests);
    // Makes Kelvra the type's default; false, with the log line, when it does not read back.
    static bool claim(const QString& extension, const QString& type, const QString& bundleIdentifier);

    FileTypeRegisterDelegate* delegate_ = nullptr;
    // Tracks the delegate's life when it is a QObject.
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
