#pragma once

// Every user-visible text of the application, one constant per English text.
//
// How to use:
//   label->setText(texts::extractTo);                       // converts to const QString&
//   const QString& t = texts::cancel.text();                // the same, spelled out
//   texts::fill(texts::extractingItem, fileName);           // "Extracting “a.txt”..."
//   texts::fill(texts::writingZip, done, total);            // "Writing ZIP (3/10)"
// `fill` replaces each "%@" (any text) and "%d" (any number) in order of the values, so
// the constants stay exactly as the English text reads. A value is inserted as it is,
// never scanned for placeholders of its own.
//
// The English text is the translation key (context `texts::translationContext`); a text
// without a translation stays English. Each constant is looked up on its first use, once,
// from whichever thread gets there first, and never changes afterwards; install
// translators before the first use of a text.
//
// Result-code messages: ResultCodeMessages.h. Type descriptions, entry dates and the
// application's name: TextFunctions.h.

#include <QString>
#include <QStringList>
#include <concepts>
#include <mutex>

namespace texts {

inline constexpr const char* translationContext = "Kelvra";

class LocalizedText {
public:
    explicit constexpr LocalizedText(const char* english)
        : english_(english) {}
    LocalizedText(const LocalizedText&) = delete;
    LocalizedText& operator=(const LocalizedText&) = delete;

    // The translated text, or the English one when there is no translation.
    const QString& text() const;
    operator const QString&() const { return text(); }
    // The key, UTF-8 as written in the source.
    const char* english() const { return english_; }

private:
    const char* english_;
    mutable std::once_flag once_;
    mutable QString value_;
};

// Fills "%@" and "%d" in order with `values`; placeholders without a value stay as written.
QString fillPlaceholders(const QString& pattern, const QStringList& values);

inline QString placeholderValue(const QString& value) {
    return value;
}
inline QString placeholderValue(const char* value) {
    return QString::fromUtf8(value);
}
template <std::integral Number> QString placeholderValue(Number value) {
    return QString::number(value);
}

template <typename... Values> QString fill(const QString& pattern, const Values&... values) {
    return fillPlaceholders(pattern, QStringList{placeholderValue(values)...});
}

// clang-format off

// Archive browser page
inline constinit const LocalizedText clickOpenToSelectArchiveFile{"Click open to select the archive file"};
inline constinit const LocalizedText open{"Open"};
inline constinit const LocalizedText extractTo{"Extract To"};
inline constinit const LocalizedText test{"Test"};
inline constinit const LocalizedText info{"Info"};
inline constinit const LocalizedText preview{"Preview"};
inline constinit const LocalizedText name{"Name"};
inline constinit const LocalizedText size{"Size"};
inline constinit const LocalizedText compressedSize{"Compressed size"};
inline constinit const LocalizedText type{"Type"};
inline constinit const LocalizedText modifiedTime{"Modified time"};
inline constinit const LocalizedText unknown{"Unknown"};
inline constinit const LocalizedText folder{"Folder"};
inline constinit const LocalizedText documents{"Documents"};
inline constinit const LocalizedText chooseFilesToExtract{"Choose files to extract"};
inline constinit const LocalizedText noFilesAvailableForExtraction{"No files available for extraction"};
inline constinit const LocalizedText selectDestinationFolderForExtraction{"Select destination folder for extraction"};
inline constinit const LocalizedText noFilesAvailableForTesting{"No files available for testing"};
inline constinit const LocalizedText noFilesAvailableForViewing{"No files available for viewing"};
inline constinit const LocalizedText unableToOpenArchive{"Unable to Open Archive"};
inline constinit const LocalizedText dropRefusedWhileBusy{
    "Another task is still running. Drop the archive again once it has finished."};
inline constinit const LocalizedText dragNeedsPassword{
    "Nothing was dragged: the entries cannot be extracted without the archive's password."};
inline constinit const LocalizedText dragStagedEntriesAgain{
    "The entries are ready. Drag them again to where they should go."};
// %d folders, %d items, %@ uncompressed size, %@ compressed size
inline constinit const LocalizedText archiveSummary{"Folder:%d Items: %d Uncompressed: %@ Compressed: %@"};
// %@ archive name
inline constinit const LocalizedText compressedFileTitle{"%@ - Compressed file"};
inline constinit const LocalizedText selectedFileIsEmpty{"The selected file is empty."};
inline constinit const LocalizedText notRecognizedAsArchive{"The file could not be recognized as a supported archive. It may not be an archive, or its contents may be damaged."};
inline constinit const LocalizedText archiveIncompleteOrUnreadable{"The archive is incomplete or cannot be read. If it is a multi-part archive, make sure all parts are complete and in the same folder."};
inline constinit const LocalizedText archiveDamaged{"The archive is damaged or the download may be incomplete."};
inline constinit const LocalizedText formatOrMethodNotSupported{"This archive format or compression method is not supported."};
inline constinit const LocalizedText passwordMissingOrIncorrect{"The password is missing or incorrect."};
inline constinit const LocalizedText archiveCannotBeAccessed{"The archive file cannot be accessed. Check that it still exists and that you have permission to read it."};
inline constinit const LocalizedText extractionFailed{"Extraction failed"};
inline constinit const LocalizedText previewFailed{"Preview failed"};
inline constinit const LocalizedText noErrorsDetected{"No errors detected"};
// %@ destination folder; shown under the result code's message
inline constinit const LocalizedText diskHoldingFolderIsFull{"The disk that holds “%@” is full."};

// Progress sheets
inline constinit const LocalizedText parsingTheArchive{"Parsing the archive..."};
// %@ entry name
inline constinit const LocalizedText extractingItem{"Extracting “%@”..."};
inline constinit const LocalizedText testingTheArchive{"Testing the archive..."};
inline constinit const LocalizedText loadingFileContents{"Loading file contents..."};

// Password sheet
// %@ archive name
inline constinit const LocalizedText pleaseEnterPassword{"Please enter“%@”the password:"};
inline constinit const LocalizedText passwordLabel{"Password:"};
inline constinit const LocalizedText ok{"Ok"};
inline constinit const LocalizedText cancel{"Cancel"};
inline constinit const LocalizedText incorrectPassword{"Incorrect password"};

// Archive information sheet
inline constinit const LocalizedText archiveInformation{"Archive Information"};
inline constinit const LocalizedText originalSizeLabel{"Original size:"};
inline constinit const LocalizedText afterCompressionLabel{"After compression:"};
inline constinit const LocalizedText fileNameLabel{"File name:"};
inline constinit const LocalizedText pathLabel{"Path:"};
inline constinit const LocalizedText itemsLabel{"Items:"};
inline constinit const LocalizedText directoriesLabel{"Directories:"};
inline constinit const LocalizedText compressionRatioLabel{"Compression ratio:"};
inline constinit const LocalizedText encryptionLabel{"Encryption:"};
inline constinit const LocalizedText solidLabel{"Solid:"};
inline constinit const LocalizedText yes{"Yes"};
inline constinit const LocalizedText no{"No"};

// Compress view
inline constinit const LocalizedText addFiles{"Add Files"};
inline constinit const LocalizedText addFolder{"Add Folder"};
inline constinit const LocalizedText removeSelected{"Remove Selected"};
inline constinit const LocalizedText formatLabel{"Format:"};
inline constinit const LocalizedText compressionLevelLabel{"Compression Level:"};
inline constinit const LocalizedText dropFilesOrFoldersHere{"Drop files or folders here, or click + to add"};
inline constinit const LocalizedText fast{"Fast"};
inline constinit const LocalizedText normal{"Normal"};
inline constinit const LocalizedText maximum{"Maximum"};
inline constinit const LocalizedText aes256{"AES-256"};
inline constinit const LocalizedText encryptFileNames{"Encrypt file names"};
inline constinit const LocalizedText optionalPassword{"Optional password"};
inline constinit const LocalizedText itemsToCompress{"Items to Compress"};
inline constinit const LocalizedText archive{"Archive"};
// %d item count, %@ total size
inline constinit const LocalizedText itemCountAndSize{"%d items · %@"};
inline constinit const LocalizedText enterPasswordToEncryptFileNames{"Enter a password to encrypt file names."};
inline constinit const LocalizedText sevenZipAlwaysUsesAes256{"7Z password encryption always uses AES-256."};
inline constinit const LocalizedText enterPasswordToEnableAes256{"Enter a password to enable AES-256 encryption."};
inline constinit const LocalizedText encrypted7zNotice{"Encrypted 7Z archives cannot be extracted by every file manager. Use Kelvra, Pextor, or another app that supports encrypted 7Z archives."};
// %@ format name
inline constinit const LocalizedText compressAsTo{"Compress as %@ to..."};
inline constinit const LocalizedText file{"File"};

// Compress page
inline constinit const LocalizedText compressing{"Compressing..."};
inline constinit const LocalizedText compressionCompletedSuccessfully{"Compression completed successfully"};
inline constinit const LocalizedText compressionFailed{"Compression failed"};
inline constinit const LocalizedText selectWhereToSaveCompressedFile{"Select where to save the compressed file"};
inline constinit const LocalizedText noFilesSelectedForCompression{"No files selected for compression"};
inline constinit const LocalizedText unableToCompressThisApplication{"Unable to compress this application"};
inline constinit const LocalizedText noPermissionToReadApplication{"The current user does not have permission to read all contents of this application."};
inline constinit const LocalizedText checkApplicationPermissions{"Check the application's permissions in the file manager, or ask its owner or administrator to grant read access, then try again."};
inline constinit const LocalizedText selectFilesOrFoldersToCompress{"Select files or folders to compress"};
// %@ file name
inline constinit const LocalizedText archiveAlreadyExistsReplace{"“%@” already exists. Do you want to replace it?"};
inline constinit const LocalizedText replace{"Replace"};

// Archive creation
inline constinit const LocalizedText preparingZip{"Preparing ZIP..."};
// %d items written, %d items in all
inline constinit const LocalizedText writingZip{"Writing ZIP (%d/%d)"};
inline constinit const LocalizedText zipCreationFailed{"ZIP creation failed."};
inline constinit const LocalizedText creating7z{"Creating 7Z..."};
// %@ format name
inline constinit const LocalizedText creatingFormat{"Creating %@..."};
inline constinit const LocalizedText pleaseAddFilesOrFolders{"Please add files or folders to compress."};
// %@ path
inline constinit const LocalizedText failedPath{"Failed path: %@"};
// %@ format name
inline constinit const LocalizedText unsupportedFormat{"Unsupported format: %@"};
// %@ format name
inline constinit const LocalizedText encryptedCompressionRequiresPassword{"%@ encrypted compression requires a password."};
// %@ engine name
inline constinit const LocalizedText requiredEngineNotFound{"Required engine not found: %@"};
// %d exit code, %@ command, %@ output
inline constinit const LocalizedText commandFailed{"Command failed (%d): %@\n%@"};

// Drop window
inline constinit const LocalizedText finderRightClickExtension{"File manager right-click menu"};
inline constinit const LocalizedText defaultExtractor{"Default extractor"};
inline constinit const LocalizedText clickToSelectOrDragFilesToExtract{"Click to select or drag files here to extract"};
inline constinit const LocalizedText makeDefault{"Make default"};
inline constinit const LocalizedText enable{"Enable"};
inline constinit const LocalizedText compress{"Compress"};
inline constinit const LocalizedText ordane{"Ordane"};
inline constinit const LocalizedText foldersCannotBeProcessedAsArchives{"Folders cannot be processed as archive files."};

// Main windows (the desktop has no application menu to carry these)
inline constinit const LocalizedText preferencesMenuItem{"Preferences..."};
inline constinit const LocalizedText quit{"Quit"};

// General preferences pane
inline constinit const LocalizedText general{"General"};
inline constinit const LocalizedText openWithLabel{"Open with:"};
inline constinit const LocalizedText fileAssociationLabel{"File association:"};
inline constinit const LocalizedText moreFormats{"More Formats..."};
inline constinit const LocalizedText extract{"Extract"};
inline constinit const LocalizedText checkForUpdatesLabel{"Check for Updates:"};
inline constinit const LocalizedText checkNow{"Check Now"};

// File association
inline constinit const LocalizedText setDefaultOpenApplication{"Set the default open application"};
// %@ application name
inline constinit const LocalizedText chooseArchiveFormatsToOpenWith{"Choose the archive formats to open with %@. Recommended formats are selected by default."};
inline constinit const LocalizedText formatColumn{"Format"};
inline constinit const LocalizedText currentDefault{"Current default"};
inline constinit const LocalizedText apply{"Apply"};
inline constinit const LocalizedText dontRemindMeLater{"Don't remind me later"};
inline constinit const LocalizedText close{"Close"};

// Default-opener registration
// %@ application name
inline constinit const LocalizedText setAsDefaultExtractor{"Set %@ as your default extractor for faster and simpler decompression with a double-click."};
inline constinit const LocalizedText setupSuccessful{"Setup successful"};
inline constinit const LocalizedText setupFailed{"Setup failed"};
// %@ application name
inline constinit const LocalizedText isNowYourDefaultExtractor{"“%@” is now your default extractor."};
inline constinit const LocalizedText notSet{"Not set"};
inline constinit const LocalizedText multipleApplications{"Multiple applications"};

// Requests from other programs (a link, a command file), shown before Kelvra acts on them
inline constinit const LocalizedText extractHere{"Extract Here"};
// %@ archive name
inline constinit const LocalizedText extractArchiveQuestion{"Extract “%@”?"};
// %@ archive path, %@ destination folder
inline constinit const LocalizedText archiveWillBeExtractedInto{"The archive “%@” will be extracted into “%@”."};
// %@ archive path
inline constinit const LocalizedText archiveWillBeExtractedIntoChosenFolder{"The archive “%@” will be extracted into a folder you choose next."};
// %@ item name
inline constinit const LocalizedText compressItemQuestion{"Compress “%@”?"};
// %d item count
inline constinit const LocalizedText compressItemsQuestion{"Compress %d items?"};
// %@ the items, one per line
inline constinit const LocalizedText itemsToCompressList{"Items to compress:\n%@"};
// %d items not listed
inline constinit const LocalizedText andMoreItems{"and %d more"};
// %@ archive name
inline constinit const LocalizedText archiveSavedWhereYouChoose{"The archive “%@” is saved where you choose next."};
// %@ application name
inline constinit const LocalizedText requestFromAnotherProgram{"Another program asked %@ to do this. Go on only if you asked for it yourself."};

// Folder access panel
inline constinit const LocalizedText allowAccessToThisPath{"Allow access to this path"};

// Application name, the last fallback of appDisplayName()
inline constinit const LocalizedText pextor{"Pextor"};

// Archive reader result codes 0 to 26, in code order (see ResultCodeMessages.h)
inline constinit const LocalizedText errorFree{"Error-free"};
inline constinit const LocalizedText unknownError{"Unknown error"};
inline constinit const LocalizedText inputBufferBoundaryExceeded{"Input data buffer boundary exceeded"};
inline constinit const LocalizedText failedToCreateOutputFile{"Failed to create output file"};
inline constinit const LocalizedText invalidExtractionParameters{"Invalid extraction parameters"};
inline constinit const LocalizedText notEnoughMemory{"Not enough available memory"};
inline constinit const LocalizedText dataCorruption{"Data corruption"};
inline constinit const LocalizedText unsupportedFileType{"Unsupported file type"};
inline constinit const LocalizedText requestedResourceNotFound{"Requested resource not found"};
inline constinit const LocalizedText errorDuringExtraction{"Error during extraction"};
inline constinit const LocalizedText unknownFileType{"Unknown file type"};
inline constinit const LocalizedText failedToOpenFile{"Failed to open file"};
inline constinit const LocalizedText fileSkipped{"File skipped (not processed)"};
inline constinit const LocalizedText cancelled{"Cancelled"};
inline constinit const LocalizedText fileAlreadyExists{"File already exists"};
inline constinit const LocalizedText invalidPassword{"Invalid password"};
inline constinit const LocalizedText failedToCreateFolder{"Failed to create the folder"};
inline constinit const LocalizedText checksumError{"Checksum error"};
inline constinit const LocalizedText verificationFailed{"Verification failed"};
inline constinit const LocalizedText diskStructureCorruption{"Disk structure information corruption"};
inline constinit const LocalizedText unknownDataFormat{"Unknown data format"};
inline constinit const LocalizedText noFilesToCompress{"No files to compress"};
inline constinit const LocalizedText unknownFileSystem{"Unknown file system"};
inline constinit const LocalizedText folderAlreadyExists{"A folder with this name already exists"};
inline constinit const LocalizedText bufferLengthInsufficient{"Buffer length insufficient"};
inline constinit const LocalizedText invalidTextEncoding{"Invalid text encoding"};
inline constinit const LocalizedText failedToCreateSymbolicLink{"Failed to create symbolic link"};

// Requests from the file manager
inline constinit const LocalizedText tooManyItemsToCompress{"Too many items to compress"};
inline constinit const LocalizedText tooManyItemsDetail{"The request names %d items; one archive can be made from at most %d."};

// clang-format on

} // namespace texts
