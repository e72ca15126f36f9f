#pragma once

#include "Platform/ArchiveReading/EntryDictionary.h"

#include <QList>
#include <QString>

#include <memory>

namespace platform {

class ExtractorDelegate;
namespace reading { class Session; }

// The part of an extractor that reads the archive's directory. Owned by its
// extractor (SimpleExtractor::parser(), FullExtractor::parser()) and valid as long
// as the extractor; not copyable. Not thread-safe: one thread at a time.
class ArchiveParser {
public:
    ~ArchiveParser();
    ArchiveParser(const ArchiveParser&) = delete;
    ArchiveParser& operator=(const ArchiveParser&) = delete;

    // The password handed to the archive from now on ("" for none). It is handed over
    // once per open pass; when it is wrong the operation ends with
    // readerror::InvalidPassword instead of asking again.
    void setPassword(const QString& password);
    QString password() const;

    // Reads the whole directory: every entry's dictionary, in archive order (a full
    // read for formats without a central directory, such as a .tar.xz). Returns 0 or
    // an error number. Idempotent: a second call returns the first result at no cost.
    // When the directory is encrypted the delegate's needsPassword() may be asked.
    int parse();

    // Whether parse() has run (whatever its result).
    bool isParsed() const;

    // The dictionaries parse() found, in archive order; empty before parse(). The
    // entries read before a failure are kept.
    const QList<EntryDictionary>& entries() const;

    // True when any entry (or the directory itself) is encrypted. Meaningful after
    // parse(); for encrypted 7z it is true as soon as the extractor is made.
    bool isEncrypted() const;

    // The archive file this parser reads.
    QString path() const;

private:
    friend class SimpleExtractor;
    friend class FullExtractor;
    friend class EntryStream;
    explicit ArchiveParser(std::shared_ptr<reading::Session> session);
    std::shared_ptr<reading::Session> session_;
};

} // namespace platform
