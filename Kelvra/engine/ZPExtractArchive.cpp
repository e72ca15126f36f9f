#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/engine/ZPExtractArchivePlan.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RemoveItem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A reader's folders can hold an unwrapped tar of many gigabytes, whose removal takes a
// while (a tenth of a second per gigabyte here): it runs on a worker, never on the thread
// that lets the reader go, and the folder's lock, handed along, keeps another instance's
// sweep away until it is gone. The application drains the workers before it ends.
void removeOnAWorker(const QString& folder, platform::FolderLock lock = {}) {
    auto held = std::make_shared<platform::FolderLock>(std::move(lock));
    platform::dispatch::global([folder, held] { platform::removeItem(folder); });
}

} // namespace

ZPExtractArchive::ZPExtractArchive()
    : descriptions_(std::make_shared<ZPArchiveDescription>()) {}

// The private folders go name by name as bytes: a preview copy named with bytes that are
// no UTF-8 goes too, when the folder goes at all.
ZPExtractArchive::~ZPExtractArchive() {
    removeFolders();
}

// The unwrapped tar lies in the private folder: when that goes, it goes with it in one
// removal.
void ZPExtractArchive::removeFolders() {
    if (privateFolder_.isEmpty() || keepsPreviewCopies_)
        removeUnwrapFolder();
    else
        unwrapFolder_.clear();
    removePrivateFolder();
}

void ZPExtractArchive::removePrivateFolder() {
    if (!privateFolder_.isEmpty() && !keepsPreviewCopies_)
        removeOnAWorker(privateFolder_, std::move(privateFolderLock_));
    // Preview copies may still be open in the programs they were handed to: another
    // instance's sweep leaves them alone while this one runs.
    if (keepsPreviewCopies_)
        platform::FolderLock::keepUntilExit(std::move(privateFolderLock_));
    privateFolder_.clear();
    privateFolderLock_ = {};
    keepsPreviewCopies_ = false;
}

void ZPExtractArchive::setTempDir(const QUrl& folder) {
    if (cachePath_ == folder.toLocalFile())
        return;
    cachePath_ = folder.toLocalFile();
    // The next copy goes to the new place; what the old one holds goes now.
    removeFolders();
}

qint32 ZPExtractArchive::open(const QString& given) {
    // Absolute from here on: the tools that read for the reader run in other folders.
    const QString path = given.isEmpty() ? given : QFileInfo(given).absoluteFilePath();
    removeUnwrapFolder();
    auto fresh = std::make_shared<ZPArchiveItem>();
    fresh->setIsRoot(true);
    fresh->setPath(path);
    orgingPath_ = path;
    tempOrgingPath_ = QStringLiteral("");
    dirItems_.clear();
    std::lock_guard lock(mutex_);
    root_ = std::move(fresh);
    return 0;
}

ZPArchiveItemPtr ZPExtractArchive::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

QString ZPExtractArchive::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}

void ZPExtractArchive::setPassword(const QString& password) {
    std::lock_guard lock(mutex_);
    if (password != password_)
        passwordProven_ = false;
    password_ = password;
}

qint32 ZPExtractArchive::takeFailureCode(qint32 code) {
    std::lock_guard lock(mutex_);
    if (password_.isEmpty() || passwordProven_)
        return code;
    password_.clear();
    return platform::readerror::InvalidPassword;
}

void ZPExtractArchive::setFullDisk(bool full, const QString& folder) {
    std::lock_guard lock(mutex_);
    fullDisk_ = full ? folder : QString();
}

QString ZPExtractArchive::takeFailureMessage(qint32 code) {
    QString full;
    {
        std::lock_guard lock(mutex_);
        full = std::exchange(fullDisk_, QString());
    }
    if (full.isEmpty())
        return extractionErrorMessage(takeFailureCode(code));
    return extractionErrorMessage(code) + u'\n' +
           texts::fill(texts::diskHoldingFolderIsFull, QDir::toNativeSeparators(full));
}

// The inner tar of the last two-stage listing while it belongs to the open archive; a
// reader that has not listed since open() (a direct extraction) reads the archive itself.
QString ZPExtractArchive::listingPath() const {
    return isNeedSubOrdane_ && !tempOrgingPath_.isEmpty() ? tempOrgingPath_ : orgingPath_;
}

QString ZPExtractArchive::uniquePathForBasePath(const QString& path) {
    return readerplan::firstFreePath(path, readerplan::pathIsTaken);
}

QString ZPExtractArchive::getFileModificationDateString(const QString& path) {
    struct stat info;
    if (::stat(platform::reading::nameBytes(path).constData(), &info) != 0)
        return QStringLiteral("Error: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::LocalTime);
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint32 ZPExtractArchive::sizeCode(const QString& path) {
    struct stat info;
    if (::stat(platform::reading::nameBytes(path).constData(), &info) == 0 && info.st_size == 0)
        return 21;
    return 10;
}

void ZPExtractArchive::removeUnwrapFolder() {
    if (unwrapFolder_.isEmpty())
        return;
    removeOnAWorker(unwrapFolder_);
    unwrapFolder_.clear();
}

// Unwrapped tars and preview copies go into a private folder of this reader, in the
// cache folder or, without one (the direct extraction's reader), in the temporary
// folder, never the process's current folder. It is the user's alone, since it holds
// decrypted copies. It goes with the reader unless it holds preview copies; its prefix
// lets a later start find what is left (removeTemporaryLeftovers).
QString ZPExtractArchive::unwrapBase() {
    if (!privateFolder_.isEmpty())
        return privateFolder_;
    const QString prefix = QLatin1String(readerFolderPrefix);
    privateFolder_ = cachePath_.isEmpty()
                         ? platform::makePrivateTemporaryFolder(QDir::tempPath(), prefix)
                         : platform::makePrivateTemporaryFolder(cachePath_, prefix, true);
    if (!privateFolder_.isEmpty())
        privateFolderLock_ = platform::FolderLock(privateFolder_);
    return privateFolder_;
}

// The delegate's answer; a delegate that is gone or detached refuses. After one refusal
// the run asks no more: the user said no once.
QString ZPExtractArchive::askForPassword() {
    QString answer;
    if (!isSkip_)
        needsPasswordDelegate_.call(
            [&](ZPNeedsArchivePasswordDelegate* asker) { answer = asker->needsPassword(); });
    setPassword(answer);
    if (answer.isEmpty())
        isSkip_ = true;
    return answer;
}

QString ZPExtractArchive::needsPassword() {
    if (password().isEmpty())
        return askForPassword();
    return password();
}

qint32 ZPExtractArchive::settledCode(qint32 code) const {
    return stopRequested_ && code == platform::readerror::InvalidPassword ? qint32(platform::readerror::Cancelled)
                                                                          : code;
}

// Every operation ends here, after its completion call. A wrong password is forgotten, so
// the next operation asks again instead of failing with it; the delegates were this run's.
void ZPExtractArchive::endRun(qint32 code) {
    if (code == platform::readerror::InvalidPassword)
        setPassword(QString());
    needsPasswordDelegate_.set(nullptr);
    extractArchiveProgress_.set(nullptr);
    testArchiveProgress_.set(nullptr);
    buildFiledelegate_.set(nullptr);
    previewDelegate_.set(nullptr);
}

bool ZPExtractArchive::shouldStop() {
    return isSkip_ || stopRequested_;
}

// The stop of an earlier run (its window closed) is forgotten here and nowhere else: a
// stop that a quit delivers as the token is taken holds for the run it was meant for.
RunningWork::Token ZPExtractArchive::beginRun(const std::shared_ptr<ZPExtractArchive>& reader,
                                              const QString& what) {
    reader->stopRequested_ = false;
    return RunningWork::shared().begin(what, [reader] { reader->requestStop(); });
}

QString ZPExtractArchive::linkTarget(const platform::EntryDictionary&, const QString& storedTarget) {
    return storedTarget;
}
