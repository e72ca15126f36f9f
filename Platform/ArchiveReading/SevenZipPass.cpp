#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipLineBreaks.h"

#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <climits>

namespace platform::reading {

namespace {

constexpr qint64 defaultStallMs = 600000;
constexpr int waitSliceMs = 50; // how soon a stop request is seen while the tool works

// A stalled tool must not hold a worker forever.
qint64 stallBoundMs() {
    const QVariant stored = UserDefaults::standard().object(keys::toolStallMilliseconds);
    const qint64 bound = stored.isValid() ? stored.toLongLong() : defaultStallMs;
    return bound > 0 ? bound : defaultStallMs;
}

void killTool(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
}

// Waits until `done` or the tool's end. A tool that writes nothing for the stall bound,
// or that a stop request ends, is killed; returns 0 or the error that ended the wait.
int watch(QProcess& process, const SevenZipPass::StopSource& stop, const std::function<bool()>& done) {
    const qint64 bound = stallBoundMs();
    QElapsedTimer quiet;
    quiet.start();
    qint64 seen = process.bytesAvailable();
    while (!done() && process.state() != QProcess::NotRunning) {
        if (stop && stop()) {
            killTool(process);
            return readerror::Cancelled;
        }
        if (quiet.elapsed() > bound) {
            killTool(process);
            return readerror::Unknown;
        }
        process.waitForReadyRead(waitSliceMs);
        if (process.bytesAvailable() != seen) {
            seen = process.bytesAvailable();
            quiet.restart();
        }
    }
    return 0;
}

std::unique_ptr<QProcess> startTool(const QStringList& arguments, const QString& password,
                                    const QString& outputFile = QString()) {
    auto process = std::make_unique<QProcess>();
    if (!outputFile.isEmpty())
        process->setStandardOutputFile(outputFile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory("/");
    process->start(SevenZipPass::toolPath(), QStringList{"-sccUTF-8", "-bd"} + arguments);
    if (!process->waitForStarted(30000))
        return nullptr;
    if (!password.isEmpty())
        process->write(password.toUtf8() + '\n');
    process->closeWriteChannel();
    return process;
}

int exitError(QProcess& process, const QString& path) {
    if (process.exitStatus() != QProcess::NormalExit)
        return readerror::Unknown;
    const int code = process.exitCode();
    return code <= 1 ? 0 : toolErrorNumber(code, process.readAllStandardError(), path);
}

// `switches` go before the archive, `patterns` (the tool's wildcards) after it.
bool runListing(const QString& path, const QString& password, const SevenZipPass::StopSource& stop,
                QByteArray* output, int* error, const QStringList& switches = {},
                const QStringList& patterns = {}) {
    // The tool takes the path as text, which would name another file.
    if (!textNamesExactly(path)) {
        *error = readerror::OpenFile;
        return false;
    }
    auto process = startTool(QStringList{"l", "-slt"} + switches + QStringList{"--", path} + patterns, password);
    if (!process) {
        *error = readerror::UnsupportedType;
        return false;
    }
    *error = watch(*process, stop, [] { return false; });
    *output = process->readAllStandardOutput();
    if (!*error)
        *error = exitError(*process, path);
    return *error == 0;
}

// Parses the listing and puts back the line breaks its text cannot show.
int readListing(const QString& path, const QString& password, const SevenZipPass::StopSource& stop,
                const QByteArray& output, SevenZipListing* listing) {
    *listing = parseSevenZipListing(output);
    return restoreLineBreaks(*listing, output, [&](const QStringList& switches, const QStringList& patterns,
                                                   QByteArray* answer) {
        int error = 0;
        runListing(path, password, stop, answer, &error, switches, patterns);
        return error;
    });
}

} // namespace

SevenZipPass::SevenZipPass(const QString& path, PasswordSource passwords)
    : path_(path)
    , passwords_(std::move(passwords)) {}

SevenZipPass::~SevenZipPass() {
    if (data_ && data_->state() != QProcess::NotRunning)
        killTool(*data_);
}

QString SevenZipPass::toolPath() {
    if (const QString chosen = UserDefaults::standard().string(keys::sevenZipToolPath); !chosen.isEmpty())
        return chosen;
    for (const char* name : {"7zz", "7z"}) {
        const QString found = QStandardPaths::findExecutable(name, {"/usr/bin", "/usr/local/bin", "/bin"});
        if (!found.isEmpty())
            return found;
    }
    return {};
}

struct SevenZipPass::PendingListing {
    QTemporaryFile output;
    std::unique_ptr<QProcess> process;
    QString path;
    ~PendingListing() {
        if (process && process->state() != QProcess::NotRunning)
            killTool(*process);
    }
};

std::shared_ptr<SevenZipPass::PendingListing> SevenZipPass::startPlainListing(const QString& path) {
    auto pending = std::make_shared<PendingListing>();
    if (toolPath().isEmpty() || !pending->output.open())
        return nullptr;
    pending->path = path;
    pending->process = startTool({"l", "-slt", "--", path}, {}, pending->output.fileName());
    return pending->process ? pending : nullptr;
}

bool SevenZipPass::finishPlainListing(PendingListing& pending, SevenZipListing* listing) {
    QProcess& process = *pending.process;
    if (!process.waitForFinished(int(std::min<qint64>(stallBoundMs(), INT_MAX)))) {
        killTool(process);
        return false;
    }
    if (exitError(process, pending.path) != 0)
        return false;
    *listing = parseSevenZipListing(pending.output.readAll());
    return true;
}

// Asked at most once per pass, as the libarchive side does.
QString SevenZipPass::takePassword() {
    if (!passwordTaken_ && passwords_)
        password_ = passwords_();
    passwordTaken_ = true;
    return password_;
}

int SevenZipPass::open() {
    if (toolPath().isEmpty())
        return error_ = readerror::UnsupportedType;
    total_ = QFileInfo(path_).size();
    QByteArray output;
    if (!runListing(path_, {}, stop_, &output, &error_)) {
        // The tool itself ends with "cancelled" when it needs a password it has not got.
        const bool stopped = stop_ && stop_();
        if (stopped || (error_ != readerror::InvalidPassword && error_ != readerror::Cancelled))
            return error_;
        if (takePassword().isEmpty())
            return error_ = readerror::InvalidPassword;
        if (!runListing(path_, password_, stop_, &output, &error_))
            return error_;
    }
    return error_ = readListing(path_, passwordTaken_ ? password_ : QString(), stop_, output, &listing_);
}

int SevenZipPass::next(EntryDictionary& entry) {
    if (current_ >= 0 && remaining_ > 0) {
        if (!data_)
            unread_ += remaining_; // no data asked for yet: nothing to decrypt or read
        else if (skipRest() != 0)
            return -error_;
    }
    if (++current_ >= listing_.entries.size()) {
        position_ = total_;
        return finishData() ? -error_ : 0;
    }
    entry = listing_.entries[current_];
    const bool hasData = !entry.isDirectory() && entry.size() > 0;
    remaining_ = hasData ? entry.size() : 0;
    crc_ = 0;
    checksumFailed_ = false;
    return 1;
}

int SevenZipPass::startData() {
    const bool encrypted = std::any_of(listing_.entries.cbegin(), listing_.entries.cend(),
                                       [](const EntryDictionary& e) { return e.isEncrypted(); });
    const QString password = encrypted || listing_.encryptedHeaders ? takePassword() : QString();
    if (encrypted && password.isEmpty())
        return error_ = readerror::InvalidPassword;
    data_ = startTool({"e", "-so", "--", path_}, password);
    if (!data_)
        return error_ = readerror::UnsupportedType;
    // Entries passed over before the first read are still at the stream's front.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (unread_ > 0) {
        const qint64 got = pull(buffer.data(), qMin<qint64>(buffer.size(), unread_));
        if (got <= 0) {
            finishData();
            return error_ ? error_ : (error_ = readerror::DataCorruption);
        }
        unread_ -= got;
    }
    return 0;
}

// Reads from the tool's output, waiting for it; 0 when the tool ended, -1 when it was
// killed (error()).
qint64 SevenZipPass::pull(char* buffer, qint64 max) {
    if (error_)
        return -1;
    if (const int code = watch(*data_, stop_, [this] { return data_->bytesAvailable() > 0; }))
        return error_ = code, -1;
    return data_->read(buffer, max);
}

qint64 SevenZipPass::read(char* buffer, qint64 max) {
    if (remaining_ == 0)
        return 0;
    if (!data_ && startData())
        return -1;
    const qint64 got = pull(buffer, qMin(max, remaining_));
    if (got <= 0) { // the tool stopped before the entry's end
        finishData();
        if (!error_)
            error_ = readerror::DataCorruption;
        return -1;
    }
    remaining_ -= got;
    crc_ = crc32(crc_, buffer, got);
    position_ = qMin(total_, position_ + got);
    if (remaining_ == 0 && listing_.hasCrc.value(current_) && crc_ != listing_.crcs.value(current_))
        checksumFailed_ = true;
    return got;
}

int SevenZipPass::skipRest() {
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    while (remaining_ > 0)
        if (read(buffer.data(), buffer.size()) < 0)
            return error_;
    return 0;
}

int SevenZipPass::finishData() {
    if (!data_)
        return 0;
    if (!error_)
        error_ = watch(*data_, stop_, [] { return false; });
    if (!error_)
        error_ = exitError(*data_, path_);
    // The tool blames the password for any bad block of an encrypted archive; where the
    // listing already decrypted the headers with it, the block is what is bad.
    if (error_ == readerror::InvalidPassword && listing_.encryptedHeaders && !password_.isEmpty())
        error_ = readerror::DataCorruption;
    return error_;
}

} // namespace platform::reading
