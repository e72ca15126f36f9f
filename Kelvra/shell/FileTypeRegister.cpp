/*
 * Claims archive content types for the application's desktop entry and reports which application
 * opens them now. Registration narrows step by step: formats become extensions, extensions become
 * the desktop's content types, and each type is claimed on its own. Results are then gathered per
 * extension, and both the early failure and the normal path end in finishRegistration, which
 * reports later from the event loop. The queries take the same route from extensions to types but
 * only read. The one state kept between calls is the delegate; the associations themselves are
 * read from the platform each time.
 */
#include "Kelvra/shell/FileTypeRegister.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/tracking/GALogging.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Log.h"
#include "Platform/Integration/ContentTypes.h"
#include "Platform/Integration/DefaultHandlers.h"

#include <QFile>
#include <QLocale>

namespace {

// The entry's "Name" in the user's language where it has one ("Name[de_AT]", then
// "Name[de]"), else the plain one; empty when the entry has none.
QString localizedApplicationName(const QString& desktopId) {
    const QString path = platform::desktopFilePath(desktopId);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const platform::KeyFileLines entry = platform::KeyFileLines::fromBytes(file.readAll());
    const QString locale = QLocale().name(); // "de_AT"
    // For "de_AT" the keys tried are Name[de_AT], Name[de] and Name, in that order. A locale
    // without an underscore, such as "C", gives just Name[C] and Name.
    QStringList keys{QStringLiteral("Name[%1]").arg(locale)};
    if (const qsizetype bar = locale.indexOf(QLatin1Char('_')); bar > 0)
        keys.append(QStringLiteral("Name[%1]").arg(locale.left(bar)));
    keys.append(QStringLiteral("Name"));
    for (const QString& key : keys) {
        const QByteArray value = entry.value("Desktop Entry", key.toUtf8());
        // An empty value counts as missing, so the search goes on to the next, more general key.
        if (!value.isEmpty())
            return QString::fromUtf8(value);
    }
    return {};
}

// Why a write did not make Kelvra the default, for the log line.
QString failureReason(const QString& contentType) {
    // Read after the failed write, so the text tells what holds now, not what was asked for.
    const QString now = platform::defaultApplication(contentType);
    return now.isEmpty() ? QStringLiteral("no default reads back")
                         : QStringLiteral("the default reads back as %1").arg(now);
}

} // namespace

FileTypeRegister::FileTypeRegister(QObject* parent)
    : QObject(parent) {}

FileTypeRegister::~FileTypeRegister() = default;

FileTypeRegisterDelegate* FileTypeRegister::delegate() const {
    // delegateObject_ is null both for a destroyed QObject and for a delegate that never was one.
    // The flag tells them apart: in the first case delegate_ dangles and must not be returned, in
    // the second it is still the one to call.
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void FileTypeRegister::setDelegate(FileTypeRegisterDelegate* delegate) {
    delegate_ = delegate;
    // The delegate interface does not derive from QObject, so only a run-time cast finds out
    // whether this one can be tracked. A null delegate casts to null and leaves the flag false.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
    delegateIsObject_ = !delegateObject_.isNull();
}

std::optional<QString> FileTypeRegister::handlerIdentifier() {
    const QString id = platform::bundle::desktopFileName();
    if (id.isEmpty() || platform::desktopFilePath(id).isEmpty())
        return std::nullopt;
    return id;
}

QStringList FileTypeRegister::contentTypeIdentifiers(const QString& extension) {
    return platform::contentTypesForExtension(extension);
}

// An extension listed by two formats appears twice here; finishRegistration removes the repeats
// from what it reports.
QStringList FileTypeRegister::gatheredExtensions(const QList<FileAssociationFormat>& formats) {
    QStringList extensions;
    for (const FileAssociationFormat& format : formats)
        extensions += format.extensions();
    return extensions;
}

bool FileTypeRegister::isDefaultForRecommended() const {
    const std::optional<QString> handler = handlerIdentifier();
    if (!handler)
        return false;
    const QStringList extensions = gatheredExtensions(FileAssociationFormat::recommended());
    // Without this check an empty list would skip the loop below and come out as true.
    if (extensions.isEmpty())
        return false;
    for (const QString& extension : extensions) {
        const QStringList types = contentTypeIdentifiers(extension);
        if (types.isEmpty())
            return false;
        for (const QString& type : types)
            if (platform::openingApplication(type) != *handler)
                return false;
    }
    return true;
}

void FileTypeRegister::setRecommendedAsDefault(Completion completion) {
    registerFormats(FileAssociationFormat::recommended(), std::move(completion));
}

void FileTypeRegister::registerFormats(const QList<FileAssociationFormat>& formats, Completion completion) {
    const QStringList extensions = gatheredExtensions(formats);
    const std::optional<QString> handler = handlerIdentifier();
    if (!handler) {
        // With no installed entry to name, every requested extension is reported as failed. Going
        // through finishRegistration keeps the promise that the completion runs after this call
        // has returned.
        finishRegistration({}, extensions, std::move(completion));
        return;
    }
    registerExtensions(extensions, *handler, std::move(completion));
}

void FileTypeRegister::registerExtensions(const QStringList& extensions, const QString& bundleIdentifier,
                                          Completion completion) {
    QStringList succeeded;
    QStringList failed;
    for (const QString& extension : extensions) {
        // An extension the database does not know has no type to claim: it is passed over,
        // and the catch-all type is never claimed (Kelvra would open every unknown file).
        const QStringList types = contentTypeIdentifiers(extension);
        if (types.isEmpty())
            continue;
        bool claimedAll = true;
        // claim stands before && so that it runs for every type even after one has failed. If the
        // first of two types fails and the second succeeds, the second is still claimed, yet the
        // extension lands in the failed list.
        for (const QString& type : types)
            claimedAll = claim(extension, type, bundleIdentifier) && claimedAll;
        (claimedAll ? succeeded : failed).append(extension);
    }
    finishRegistration(succeeded, failed, std::move(completion));
}

bool FileTypeRegister::claim(const QString& extension, const QString& type, const QString& bundleIdentifier) {
    // Counts only when reading back gives Kelvra: a desktop's own list can shadow the
    // user's, and a success that does not hold would bring the prompt back unexplained.
    if (platform::setDefaultApplication(type, bundleIdentifier))
        return true;
    platform::log::line(QStringLiteral("Failed to set %1 as the default handler for .%2 (%3): %4")
                            .arg(bundleIdentifier, extension, type, failureReason(type)));
    return false;
}

void FileTypeRegister::finishRegistration(QStringList succeeded, QStringList failed, Completion completion) {
    succeeded.removeDuplicates();
    failed.removeDuplicates();
    // Reported from the event loop, never from inside the call that started the work; the
    // report is made even when this register is gone by then.
    QPointer<FileTypeRegister> self(this);
    platform::dispatch::main(nullptr, [self, succeeded, failed, completion = std::move(completion)] {
        GALogging& logging = GALogging::standard();
        // Both lists can be empty when no extension had a type; having claimed nothing is logged
        // as a failure.
        const bool allSucceeded = !succeeded.isEmpty() && failed.isEmpty();
        logging.event(logging.eventName(), QStringLiteral("set_default_extract_click"),
                      allSucceeded ? QStringLiteral("succeed") : QStringLiteral("failure"));
        if (self) {
            // The delegate is looked up when the report runs, so one destroyed or replaced since
            // the call is not used by mistake. Its answer is a fresh check of all recommended
            // formats, not the outcome of this registration: claiming a single format can succeed
            // while the delegate hears false.
            if (FileTypeRegisterDelegate* delegate = self->delegate())
                delegate->fileTypeRegisterDidFinish(self->isDefaultForRecommended());
        }
        // Calling an empty std::function throws, so a caller may pass none.
        if (completion)
            completion(succeeded, failed);
    });
}

QList<FileTypeRegister::RegistrationRequest>
FileTypeRegister::registrationRequests(const QList<FileAssociationFormat>& formats) {
    // The types the desktop gives the extensions, the ones registration claims: the table's
    // own type can name one the desktop never gives them (.r00 is no RAR file by name here).
    QList<RegistrationRequest> requests;
    for (const FileAssociationFormat& format : formats) {
        for (const QString& extension : format.extensions()) {
            for (const QString& type : contentTypeIdentifiers(extension)) {
                auto existing = std::find_if(requests.begin(), requests.end(), [&](const RegistrationRequest& r) {
                    return r.contentTypeIdentifier == type;
                });
                // Types stay in order of first appearance. If extensions a and b both map to type
                // T, the result is one request for T holding a and b. The iterator is not used
                // after the append, which may invalidate it.
                if (existing == requests.end())
                    requests.append({type, {extension}});
                else if (!existing->extensions.contains(extension))
                    existing->extensions.append(extension);
            }
        }
    }
    return requests;
}

QStringList FileTypeRegister::currentHandlers(const QList<RegistrationRequest>& requests) {
    QStringList handlers;
    for (const RegistrationRequest& request : requests) {
        const QString handler = platform::openingApplication(request.contentTypeIdentifier);
        // Types nobody opens are left out, so a result shorter than the requests means that at
        // least one type has no application. Repeats are kept for that comparison.
        if (!handler.isEmpty())
            handlers.append(handler);
    }
    return handlers;
}

QString FileTypeRegister::currentHandlerName(const FileAssociationFormat& format) const {
    const QList<RegistrationRequest> requests = registrationRequests({format});
    QStringList handlers = currentHandlers(requests);
    // With three types and two handlers, one type is unopened and the format counts as not set.
    // The empty check covers a format without types, where 0 < 0 would not catch it.
    if (handlers.isEmpty() || handlers.size() < requests.size())
        return texts::notSet;
    // Must come after the size check: one application opening three types shrinks to a single
    // entry here and would look like two missing handlers.
    handlers.removeDuplicates();
    if (handlers.size() > 1)
        return texts::multipleApplications;
    const QString& handler = handlers.first();
    // An empty optional equals no string, so when the application's own entry is not installed the
    // handler is looked up like any other.
    if (handler == handlerIdentifier())
        return appDisplayName();
    const QString name = localizedApplicationName(handler);
    return name.isEmpty() ? handler : name;
}

QString FileTypeRegister::extensionListText(const QStringList& extensions) {
    QStringList dotted;
    for (const QString& extension : extensions)
        dotted.append(QLatin1Char('.') + extension);
    return dotted.join(QStringLiteral(", "));
}

QString FileTypeRegister::resultText(const QStringList& succeeded, const QStringList& failed) {
    // Also covers two empty lists, so a run that claimed nothing gives no text.
    if (failed.isEmpty())
        return {};
    QStringList paragraphs;
    if (!succeeded.isEmpty())
        paragraphs.append(texts::setupSuccessful.text() + QStringLiteral(": ") +
                          extensionListText(succeeded));
    // With zip succeeded and rar and 7z failed, the text is a success paragraph ending in ".zip",
    // a blank line, then a failure paragraph ending in ".rar, .7z". With no successes the failure
    // paragraph stands alone.
    paragraphs.append(texts::setupFailed.text() + QStringLiteral(": ") + extensionListText(failed));
    return paragraphs.join(QStringLiteral("\n\n"));
}
