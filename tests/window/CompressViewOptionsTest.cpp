/*
 * Checks how the option controls of the compress view react to the chosen format, the password
 * text and the level. The tests drive a view through its own widgets, then read the result from
 * its accessors or as one ControlStates snapshot taken by statesOf, so a single comparison covers
 * the password field, both boxes and the warning. Formats and levels are picked by casting the
 * enum value to a popup index, which ties these tests to the order of the popup items. No events
 * are processed here, so the rules have to be applied by the time a setter returns.
 */
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressView.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/CompressViewTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Asks isHidden and not isVisible because these views are never shown: isVisible would be false
// for every child, while isHidden tells only whether the widget itself was hidden.
bool shown(const QWidget* widget) {
    return !widget->isHidden();
}

// Picking the format that is already current changes no index, so the popup signals nothing and no
// rule runs because of it.
void choose(CompressView& view, ArchiveFormat format) {
    view.formatPopup()->setCurrentIndex(int(format));
}

// The expected values are positional lists, so the order of these fields matters. For example
// {true, true, true, true, false, false, true, false} reads: field shown; AES shown, enabled and
// ticked; header box hidden and disabled yet still ticked; no warning.
struct ControlStates {
    bool fieldShown, aesShown, aesEnabled, aesOn, headerShown, headerEnabled, headerOn, warningShown;
    bool operator==(const ControlStates&) const = default;
};

// The values must come in the order in which ControlStates declares its fields; they are all bool,
// so a swapped pair would still compile.
ControlStates statesOf(const CompressView& view) {
    return {shown(view.passwordField()),     shown(view.aesCheck()),
            view.aesCheck()->isEnabled(),    view.aesCheck()->isChecked(),
            shown(view.headerCheck()),       view.headerCheck()->isEnabled(),
            view.headerCheck()->isChecked(), shown(view.encryptedSevenZipWarning())};
}

// Lets a failed comparison print readable states. The digits after a box's name are shown, enabled
// and ticked, so "aes 110" is a visible, enabled, unticked box.
std::ostream& operator<<(std::ostream& out, const ControlStates& s) {
    return out << "field " << s.fieldShown << " aes " << s.aesShown << s.aesEnabled << s.aesOn << " header "
               << s.headerShown << s.headerEnabled << s.headerOn << " warning " << s.warningShown;
}

TEST(CompressViewOptions, NewViewStartsWithZipNormalAndAnEmptyList) {
    auto view = makeCompressView();
    EXPECT_EQ(view->selectedFormat(), ArchiveFormat::zip);
    EXPECT_EQ(view->selectedLevel(), CompressionLevel::normal);
    EXPECT_EQ(view->formatPopup()->currentText(), QStringLiteral("ZIP"));
    EXPECT_EQ(view->levelPopup()->currentText(), texts::normal.text());
    // No password is reported as an empty optional, not as an empty string.
    EXPECT_FALSE(view->password().has_value());
    EXPECT_EQ(statesOf(*view), (ControlStates{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(view->btnCompress()->text(), texts::fill(texts::compressAsTo, "ZIP"));
    EXPECT_TRUE(shown(view->emptyLabel()));
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("Drop files or folders here, or click + to add"));
    EXPECT_FALSE(view->btnCompress()->isEnabled());
    EXPECT_EQ(view->statusLabel()->text(),
              texts::fill(texts::itemCountAndSize, 0, rdz::Int64Ext::format2ByteCountString(0)));
}

TEST(CompressViewOptions, RulesPerFormatAndPassword) {
    // Both boxes are ticked before the rules run, so "kept" shows up as on.
    struct Case {
        ArchiveFormat format;
        const char* password;
        ControlStates expected;
    };
    // The two 7Z rows show the contrast: with "pw" AES is ticked but locked and the header box is
    // usable, while without a password both boxes lose their tick. Under ZIP and TAR with "pw" the
    // header box is hidden and disabled but keeps its tick.
    const Case cases[] = {
        {ArchiveFormat::sevenZip, "", {true, true, false, false, true, false, false, false}},
        {ArchiveFormat::sevenZip, "pw", {true, true, false, true, true, true, true, true}},
        {ArchiveFormat::zip, "", {true, true, false, false, false, false, false, false}},
        {ArchiveFormat::zip, "pw", {true, true, true, true, false, false, true, false}},
        {ArchiveFormat::tar, "", {false, false, false, false, false, false, false, false}},
        {ArchiveFormat::tar, "pw", {false, false, true, true, false, false, true, false}},
        {ArchiveFormat::tarGzip, "pw", {false, false, true, true, false, false, true, false}},
        {ArchiveFormat::tarXz, "", {false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString() + " password '" + c.password + "'");
        auto view = makeCompressView();
        view->passwordField()->setText(QString::fromUtf8(c.password));
        view->aesCheck()->setChecked(true);
        view->headerCheck()->setChecked(true);
        view->formatPopup()->setCurrentIndex(int(c.format));
        // The popup already stands at ZIP in a new view, so the ZIP cases change no index above.
        // This direct call makes the rules run for them too.
        view->updateEncryptionOptions();
        EXPECT_EQ(statesOf(*view), c.expected);
        // The tip depends on the format alone: TAR cases expect the same text as ZIP, although
        // their box may be hidden.
        const QString tip = c.format == ArchiveFormat::sevenZip ? texts::sevenZipAlwaysUsesAes256
                                                                : texts::enterPasswordToEnableAes256;
        EXPECT_EQ(view->aesCheck()->toolTip(), tip);
        EXPECT_EQ(view->passwordField()->placeholderText(), texts::optionalPassword.text());
    }
}

TEST(CompressViewOptions, TypingAndSwitchingFollowTheRules) {
    auto view = makeCompressView();
    choose(*view, ArchiveFormat::sevenZip);
    view->passwordField()->setText(QStringLiteral("s"));
    // The first character ticks AES by itself under 7Z, but it only enables the header box, which
    // is left to the user.
    EXPECT_EQ(statesOf(*view), (ControlStates{true, true, false, true, true, true, false, true}));
    view->headerCheck()->setChecked(true);
    view->passwordField()->setText(QString());
    EXPECT_EQ(statesOf(*view), (ControlStates{true, true, false, false, true, false, false, false}));

    // A password carried from 7Z to ZIP keeps AES ticked, now as the user's own choice;
    // the hidden "Encrypt file names" stays ticked too and still reaches the request.
    view->passwordField()->setText(QStringLiteral("s"));
    // Emptying the field above unticked this box, so it has to be ticked again for the switch to
    // ZIP to carry anything over.
    view->headerCheck()->setChecked(true);
    choose(*view, ArchiveFormat::zip);
    EXPECT_EQ(statesOf(*view), (ControlStates{true, true, true, true, false, false, true, false}));

    // Under ZIP the first character enables AES without ticking it; emptying unticks it.
    view->passwordField()->setText(QString());
    view->passwordField()->setText(QStringLiteral("x"));
    EXPECT_TRUE(view->aesCheck()->isEnabled());
    EXPECT_FALSE(view->aesCheck()->isChecked());
    view->aesCheck()->setChecked(true);
    view->passwordField()->setText(QString());
    EXPECT_FALSE(view->aesCheck()->isEnabled());
    EXPECT_FALSE(view->aesCheck()->isChecked());

    // TAR hides the field but keeps what was typed.
    view->passwordField()->setText(QStringLiteral("secret"));
    choose(*view, ArchiveFormat::tar);
    EXPECT_FALSE(shown(view->passwordField()));
    // The view returns the typed text even while the field is hidden, so leaving it out of a TAR
    // request falls to the code that builds the request.
    EXPECT_EQ(view->password(), std::optional<QString>(QStringLiteral("secret")));
}

// Starts from 7Z with a password, where AES is ticked and the warning is up, so a level change
// that reset the options would show in the comparison.
TEST(CompressViewOptions, LevelChangeTouchesNothingElse) {
    auto view = makeCompressView();
    choose(*view, ArchiveFormat::sevenZip);
    view->passwordField()->setText(QStringLiteral("pw"));
    const ControlStates before = statesOf(*view);
    const QString title = view->btnCompress()->text();
    view->levelPopup()->setCurrentIndex(int(CompressionLevel::maximum));
    EXPECT_EQ(view->selectedLevel(), CompressionLevel::maximum);
    EXPECT_EQ(statesOf(*view), before);
    EXPECT_EQ(view->btnCompress()->text(), title);
    EXPECT_EQ(view->selectedFormat(), ArchiveFormat::sevenZip);
}

// Index -1 is how a combo box says that nothing is selected; the accessors must fall back to a
// default there and not cast -1 to an enum value.
TEST(CompressViewOptions, NothingSelectedCountsAsZipAndNormal) {
    auto view = makeCompressView();
    view->formatPopup()->setCurrentIndex(-1);
    view->levelPopup()->setCurrentIndex(-1);
    EXPECT_EQ(view->selectedFormat(), ArchiveFormat::zip);
    EXPECT_EQ(view->selectedLevel(), CompressionLevel::normal);
}

// The match ignores case and takes the whole extension: "TAR.XZ" selects TAR.XZ, but "gz" alone
// does not select TAR.GZ. Unknown and empty extensions leave the choice as it was.
TEST(CompressViewOptions, SelectFormatByExtension) {
    struct Case {
        const char* extension;
        ArchiveFormat expected; // TAR is the starting choice, so TAR means "unchanged"
    };
    const Case cases[] = {
        {"7z", ArchiveFormat::sevenZip},    {"7Z", ArchiveFormat::sevenZip}, {"TAR.XZ", ArchiveFormat::tarXz},
        {"tar.gz", ArchiveFormat::tarGzip}, {"rar", ArchiveFormat::tar},     {"gz", ArchiveFormat::tar},
        {"", ArchiveFormat::tar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        auto view = makeCompressView();
        choose(*view, ArchiveFormat::tar);
        view->passwordField()->setText(QStringLiteral("pw"));
        view->selectFormat(QString::fromUtf8(c.extension));
        EXPECT_EQ(view->selectedFormat(), c.expected);
        EXPECT_EQ(view->btnCompress()->text(), texts::fill(texts::compressAsTo, rawValue(c.expected)));
        // The options follow the new format at once: 7Z with a password shows the warning.
        EXPECT_EQ(shown(view->encryptedSevenZipWarning()), c.expected == ArchiveFormat::sevenZip);
        EXPECT_EQ(shown(view->passwordField()),
                  c.expected == ArchiveFormat::sevenZip || c.expected == ArchiveFormat::zip);
    }
}

TEST(CompressViewOptions, ButtonTitleNamesTheChosenFormat) {
    const struct {
        ArchiveFormat format;
        const char* title;
    } cases[] = {{ArchiveFormat::sevenZip, "Compress as 7Z to..."},
                 {ArchiveFormat::zip, "Compress as ZIP to..."},
                 {ArchiveFormat::tar, "Compress as TAR to..."},
                 {ArchiveFormat::tarGzip, "Compress as TAR.GZ to..."},
                 {ArchiveFormat::tarXz, "Compress as TAR.XZ to..."}};
    auto view = makeCompressView();
    for (const auto& c : cases) {
        // One view serves all the cases. Going by way of ZIP gives each other format a real change
        // of index, so its title comes from that switch and not from the case before.
        choose(*view, ArchiveFormat::zip);
        choose(*view, c.format);
        EXPECT_EQ(view->btnCompress()->text(), QString::fromUtf8(c.title));
    }
}

// Pins the order that choose() and the other casts from enum to index depend on; an item inserted
// in only one of the two places would select the wrong format or level.
TEST(CompressViewOptions, PopupItemsFollowTheCaseOrder) {
    auto view = makeCompressView();
    QStringList formats, levels;
    for (int i = 0; i < view->formatPopup()->count(); ++i)
        formats.append(view->formatPopup()->itemText(i));
    for (int i = 0; i < view->levelPopup()->count(); ++i)
        levels.append(view->levelPopup()->itemText(i));
    EXPECT_EQ(formats, (QStringList{"7Z", "ZIP", "TAR", "TAR.GZ", "TAR.XZ"}));
    EXPECT_EQ(levels, (QStringList{"Fast", "Normal", "Maximum"}));
}

} // namespace
