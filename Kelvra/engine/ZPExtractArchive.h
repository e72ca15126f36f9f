#pragma once

#include "Kelvra/engine/ZPArchiveDescription.h"
#include "Kelvra/engine/RunningWork.h"
#include "Kelvra/engine/ZPArchiveItem.h"
#include "Kelvra/engine/ZPBuildFileTreeDelegate.h"
#include "Kelvra/engine/ZPExtractArchiveProgressDelegate.h"
#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Kelvra/engine/ZPPreviewOrdaneDelegate.h"
#include "Kelvra/engine/ZPTestArchiveProgressDelegate.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/Core/PrivateFolder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class ArchiveParser;
class SimpleExtractor;
class FullExtractor;
} // namespace platform

// The reader of one archive: lists it into a tree of ZPArchiveItem, tests it, extracts
// all of it or selected entries, and extracts single entries for preview.
//
// It owns no thread: every operation runs on the calling thread (a worker) and reports
// through its delegates, on that thread, and through integer result codes (0 success,
// 1 to 26 the reading library's error numbers); it throws nothing. One operation at a
// time. The delegates are not owned: a delegate destroyed during a run detaches itself
// (ReaderDelegate), and every run ends by clearing them, so each run is set up afresh.
class ZPExtractArchive : public platform::ExtractorDelegate {
public:
    // What the operation in progress is; steers the library's callbacks.
    enum Action : qint64 { ExtractAll = 0, ExtractSelected = 1, Test = 2, Preview = 3, List = 4 };

    ZPExtractArchive();
    ~ZPExtractArchive() override;
    ZPExtractArchive(const ZPExtractArchive&) = delete;
    ZPExtractArchive& operator=(const ZPExtractArchive&) = delete;

    // The folder for unwrapped inner tars and preview copies: each reader keeps them in a
    // private folder of its own there, named with readerFolderPrefix. The inner tars go
    // with the reader; preview copies stay (an application may still have one open), and
    // the start-up sweep of a later run removes them.
    void setTempDir(const QUrl& folder);
    static constexpr const char* readerFolderPrefix = "kelvra-reader-";
    // Starts over with `path`: the tree becomes a bare root. Reads nothing; always 0.
    qint32 open(const QString& path);
    // Lists the archive into the tree; ends with buildDidCompleted.
    void buildFileTree();

    // A path at which nothing exists yet (a dangling link counts as taken): `path`
    // itself, else "name (1).ext", "name (2).ext"... in the same folder.
    static QString uniquePathForBasePath(const QString& path);
    // The file's content modification time as "yyyy-MM-dd HH:mm:ss", or "Error: ..."
    // with the reason it could not be read.
    static QString getFileModificationDateString(const QString& path);

    // Reads every entry without writing; ends with testDidCompleted.
    void test();
    // Extracts the whole archive into the folder `destion`; ends with extractDidCompleted.
    void extract(const QString& destion);
    // Extracts the given items of the last listing (folders with everything below
    // them) into `destion`, each under a free name; ends with extractDidCompleted.
    void extractItems(const QList<ZPArchiveItemPtr>& items, const QString& destion);
    // Extracts one file into the cache folder and points its tempFileURL at the copy;
    // ends with previewDidCompleted.
    void previewItem(const ZPArchiveItemPtr& item);
    // A run of `reader` as running work, begun where the run is dispatched, on the main
    // thread, before its worker starts; the worker holds the token until the run has
    // ended. The run starts unstopped, and a quit, now or before the token ends, stops it.
    // The stop holds the reader, so the token may outlive every other owner of it.
    [[nodiscard]] static RunningWork::Token beginRun(const std::shared_ptr<ZPExtractArchive>& reader,
                                                     const QString& what);
    // Stops the operation under way at the library's next check, and any that starts
    // before the next run is begun: the window that wanted it closed, or Kelvra is ending.
    // The run ends with readerror::Cancelled. Any thread.
    void requestStop() { stopRequested_ = true; }
    bool isStopRequested() const { return stopRequested_; }

    // The part of the item's path after the first occurrence of `name`; none when it
    // does not occur.
    static std::optional<QString> findPath(const ZPArchiveItem& item, const QString& name);

    // The two steps of tree building, used by buildFileTree.
    void onBuildFileTree(platform::EntryDictionary dict);
    ZPArchiveItemPtr findParent(const ZPArchiveItem& item);

    ZPArchiveItemPtr root() const;
    std::shared_ptr<ZPArchiveDescription> descriptions() const { return descriptions_; }
    QString password() const;
    void setPassword(const QString& password);
    // The code a failed run stands for: while the reader holds a password, the failure is
    // taken as the password's (readerror::InvalidPassword) and the password goes, so the
    // next run asks again. Any other failure keeps its own code, and so does a failure after
    // the listing itself opened the archive with the password it holds (encrypted headers):
    // that password is proven, and what failed is the data.
    qint32 takeFailureCode(qint32 code);
    // The message of a failed run: the message of the code takeFailureCode() makes of it;
    // but when a write was refused because the disk was full, the code's own message and
    // that the disk holding the run's folder is full, with the folder's name (the password
    // is no cause then, and stays).
    QString takeFailureMessage(qint32 code);

    const QString& orgingPath() const { return orgingPath_; }
    const QString& tempOrgingPath() const { return tempOrgingPath_; }
    const QString& cachePath() const { return cachePath_; }
    // The folder node of the current tree at `path` inside the archive; null for none.
    ZPArchiveItemPtr dirItem(const QString& path) const;
    qint64 action() const { return action_; }
    qint64 pass() const { return pass_; }
    qint64 items() const { return items_; }
    bool isNeedSubOrdane() const { return isNeedSubOrdane_; }
    bool isSkip() const { return isSkip_; }

    ZPNeedsArchivePasswordDelegate* needsPasswordDelegate() const { return needsPasswordDelegate_.get(); }
    void setNeedsPasswordDelegate(ZPNeedsArchivePasswordDelegate* d) { needsPasswordDelegate_.set(d); }
    ZPExtractArchiveProgressDelegate* extractArchiveProgress() const { return extractArchiveProgress_.get(); }
    void setExtractArchiveProgress(ZPExtractArchiveProgressDelegate* d) { extractArchiveProgress_.set(d); }
    ZPTestArchiveProgressDelegate* testArchiveProgress() const { return testArchiveProgress_.get(); }
    void setTestArchiveProgress(ZPTestArchiveProgressDelegate* d) { testArchiveProgress_.set(d); }
    ZPBuildFileTreeDelegate* buildFiledelegate() const { return buildFiledelegate_.get(); }
    void setBuildFiledelegate(ZPBuildFileTreeDelegate* d) { buildFiledelegate_.set(d); }
    ZPPreviewOrdaneDelegate* previewDelegate() const { return previewDelegate_.get(); }
    void setPreviewDelegate(ZPPreviewOrdaneDelegate* d) { previewDelegate_.set(d); }

    // Answers to the reading library while an operation runs.
    QString needsPassword() override;
    void progress(qint64 entryDone, qint64 entrySize, qint64 runDone, qint64 runTotal) override;
    bool shouldExtractEntry(const platform::EntryDictionary& entry, const QString& path) override;
    bool shouldStop() override;
    void parseProgress(qint64 done, qint64 total) override;
    QString linkTarget(const platform::EntryDictionary& entry, const QString& storedTarget) override;

private:
    struct Verdict {
        const char* text;
        qint32 code;
    };
    std::unique_ptr<platform::SimpleExtractor> makeSimple(qint32* code);
    std::unique_ptr<platform::FullExtractor> makeFull(qint32* code);
    bool preparePassword(platform::ArchiveParser& parser);
    QString askForPassword();
    // The code a run reports: a prompt refused because the run was stopped (its window
    // closed, Kelvra quitting) ends the run as stopped, not as a wrong password.
    qint32 settledCode(qint32 code) const;
    void endRun(qint32 code);
    void reportExtraction(qint32 code);
    void testEntry(const platform::EntryDictionary& entry);
    Verdict judge(const platform::EntryDictionary& entry);
    qint32 makeUnwrapFolder(QString* inner);
    void listInOnePass();
    void listPath(const QString& path);
    void finishListing(qint32 result, QList<platform::EntryDictionary> entries);
    void fillDescriptionsFromRoot();
    void reportBuild(qint32 code);
    void removeUnwrapFolder();
    QString unwrapBase();
    void removePrivateFolder();
    void removeFolders();
    static void setTempFileURLOnMainThread(const ZPArchiveItemPtr& item, const QUrl& url);
    QString listingPath() const;
    static qint32 sizeCode(const QString& path);
    void addEntries(QList<platform::EntryDictionary> entries);
    void insertFolderEntry(platform::EntryDictionary&& dict);
    ZPArchiveItemPtr folderAt(QStringView path, bool create);

    QString orgingPath_;
    QString tempOrgingPath_;
    QString cachePath_;
    // Set once a preview copy was written into the private folder, which then stays.
    std::atomic<bool> keepsPreviewCopies_ = false;
    // Folder nodes by their parent and their own name: keyed by whole paths, a deeply
    // nested archive would need memory growing with the square of its depth.
    using FolderKey = std::pair<const ZPArchiveItem*, QString>;
    QHash<FolderKey, ZPArchiveItemPtr> dirItems_;
    qint64 action_ = List;
    // The thousandth of the run last reported: each report is a message to the interface
    // thread, and a run of many small entries would send one per entry.
    qint64 reportedStep_ = -1;
    qint64 pass_ = 0;
    qint64 items_ = 0;
    bool isNeedSubOrdane_ = false;
    std::atomic<bool> isSkip_ = false;
    std::atomic<bool> stopRequested_ = false;
    ZPArchiveItemPtr root_;
    std::shared_ptr<ZPArchiveDescription> descriptions_;
    QString password_;
    // The listing needed password_ and succeeded with it.
    bool passwordProven_ = false;
    // The folder of the last run when the disk refused its writes for want of room.
    QString fullDisk_;
    void setFullDisk(bool full, const QString& folder);

    DelegateSlot<ZPNeedsArchivePasswordDelegate> needsPasswordDelegate_;
    DelegateSlot<ZPExtractArchiveProgressDelegate> extractArchiveProgress_;
    DelegateSlot<ZPTestArchiveProgressDelegate> testArchiveProgress_;
    DelegateSlot<ZPBuildFileTreeDelegate> buildFiledelegate_;
    DelegateSlot<ZPPreviewOrdaneDelegate> previewDelegate_;

    // The folder the last two-stage listing unwrapped into, and this reader's private
    // folder that holds it and the preview copies; both are this reader's to remove.
    QString unwrapFolder_;
    // The test's run, whose parser reads the entry the run is on; and the code of the
    // first damaged entry the test met.
    platform::SimpleExtractor* running_ = nullptr;
    qint32 firstDamage_ = 0;
    QString privateFolder_;
    // Keeps the start-up sweep of another instance away from the private folder.
    platform::FolderLock privateFolderLock_;
    mutable std::mutex mutex_;
};
