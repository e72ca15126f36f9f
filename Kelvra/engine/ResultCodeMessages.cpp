/*
 * Maps result codes to localized texts through a table built on first use and then shared by
 * reference.
 */
#include "Kelvra/engine/ResultCodeMessages.h"

#include "Kelvra/engine/LocalizedTexts.h"

namespace {

QMap<qint32, QString> buildMessages() {
    // The position is the code: errorFree is 0, cancelled is 13 and failedToCreateSymbolicLink is
    // 26. Inserting or moving an entry shifts the codes of those after it.
    const texts::LocalizedText* inCodeOrder[] = {
        &texts::errorFree,
        &texts::unknownError,
        &texts::inputBufferBoundaryExceeded,
        &texts::failedToCreateOutputFile,
        &texts::invalidExtractionParameters,
        &texts::notEnoughMemory,
        &texts::dataCorruption,
        &texts::unsupportedFileType,
        &texts::requestedResourceNotFound,
        &texts::errorDuringExtraction,
        &texts::unknownFileType,
        &texts::failedToOpenFile,
        &texts::fileSkipped,
        &texts::cancelled,
        &texts::fileAlreadyExists,
        &texts::invalidPassword,
        &texts::failedToCreateFolder,
        &texts::checksumError,
        &texts::verificationFailed,
        &texts::diskStructureCorruption,
        &texts::unknownDataFormat,
        &texts::noFilesToCompress,
        &texts::unknownFileSystem,
        &texts::folderAlreadyExists,
        &texts::bufferLengthInsufficient,
        &texts::invalidTextEncoding,
        &texts::failedToCreateSymbolicLink,
    };
    QMap<qint32, QString> messages;
    qint32 code = 0;
    for (const texts::LocalizedText* text : inCodeOrder)
        messages.insert(code++, text->text());
    return messages;
}

} // namespace

const QMap<qint32, QString>& extractionErrorMessages() {
    // Initialization of a local static runs once, even with concurrent first callers. The map
    // keeps the strings obtained then.
    static const QMap<qint32, QString> messages = buildMessages();
    return messages;
}

QString extractionErrorMessage(qint32 code) {
    // A code outside the table, such as -1 or 27, gets the same text as code 1.
    return extractionErrorMessages().value(code, texts::unknownError.text());
}
