// The program behind bench/creation_formats.sh:
//   creation_bench make-tree FOLDER FILES      a tree of FILES text-like files
//   creation_bench make-mixed FOLDER MEGABYTES  large files, half text-like, half random
//   creation_bench create FORMAT DESTINATION SOURCE...   one ArchiveService run

#include "Kelvra/engine/ArchiveService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <random>

namespace {

// Words in random order compress about as well as ordinary documents do.
QByteArray textOfSize(std::mt19937& random, int size) {
    static const char* words[] = {"archive", "folder", "kelvra", "the", "of", "compress", "data", "file",
                                  "and", "level", "window", "entry", "path", "stream", "block", "index"};
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % 16];
        text += (random() % 12 == 0) ? '\n' : ' ';
        if (random() % 40 == 0)
            text += QByteArray::number(quint32(random()));
    }
    text.truncate(size);
    return text;
}

int makeTree(const QString& folder, int files) {
    std::mt19937 random(42);
    for (int i = 0; i < files; ++i) {
        const QString dir = QString("%1/d%2/e%3").arg(folder).arg(i / 1000).arg(i / 100 % 10);
        QDir().mkpath(dir);
        QFile file(QString("%1/file%2.txt").arg(dir).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(textOfSize(random, 1000 + int(random() % 15000))) < 0)
            return 1;
    }
    return 0;
}

// Files of 8 to 64 MB, text and random data in turn, as a folder of photos, videos and
// documents would hold.
int makeMixed(const QString& folder, qint64 megabytes) {
    std::mt19937 random(7);
    QDir().mkpath(folder);
    qint64 left = megabytes << 20;
    for (int i = 0; left > 0; ++i) {
        const qint64 size = std::min<qint64>(left, (8 + qint64(random() % 57)) << 20);
        QFile file(QString("%1/item%2.%3").arg(folder).arg(i).arg(i % 2 ? "bin" : "txt"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 written = 0; written < size;) {
            QByteArray block = i % 2 ? QByteArray(1 << 20, Qt::Uninitialized) : textOfSize(random, 1 << 20);
            if (i % 2)
                for (char& c : block)
                    c = char(random());
            block.truncate(int(std::min<qint64>(block.size(), size - written)));
            if (file.write(block) != block.size())
                return 1;
            written += block.size();
        }
        left -= size;
    }
    return 0;
}

int create(const QStringList& arguments) {
    CreateRequest request;
    request.format = archiveFormatFromRawValue(arguments.value(0)).value_or(ArchiveFormat::zip);
    request.destination = QUrl::fromLocalFile(arguments.value(1));
    for (const QString& source : arguments.mid(2))
        request.sources << QUrl::fromLocalFile(source);
    try {
        ArchiveService().create(request, [](std::optional<double>, const QString&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == "make-tree" && arguments.size() == 3)
        return makeTree(arguments[1], arguments[2].toInt());
    if (arguments.value(0) == "make-mixed" && arguments.size() == 3)
        return makeMixed(arguments[1], arguments[2].toLongLong());
    if (arguments.value(0) == "create" && arguments.size() >= 4)
        return create(arguments.mid(1));
    std::fprintf(stderr, "usage: creation_bench make-tree FOLDER FILES | make-mixed FOLDER MEGABYTES | create FORMAT DESTINATION SOURCE...\n");
    return 2;
}
