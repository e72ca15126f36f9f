// Measures the archive reader (listing into the tree, extraction) and makes the
// archives the measurements need. Driven by reader_listing.sh and reader_extraction.sh.
//
//   reader_bench make-zip ARCHIVE COUNT          small files in folders of 1000
//   reader_bench make-tar ARCHIVE MEGABYTES       a plain tar, two top folders of equal size
//   reader_bench make-files FOLDER COUNT          small files in folders of 1000
//   reader_bench make-same-name ARCHIVE COUNT     a tar of COUNT files all named same.txt
//   reader_bench make-deep ARCHIVE DEPTH          a tar of one file DEPTH folders down
//   reader_bench list ARCHIVE                     seconds, entries, tree bytes per entry
//   reader_bench list-streamed ARCHIVE            the same, keeping no unwrapped inner tar, as
//                                                 when its folder's disk has no room for one
//   reader_bench extract ARCHIVE DEST             list, then extract everything
//   reader_bench extract-folder ARCHIVE NAME DEST list, then extract the top folder NAME
//   reader_bench extract-direct ARCHIVE DEST      extract everything without listing first
// KELVRA_XZ_THREADS=1 in the environment keeps multi-block xz on the plain decoder.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/ArchiveReading/UnwrapListing.h"
#include "Platform/ArchiveReading/XzDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace {

long statusKilobytes(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            value = std::atol(line + std::strlen(key));
    }
    if (status)
        std::fclose(status);
    return value;
}

struct Writer {
    archive* a = archive_write_new();
    ~Writer() { archive_write_free(a); }
    void add(const QString& name, const QByteArray& data) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, name.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
};

int makeZip(const QString& path, int count) {
    Writer w;
    archive_write_set_format_zip(w.a);
    // Deflating each tiny entry costs libarchive milliseconds apiece; the files are too
    // small for compression to matter to a listing or an extraction.
    archive_write_set_options(w.a, "zip:compression=store");
    archive_write_open_filename(w.a, QFile::encodeName(path).constData());
    for (int i = 0; i < count; ++i)
        w.add(QStringLiteral("d%1/file%2.txt")
                  .arg(i / 1000, 4, 10, QLatin1Char('0'))
                  .arg(i, 6, 10, QLatin1Char('0')),
              QByteArray("small file ") + QByteArray::number(i) + '\n');
    return archive_write_close(w.a) == ARCHIVE_OK ? 0 : 1;
}

// Files of 64 KiB to 1 MiB of words from a small vocabulary: compressors get them to
// about a fifth, close to what source trees and documents give. The scripts compress the
// tar with the command-line tools, as a user's archives are made.
int makeTar(const QString& path, int megabytes) {
    Writer w;
    archive_write_set_format_pax_restricted(w.a);
    archive_write_open_filename(w.a, QFile::encodeName(path).constData());
    std::mt19937 random(7);
    const char* words[] = {"archive ", "entry ",  "folder ",  "reader ", "stream ", "tree ",
                           "value ",   "window ", "extract ", "list ",   "test ",   "bytes ",
                           "kelvra ",  "data ",   "name ",    "size "};
    const qint64 total = qint64(megabytes) << 20;
    qint64 written = 0;
    for (int i = 0; written < total; ++i) {
        QByteArray data;
        const int size = 65536 + int(random() % (1 << 20));
        data.reserve(size + 16);
        while (data.size() < size)
            data += words[random() % 16];
        const QString half = (written < total / 2) ? QStringLiteral("half-a") : QStringLiteral("half-b");
        w.add(QStringLiteral("%1/dir%2/file%3.txt").arg(half).arg(i / 50).arg(i), data);
        written += data.size();
    }
    return archive_write_close(w.a) == ARCHIVE_OK ? 0 : 1;
}

int makeFiles(const QString& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(folder).arg(i / 1000, 4, 10, QLatin1Char('0'));
        if (i % 1000 == 0 && !QDir().mkpath(dir))
            return 1;
        QFile file(QStringLiteral("%1/file%2.txt").arg(dir).arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray("small file ") + QByteArray::number(i)) < 0)
            return 1;
    }
    return 0;
}

int makeSameName(const QString& path, int count) {
    Writer w;
    archive_write_set_format_pax_restricted(w.a);
    archive_write_open_filename(w.a, QFile::encodeName(path).constData());
    for (int i = 0; i < count; ++i)
        w.add(QStringLiteral("same.txt"), QByteArray::number(i) + '\n');
    return archive_write_close(w.a) == ARCHIVE_OK ? 0 : 1;
}

int makeDeep(const QString& path, int depth) {
    Writer w;
    archive_write_set_format_pax_restricted(w.a);
    archive_write_open_filename(w.a, QFile::encodeName(path).constData());
    w.add(QStringLiteral("d/").repeated(depth) + QStringLiteral("leaf.txt"), "at the bottom\n");
    return archive_write_close(w.a) == ARCHIVE_OK ? 0 : 1;
}

struct Completion : ZPBuildFileTreeDelegate, ZPExtractArchiveProgressDelegate {
    qint32 code = -1;
    void onUpdateBuildFileTreeProgress(qint64, qint64) override {}
    void buildDidCompleted(qint32 c) override { code = c; }
    void onUpdateExtractArchiveProgress(qint64, qint64) override {}
    void extractDidCompleted(qint32 c) override { code = c; }
};

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

int list(ZPExtractArchive& reader, Completion& done, const QString& path, double* elapsed) {
    reader.setBuildFiledelegate(&done);
    QElapsedTimer timer;
    timer.start();
    reader.open(path);
    reader.buildFileTree();
    *elapsed = seconds(timer);
    return done.code;
}

int listCommand(const QString& path) {
    const long baseline = statusKilobytes("VmRSS:");
    ZPExtractArchive reader;
    Completion done;
    double elapsed = 0;
    if (list(reader, done, path, &elapsed) != 0)
        return std::printf("listing failed: %d\n", done.code), 1;
    const long peak = statusKilobytes("VmHWM:");
    const qint64 entries = reader.items();
    std::printf("seconds %.3f entries %lld bytes_per_entry %.0f\n", elapsed, (long long)entries,
                double(peak - baseline) * 1024.0 / double(entries));
    return 0;
}

int extractCommand(const QString& path, const QString& folderName, const QString& destination,
                   bool direct = false) {
    ZPExtractArchive reader;
    reader.setTempDir(QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/reader-bench-cache")));
    Completion done;
    double listing = 0;
    if (direct)
        reader.open(path);
    else if (list(reader, done, path, &listing) != 0)
        return std::printf("listing failed: %d\n", done.code), 1;
    reader.setExtractArchiveProgress(&done);
    QElapsedTimer timer;
    timer.start();
    if (folderName.isEmpty()) {
        reader.extract(destination);
    } else {
        QList<ZPArchiveItemPtr> chosen;
        for (const ZPArchiveItemPtr& child : reader.root()->children()) {
            if (child->name() == folderName)
                chosen.append(child);
        }
        reader.extractItems(chosen, destination);
    }
    std::printf("list_seconds %.3f extract_seconds %.3f code %d\n", listing, seconds(timer), done.code);
    return done.code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Time conversion re-reads the zone file for every entry unless TZ names it.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    tzset();
    if (const char* threads = std::getenv("KELVRA_XZ_THREADS"))
        platform::reading::XzDecoder::setThreads(std::atoi(threads));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("make-zip") && args.size() == 4)
        return makeZip(args[2], args[3].toInt());
    if (command == QLatin1String("make-tar") && args.size() == 4)
        return makeTar(args[2], args[3].toInt());
    if (command == QLatin1String("make-files") && args.size() == 4)
        return makeFiles(args[2], args[3].toInt());
    if (command == QLatin1String("make-same-name") && args.size() == 4)
        return makeSameName(args[2], args[3].toInt());
    if (command == QLatin1String("make-deep") && args.size() == 4)
        return makeDeep(args[2], args[3].toInt());
    // As the application does before it ends: the reader's folders go on a worker, and
    // that removal counts in the run's time.
    const auto drained = [](int code) {
        platform::dispatch::drainGlobalQueue(60000);
        return code;
    };
    if (command == QLatin1String("list") && args.size() == 3)
        return drained(listCommand(args[2]));
    if (command == QLatin1String("list-streamed") && args.size() == 3) {
        platform::reading::UnwrapListing::setDiskLimit(0);
        return drained(listCommand(args[2]));
    }
    if (command == QLatin1String("extract") && args.size() == 4)
        return drained(extractCommand(args[2], QString(), args[3]));
    if (command == QLatin1String("extract-direct") && args.size() == 4)
        return drained(extractCommand(args[2], QString(), args[3], true));
    if (command == QLatin1String("extract-folder") && args.size() == 5)
        return drained(extractCommand(args[2], args[3], args[4]));
    std::fprintf(stderr, "usage: see the top of reader_bench.cpp\n");
    return 2;
}
