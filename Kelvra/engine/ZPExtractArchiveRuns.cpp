// Test, extraction of the whole archive or of selected entries, and preview.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/engine/ZPExtractArchivePlan.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

std::unique_ptr<platform::SimpleExtractor> ZPExtractArchive::makeSimple(qint32* code) {
    const QString path = listingPath();
    int error = 0;
    std::unique_ptr<platform::SimpleExtractor> extractor = platform::SimpleExtractor::make(path, &error);
    if (!extractor)
        *code = error ? error : sizeCode(path);
    return extractor;
}

std::unique_ptr<platform::FullExtractor> ZPExtractArchive::makeFull(qint32* code) {
    const QString path = listingPath();
    int error = 0;
    std::unique_ptr<platform::FullExtractor> extractor = platform::FullExtractor::make(path, &error);
    if (!extractor)
        *code = error ? error : sizeCode(path);
    return extractor;
}

void ZPExtractArchive::test() {
    action_ = Test;
    pass_ = 0;
    isSkip_ = false;
    firstDamage_ = 0;
    qint32 code = 0;
    std::unique_ptr<platform::SimpleExtractor> extractor = makeSimple(&code);
    if (extractor) {
        extractor->setAlwaysRename(true);
        extractor->setAlwaysOverwrite(false);
        extractor->setExtractSubArchives(false);
        extractor->setPropagateMetadata(true);
        extractor->setDelegate(this);
        running_ = extractor.get();
        // The run visits every entry itself: parsing first would read the archive once
        // more for nothing the run needs.
        code = extractor->run();
        running_ = nullptr;
        // A run that read everything but found damaged entries is no success.
        if (code == 0)
            code = firstDamage_;
    }
    code = settledCode(code);
    testArchiveProgress_.call(
        [code](ZPTestArchiveProgressDelegate* delegate) { delegate->testDidCompleted(code); });
    endRun(code);
}

void ZPExtractArchive::testEntry(const platform::EntryDictionary& entry) {
    const Verdict verdict = entry.isDirectory() || entry.isLink() ? Verdict{nullptr, 0} : judge(entry);
    // Stopped inside the entry: it has no verdict, and the run ends here.
    if (verdict.code == platform::readerror::Cancelled)
        return;
    if (verdict.text) {
        platform::log::line(QString::fromLatin1(verdict.text));
        if (firstDamage_ == 0)
            firstDamage_ = verdict.code;
        // Read whole at its recorded size is all a format without checksums can show:
        // the entry passed as far as anything can tell.
        if (verdict.code == 0)
            ++pass_;
    } else {
        ++pass_;
    }
    testArchiveProgress_.call([&](ZPTestArchiveProgressDelegate* delegate) {
        const QString& name = entry.name();
        delegate->onTestArchiveProgress(pass_, items_, name.mid(name.lastIndexOf(u'/') + 1));
    });
}

// Reads the entry to its end and says what is wrong with it; no text for a sound
// entry. "Unknown" carries no code: an archive without checksums is not damaged.
ZPExtractArchive::Verdict ZPExtractArchive::judge(const platform::EntryDictionary& entry) {
    platform::EntryStream stream(running_->parser(), entry, true);
    if (const int error = stream.open())
        return error == platform::readerror::InvalidPassword ? Verdict{"Wrong password!\n", error}
                                                             : Verdict{"Unsupported\n", error};
    if (const int error = stream.readToEnd()) {
        if (error == platform::readerror::Cancelled)
            return {nullptr, error};
        if (error == platform::readerror::VerificationFailed)
            return {"Wrong size!\n", error};
        return error == platform::readerror::InvalidPassword ? Verdict{"Wrong password!\n", error}
                                                             : Verdict{"Unpacking failed!\n", 6};
    }
    const bool sizeDiffers = entry.hasSize() && entry.size() != stream.bytesProduced();
    if (!stream.hasChecksum())
        return sizeDiffers ? Verdict{"Wrong size!\n", 18} : Verdict{"Unknown\n", 0};
    if (!stream.checksumCorrect())
        return {"Checksum failed!\n", 17};
    if (sizeDiffers)
        return {"Wrong size!\n", 18};
    return {nullptr, 0};
}

void ZPExtractArchive::extract(const QString& destion) {
    action_ = ExtractAll;
    reportedStep_ = -1;
    isSkip_ = false;
    setFullDisk(false, {});
    qint32 code = 0;
    std::unique_ptr<platform::SimpleExtractor> extractor = makeSimple(&code);
    if (extractor) {
        extractor->setDestination(destion);
        extractor->setAlwaysRename(true);
        extractor->setAlwaysOverwrite(false);
        // The inner tar of a two-stage archive is what is read here: its entries are
        // the archive's, not a further archive to unpack. A compressed tar that was not
        // listed first (a direct extraction) is read in one pass, without unwrapping.
        extractor->setExtractSubArchives(listingPath() == orgingPath_);
        extractor->setPropagateMetadata(true);
        extractor->setDelegate(this);
        // The listing already read the directory; the run needs none.
        code = extractor->run();
        setFullDisk(extractor->diskFull(), destion);
    }
    reportExtraction(code);
}

void ZPExtractArchive::reportExtraction(qint32 code) {
    code = settledCode(code);
    extractArchiveProgress_.call(
        [code](ZPExtractArchiveProgressDelegate* delegate) { delegate->extractDidCompleted(code); });
    endRun(code);
}

// Hands the parser the password, asking for one when the archive is encrypted and none
// is known. False when the delegate refused.
bool ZPExtractArchive::preparePassword(platform::ArchiveParser& parser) {
    if (!password().isEmpty())
        parser.setPassword(password());
    parser.parse();
    if (!parser.isEncrypted() || !password().isEmpty() || !needsPasswordDelegate_.get())
        return true;
    const QString answer = askForPassword();
    if (answer.isEmpty())
        return false;
    parser.setPassword(answer);
    return true;
}

// A whole extraction limited to the chosen entries: the same refusals, renaming and
// going on past a failed entry.
void ZPExtractArchive::extractItems(const QList<ZPArchiveItemPtr>& items, const QString& destion) {
    isSkip_ = false;
    action_ = ExtractSelected;
    setFullDisk(false, {});
    qint32 code = 0;
    std::unique_ptr<platform::SimpleExtractor> extractor = makeSimple(&code);
    if (!extractor) {
        reportExtraction(code);
        return;
    }
    // Relative to the current folder once, or the writer would take it relative to itself.
    const QString destination = QDir::cleanPath(QFileInfo(destion).absoluteFilePath());
    extractor->setDestination(destination);
    extractor->setAlwaysRename(true);
    extractor->setAlwaysOverwrite(false);
    extractor->setExtractSubArchives(true);
    extractor->setDelegate(this);
    if (!preparePassword(extractor->parser())) {
        reportExtraction(platform::readerror::InvalidPassword);
        return;
    }
    const readerplan::SelectionPlan plan = readerplan::planSelection(items, destination, root());
    if (plan.places.isEmpty()) {
        reportExtraction(plan.refused ? platform::readerror::FileSkipped : 0);
        return;
    }
    extractor->setSelection(plan.places);
    code = extractor->run();
    setFullDisk(extractor->diskFull(), destination);
    if (code == 0 && plan.refused)
        code = platform::readerror::FileSkipped;
    reportExtraction(code);
}

// The interface thread reads the tree's items without a lock, so only it writes to them:
// from a worker the URL is posted, ahead of the result the delegate posts after it.
void ZPExtractArchive::setTempFileURLOnMainThread(const ZPArchiveItemPtr& item, const QUrl& url) {
    if (!QCoreApplication::instance() || platform::dispatch::isMainThread()) {
        item->setTempFileURL(url);
        return;
    }
    platform::dispatch::main(nullptr, [item, url] { item->setTempFileURL(url); });
}

void ZPExtractArchive::previewItem(const ZPArchiveItemPtr& item) {
    action_ = Preview;
    isSkip_ = false;
    setFullDisk(false, {});
    qint32 code = 0;
    std::unique_ptr<platform::FullExtractor> extractor = makeFull(&code);
    if (extractor) {
        const QString folder = unwrapBase();
        extractor->setDestination(folder);
        extractor->setDelegate(this);
        if (!preparePassword(extractor->parser())) {
            code = platform::readerror::InvalidPassword;
        } else {
            const QString target = uniquePathForBasePath(folder + u'/' + item->name());
            code = extractor->extractEntry(item->dict(), target, false);
            setFullDisk(extractor->diskFull(), folder);
            if (code == 0 && !target.isEmpty()) {
                // A copy is for looking at: private, and never a program whatever mode
                // the archive recorded.
                const QByteArray bytes = platform::reading::nameBytes(target);
                struct stat info;
                if (::lstat(bytes.constData(), &info) == 0 && !S_ISLNK(info.st_mode))
                    ::chmod(bytes.constData(), 0600);
                keepsPreviewCopies_ = true;
                setTempFileURLOnMainThread(item, platform::reading::fileUrlOf(target));
            }
        }
    }
    code = settledCode(code);
    previewDelegate_.call(
        [&](ZPPreviewOrdaneDelegate* delegate) { delegate->previewDidCompleted(code, item); });
    endRun(code);
}

std::optional<QString> ZPExtractArchive::findPath(const ZPArchiveItem& item, const QString& name) {
    const QString path = item.path();
    const qsizetype at = path.indexOf(name);
    if (at < 0)
        return std::nullopt;
    return path.mid(at + name.size());
}

void ZPExtractArchive::progress(qint64, qint64, qint64 runDone, qint64 runTotal) {
    if (action_ != ExtractAll)
        return;
    const qint64 step = runTotal > 0 ? runDone * 1000 / runTotal : -1;
    if (step == reportedStep_)
        return;
    reportedStep_ = step;
    extractArchiveProgress_.call([&](ZPExtractArchiveProgressDelegate* delegate) {
        delegate->onUpdateExtractArchiveProgress(runDone, runTotal);
    });
}

bool ZPExtractArchive::shouldExtractEntry(const platform::EntryDictionary& entry, const QString&) {
    if (action_ != Test)
        return true;
    testEntry(entry);
    return false;
}
