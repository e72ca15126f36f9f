#include "Platform/ArchiveReading/SevenZipPass.h"
#include "Platform/ArchiveReading/EntryNames.h"
#include "Platform/ArchiveReading/ErrorMapping.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/SevenZipLineBreaks.h"

#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/PosixError.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <unistd.h>

namespace platform::reading {

namespace {

constexpr qint64 defaultStallMs = 600000;

// A stalled tool must not hold a worker forever.
qint64 stallBoundMs() {
    const QVariant stored = UserDefaults::standard().object(keys::toolStallMilliseconds);
    const qint64 bound = stored.isValid() ? stored.toLongLong() : defaultStallMs;
    return bound > 0 ? bound : defaultStallMs;
}

ChildProcess::Watch watchFor(const SevenZipPass::StopSource& stop) {
    return {.stopRequested = stop, .quietLimitMs = stallBoundMs()};
}

// The error of a wait that did not see the tool's end; the tool is stopped.
int stopTool(ChildProcess& process, ChildProcess::Wait wait) {
    process.stop();
    return wait == ChildProcess::Wait::StopRequested ? readerror::Cancelled : readerror::Unknown;
}

// Waits for the tool's end. A tool that writes nothing for the stall bound, or that a stop
// request ends, is stopped; returns 0 or the error that ended the wait.
int waitForTool(ChildProcess& process, const SevenZipPass::StopSource& stop) {
    const ChildProcess::Wait wait = process.waitForEnd(watchFor(stop));
    return wait == ChildProcess::Wait::Ended ? 0 : stopTool(process, wait);
}

// The password goes to the tool's standard input, never its command line.
std::unique_ptr<ChildProcess> startTool(const QStringList& arguments, const QString& password,
                                        const QString& outputFile = QString()) {
    auto process = std::make_unique<ChildProcess>(ChildProcess::Setup{
        .program = SevenZipPass::toolPath(),
        .arguments = QStringList{"-sccUTF-8", "-bd"} + arguments,
        .workingDirectory = QStringLiteral("/"),
        .environment = QMap<QString, QString>{{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}},
        .input = password.isEmpty() ? std::nullopt : std::optional<QByteArray>(password.toUtf8() + '\n'),
        .outputFile = outputFile});
    try {
        process->start();
    } catch (const PosixError&) {
        return nullptr;
    }
    return process;
}

int exitError(const ChildProcess& process, const QString& path) {
    if (!process.exitedNormally())
        return readerror::Unknown;
    const int code = process.exitStatus();
    return code <= 1 ? 0 : toolErrorNumber(code, process.errors(), path);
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
    auto process =
        startTool(QStringList{"l", "-slt"} + switches + QStringList{"--", path} + patterns, password);
    if (!process) {
        *error = readerror::UnsupportedType;
        return false;
    }
    *error = waitForTool(*process, stop);
    *output = process->output();
    if (!*error)
        *error = exitError(*process, path);
    return *error == 0;
}

// Parses the listing and puts back the line breaks its text cannot show.
int readListing(const QString& path, const QString& password, const SevenZipPass::StopSource& stop,
                const QByteArray& output, SevenZipListing* listing) {
    *listing = parseSevenZipListing(output);
    if (listing->damaged)
        return readerror::DiskStructure;
    return restoreLineBreaks(
        *listing, output, [&](const QStringList& switches, const QStringList& patterns, QByteArray* answer) {
            int error = 0;
            runListing(path, password, stop, answer, &error, switches, patterns);
            return error;
        });
}

} // namespace

SevenZipPass::SevenZipPass(const QString& path, PasswordSource passwords)
    : path_(path)
    , passwords_(std::move(passwords)) {}

// A tool still running is stopped with its process.
SevenZipPass::~SevenZipPass() = default;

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
    std::unique_ptr<ChildProcess> process; // stopped, when still running, with the listing
    QString path;
};

std::shared_ptr<SevenZipPass::PendingListing> SevenZipPass::startPlainListing(const QString& path) {
    auto pending = std::make_shared<PendingListing>();
    if (toolPath().isEmpty() || !pending->output.open())
        return nullptr;
    pending->path = path;
    const QByteArray name = QFile::encodeName(pending->output.fileName());
    pending->process = startTool({"l", "-slt", "--", path}, {}, pending->output.fileName());
    // The tool holds the file open, and so do we: its name can go at once, so that a kill
    // leaves no copy of the listing behind.
    ::unlink(name.constData());
    return pending->process ? pending : nullptr;
}

bool SevenZipPass::finishPlainListing(PendingListing& pending, SevenZipListing* listing) {
    ChildProcess& process = *pending.process;
    const ChildProcess::Wait wait = process.waitForEnd({.deadline = QDeadlineTimer(stallBoundMs())});
    if (wait != ChildProcess::Wait::Ended) {
        process.stop();
        return false;
    }
    if (exitError(process, pending.path) != 0)
        return false;
    *listing = parseSevenZipListing(pending.output.readAll());
    return !listing->damaged;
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
    ChildProcess::Wait wait = ChildProcess::Wait::Ended;
    const qint64 got = data_->readOutput(buffer, max, watchFor(stop_), &wait);
    if (got < 0)
        error_ = stopTool(*data_, wait);
    return got;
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
        error_ = waitForTool(*data_, stop_);
    if (!error_)
        error_ = exitError(*data_, path_);
    // The tool blames the password for any bad block of an encrypted archive; where the
    // listing already decrypted the headers with it, the block is what is bad.
    if (error_ == readerror::InvalidPassword && listing_.encryptedHeaders && !password_.isEmpty())
        error_ = readerror::DataCorruption;
    return error_;
}

} // namespace platform::reading
