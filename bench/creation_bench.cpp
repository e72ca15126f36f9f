// The program behind bench/creation_formats.sh:
//   creation_bench make-tree FOLDER FILES      a tree of FILES text-like files
//   creation_bench create FORMAT DESTINATION SOURCE...   one ArchiveService run

#include "Kelvra/engine/ArchiveService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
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
    if (arguments.value(0) == "create" && arguments.size() >= 4)
        return create(arguments.mid(1));
    std::fprintf(stderr, "usage: creation_bench make-tree FOLDER FILES | create FORMAT DESTINATION SOURCE...\n");
    return 2;
}
