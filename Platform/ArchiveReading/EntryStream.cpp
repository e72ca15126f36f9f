/*
 * Reads one entry's data through a Pass that the parser's session supplies. open() has to come
 * first: it resets the state and fetches the pass, which read() then draws on until a zero count
 * marks the end and settles the checksum verdict. The stream deletes only its own state, not the
 * pass.
 */
#include "Platform/ArchiveReading/EntryStream.h"
#include "Platform/ArchiveReading/ArchiveParser.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/ArchiveReading/Session.h"

#include <QByteArray>

namespace platform {

struct EntryStream::Private {
    ArchiveParser& parser;
    EntryDictionary entry;
    bool check = true;
    reading::Pass* pass = nullptr;
    qint64 produced = 0;
    bool ended = false;
    bool checksumBad = false;
    int error = 0;
};

EntryStream::EntryStream(ArchiveParser& parser, const EntryDictionary& entry, bool checkChecksum)
    : d(new Private{parser, entry, checkChecksum}) {}

EntryStream::~EntryStream() { delete d; }

int EntryStream::open() {
    d->pass = nullptr;
    d->produced = 0;
    d->ended = d->checksumBad = false;
    d->error = d->parser.session_->moveTo(d->entry, &d->pass);
    return d->error;
}

qint64 EntryStream::read(char* buffer, qint64 max) {
    if (!d->pass) {
        d->error = readerror::InvalidParameters;
        return -1;
    }
    if (d->ended)
        return 0;
    const qint64 got = d->pass->read(buffer, max);
    if (got < 0) {
        // A failure without a number of its own becomes Unknown, since readToEnd() returns this
        // value and 0 there means success.
        d->error = d->pass->error() ? d->pass->error() : readerror::Unknown;
        return -1;
    }
    if (got == 0) {
        d->ended = true;
        // The verdict is taken only here, so checksumCorrect() stays true while data is left
        // unread.
        d->checksumBad = d->check && d->pass->checksumFailed();
    }
    d->produced += got;
    return got;
}

// A bad checksum still returns 0; ask checksumCorrect() afterwards.
int EntryStream::readToEnd() {
    QByteArray buffer(1 << 18, Qt::Uninitialized);
    for (;;) {
        // One entry may take minutes to decode: a stop is heard inside it, not after it.
        if (d->parser.session_->stopRequested())
            return d->error = readerror::Cancelled;
        const qint64 got = read(buffer.data(), buffer.size());
        if (got < 0)
            return d->error;
        if (got == 0)
            return 0;
    }
}

bool EntryStream::hasChecksum() const { return d->pass && d->pass->hasChecksums(); }
bool EntryStream::checksumCorrect() const { return !d->checksumBad; }
qint64 EntryStream::bytesProduced() const { return d->produced; }
int EntryStream::error() const { return d->error; }

} // namespace platform
