/*
 * Checks the engine's texts: the messages for result codes, the exact characters of some texts,
 * the filling of placeholders, and the effect of an installed translator. The first three tests
 * compare with the English source texts, so they count on no translator being installed while they
 * run. The last one installs a translator and leaves its translation behind in texts::extractTo,
 * which matters to a later test that reads that text.
 */
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Answers one English text with a fixed translation and knows no other.
class OneTextTranslator : public QTranslator {
public:
    OneTextTranslator(const char* english, QString translation)
        : english_(english)
        , translation_(std::move(translation)) {}
    // Nothing is loaded from a file, so the base class would call this translator empty, and
    // installTranslator() returns false for an empty one.
    bool isEmpty() const override { return false; }
    // Context and plural count are ignored. The null QString tells Qt that there is no translation
    // here, so it falls back to the source text.
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        return qstrcmp(sourceText, english_) == 0 ? translation_ : QString();
    }

private:
    // Kept as a bare pointer, so the text must outlive the translator; a literal does.
    const char* english_;
    QString translation_;
};

} // namespace

TEST(LocalizedTexts, ResultCodesHaveTheirMessagesAndOthersFallBackToUnknownError) {
    const QList<qint32> codes = extractionErrorMessages().keys();
    // If the keys come in ascending order, 27 distinct integers with 0 first and 26 last leave no
    // gap.
    ASSERT_EQ(codes.size(), 27);
    EXPECT_EQ(codes.first(), 0);
    EXPECT_EQ(codes.last(), 26);

    const struct {
        qint32 code;
        const char* message;
    } cases[] = {
        {0, "Error-free"},        {1, "Unknown error"},         {10, "Unknown file type"},
        {15, "Invalid password"}, {21, "No files to compress"}, {26, "Failed to create symbolic link"},
        {27, "Unknown error"},    {-1, "Unknown error"},        {1000, "Unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractionErrorMessage(c.code), QString::fromUtf8(c.message)) << c.code;
    // Code 1 carries the same message as the fallback, so only the table itself shows that 27 and
    // -1 are not listed.
    EXPECT_FALSE(extractionErrorMessages().contains(27));
    EXPECT_FALSE(extractionErrorMessages().contains(-1));
}

TEST(LocalizedTexts, TextsKeepTheirTypographyVerbatim) {
    // Spelled with escapes so that a source file saved in another encoding shows up here.
    EXPECT_EQ(texts::isNowYourDefaultExtractor.text(),
              QStringLiteral(u"\u201c%@\u201d is now your default extractor."));
    EXPECT_EQ(texts::pleaseEnterPassword.text(), QStringLiteral(u"Please enter\u201c%@\u201dthe password:"));
    EXPECT_EQ(texts::itemCountAndSize.text(), QStringLiteral(u"%d items \u00b7 %@"));
    EXPECT_EQ(texts::commandFailed.text(), QStringLiteral("Command failed (%d): %@\n%@"));
    EXPECT_EQ(texts::dontRemindMeLater.text(), QStringLiteral("Don't remind me later"));
}

TEST(LocalizedTexts, FillReplacesPlaceholdersInOrder) {
    const struct {
        QString filled;
        QString expected;
    } cases[] = {
        {texts::fill(texts::extractingItem, "a.txt"), QStringLiteral(u"Extracting \u201ca.txt\u201d...")},
        {texts::fill(texts::archiveSummary, 2, 15, QStringLiteral("1.2 MB"), QStringLiteral("800 kB")),
         QStringLiteral("Folder:2 Items: 15 Uncompressed: 1.2 MB Compressed: 800 kB")},
        {texts::fill(texts::writingZip, qint64(3), 10), QStringLiteral("Writing ZIP (3/10)")},
        {texts::fill(texts::commandFailed, -9, "tar -cf x", "killed"),
         QStringLiteral("Command failed (-9): tar -cf x\nkilled")},
        // A value that itself looks like a placeholder is inserted as it is.
        {texts::fill(texts::failedPath, "/tmp/100%@%d"), QStringLiteral("Failed path: /tmp/100%@%d")},
        {texts::fill(texts::isNowYourDefaultExtractor, texts::pextor),
         QStringLiteral(u"\u201cPextor\u201d is now your default extractor.")},
        // Missing values leave their placeholders; a lone % is not a placeholder.
        {texts::fill(texts::archiveSummary, 1),
         QStringLiteral("Folder:1 Items: %d Uncompressed: %@ Compressed: %@")},
        {texts::fill(QStringLiteral("100% of %@ %"), "x"), QStringLiteral("100% of x %")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filled, c.expected);
}

TEST(LocalizedTexts, InstalledTranslationReplacesOnlyTheTextItKnows) {
    // The English must match the source text exactly. No earlier code in the process may have read
    // texts::extractTo, because its first lookup is kept.
    OneTextTranslator translator("Extract To", QStringLiteral(u"Entpacken nach"));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));

    EXPECT_EQ(texts::extractTo.text(), QStringLiteral(u"Entpacken nach"));
    EXPECT_EQ(texts::cancel.text(), QStringLiteral("Cancel"));

    // Looked up once: removing the translator later changes nothing.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(texts::extractTo.text(), QStringLiteral(u"Entpacken nach"));
}
