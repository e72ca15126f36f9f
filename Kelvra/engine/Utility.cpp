/*
 * Gets access to a folder before an extraction or another action uses it. Each entry point tries
 * the cheapest way first: the plain access test, then a stored bookmark, then, where allowed, the
 * caller's panel. A bookmark or a panel answer is never enough alone, because the access test runs
 * again before the action. The bookmarks live in the user's settings under a key made from the
 * folder, and the replaceable access test is state shared by all threads behind a mutex.
 */
#include "Kelvra/engine/Utility.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/FolderAccess.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::mutex accessTestMutex;
// Callers hold accessTestMutex while they use the reference.
Utility::AccessTest& accessTest() {
    static Utility::AccessTest test;
    return test;
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// Runs `action` under the access a bookmark gives, when it gives any: it must resolve to
// the very folder it was made of, access must start, and the folder must then pass the
// access test. Anything else counts as no bookmark.
bool withBookmark(const QByteArray& data, const QString& path, const std::function<void()>& action) {
    const auto resolved = platform::resolveBookmarkData(data);
    if (!resolved || resolved->isStale)
        return false;
    if (!platform::startAccessingSecurityScopedResource(resolved->path))
        return false;
    const bool usable = Utility::isAccessible(path);
    // The action runs between start and stop, so it must finish its work before it returns;
    // anything it leaves for later runs without the bookmark's access.
    if (usable)
        action();
    platform::stopAccessingSecurityScopedResource(resolved->path);
    return usable;
}

// Only data counts as a stored bookmark.
std::optional<QByteArray> storedBookmark(const QUrl& folder) {
    const QVariant stored = defaults().object(Utility::bookmarkKey(folder));
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

bool withStoredBookmark(const QUrl& folder, const std::function<void()>& action) {
    // False means the action did not run, whether no bookmark was stored or the stored one was of
    // no use, so callers can go on to the next way.
    const auto data = storedBookmark(folder);
    return data && withBookmark(*data, folder.toLocalFile(), action);
}

} // namespace

QString Utility::bookmarkKey(const QUrl& folder) {
    const QUrl reference = platform::fileReferenceURL(folder.toLocalFile());
    const QString prefix = QString::fromLatin1(platform::keys::bookmarkPrefix);
    // The fallback repeats the prefix, which gives "bc_bc_unknown"; all folders without a
    // reference share that key.
    return prefix + (reference.isEmpty() ? prefix + QStringLiteral("unknown") : reference.toString());
}

Utility::AccessPanel Utility::accessPanel(const QUrl& folder) {
    AccessPanel panel;
    panel.directoryURL = folder;
    panel.prompt = texts::allowAccessToThisPath;
    return panel;
}

void Utility::setAccessTest(AccessTest test) {
    std::lock_guard lock(accessTestMutex);
    accessTest() = std::move(test);
}

bool Utility::isAccessible(const QString& path) {
    AccessTest test;
    {
        std::lock_guard lock(accessTestMutex);
        // Copied under the lock and called outside it, so a slow test does not hold up other
        // threads and a test may itself call setAccessTest without a deadlock.
        test = accessTest();
    }
    return test ? test(path) : platform::isReadableAndWritable(path);
}

void Utility::withFolderAccess(const QUrl& folder, const Perform& perform, const Options& options) {
    const QString path = folder.toLocalFile();
    if (isAccessible(path)) {
        perform(true);
        return;
    }
    // The callback has already performed with true when this succeeds, so returning here keeps it
    // to one call.
    if (options.remember && withStoredBookmark(folder, [&] { perform(true); }))
        return;
    if (options.withoutPanel || !options.presentPanel) {
        perform(false);
        return;
    }
    // A panel that answers twice still performs once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared because the completion can outlive this call and can be copied; every
    // copy must see the same answer. For the same reason folder and perform are captured by value,
    // not by reference.
    options.presentPanel(accessPanel(folder), [folder, perform, remember = options.remember,
                                               answered](const std::optional<QUrl>& chosen) {
        if (answered->exchange(true))
            return;
        saveBookmark(chosen, remember,
                     [&](bool granted) { perform(granted && isAccessible(folder.toLocalFile())); });
    });
}

bool Utility::extractItems(const QUrl& folder, ExtractionPage& page, const QList<ZPArchiveItemPtr>& items,
                           const QString& destination, const Options& options) {
    // Captures by reference, which is enough because both uses below run it before this function
    // returns. The panel's completion takes its own copies instead.
    const auto action = [&] { page.ordaner().extractItems(items, destination); };
    if (isAccessible(folder.toLocalFile())) {
        action();
        return true;
    }
    if (options.remember && withStoredBookmark(folder, action))
        return true;
    if (options.withoutPanel || !options.presentPanel)
        return false;

    // A panel that answers within the call (a modal one) is finished here, on the
    // caller's thread; one that answers later, from any thread, hands its answer to the page.
    struct Answer {
        // The mutex guards the three fields below, which decide which side finishes: the
        // completion while inCall is false, this function otherwise. done drops a second answer.
        std::mutex mutex;
        bool inCall = true;
        bool done = false;
        std::optional<QUrl> chosen;
    };
    auto answer = std::make_shared<Answer>();
    options.presentPanel(
        accessPanel(folder), [answer, &page, items, destination, folder,
                              remember = options.remember](const std::optional<QUrl>& chosen) {
            {
                std::lock_guard lock(answer->mutex);
                if (std::exchange(answer->done, true))
                    return;
                // Only stored here; the code after presentPanel picks it up. The lock is released
                // before any extraction starts, so it is never held during the work.
                if (answer->inCall) {
                    answer->chosen = chosen;
                    return;
                }
            }
            saveBookmark(chosen, remember, [&](bool granted) {
                // Runs on the thread that answered. The page is told of a refusal too, so it can
                // end what it was waiting for.
                page.runItemExtraction(granted && isAccessible(folder.toLocalFile()), items, destination);
            });
        });
    {
        std::lock_guard lock(answer->mutex);
        // From here on an answer goes to the page. If none has come yet, true means handed on, not
        // extracted; if one has, its extraction is finished below.
        answer->inCall = false;
        if (!answer->done)
            return true;
    }
    return saveBookmarkAndExtract(answer->chosen, options.remember, page, items, destination);
}

bool Utility::extract(const QUrl& folder, ExtractionPage& page, const QList<ZPArchiveItemPtr>& items,
                      const QString& destination) {
    const QString path = folder.toLocalFile();
    const auto action = [&] { page.runExtraction(items, destination); };
    if (isAccessible(path)) {
        action();
        return true;
    }
    // No panel here: a bookmark of the folder itself stands in for a stored one.
    const auto stored = storedBookmark(folder);
    const QByteArray data = stored ? *stored : platform::bookmarkData(path);
    // Empty data means no bookmark could be made, so nothing runs. An unusable stored bookmark is
    // not replaced by a new one here.
    return !data.isEmpty() && withBookmark(data, path, action);
}

void Utility::saveBookmark(const std::optional<QUrl>& folder, bool remember, const Perform& completion) {
    if (!folder) {
        completion(false);
        return;
    }
    const QString key = bookmarkKey(*folder);
    if (remember) {
        const QByteArray data = platform::bookmarkData(folder->toLocalFile());
        // When no bookmark can be made, one stored earlier under the key stays as it is.
        if (!data.isEmpty())
            defaults().set(key, data);
    } else {
        defaults().remove(key);
    }
    completion(true);
}

bool Utility::saveBookmarkAndExtract(const std::optional<QUrl>& folder, bool remember, ExtractionPage& page,
                                     const QList<ZPArchiveItemPtr>& items, const QString& destination) {
    // Can be captured by reference and returned at once because saveBookmark calls its completion
    // before it returns. It stays false on a cancel or when the destination fails the access test.
    bool ran = false;
    saveBookmark(folder, remember, [&](bool granted) {
        if (!granted || !isAccessible(destination))
            return;
        page.ordaner().extractItems(items, destination);
        ran = true;
    });
    return ran;
}
