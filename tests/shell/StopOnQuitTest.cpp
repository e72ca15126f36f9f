// Ending Kelvra while a large archive is being listed or extracted: a quit, the session's
// end (SIGTERM, SIGINT) and a closed window stop the work at once, and what stays on disk is
// whole: no entry cut short under its name, no reader folder.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Generous beside the second a stop takes, far below what the whole archive takes.
constexpr qint64 stopBoundMs = 3000;

// A tar.zst of `count` entries, `entrySize` bytes each (a multiple of 512) of one letter:
// about 6 GB unpacked, a few hundred kilobytes on disk, written in a moment. The tar is one
// zstd frame whose headers are stored blocks and whose contents are run-length blocks, so
// nothing has to be compressed. The letter is no zero, which a writer could leave as holes.
class LargeArchive {
public:
    static constexpr int count = 24;
    static constexpr qint64 entrySize = qint64(256) << 20;

    static QString entryName(int index) {
        return QStringLiteral("part-%1.bin").arg(index, 2, 10, QChar('0'));
    }

    static QString make(const QString& folder) {
        QDir().mkpath(folder);
        QByteArray bytes("\x28\xb5\x2f\xfd\x00\x38", 6); // magic, no size, a 128 KiB window
        for (int index = 0; index < count; ++index) {
            appendStored(bytes, tarHeader(entryName(index).toLatin1(), entrySize));
            appendRun(bytes, entrySize, 'x', false);
        }
        appendRun(bytes, 1024, '\0', true); // the tar's end
        const QString path = folder + QStringLiteral("/large.tar.zst");
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

private:
    static constexpr qint64 maxBlock = 128 * 1024;

    static void appendBlockHeader(QByteArray& bytes, bool last, int type, qint64 size) {
        const quint32 header = quint32(last) | quint32(type) << 1 | quint32(size) << 3;
        for (int shift = 0; shift < 24; shift += 8)
            bytes.append(char((header >> shift) & 0xff));
    }

    static void appendStored(QByteArray& bytes, const QByteArray& data) {
        appendBlockHeader(bytes, false, 0, data.size());
        bytes.append(data);
    }

    static void appendRun(QByteArray& bytes, qint64 size, char byte, bool endsFrame) {
        for (qint64 left = size; left > 0; left -= maxBlock) {
            appendBlockHeader(bytes, endsFrame && left <= maxBlock, 1, qMin(left, maxBlock));
            bytes.append(byte);
        }
    }

    static QByteArray tarHeader(const QByteArray& name, qint64 size) {
        QByteArray header(512, '\0');
        const auto put = [&](int at, const QByteArray& field) {
            std::memcpy(header.data() + at, field.constData(), size_t(field.size()));
        };
        put(0, name);
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
        put(136, "14000000000");
        put(148, "        ");
        header[156] = '0';
        put(257, "ustar");
        put(263, "00");
        unsigned sum = 0;
        for (const char byte : std::as_const(header))
            sum += static_cast<unsigned char>(byte);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0'));
        header[154] = '\0';
        return header;
    }
};

QStringList readerFolders() {
    QStringList found;
    for (const QString& folder : {readerCacheFolder(), QDir::tempPath()})
        for (const QString& name :
             QDir(folder).entryList({QLatin1String(ZPExtractArchive::readerFolderPrefix) + QLatin1Char('*')},
                                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            found.append(folder + QLatin1Char('/') + name);
    return found;
}

qint64 readerFolderBytes() {
    qint64 total = 0;
    for (const QString& folder : readerFolders())
        for (const QFileInfo& item : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            for (const QFileInfo& inner : QDir(item.filePath()).entryInfoList(QDir::Files))
                total += inner.size();
    return total;
}

// What the extraction left beside the archive: each item is a whole entry under its own
// name; returns how many there are.
int expectOnlyWholeEntries(const QString& folder) {
    int whole = 0;
    for (const QFileInfo& item :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (item.fileName() == QLatin1String("large.tar.zst"))
            continue;
        EXPECT_TRUE(item.fileName().startsWith(QLatin1String("part-")) && item.fileName().endsWith(".bin"))
            << "left behind: " << item.fileName().toStdString();
        EXPECT_EQ(item.size(), LargeArchive::entrySize) << item.fileName().toStdString();
        ++whole;
    }
    return whole;
}

// Whether process `pid` holds a file open in `folder` other than the archive: a large
// entry being written has no name there until it is whole.
bool anEntryIsBeingWritten(const QString& folder, qint64 pid) {
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& descriptor :
         QDir(descriptors).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString file = descriptor.symLinkTarget();
        if (file.startsWith(folder + QLatin1Char('/')) && !file.endsWith(QLatin1String("/large.tar.zst")))
            return true;
    }
    return false;
}

// The whole archive takes many seconds to write: the run did stop, it did not finish.
void expectStoppedEarly(const QString& folder) {
    EXPECT_LT(expectOnlyWholeEntries(folder), LargeArchive::count);
    EXPECT_EQ(readerFolders(), QStringList());
}

class StopOnQuit : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::sandboxRoot() + QStringLiteral("/large");
        archive = LargeArchive::make(folder);
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue(20000);
        QDir(folder).removeRecursively();
    }
    // Kelvra as the user starts it, with the archive to open.
    void startKelvra(bool extractsDirectly) {
        platform::UserDefaults& settings = platform::UserDefaults::standard();
        settings.set(platform::keys::archiveActionType, extractsDirectly ? 1 : 0);
        settings.synchronize();
        kelvra.setProcessChannelMode(QProcess::ForwardedChannels);
        kelvra.start(KELVRA_BINARY, {archive});
        ASSERT_TRUE(kelvra.waitForStarted(10000));
    }
    // Sends `signal` and waits for the end: the time it took, or -1 for none.
    qint64 endKelvraWith(int signal) {
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(kelvra.processId()), signal);
        if (!kelvra.waitForFinished(30000)) {
            kelvra.kill();
            kelvra.waitForFinished(5000);
            return -1;
        }
        EXPECT_EQ(kelvra.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kelvra.exitCode(), 0);
        return sinceSignal.elapsed();
    }
    // Waits until the listing has written part of its inner tar.
    static bool listingUnderWay() {
        return testsupport::waitUntil([] { return readerFolderBytes() > (qint64(64) << 20); }, 30000);
    }

    QString folder;
    QString archive;
    QProcess kelvra;
};

struct SignalCase {
    const char* name;
    int signal;
};

class SessionEnd : public StopOnQuit, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SessionEnd, StopsADirectExtraction) {
    startKelvra(true);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return anEntryIsBeingWritten(folder, kelvra.processId()); }, 30000));
    const qint64 took = endKelvraWith(GetParam().signal);
    EXPECT_GE(took, 0) << "Kelvra did not end";
    EXPECT_LT(took, stopBoundMs);
    expectStoppedEarly(folder);
}

// A kill cannot be answered: what it leaves is what was on disk at that moment, and that
// is whole entries only, with no part of the one being written under any name.
TEST_F(StopOnQuit, AKillLeavesOnlyWholeEntries) {
    startKelvra(true);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return anEntryIsBeingWritten(folder, kelvra.processId()); }, 30000));
    kelvra.kill();
    ASSERT_TRUE(kelvra.waitForFinished(10000));
    EXPECT_LT(expectOnlyWholeEntries(folder), LargeArchive::count);
}

TEST_P(SessionEnd, StopsAListing) {
    startKelvra(false);
    ASSERT_TRUE(listingUnderWay());
    const qint64 took = endKelvraWith(GetParam().signal);
    EXPECT_GE(took, 0) << "Kelvra did not end";
    EXPECT_LT(took, stopBoundMs);
    EXPECT_EQ(readerFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd,
                         ::testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// The quit of the Quit item and of the last window's closing, in the shell itself.
class QuitInShell : public StopOnQuit {
protected:
    void quit() {
        sinceQuit.start();
        shell.delegate().terminate();
    }
    bool quitsWithinTheBound() {
        if (!sinceQuit.isValid())
            quit();
        const bool quit = shell.waitForQuit(30000);
        EXPECT_LT(sinceQuit.elapsed(), stopBoundMs);
        platform::dispatch::waitForGlobalQueue(20000);
        return quit;
    }

    QElapsedTimer sinceQuit;

    platform::ScriptedPresenter presenter;
    ShellHarness shell;
};

TEST_F(QuitInShell, StopsADirectExtractionAndSaysSo) {
    shell.delegate().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel =
        shell.delegate().extractArchiveProgressWindowController();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return anEntryIsBeingWritten(folder, ::getpid()); }, 30000));
    quit();
    EXPECT_EQ(panel->lbTitle()->toolTip(), texts::cancelled.text()) << "the panel says the run is stopped";
    EXPECT_TRUE(panel->window()->isVisible());
    ASSERT_TRUE(quitsWithinTheBound());
    EXPECT_TRUE(presenter.alerts().isEmpty()) << "a stopped run is no failure to report";
    expectStoppedEarly(folder);
}

TEST_F(QuitInShell, StopsAListingInABrowseWindow) {
    shell.delegate().openArchive(archive);
    ASSERT_EQ(shell.mainWindows().size(), 1);
    ASSERT_TRUE(listingUnderWay());
    ASSERT_TRUE(quitsWithinTheBound());
    EXPECT_TRUE(shell.mainWindows().isEmpty());
    EXPECT_EQ(readerFolders(), QStringList());
}

// The user turns the extraction down before anything is written: nothing is.
TEST_F(QuitInShell, ClosingADirectExtractionsWindowStopsItAndQuits) {
    QElapsedTimer sinceClose;
    shell.delegate().extractDirectly(archive);
    ZPExtractArchiveProgressWindowController* panel =
        shell.delegate().extractArchiveProgressWindowController();
    ASSERT_NE(panel, nullptr);
    sinceClose.start();
    panel->close();
    ASSERT_TRUE(shell.waitForQuit(30000));
    EXPECT_LT(sinceClose.elapsed(), stopBoundMs);
    platform::dispatch::waitForGlobalQueue(20000);
    EXPECT_TRUE(presenter.alerts().isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("large.tar.zst")});
}

} // namespace
