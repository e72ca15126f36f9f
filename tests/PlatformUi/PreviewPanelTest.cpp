/*
 * Checks the shared preview panel: which view it picks for a file, how it sizes pictures and cuts
 * long text, where it opens, and which files it refuses to open in another program. The panel
 * pulls its URL from a data source when makeKeyAndOrderFront() is called, so a test sets the
 * source's URL first and then brings the panel forward. All tests work on the same panel object,
 * so the fixture sets its size and source anew each time and hides it afterwards. Requests to open
 * a file are caught by a recording workspace.
 */
#include "Platform/Ui/PreviewPanel.h"
#include "Platform/Ui/Workspace.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using platform::PreviewPanel;

namespace {

// A data source with one item whose URL a test can change at will; the panel is not told of the
// change.
class Source : public QObject, public platform::PreviewPanelDataSource {
public:
    int numberOfPreviewItemsInPreviewPanel(PreviewPanel*) override { return 1; }
    QUrl previewPanel(PreviewPanel*, int) override { return url; }
    QUrl url;
};

// Gives each call a folder of its own, panel-1, then panel-2, so files with the same name from
// different tests do not meet.
QString folder() {
    static int serial = 0;
    const QString path = testsupport::sandboxRoot() + QStringLiteral("/panel-%1").arg(++serial);
    QDir().mkpath(path);
    return path;
}

QString writeImage(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // Must be EXPECT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Bytes that no type recognises.
QByteArray opaqueBytes() {
    QByteArray bytes;
    // Gives 11, 48, 85 and so on, wrapping at 256, so i = 7 gives 270 - 256 = 14. As 37 is odd,
    // each byte value turns up exactly twice in 512 bytes, control characters included, which
    // keeps the data from passing as text.
    for (int i = 0; i < 512; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    return bytes;
}

class PreviewPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = PreviewPanel::sharedPreviewPanel();
        panel->resize(640, 480);
        // The source is a member of the fixture and is destroyed with it, while the shared panel
        // lives on.
        panel->setDataSource(&source);
    }
    void TearDown() override { panel->hide(); }

    // Sets the URL before bringing the panel forward, since that is when the panel asks for it. A
    // failed assertion in here leaves only this helper, not the test that called it.
    void showFile(const QString& path) {
        source.url = QUrl::fromLocalFile(path);
        panel->makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        QCoreApplication::processEvents();
    }

    PreviewPanel* panel = nullptr;
    Source source;
};

TEST_F(PreviewPanelTest, eachKindOfFileGetsItsOwnView) {
    const QString base = folder();
    struct Case {
        QString name;
        QByteArray data; // empty: a picture
        PreviewPanel::Content content;
    };
    // README has no extension, so its content alone must mark it as text. The opaque bytes match
    // neither view and fall back to the details.
    const Case cases[] = {
        {"photo.png", {}, PreviewPanel::Content::image},
        {"notes.txt", "first line\nsecond line\n", PreviewPanel::Content::text},
        {"README", "plain words without an extension\n", PreviewPanel::Content::text},
        {"blob.bin", opaqueBytes(), PreviewPanel::Content::details},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = base + "/" + c.name;
        if (c.data.isEmpty())
            writeImage(path, QSize(40, 30));
        else
            ASSERT_TRUE(testsupport::writeFile(path, c.data));
        showFile(path);
        EXPECT_EQ(panel->content(), c.content);
        EXPECT_EQ(panel->windowTitle(), c.name);
    }
    // The panel still shows the last case, blob.bin, so the order of the table matters to these
    // checks.
    EXPECT_EQ(panel->nameLabel()->text(), "blob.bin");
    EXPECT_FALSE(panel->typeLabel()->text().isEmpty());
    // 512 is the length of opaqueBytes(). Formatting it through QLocale keeps the check true under
    // any locale.
    EXPECT_EQ(panel->sizeLabel()->text(), QLocale().formattedDataSize(512, 1, QLocale::DataSizeSIFormat));
    EXPECT_FALSE(panel->dateLabel()->text().isEmpty());
}

TEST_F(PreviewPanelTest, aPictureIsDecodedAtTheSizeShownAndNeverEnlarged) {
    const QString base = folder();
    showFile(writeImage(base + "/huge.png", QSize(4000, 3000)));
    // The device independent size takes out the screen's pixel ratio, so the picture can be
    // compared with the widget's size.
    const QSize shown = panel->imageView()->pixmap().deviceIndependentSize().toSize();
    const QSize room = panel->imageView()->size();
    EXPECT_LE(shown.width(), room.width());
    EXPECT_LE(shown.height(), room.height());
    // The tolerance leaves room for rounding to whole pixels: 601 by 451, for example, gives
    // 1.3326 and not 1.3333.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.02);

    showFile(writeImage(base + "/small.png", QSize(20, 10)));
    EXPECT_EQ(panel->imageView()->pixmap().size(), QSize(20, 10));
}

TEST_F(PreviewPanelTest, textShowsItsFirstMebibyteOnly) {
    const QString path = folder() + "/long.txt";
    // Each 'x' is one byte and one character, so the length of the shown text can be compared
    // directly with a limit on bytes.
    ASSERT_TRUE(testsupport::writeFile(path, QByteArray(PreviewPanel::textLimit + 4000, 'x')));
    showFile(path);
    ASSERT_EQ(panel->content(), PreviewPanel::Content::text);
    EXPECT_EQ(panel->textView()->toPlainText().size(), PreviewPanel::textLimit);
    EXPECT_TRUE(panel->textView()->isReadOnly());
}

// Text lines up in the fixed-width font; Escape puts the panel away as it does a dialog.
TEST_F(PreviewPanelTest, textIsFixedWidthAndEscapeClosesThePanel) {
    const QString path = folder() + "/table.txt";
    ASSERT_TRUE(testsupport::writeFile(path, "id  name\n1   one\n"));
    showFile(path);
    ASSERT_EQ(panel->content(), PreviewPanel::Content::text);
    // Narrow and wide letters have the same advance only in a fixed-width font.
    const QFontMetrics metrics(panel->textView()->font());
    EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM"));
    // The key goes to the text view and not to the panel, so this fails if the view keeps Escape
    // to itself.
    QTest::keyClick(panel->textView(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

// The first showing opens over the window the user works in, not at the screen's corner.
TEST(PreviewPanelPlacement, opensCentredOverTheActiveWindow) {
    QWidget owner;
    owner.setGeometry(300, 200, 800, 600);
    owner.show();
    owner.activateWindow();
    // Placement depends on which window is active, and activation comes from the window system
    // later, so it has to be awaited.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    PreviewPanel* panel = PreviewPanel::sharedPreviewPanel();
    panel->hide();
    // Qt sets this attribute once a widget has been positioned. The panel is shared and may have
    // been shown before, so it is cleared to make this count as a first showing.
    panel->setAttribute(Qt::WA_Moved, false);
    panel->makeKeyAndOrderFront();
    // A window frame may shift the panel by its border.
    EXPECT_LE((panel->geometry().center() - owner.geometry().center()).manhattanLength(), 8);
    panel->hide();
}

TEST_F(PreviewPanelTest, programsScriptsAndLaunchersAreNeverHandedToTheDefaultApplication) {
    const QString base = folder();
    struct Case {
        QString name;
        QByteArray data;
        bool launchable;
    };
    QFile program("/bin/true");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // Content and name each suffice: looks-like.jpg is caught by its "#!" line despite the name,
    // and install.sh by its name although it has no such line.
    const Case cases[] = {
        {"tool", program.readAll(), true},
        {"looks-like.jpg", "#!/bin/sh\necho hi\n", true},
        {"install.sh", "echo hi\n", true},
        {"setup.py", "print(1)\n", true},
        {"start.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n", true},
        {"notes.txt", "hello\n", false},
        {"blob.bin", opaqueBytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = base + "/" + c.name;
        ASSERT_TRUE(testsupport::writeFile(path, c.data));
        EXPECT_EQ(platform::isLaunchable(path), c.launchable);
    }

    platform::RecordingWorkspace workspace;
    // setWorkspace() hands back the workspace in use, which must be restored at the end because
    // the recording one is a local variable.
    platform::Workspace* previous = platform::setWorkspace(&workspace);
    showFile(base + "/tool");
    ASSERT_EQ(panel->content(), PreviewPanel::Content::details);
    EXPECT_FALSE(panel->openButton()->isVisible());
    // Calls the handler directly although the button is hidden: the refusal must sit in the
    // handler as well, not just in the button's visibility.
    panel->open_clickWithSender();
    EXPECT_TRUE(workspace.opened.isEmpty());

    showFile(base + "/blob.bin");
    ASSERT_TRUE(panel->openButton()->isVisible());
    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(base + "/blob.bin")});
    platform::setWorkspace(previous);
}

TEST_F(PreviewPanelTest, theSourceIsAskedOnlyWhenThePanelIsBroughtForward) {
    const QString base = folder();
    ASSERT_TRUE(testsupport::writeFile(base + "/one.txt", "one"));
    ASSERT_TRUE(testsupport::writeFile(base + "/two.txt", "two"));
    showFile(base + "/one.txt");
    // Changing the URL alone must have no effect, even after events have run; the text follows
    // only when the panel is brought forward again.
    source.url = QUrl::fromLocalFile(base + "/two.txt");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->textView()->toPlainText(), "one");
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(panel->textView()->toPlainText(), "two");

    // A source that is gone leaves the panel empty rather than pointing into freed memory.
    {
        Source shortLived;
        shortLived.url = QUrl::fromLocalFile(base + "/one.txt");
        // The source is destroyed at the end of this block while it is still the panel's source,
        // which is the state the next call has to cope with.
        panel->setDataSource(&shortLived);
    }
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(panel->content(), PreviewPanel::Content::none);
    EXPECT_TRUE(panel->currentURL().isEmpty());
}

} // namespace
