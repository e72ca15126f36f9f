#pragma once

// Fixtures for the browse page's preview, test, information and drag flows: zip archives
// with chosen modes, stored or encrypted, and the scripted presenter and workspace.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Workspace.h"
#include "tests/support/TestSupport.h"
#include "tests/window/BrowserTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace flowstest {

struct Member {
    QString name;
    QByteArray data;
    int mode = 0644;
};

struct ZipOptions {
    const char* passphrase = nullptr;
    // Stored, not deflated: the entries' bytes appear in the file as they are.
    bool stored = false;
};

inline bool writeZip(const QString& path, const QList<Member>& members, ZipOptions options = {}) {
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK;
    if (ok && options.stored)
        ok = archive_write_set_options(writer, "zip:compression=store") == ARCHIVE_OK;
    if (ok && options.passphrase)
        ok = archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK &&
             archive_write_set_passphrase(writer, options.passphrase) == ARCHIVE_OK;
    ok = ok && archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Member& member : members) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        const QByteArray name = member.name.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, mode_t(member.mode));
        archive_entry_set_size(entry, member.data.size());
        archive_entry_set_mtime(entry, 1700000000, 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             archive_write_data(writer, member.data.constData(), size_t(member.data.size())) ==
                 member.data.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    EXPECT_TRUE(ok) << "could not write " << path.toStdString();
    return ok;
}

// A presenter and a workspace that show and start nothing, for one test.
struct Stage {
    platform::ScriptedPresenter presenter;
    platform::RecordingWorkspace workspace;
    platform::Workspace* previousWorkspace = platform::setWorkspace(&workspace);
    ~Stage() { platform::setWorkspace(previousWorkspace); }

    bool waitForAlerts(qsizetype count) {
        return testsupport::waitUntil([&] { return presenter.alerts().size() >= count; },
                                      browsertest::waitMs);
    }
    QString lastAlert() const {
        return presenter.alerts().isEmpty() ? QString() : presenter.alerts().last().alert.messageText;
    }
};

// The page starts no second reader run while one is still winding down on its worker.
inline bool waitUntilIdle(OrdaneDetailViewController& page) {
    return testsupport::waitUntil([&] { return !page.isReaderRunning(); }, browsertest::waitMs);
}

// Waits for `prompt()` to show its password sheet, then types `password` and confirms,
// or cancels when `password` is empty.
template <class PromptOf> bool answerPrompt(PromptOf prompt, const QString& password) {
    if (!testsupport::waitUntil(
            [&] {
                AskForPasswordWindowController* p = prompt();
                return p && p->window() && p->window()->isVisible();
            },
            browsertest::waitMs))
        return false;
    AskForPasswordWindowController* p = prompt();
    if (password.isEmpty()) {
        p->cancel_clickWithSender();
    } else {
        QTest::keyClicks(p->secureTextField(), password);
        QTest::keyClick(p->secureTextField(), Qt::Key_Return);
    }
    return true;
}

// The folders of single drags under the reader's cache folder, relative to it: each in
// its instance's folder of drag folders.
inline QStringList stagingFolders(const QString& cache) {
    QStringList found;
    const QDir root(cache);
    const QStringList instances =
        root.entryList({QLatin1String(ZPExtractArchive::readerFolderPrefix) + QStringLiteral("drag-*")},
                       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& instance : instances)
        for (const QString& drag :
             QDir(root.filePath(instance)).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            found.append(instance + QLatin1Char('/') + drag);
    return found;
}

} // namespace flowstest
