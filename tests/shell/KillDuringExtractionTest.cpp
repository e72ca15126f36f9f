// A kill -9 at any moment of a direct extraction: every file in the destination is whole or
// absent, whether files are written without a name until whole or, as where the file system
// has no unnamed files, under hidden part names, which the next start sweeps away.

#include "Platform/ArchiveReading/PartFiles.h"
#include "Platform/Core/ItemReplacement.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace {

// A zip of small entries (2 kB to 1 MB) in two folders with large ones (32 MiB) between
// them, the entries' checksums kept. The data repeats a block of its own per entry, so the
// zip is small and its extraction lasts long enough to be caught at each of its stages.
class MixedZip {
public:
    static constexpr int smallCount = 160;
    static constexpr int largeCount = 4;
    static constexpr qint64 largeSize = qint64(32) << 20;

    explicit MixedZip(const QString& path) {
        archive* zip = archive_write_new();
        archive_write_set_format_zip(zip);
        archive_write_set_options(zip, "zip:compression-level=1");
        EXPECT_EQ(archive_write_open_filename(zip, QFile::encodeName(path).constData()), ARCHIVE_OK);
        int seed = 0;
        for (int i = 0; i < smallCount; ++i)
            add(zip, QStringLiteral("small-a/s%1.bin").arg(i), 2048 + (i * 104729) % 998000, ++seed);
        for (int i = 0; i < largeCount; ++i)
            add(zip, QStringLiteral("large/l%1.bin").arg(i), largeSize, ++seed);
        for (int i = 0; i < smallCount; ++i)
            add(zip, QStringLiteral("small-b/s%1.bin").arg(i), 2048 + (i * 7919) % 998000, ++seed);
        EXPECT_EQ(archive_write_close(zip), ARCHIVE_OK);
        archive_write_free(zip);
    }

    // Entry name -> checksum of its data.
    QHash<QString, QByteArray> checksums;

private:
    void add(archive* zip, const QString& name, qint64 size, int seed) {
        QByteArray block(4096, Qt::Uninitialized);
        quint32 state = quint32(seed) * 2654435761u;
        for (char& byte : block)
            byte = char((state = state * 1664525u + 1013904223u) >> 24);
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        archive_write_header(zip, entry);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (qint64 done = 0; done < size; done += block.size()) {
            const qsizetype part = qsizetype(qMin<qint64>(block.size(), size - done));
            archive_write_data(zip, block.constData(), size_t(part));
            hash.addData(QByteArrayView(block.constData(), part));
            block[int(done / block.size()) % block.size()] ^= 0x5a; // each block its own
        }
        archive_entry_free(entry);
        checksums.insert(name, hash.result());
    }
};

QByteArray checksumOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The files below `folder` other than the archive, by their paths inside it.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (relative != QLatin1String("mixed.zip"))
            found.append(relative);
    }
    return found;
}

bool isPartFile(const QString& path) {
    return QFileInfo(path).fileName().startsWith(QLatin1String(platform::reading::partFilePrefix));
}

int countIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

// Whether process `pid` has a file of `folder` open: an entry is being written there.
bool writesIn(qint64 pid, const QString& folder) {
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& descriptor :
         descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (descriptor.symLinkTarget().startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}

// The moments a kill comes at: while the first small entries are written, while a large
// one is, and while the small ones after the large ones are.
enum class Moment { FirstSmallOnes, ALargeOne, LaterSmallOnes };

struct KillCase {
    const char* name;
    Moment moment;
    bool partNames; // files get hidden part names, as where there are no unnamed files
};

class KillDuringExtraction : public ::testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        folder = testsupport::sandboxRoot() + QStringLiteral("/destination");
        QDir().mkpath(folder);
        archive = folder + QStringLiteral("/mixed.zip");
        zip = std::make_unique<MixedZip>(archive);
        platform::UserDefaults& settings = platform::UserDefaults::standard();
        settings.set(platform::keys::archiveActionType, 1);
        settings.set(platform::keys::namedPartFiles, GetParam().partNames);
        settings.synchronize();
    }
    void TearDown() override {
        for (QProcess* process : {&kelvra, &nextStart}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        QDir(folder).removeRecursively();
    }

    bool momentCame() {
        const qint64 pid = kelvra.processId();
        switch (GetParam().moment) {
        case Moment::FirstSmallOnes:
            return countIn(folder + QStringLiteral("/small-a")) >= 10;
        case Moment::ALargeOne:
            return writesIn(pid, folder + QStringLiteral("/large"));
        case Moment::LaterSmallOnes:
            return countIn(folder + QStringLiteral("/small-b")) >= 10;
        }
        return false;
    }

    // Every file is a whole entry under its own name, or a part file; returns the part files.
    QStringList expectWholeEntriesOrParts() {
        QStringList parts;
        int whole = 0;
        for (const QString& file : filesBelow(folder)) {
            if (isPartFile(file)) {
                parts.append(file);
                continue;
            }
            if (!zip->checksums.contains(file)) {
                ADD_FAILURE() << "not an entry's name: " << file.toStdString();
                continue;
            }
            EXPECT_TRUE(checksumOf(folder + u'/' + file) == zip->checksums.value(file))
                << file.toStdString() << " is not whole: " << QFileInfo(folder + u'/' + file).size()
                << " bytes";
            ++whole;
        }
        std::cout << "whole entries: " << whole << ", part files: " << parts.size() << "\n";
        return parts;
    }

    QString folder;
    QString archive;
    std::unique_ptr<MixedZip> zip;
    QProcess kelvra;
    QProcess nextStart;
};

TEST_P(KillDuringExtraction, LeavesOnlyWholeEntriesAndTheNextStartSweepsTheParts) {
    kelvra.setProcessChannelMode(QProcess::ForwardedChannels);
    kelvra.start(KELVRA_BINARY, {archive});
    ASSERT_TRUE(kelvra.waitForStarted(10000));
    const pid_t pid = pid_t(kelvra.processId());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return momentCame() || kelvra.state() == QProcess::NotRunning; },
                                       60000));
    ASSERT_EQ(kelvra.state(), QProcess::Running) << "the extraction ended before the moment came";
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(kelvra.waitForFinished(10000));

    const QStringList parts = expectWholeEntriesOrParts();
    if (!GetParam().partNames) {
        EXPECT_EQ(parts, QStringList()) << "a file without a name leaves nothing";
    } else if (GetParam().moment == Moment::ALargeOne) {
        EXPECT_FALSE(parts.isEmpty()) << "the large entry was being written under a part name";
    }

    // The next start sweeps what the killed run left: its part files and its note.
    nextStart.setProcessChannelMode(QProcess::ForwardedChannels);
    nextStart.start(KELVRA_BINARY, {});
    ASSERT_TRUE(nextStart.waitForStarted(10000));
    const QString notes = platform::itemReplacementCacheFolder();
    const auto swept = [&] {
        const QStringList files = filesBelow(folder);
        return std::none_of(files.cbegin(), files.cend(), isPartFile) &&
               QDir(notes).entryList({QLatin1String(platform::reading::partNotePrefix) + u'*'}).isEmpty();
    };
    EXPECT_TRUE(testsupport::waitUntil(swept, 20000)) << filesBelow(folder).join(u' ').toStdString();
    nextStart.terminate();
    EXPECT_TRUE(nextStart.waitForFinished(10000));
}

INSTANTIATE_TEST_SUITE_P(Moments, KillDuringExtraction,
                         ::testing::Values(KillCase{"FirstSmallOnes", Moment::FirstSmallOnes, false},
                                           KillCase{"ALargeOne", Moment::ALargeOne, false},
                                           KillCase{"LaterSmallOnes", Moment::LaterSmallOnes, false},
                                           KillCase{"FirstSmallOnesPartNames", Moment::FirstSmallOnes, true},
                                           KillCase{"ALargeOnePartNames", Moment::ALargeOne, true},
                                           KillCase{"LaterSmallOnesPartNames", Moment::LaterSmallOnes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
