/*
 * Puts alerts and file panels through two presenters: a scripted one that answers from results
 * queued by the test, and a dialog one that attaches Qt dialogs to a window as sheets. The
 * scripted tests go through the global presenter(), which a ScriptedPresenter takes over for as
 * long as it lives. The dialog tests begin a sheet on a temporary DialogPresenter, find the widget
 * with attachedSheets(), operate it and read what the completion stored in a std::optional. An
 * empty optional there means that no answer has come yet. Settings that need no window are checked
 * on the dialog that makeFileDialog() returns.
 */
#include "Platform/Ui/DialogPresenter.h"
#include "Platform/Ui/ScriptedPresenter.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace platform;

namespace {

TEST(ScriptedPresenterTest, AnswersSheetsLaterAndInScriptOrder) {
    QWidget window;
    std::optional<AlertResult> alertAnswer;
    std::optional<PanelResult> panelAnswer;
    {
        // The block bounds the script's lifetime: its constructor installs it as the global
        // presenter, and its destructor must bring the former one back, which is checked after the
        // block.
        ScriptedPresenter script;
        EXPECT_EQ(&presenter(), &script);
        // Answers are queued before the sheets begin. Alerts and panels are scripted by separate
        // calls, each with its own result type.
        script.answerAlert(AlertResult{AlertResponse::SecondButton, true});
        script.answerPanel(PanelResult{ModalResponse::OK, {QUrl::fromLocalFile("/tmp/a.zip")}});

        presenter().beginAlert(Alert("Setup failed", {}, {"Ok"}), &window,
                               [&](const AlertResult& r) { alertAnswer = r; });
        presenter().beginPanel(FilePanel{}, &window, [&](const PanelResult& r) { panelAnswer = r; });
        EXPECT_FALSE(alertAnswer) << "a sheet never answers inside the call that began it";
        // Both answers arrive only once events run, so the wait needs both. It is an assertion
        // because the lines below dereference the optionals, which is undefined while they are
        // empty.
        ASSERT_TRUE(testsupport::waitUntil([&] { return alertAnswer && panelAnswer; }, 2000));
        EXPECT_EQ(alertAnswer->response, AlertResponse::SecondButton);
        EXPECT_TRUE(alertAnswer->checkBoxOn);
        EXPECT_EQ(panelAnswer->url(), QUrl::fromLocalFile("/tmp/a.zip"));

        // The script also logs what it was asked. The size is asserted first so that the index
        // below stays in range.
        ASSERT_EQ(script.alerts().size(), 1);
        EXPECT_EQ(script.alerts()[0].alert.messageText, "Setup failed");
        EXPECT_EQ(script.alerts()[0].window, &window);
        EXPECT_FALSE(script.alerts()[0].modal);
    }
    // A dynamic_cast on a pointer gives null for a wrong type instead of throwing, so this tells
    // which kind of presenter is installed.
    EXPECT_NE(dynamic_cast<DialogPresenter*>(&presenter()), nullptr) << "the standard presenter is back";
}

// With nothing queued, a sheet waits for finishAlert(), while a modal run has to return a result
// at once and so falls back to a default.
TEST(ScriptedPresenterTest, UnscriptedSheetsWaitAndModalRunsTakeTheDefaults) {
    ScriptedPresenter script;
    QList<int> answers;
    // Both completions append to one list, so the later comparison shows the order in which the
    // codes were delivered.
    presenter().beginAlert(Alert{}, nullptr, [&](const AlertResult& r) { answers << r.response; });
    presenter().beginAlert(Alert{}, nullptr, [&](const AlertResult& r) { answers << r.response; });
    // Lets any pending answer be delivered, so that an empty list means the sheets are waiting and
    // not merely that the loop has not run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(script.finishAlert(AlertResult{AlertResponse::FirstButton, false}));
    EXPECT_TRUE(script.finishAlert(AlertResult{AlertResponse::ThirdButton, false}));
    // Two alerts were begun and two finished, so a third call finds none waiting and reports
    // false.
    EXPECT_FALSE(script.finishAlert(AlertResult{}));
    EXPECT_EQ(answers, (QList<int>{AlertResponse::FirstButton, AlertResponse::ThirdButton}));

    // The default for an alert is its first button; for a panel it is Cancel with no URLs, so code
    // under test does not get a file nobody scripted.
    EXPECT_EQ(presenter().runAlert(Alert{}).response, AlertResponse::FirstButton);
    const PanelResult panel = presenter().runPanel(FilePanel{});
    EXPECT_EQ(panel.response, ModalResponse::Cancel);
    EXPECT_TRUE(panel.urls.isEmpty());
    EXPECT_TRUE(script.panels()[0].modal);
}

// Finds a button by its exact text. Returns null when no title matches, and also when the match is
// not a QPushButton, so callers check before clicking.
QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

TEST(DialogPresenterTest, AlertSheetAnswersThePressedButtonAndTheCheckBox) {
    struct Case {
        const char* name;
        QStringList buttons;
        QString press;
        bool tick;
        int expected;
    };
    // The response follows the position in the button list: "Close" is second of two, so pressing
    // it gives SecondButton. An empty list still yields one button, "OK", which counts as the
    // first.
    const Case cases[] = {
        {"no buttons: the default OK", {}, "OK", false, AlertResponse::FirstButton},
        {"first of two", {"Make default", "Close"}, "Make default", false, AlertResponse::FirstButton},
        {"second of two, box ticked", {"Make default", "Close"}, "Close", true, AlertResponse::SecondButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        std::optional<AlertResult> answer;
        Alert alert("Message", "Details", c.buttons);
        alert.checkBoxTitle = "Don't remind me later";
        // The presenter is a temporary that is gone after this statement, so the sheet and its
        // completion have to work without it.
        DialogPresenter().beginAlert(alert, &window, [&](const AlertResult& r) { answer = r; });

        const QList<QWidget*> sheets = attachedSheets(&window);
        ASSERT_EQ(sheets.size(), 1);
        auto* box = qobject_cast<QMessageBox*>(sheets[0]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Message");
        EXPECT_EQ(box->informativeText(), "Details");
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_FALSE(box->checkBox()->isChecked());
        // The box is ticked before the button is pressed, because the press ends the sheet and the
        // answer carries the tick as it stood then.
        box->checkBox()->setChecked(c.tick);
        QPushButton* button = buttonTitled(box, c.press);
        ASSERT_NE(button, nullptr);
        button->click();

        // No events are processed in between: the click itself must have run the completion and
        // detached the sheet.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->response, c.expected);
        EXPECT_EQ(answer->checkBoxOn, c.tick);
        EXPECT_TRUE(attachedSheets(&window).isEmpty());
    }
}

TEST(DialogPresenterTest, FileDialogTakesThePanelSettings) {
    // Three panels, each setting different fields: a folder chooser with its own button text and
    // start folder, a multiple file chooser with a title, and a save panel with a suggested name.
    FilePanel folders;
    folders.canChooseFiles = false;
    folders.canChooseDirectories = true;
    folders.canCreateDirectories = false;
    folders.prompt = "Allow access to this path";
    folders.directoryURL = QUrl::fromLocalFile(QDir::tempPath());
    FilePanel files;
    files.allowsMultipleSelection = true;
    files.message = "Choose files to extract";
    files.showsHiddenFiles = true;
    FilePanel save;
    save.kind = FilePanel::Kind::Save;
    save.nameFieldStringValue = "Archive.7z";

    // The caller owns the returned dialog, so a unique_ptr holds it and each reset() deletes the
    // one before.
    std::unique_ptr<QFileDialog> dialog(DialogPresenter::makeFileDialog(folders));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // Forbidding new folders maps to Qt's ReadOnly option, which turns off changes to the file
    // system from within the dialog.
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Allow access to this path");
    // Both sides go through QDir, so a difference in spelling, such as a trailing slash, does not
    // count.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());

    dialog.reset(DialogPresenter::makeFileDialog(files));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->windowTitle(), "Choose files to extract");
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));

    dialog.reset(DialogPresenter::makeFileDialog(save));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Only Qt's own widget form has a name field that findChild() can reach, so the native form is
    // switched off before the suggested name is read.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Archive.7z");
}

TEST(DialogPresenterTest, PanelSheetAnswersTheChosenFileOrCancel) {
    const QString folder = testsupport::sandboxRoot() + "/panel";
    // The file has to exist, because an open panel accepts only existing files.
    ASSERT_TRUE(testsupport::writeFile(folder + "/backup.zip", "zip"));
    for (bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "choose" : "escape");
        QWidget window;
        window.show();
        std::optional<PanelResult> answer;
        FilePanel panel;
        panel.directoryURL = QUrl::fromLocalFile(folder);
        DialogPresenter().beginPanel(panel, &window, [&](const PanelResult& r) { answer = r; });
        ASSERT_EQ(attachedSheets(&window).size(), 1);
        auto* dialog = qobject_cast<QFileDialog*>(attachedSheets(&window)[0]);
        ASSERT_NE(dialog, nullptr);
        if (choose) {
            dialog->selectFile(folder + "/backup.zip");
            // QFileDialog makes accept() protected while QDialog has it public. The cast gets past
            // the access check, and the call, being virtual, still runs QFileDialog's version.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->response, choose ? ModalResponse::OK : ModalResponse::Cancel);
        // A cancelled panel must answer with an empty list, even though it had a start folder.
        EXPECT_EQ(answer->urls,
                  choose ? QList<QUrl>{QUrl::fromLocalFile(folder + "/backup.zip")} : QList<QUrl>{});
    }
}

// Open, extract-to, add and save alike: a plain file dialog, which Qt shows as the
// desktop's own chooser (a subclass, or the option against it, would get Qt's widgets).
TEST(DialogPresenterTest, EveryPanelIsTheDesktopsOwnChooser) {
    // Builds a panel from the four settings that decide the file mode; the other fields keep their
    // defaults.
    auto panel = [](FilePanel::Kind kind, bool files, bool folders, bool several) {
        FilePanel p;
        p.kind = kind;
        p.canChooseFiles = files;
        p.canChooseDirectories = folders;
        p.allowsMultipleSelection = several;
        return p;
    };
    // Choosing folders gives Directory whether or not several may be selected, as Qt has no mode
    // for several folders. For files, that same flag turns ExistingFile into ExistingFiles.
    const struct {
        const char* name;
        FilePanel panel;
        QFileDialog::FileMode mode;
    } cases[] = {
        {"an archive to open", panel(FilePanel::Kind::Open, true, false, false), QFileDialog::ExistingFile},
        {"files to add", panel(FilePanel::Kind::Open, true, false, true), QFileDialog::ExistingFiles},
        {"a folder to add", panel(FilePanel::Kind::Open, false, true, true), QFileDialog::Directory},
        {"a destination folder", panel(FilePanel::Kind::Open, false, true, false), QFileDialog::Directory},
        {"the archive to write", panel(FilePanel::Kind::Save, true, false, false), QFileDialog::AnyFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QFileDialog> made(DialogPresenter::makeFileDialog(c.panel));
        // Compares addresses: a subclass declared with Q_OBJECT has a meta-object of its own and
        // would fail here.
        EXPECT_EQ(made->metaObject(), &QFileDialog::staticMetaObject);
        EXPECT_FALSE(made->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(made->fileMode(), c.mode);

        QWidget window;
        window.show();
        std::optional<PanelResult> answer;
        // The same checks are repeated on the sheet as attached, since beginning it could still
        // change options that makeFileDialog() had left alone.
        DialogPresenter().beginPanel(c.panel, &window, [&](const PanelResult& r) { answer = r; });
        ASSERT_EQ(attachedSheets(&window).size(), 1);
        auto* sheet = qobject_cast<QFileDialog*>(attachedSheets(&window)[0]);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->metaObject(), &QFileDialog::staticMetaObject);
        EXPECT_FALSE(sheet->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(sheet->fileMode(), c.mode);
        // Ends the sheet from the program, so no native chooser has to be operated. The code given
        // here comes back as the panel's response.
        endSheet(sheet, ModalResponse::Cancel);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->response, ModalResponse::Cancel);
    }
}

TEST(DialogPresenterTest, SavePanelAsksAboutTheNameWithItsSuffix) {
    // "backup" typed where "backup.zip" exists: the question must name the file that
    // will be replaced, before the panel answers.
    const QString folder = testsupport::sandboxRoot() + "/suffix";
    ASSERT_TRUE(testsupport::writeFile(folder + "/backup.zip", "zip"));
    // Both answers to the question are tried: No must leave the panel open and unanswered, Yes
    // must let it answer.
    for (auto button : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(button == QMessageBox::Yes ? "replace" : "keep");
        QWidget window;
        window.show();
        std::optional<PanelResult> answer;
        FilePanel panel;
        panel.kind = FilePanel::Kind::Save;
        panel.directoryURL = QUrl::fromLocalFile(folder);
        panel.defaultSuffix = "zip";
        DialogPresenter().beginPanel(panel, &window, [&](const PanelResult& r) { answer = r; });
        ASSERT_EQ(attachedSheets(&window).size(), 1);
        auto* dialog = qobject_cast<QFileDialog*>(attachedSheets(&window)[0]);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->defaultSuffix(), "zip");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("backup");

        // The question runs its own event loop inside accept(); answer it from there.
        QString question;
        QTimer poll;
        // The message box does not exist until accept() is running, so each tick looks for it
        // afresh. The timer must be started before accept(), which does not return while the
        // question is open.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QMessageBox* box : dialog->findChildren<QMessageBox*>()) {
                if (box->isVisible()) {
                    question = box->text();
                    box->button(button)->click();
                }
            }
        });
        poll.start(5);
        // The dialog is the timer's context object, so the pending call is dropped if the dialog
        // is destroyed first.
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); }); // a bound, never reached
        static_cast<QDialog*>(dialog)->accept();
        poll.stop();

        EXPECT_TRUE(question.contains("backup.zip")) << question.toStdString();
        if (button == QMessageBox::Yes) {
            ASSERT_TRUE(answer);
            // The typed name was "backup"; the answer must carry the suffix too, so that it is the
            // same file the question named.
            EXPECT_EQ(answer->url(), QUrl::fromLocalFile(folder + "/backup.zip"));
        } else {
            EXPECT_FALSE(answer);
            // The panel is still attached here. It is ended now because a sheet that goes down
            // with its window answers its completion then, and `answer`, declared after the
            // window, would already be destroyed.
            endSheet(dialog, ModalResponse::Cancel);
        }
    }
}

} // namespace
