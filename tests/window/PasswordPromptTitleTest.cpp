// The password prompt names the archive it asks for whole, at any desktop font: it widens
// for a long name and shortens the name in the middle only where the line would pass the
// screen's width.

#include "Kelvra/window/AskForPasswordWindowController.h"

#include "Rudedoruz/ZPLabel.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

QString promptLine(const QString& name) {
    return QStringLiteral("Please enter“%1”the password:").arg(name);
}

QUrl archiveNamed(const QString& name) {
    return QUrl::fromLocalFile(QStringLiteral("/home/alex/Downloads/") + name);
}

// The title and every button inside the prompt, and the prompt no wider than the screen.
void expectWholeAndOnTheScreen(AskForPasswordWindowController& prompt) {
    QWidget* window = prompt.window();
    const rdz::ZPLabel* title = prompt.lbTitle();
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_GE(title->height(), title->fontMetrics().height());
    for (const QWidget* part :
         {static_cast<const QWidget*>(title), static_cast<const QWidget*>(prompt.btnOk()),
          static_cast<const QWidget*>(prompt.btnCancel()),
          static_cast<const QWidget*>(prompt.secureTextField())})
        EXPECT_TRUE(window->rect().contains(part->geometry())) << part->metaObject()->className();
    EXPECT_LE(window->width(), window->screen()->availableGeometry().width());
}

TEST(PasswordPromptTitle, aNameThatFitsOnTheScreenShowsWholeFromNineToFifteenPoints) {
    const QString names[] = {QStringLiteral("enc.7z"), QStringLiteral("Holiday photos 2026.7z")};
    for (const int points : {9, 11, 15}) {
        testsupport::ApplicationFontSize desktopFont(points);
        for (const QString& name : names) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 points").arg(name).arg(points).toStdString());
            AskForPasswordWindowController prompt;
            prompt.setFileURL(archiveNamed(name));
            prompt.window()->show();
            EXPECT_EQ(prompt.lbTitle()->text(), promptLine(name));
            EXPECT_GE(prompt.window()->width(), 367);
            expectWholeAndOnTheScreen(prompt);
            prompt.window()->close();
        }
    }
}

// The line keeps its own words, the start of the name and its extension; only the middle
// of the name gives way, and only as much as the screen asks.
TEST(PasswordPromptTitle, aNameLongerThanTheScreenIsShortenedInTheMiddle) {
    testsupport::ApplicationFontSize desktopFont(15);
    const QString name = QStringLiteral("Quarterly statements and supporting documents ").repeated(12) +
                         QStringLiteral("final signed copies.7z");
    AskForPasswordWindowController prompt;
    prompt.setFileURL(archiveNamed(name));
    prompt.window()->show();
    const QString shown = prompt.lbTitle()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Please enter“Quarterly statements"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("copies.7z”the password:"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    expectWholeAndOnTheScreen(prompt);
    // Shortened only as far as needed: the prompt takes the screen's width, less a little.
    EXPECT_GT(prompt.window()->width(), prompt.window()->screen()->availableGeometry().width() * 9 / 10);
    EXPECT_EQ(prompt.lbTitle()->toolTip(), promptLine(name));
}

} // namespace
