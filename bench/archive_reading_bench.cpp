// Measures this library against the figures the benchmark script compares: listing every
// entry and extracting a whole archive. Also makes the benchmark's inputs.
//   archive_reading_bench list <archive>            prints the entry count
//   archive_reading_bench extract <archive> <dest>  extracts everything
//   archive_reading_bench make-zip <path> <count>   a zip of <count> small files
//   archive_reading_bench make-tree <dir> <mb>      files of text-like data, <mb> in all

#include "Platform/ArchiveReading/SimpleExtractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace {

int list(const QString& path) {
    int error = 0;
    auto extractor = platform::SimpleExtractor::make(path, &error);
    if (!extractor || extractor->parse() != 0) {
        std::fprintf(stderr, "listing failed: %d\n", extractor ? extractor->parse() : error);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(extractor->entries().size()));
    return 0;
}

int extract(const QString& path, const QString& destination) {
    int error = 0;
    auto extractor = platform::SimpleExtractor::make(path, &error);
    if (!extractor)
        return std::fprintf(stderr, "open failed: %d\n", error), 1;
    extractor->setDestination(destination);
    extractor->setExtractSubArchives(true);
    const int code = extractor->run();
    if (code)
        std::fprintf(stderr, "extraction failed: %d\n", code);
    return code ? 1 : 0;
}

int makeZip(const QString& path, int count) {
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    archive_write_set_bytes_per_block(out, 1 << 20);
    // Deflating 200,000 tiny entries costs the writer far more than it saves.
    archive_write_set_options(out, "zip:compression=store");
    archive_write_open_filename(out, QFile::encodeName(path).constData());
    archive_entry* entry = archive_entry_new();
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QStringLiteral("folder%1/sub%2/file%3.txt").arg(i / 5000).arg(i / 100 % 50).arg(i).toUtf8();
        const QByteArray data = "entry " + QByteArray::number(i) + "\n";
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, data.size());
        archive_entry_set_mtime(entry, 1700000000 + i, 0);
        archive_write_header(out, entry);
        archive_write_data(out, data.constData(), size_t(data.size()));
    }
    archive_entry_free(entry);
    return archive_write_close(out) == ARCHIVE_OK && archive_write_free(out) == ARCHIVE_OK ? 0 : 1;
}

// Words drawn at random compress about as well as ordinary documents.
int makeTree(const QString& folder, int megabytes) {
    static const char* words[] = {"archive", "extract", "listing", "entry ", "folder", "the ", "of ",
                                  "benchmark", "data", "\n", "kelvra", "zone", "and ", "value", "7"};
    std::mt19937 random(42);
    const qint64 fileSize = 4 << 20;
    for (qint64 written = 0, n = 0; written < qint64(megabytes) << 20; written += fileSize, ++n) {
        const QString dir = QStringLiteral("%1/part%2").arg(folder).arg(n / 16);
        QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/file%2.txt").arg(dir).arg(n));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block;
        block.reserve(fileSize + 16);
        while (block.size() < fileSize)
            block += words[random() % (sizeof words / sizeof *words)];
        file.write(block.left(fileSize));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // As every listing process does: without TZ, each entry's time re-reads the zone file.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    tzset();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "list")
        return list(args[2]);
    if (args.size() == 4 && args[1] == "extract")
        return extract(args[2], args[3]);
    if (args.size() == 4 && args[1] == "make-zip")
        return makeZip(args[2], args[3].toInt());
    if (args.size() == 4 && args[1] == "make-tree")
        return makeTree(args[2], args[3].toInt());
    std::fprintf(stderr, "usage: %s list|extract|make-zip|make-tree ...\n", argv[0]);
    return 2;
}
