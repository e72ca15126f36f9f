/*
 * Builds each kind of archive failure through a named factory and turns it into the message the
 * user sees. The factories fill one shared set of fields, and errorDescription picks the text by
 * case and puts in the fields it needs. The constructor does this once and stores the result for
 * what(), which then has nothing left to build.
 */
#include "Kelvra/engine/ArchiveError.h"

#include "Kelvra/engine/LocalizedTexts.h"

// what_ is declared after the other fields, so they are already set when errorDescription reads
// them here; declared earlier, it would be built from uninitialized members.
ArchiveError::ArchiveError(Case kind, QString text, qint32 code, QString output)
    : case_(kind)
    , text_(std::move(text))
    , code_(code)
    , output_(std::move(output))
    , what_(errorDescription().toStdString()) {}

ArchiveError ArchiveError::applicationUnreadable(const QString& path) {
    return {Case::applicationUnreadable, path};
}

ArchiveError ArchiveError::unsupportedFormat(const QString& format) {
    return {Case::unsupportedFormat, format};
}

ArchiveError ArchiveError::encryptionPasswordRequired(const QString& format) {
    return {Case::encryptionPasswordRequired, format};
}

ArchiveError ArchiveError::missingEngine(const QString& tool) {
    return {Case::missingEngine, tool};
}

ArchiveError ArchiveError::processFailed(const QString& command, qint32 code, const QString& output) {
    return {Case::processFailed, command, code, output};
}

ArchiveError ArchiveError::operationFailed(const QString& message) {
    return {Case::operationFailed, message};
}

ArchiveError ArchiveError::noInput() {
    return {Case::noInput, {}};
}

ArchiveError ArchiveError::cancelled() {
    return {Case::cancelled, {}};
}

QString ArchiveError::errorDescription() const {
    switch (case_) {
    case Case::applicationUnreadable:
        return texts::fill(texts::failedPath, text_);
    case Case::unsupportedFormat:
        return texts::fill(texts::unsupportedFormat, text_);
    case Case::encryptionPasswordRequired:
        return texts::fill(texts::encryptedCompressionRequiresPassword, text_);
    case Case::missingEngine:
        return texts::fill(texts::requiredEngineNotFound, text_);
    case Case::processFailed:
        // The exit status is passed before the command, unlike in processFailed's parameters.
        return texts::fill(texts::commandFailed, code_, text_, output_);
    case Case::operationFailed:
        return text_;
    case Case::noInput:
        return texts::pleaseAddFilesOrFolders;
    case Case::cancelled:
        return texts::cancelled;
    }
    return {};
}
