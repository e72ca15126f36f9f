/*
 * Pins down the plain values that the creation engines share: the texts of formats and levels, the
 * rule for when a request has a password, and the message of every error case. The texts are
 * compared exactly in both directions, from value to text and back, so renaming or reordering a
 * case shows up here.
 */
#include "Kelvra/engine/ArchiveError.h"
#include "Kelvra/engine/ArchiveFormat.h"
#include "Kelvra/engine/CompressionLevel.h"
#include "Kelvra/engine/CreateRequest.h"

#include <gtest/gtest.h>

TEST(CreationModel, FormatsAndLevelsRoundTripTheirExactRawValuesInDeclarationOrder) {
    const QStringList formats = {"7Z", "ZIP", "TAR", "TAR.GZ", "TAR.XZ"};
    // Checked with ASSERT because the loop uses the same index for both lists and would otherwise
    // run past the end of the shorter one.
    ASSERT_EQ(archiveFormatAllCases().size(), size_t(formats.size()));
    for (size_t i = 0; i < archiveFormatAllCases().size(); ++i) {
        const ArchiveFormat format = archiveFormatAllCases()[i];
        EXPECT_EQ(rawValue(format), formats[qsizetype(i)]);
        EXPECT_EQ(archiveFormatFromRawValue(formats[qsizetype(i)]), format);
    }
    const QStringList levels = {"fast", "normal", "maximum"};
    for (size_t i = 0; i < compressionLevelAllCases().size(); ++i) {
        EXPECT_EQ(rawValue(compressionLevelAllCases()[i]), levels[qsizetype(i)]);
        EXPECT_EQ(compressionLevelFromRawValue(levels[qsizetype(i)]), compressionLevelAllCases()[i]);
    }
    EXPECT_EQ(archiveFormatFromRawValue("TAR.GZ"), ArchiveFormat::tarGzip);
    // Parsing is exact: letter case counts, a trailing space is not trimmed, and an empty text
    // gives no value instead of a default.
    for (const char* text : {"zip", "7z", "tar.gz", "TAR.GZ ", ""})
        EXPECT_FALSE(archiveFormatFromRawValue(text).has_value()) << text;
    for (const char* text : {"Normal", "FAST", "max", ""})
        EXPECT_FALSE(compressionLevelFromRawValue(text).has_value()) << text;
}

TEST(CreationModel, OnlyANonEmptyPasswordEncrypts) {
    CreateRequest request;
    EXPECT_FALSE(request.hasPassword());
    // The optional now holds a value, but an empty one, so testing only whether it is set would
    // wrongly answer true.
    request.password = QString();
    EXPECT_FALSE(request.hasPassword());
    request.password = "p";
    EXPECT_TRUE(request.hasPassword());
}

TEST(CreationModel, EveryErrorCaseFillsItsMessageWithItsPayload) {
    // Each row pairs an error with its kind and its finished message. With empty output a
    // processFailed message still ends in the newline after the command, as in "Command failed
    // (2): 7zz a" plus a line break.
    const struct {
        ArchiveError error;
        ArchiveError::Case kind;
        QString message;
    } cases[] = {
        {ArchiveError::applicationUnreadable("/a/Tool.app"), ArchiveError::Case::applicationUnreadable,
         "Failed path: /a/Tool.app"},
        {ArchiveError::unsupportedFormat("ZIP"), ArchiveError::Case::unsupportedFormat,
         "Unsupported format: ZIP"},
        {ArchiveError::encryptionPasswordRequired("7Z"), ArchiveError::Case::encryptionPasswordRequired,
         "7Z encrypted compression requires a password."},
        {ArchiveError::missingEngine("7zz"), ArchiveError::Case::missingEngine,
         "Required engine not found: 7zz"},
        {ArchiveError::processFailed("7zz a", 2, ""), ArchiveError::Case::processFailed,
         "Command failed (2): 7zz a\n"},
        {ArchiveError::processFailed("bsdtar -czf", 1, "tar: x: Cannot open"),
         ArchiveError::Case::processFailed, "Command failed (1): bsdtar -czf\ntar: x: Cannot open"},
        // A message is shown as it is, placeholders and all.
        {ArchiveError::operationFailed("Broken %@ %d"), ArchiveError::Case::operationFailed, "Broken %@ %d"},
        {ArchiveError::noInput(), ArchiveError::Case::noInput, "Please add files or folders to compress."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // what() must carry the same text as UTF-8, so code that catches only std::exception shows
        // the same message.
        EXPECT_EQ(QString::fromStdString(c.error.what()), c.message);
    }
    // The parts also stay available separately, so a caller need not take the message apart to get
    // the status.
    const ArchiveError failed = ArchiveError::processFailed("7zz a", 2, "out");
    EXPECT_EQ(failed.command(), "7zz a");
    EXPECT_EQ(failed.code(), 2);
    EXPECT_EQ(failed.output(), "out");
}
