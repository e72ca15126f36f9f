/*
 * Checks the function returned by modalAccessPanel against a scripted presenter, which hands out
 * queued answers in turn and records each panel it was asked to show. An OK with a folder yields
 * that folder, while Cancel or an OK without one yields nullopt. Called from a second thread, it
 * must answer nullopt and request no panel.
 */
#include "Kelvra/window/FolderAccessPanel.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/support/TestSupport.h"

#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The answer starts as a URL that no test expects, so a callback that never runs fails the
// comparison. It is read right after the call, which works because the callback runs before the
// call returns.
std::optional<QUrl> ask(const Utility::PresentPanel& present, const QUrl& folder) {
    std::optional<QUrl> answer = QUrl(QStringLiteral("file:///not-answered"));
    present(Utility::accessPanel(folder), [&](const std::optional<QUrl>& chosen) { answer = chosen; });
    return answer;
}

} // namespace

TEST(FolderAccessPanelTest, RunsTheAccessPanelModallyAndHandsBackTheChoice) {
    platform::ScriptedPresenter presenter;
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/srv/out"));
    presenter.answerPanel({platform::ModalResponse::OK, {folder}});
    // Cancel carries a folder as well, so nullopt here shows that the response outweighs the list
    // of URLs.
    presenter.answerPanel({platform::ModalResponse::Cancel, {folder}});
    presenter.answerPanel({platform::ModalResponse::OK, {}});

    EXPECT_EQ(ask(modalAccessPanel(), folder), std::optional<QUrl>(folder));
    EXPECT_EQ(ask(modalAccessPanel(), folder), std::nullopt);
    EXPECT_EQ(ask(modalAccessPanel(), folder), std::nullopt);

    ASSERT_EQ(presenter.panels().size(), 3);
    const platform::ScriptedPresenter::PanelRequest& shown = presenter.panels().first();
    EXPECT_TRUE(shown.modal);
    EXPECT_EQ(shown.panel.kind, platform::FilePanel::Kind::Open);
    EXPECT_EQ(shown.panel.directoryURL, folder);
    EXPECT_EQ(shown.panel.prompt, QStringLiteral("Allow access to this path"));
    EXPECT_FALSE(shown.panel.canChooseFiles);
    EXPECT_TRUE(shown.panel.canChooseDirectories);
    EXPECT_FALSE(shown.panel.canCreateDirectories);
    EXPECT_FALSE(shown.panel.allowsMultipleSelection);
    EXPECT_FALSE(shown.panel.showsHiddenFiles);
}

TEST(FolderAccessPanelTest, OffTheMainThreadNothingIsShownAndTheAnswerIsNo) {
    platform::ScriptedPresenter presenter;
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/srv/out"));
    presenter.answerPanel({platform::ModalResponse::OK, {folder}});
    // Starts as the folder, and an OK is queued too, so nullopt can come only from the call
    // itself.
    std::optional<QUrl> answer = folder;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        answer = ask(modalAccessPanel(), folder);
        done = true;
    });
    const bool finished = testsupport::waitUntil([&] { return done.load(); });
    if (!finished) {
        worker.detach();
        FAIL() << "the panel call did not return";
    }
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(presenter.panels().isEmpty());
}
