#include "Platform/ArchiveReading/SimpleExtractor.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/Placement.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Session.h"
#include "Platform/ArchiveReading/Utf8Locale.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <utility>
#include <sys/xattr.h>

namespace platform {

namespace {

constexpr const char* originAttribute = "user.xdg.origin.url";

QHash<QByteArray, QByteArray> originOf(const QString& path) {
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), originAttribute, value.data(), size_t(value.size()));
    if (size <= 0)
        return {};
    value.truncate(size);
    return {{originAttribute, value}};
}

} // namespace

struct SimpleExtractor::Private {
    std::shared_ptr<reading::Session> session;
    std::unique_ptr<ArchiveParser> parser;
    QString destination;
    bool rename = false;
    bool overwrite = false;
    bool subArchives = false;
    bool propagate = false;
    int written = 0;
    int refused = 0;
    bool diskFull = false;
    QHash<qint32, QString> selection;

    ExtractorDelegate* delegate() const { return session->delegate; }
    bool stopRequested() const { return delegate() && delegate()->shouldStop(); }
    bool ask(reading::Pass& pass, const EntryDictionary& entry, const QString& path);
    int prepare(std::optional<reading::DiskWriter>& writer);
    void hook(reading::DiskWriter& writer, reading::Pass& pass, reading::Placement& placement);
    int visit(reading::Pass& pass, reading::DiskWriter* writer, reading::Placement* placement);
    int store(const EntryDictionary& entry, const QString& ownTarget, reading::Pass& pass,
              reading::DiskWriter& writer, reading::Placement& placement, int* failure);
    QString placeOf(const EntryDictionary& entry, const QString& ownTarget) const;
};

SimpleExtractor::SimpleExtractor()
    : d(std::make_unique<Private>()) {}
SimpleExtractor::~SimpleExtractor() = default;

std::unique_ptr<SimpleExtractor> SimpleExtractor::make(const QString& path, int* error) {
    auto session = reading::Session::create(path, error);
    if (!session)
        return nullptr;
    std::unique_ptr<SimpleExtractor> extractor(new SimpleExtractor);
    extractor->d->session = session;
    extractor->d->parser.reset(new ArchiveParser(session));
    return extractor;
}

void SimpleExtractor::setDestination(const QString& folder) {
    d->destination = folder;
}
void SimpleExtractor::setAlwaysRename(bool on) {
    d->rename = on;
}
void SimpleExtractor::setAlwaysOverwrite(bool on) {
    d->overwrite = on;
}
void SimpleExtractor::setExtractSubArchives(bool on) {
    d->subArchives = on;
}
void SimpleExtractor::setPropagateMetadata(bool on) {
    d->propagate = on;
}
void SimpleExtractor::setDelegate(ExtractorDelegate* delegate) {
    d->session->delegate = delegate;
}
void SimpleExtractor::setPassword(const QString& password) {
    d->session->password = password;
}
void SimpleExtractor::setSelection(QHash<qint32, QString> places) {
    d->selection = std::move(places);
}
ArchiveParser& SimpleExtractor::parser() {
    return *d->parser;
}
int SimpleExtractor::parse() {
    return d->session->parse();
}
const QList<EntryDictionary>& SimpleExtractor::entries() const {
    return d->session->entries;
}
QList<EntryDictionary> SimpleExtractor::takeEntries() {
    return std::exchange(d->session->entries, {});
}
int SimpleExtractor::writtenCount() const {
    return d->written;
}
int SimpleExtractor::refusedCount() const {
    return d->refused;
}
bool SimpleExtractor::diskFull() const {
    return d->diskFull;
}

int SimpleExtractor::run() {
    reading::Utf8Locale utf8;
    d->written = d->refused = 0;
    d->diskFull = false;
    const bool whole = !d->destination.isEmpty() && !d->subArchives && d->selection.isEmpty();
    int code = 0;
    auto pass = d->session->openPass(whole, &code);
    if (!pass)
        return code;
    std::optional<reading::DiskWriter> writer;
    if (!d->destination.isEmpty() && (code = d->prepare(writer)))
        return code;
    std::optional<reading::Placement> placement;
    if (writer) {
        placement.emplace(*writer, d->rename);
        d->hook(*writer, *pass, *placement);
    }
    code = d->visit(*pass, writer ? &*writer : nullptr, placement ? &*placement : nullptr);
    const int closed = writer ? writer->close() : 0;
    d->diskFull = writer && writer->diskFull();
    // Files that failed after they were counted as written.
    if (writer)
        d->written -= writer->lateFailures();
    if (!code && closed)
        code = closed;
    // Entries the read passed over are refused as surely as those the writer refused.
    d->refused += pass->failedEntries();
    return code ? code : d->refused ? readerror::FileSkipped : pass->damage();
}

int SimpleExtractor::Private::prepare(std::optional<reading::DiskWriter>& writer) {
    writer.emplace(destination);
    if (const int code = writer->prepare())
        return code;
    writer->setOverwrite(overwrite);
    if (propagate)
        writer->setAttributes(originOf(session->path));
    // Small files are finished on a few threads while the next entries are read: making
    // many small files is mostly the kernel's work, and only the making must be in order.
    writer->setParallel(true);
    return 0;
}

void SimpleExtractor::Private::hook(reading::DiskWriter& writer, reading::Pass& pass,
                                    reading::Placement& placement) {
    reading::DiskWriter::Hooks hooks;
    hooks.shouldStop = [this] { return stopRequested(); };
    hooks.progress = [this, &pass](qint64 done, qint64 size) {
        if (delegate())
            delegate()->progress(done, size, pass.position(), pass.total());
    };
    // Zip and 7z hold no hard links: their runs keep nothing per file for them.
    if (!session->zipFormat && !session->sevenZipFormat)
        hooks.hardLinkPath = [&placement](const QString& name) { return placement.writtenPath(name); };
    writer.setHooks(std::move(hooks));
}

bool SimpleExtractor::Private::ask(reading::Pass& pass, const EntryDictionary& entry, const QString& path) {
    if (!delegate())
        return true;
    session->runPass = &pass;
    session->runIndex = entry.index();
    const bool yes = delegate()->shouldExtractEntry(entry, path);
    session->runPass = nullptr;
    session->runIndex = -1;
    return yes;
}

int SimpleExtractor::Private::visit(reading::Pass& pass, reading::DiskWriter* writer,
                                    reading::Placement* placement) {
    int failure = 0;
    EntryDictionary entry;
    for (;;) {
        if (stopRequested())
            return readerror::Cancelled;
        const int step = pass.next(entry);
        if (step <= 0)
            return step < 0 ? -step : failure;
        if (!selection.isEmpty() && !selection.contains(entry.index()))
            continue;
        const QString path = writer ? writer->resolve(entry.name()) : QString();
        // A folder entry of no name ("./") is the destination itself; anything else
        // that has no name to be written under is refused, not passed over in silence.
        const bool nameless = entry.isDirectory() && (entry.name().isEmpty() || QDir::cleanPath(entry.name()) == u".");
        if (ask(pass, entry, path) && writer && !nameless) {
            if (const int fatal = store(entry, path, pass, *writer, *placement, &failure))
                return fatal;
        }
        if (delegate())
            delegate()->progress(entry.size(), entry.size(), pass.position(), pass.total());
    }
}

// The name an entry is placed by: its own, or the one chosen for it in a selection.
// Either way its own name must be one a whole extraction would write.
QString SimpleExtractor::Private::placeOf(const EntryDictionary& entry, const QString& ownTarget) const {
    if (ownTarget.isEmpty())
        return {};
    return selection.isEmpty() ? entry.name() : selection.value(entry.index());
}

// Writes one entry; returns a code only for what ends the run.
int SimpleExtractor::Private::store(const EntryDictionary& entry, const QString& ownTarget,
                                    reading::Pass& pass, reading::DiskWriter& writer,
                                    reading::Placement& placement, int* failure) {
    QString target = placeOf(entry, ownTarget);
    target = target.isEmpty() ? target : placement.targetFor(target);
    int code = target.isEmpty() ? readerror::FileSkipped : writer.write(entry, target, pass, true);
    // A taken name (a file of the user's, or one an earlier entry of this run wrote) gets
    // a free name beside it; the writer refused it before reading any of the entry.
    if (code == readerror::FileExists && !(target = placement.renamed(target)).isEmpty())
        code = writer.write(entry, target, pass, true);
    switch (code) {
    case 0:
        ++written;
        if (!entry.isDirectory() && !entry.isLink())
            placement.recordWritten(entry.name(), target);
        return 0;
    case readerror::FileSkipped:
    case readerror::FileExists:
        ++refused;
        return 0;
    case readerror::Cancelled:
    case readerror::InvalidPassword:
        return code;
    default:
        if (!*failure)
            *failure = code;
        return 0;
    }
}

} // namespace platform
