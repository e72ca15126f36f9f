/*
 * Pairs one archive session, which reads, with a disk writer made anew for each extraction call. A
 * plan is sorted into archive order; each entry then has its target resolved, is swapped for its
 * source file if it is a hard link, and is written from the pass the session moves to it. The
 * parser and the delegate hang on that same session, and the destination has to be set first, as
 * no writer is made without one.
 */
#include "Platform/ArchiveReading/FullExtractor.h"
#include "Platform/ArchiveReading/DiskWriter.h"
#include "Platform/ArchiveReading/ExtractorDelegate.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Session.h"
#include "Platform/ArchiveReading/Utf8Locale.h"

#include <algorithm>

namespace platform {

struct FullExtractor::Private {
    std::shared_ptr<reading::Session> session;
    std::unique_ptr<ArchiveParser> parser;
    QString destination;
    // Copied from the writer, which is gone once the extraction call returns.
    bool diskFull = false;

    std::unique_ptr<reading::DiskWriter> openWriter(int* code);
    int extractOne(reading::DiskWriter& writer, const Planned& planned, bool createFolders);
    EntryDictionary linkSource(const EntryDictionary& link);
};

FullExtractor::FullExtractor()
    : d(std::make_unique<Private>()) {}
FullExtractor::~FullExtractor() = default;

std::unique_ptr<FullExtractor> FullExtractor::make(const QString& path, int* error) {
    auto session = reading::Session::create(path, error);
    if (!session)
        return nullptr;
    std::unique_ptr<FullExtractor> extractor(new FullExtractor);
    extractor->d->session = session;
    extractor->d->parser.reset(new ArchiveParser(session));
    return extractor;
}

void FullExtractor::setDestination(const QString& folder) {
    d->destination = folder;
}
void FullExtractor::setDelegate(ExtractorDelegate* delegate) {
    d->session->delegate = delegate;
}
ArchiveParser& FullExtractor::parser() {
    return *d->parser;
}

std::unique_ptr<reading::DiskWriter> FullExtractor::Private::openWriter(int* code) {
    if (destination.isEmpty()) {
        *code = readerror::InvalidParameters;
        return nullptr;
    }
    auto writer = std::make_unique<reading::DiskWriter>(destination);
    if ((*code = writer->prepare()))
        return nullptr;
    reading::DiskWriter::Hooks hooks;
    // Both hooks capture this object, which outlives the writer: the writer is local to
    // extractEntries().
    hooks.shouldStop = [this] { return session->stopRequested(); };
    hooks.linkTarget = [this](const EntryDictionary& entry, const QString& stored) {
        return session->delegate ? session->delegate->linkTarget(entry, stored) : stored;
    };
    writer->setHooks(std::move(hooks));
    return writer;
}

int FullExtractor::Private::extractOne(reading::DiskWriter& writer, const Planned& planned,
                                       bool createFolders) {
    // Checked before the session moves, so a refused target costs no reading.
    const QString target = writer.resolve(planned.targetPath);
    if (target.isEmpty())
        return readerror::FileSkipped;
    const EntryDictionary entry = planned.entry.isHardLink() ? linkSource(planned.entry) : planned.entry;
    if (entry.isEmpty())
        return readerror::FileSkipped;
    reading::Pass* pass = nullptr;
    if (const int code = session->moveTo(entry, &pass))
        return code;
    return writer.write(entry, target, *pass, createFolders);
}

// A hard link extracted alone gets the content of the earlier file it names, as whole
// extraction gives it; nothing when that is no file of this archive.
EntryDictionary FullExtractor::Private::linkSource(const EntryDictionary& link) {
    // A failed parse rules the link out only if it listed nothing; entries found before the damage
    // may still hold the source.
    if (session->parse() && session->entries.isEmpty())
        return {};
    const QString name = normaliseEntryName(link.linkTarget());
    // Searches backwards from the link, so the nearest earlier entry wins among duplicate names.
    // With link index 7 and 5 entries listed it starts at 4; with index 0 the loop never runs.
    for (qsizetype i = qMin<qsizetype>(link.index(), session->entries.size()) - 1; i >= 0; --i) {
        EntryDictionary source = session->entries[i];
        if (source.name() != name)
            continue;
        if (source.isDirectory() || source.isLink())
            return {};
        if (source.isHardLink())
            return linkSource(source);
        // The content is the source's, but the mode, and the time if the link has one, are the
        // link's own.
        source.setMode(link.mode());
        if (link.hasModification())
            source.setModification(link.modificationSeconds(), link.modificationNanoseconds());
        return source;
    }
    return {};
}

int FullExtractor::extractEntry(const EntryDictionary& entry, const QString& targetPath, bool createFolders) {
    return extractEntries({Planned{entry, targetPath}}, createFolders);
}

int FullExtractor::extractEntries(const QList<Planned>& plan, bool createFolders, int* done) {
    reading::Utf8Locale utf8;
    if (done)
        *done = 0;
    int code = 0;
    // Cleared before the writer is made, so a call that fails early doesn't report the previous
    // one's full disk.
    d->diskFull = false;
    auto writer = d->openWriter(&code);
    if (!writer)
        return code;
    QList<Planned> ordered = plan;
    // Indexes 5, 2, 5 become 2, 5, 5; being stable, the sort keeps the caller's order for an entry
    // planned twice.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Planned& a, const Planned& b) { return a.entry.index() < b.entry.index(); });
    for (const Planned& planned : ordered) {
        if ((code = d->extractOne(*writer, planned, createFolders)))
            break;
        if (done)
            ++*done;
    }
    // Runs after a failed entry too; its own code is returned only when no entry failed.
    const int closed = writer->close();
    d->diskFull = writer->diskFull();
    return code ? code : closed;
}

bool FullExtractor::diskFull() const {
    return d->diskFull;
}

} // namespace platform
