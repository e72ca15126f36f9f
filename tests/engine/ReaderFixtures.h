#pragma once

#include "Kelvra/engine/ZPBuildFileTreeDelegate.h"
#include "Kelvra/engine/ZPExtractArchiveProgressDelegate.h"
#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Kelvra/engine/ZPPreviewOrdaneDelegate.h"
#include "Kelvra/engine/ZPTestArchiveProgressDelegate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

class ZPExtractArchive;

// Readable QString values in failure messages (found by argument-dependent lookup, so
// it lives beside QString).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace readerfixtures {

struct Entry {
    enum Kind { File, Folder, Symlink, HardLink };
    QString name;
    QByteArray data;
    Kind kind = File;
    QString linkTarget;
};

inline Entry file(const QString& name, const QByteArray& data) {
    return {name, data, Entry::File, {}};
}
inline Entry folder(const QString& name) {
    return {name, {}, Entry::Folder, {}};
}
inline Entry link(const QString& name, const QString& target) {
    return {name, {}, Entry::Symlink, target};
}
inline Entry hardLink(const QString& name, const QString& target) {
    return {name, {}, Entry::HardLink, target};
}

// Writes an archive with libarchive's writer. `format` is a libarchive format name
// ("zip", "pax", "7zip"), `filter` a filter name or empty, `options` writer options
// ("zip:encryption=aes256") and `passphrase` the encryption password. Entries get fixed
// times and modes. Returns false (with a test failure) when the writer refuses.
bool writeArchive(const QString& path, const char* format, const QList<Entry>& entries,
                  const char* filter = nullptr, const char* options = nullptr,
                  const char* passphrase = nullptr);

// Flips one byte inside the first occurrence of `marker` in the file; false when absent.
bool flipByteOf(const QString& path, const QByteArray& marker);

// Collects the system log's lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// The reader's private folder in `cache` (the one folder named with its prefix); empty
// when there is none.
QString readerFolderIn(const QString& cache);

// A fresh folder below the test's sandbox.
QString freshFolder(const QString& name);

// Every file, folder and link below `folder`, as sorted relative paths (folders end in "/").
QStringList treeOf(const QString& folder);

// Records every delegate call of the reader, with the thread it came on.
class Recorder : public ZPNeedsArchivePasswordDelegate,
                 public ZPBuildFileTreeDelegate,
                 public ZPExtractArchiveProgressDelegate,
                 public ZPTestArchiveProgressDelegate,
                 public ZPPreviewOrdaneDelegate {
public:
    // Answers given to needsPassword in turn; "" once they run out.
    QStringList answers;
    int passwordRequests = 0;
    std::vector<std::pair<qint64, qint64>> progress;
    std::vector<QString> fileNames;
    std::vector<qint32> completions;
    std::shared_ptr<ZPArchiveItem> previewed;
    std::vector<std::thread::id> threads;

    // Makes this recorder every delegate of `reader`.
    void attach(ZPExtractArchive& reader);

    QString needsPassword() override;
    void onUpdateBuildFileTreeProgress(qint64 position, qint64 total) override;
    void buildDidCompleted(qint32 code) override;
    void onUpdateExtractArchiveProgress(qint64 done, qint64 total) override;
    void extractDidCompleted(qint32 code) override;
    void onTestArchiveProgress(qint64 passed, qint64 total, const QString& fileName) override;
    void testDidCompleted(qint32 code) override;
    void onPreviewArchiveProgress(qint64 done, qint64 total) override;
    void previewDidCompleted(qint32 code, const std::shared_ptr<ZPArchiveItem>& item) override;

private:
    void note();
};

// Opens and lists `path` with `recorder` attached; returns the listing's code.
qint32 openAndList(ZPExtractArchive& reader, Recorder& recorder, const QString& path);

} // namespace readerfixtures
