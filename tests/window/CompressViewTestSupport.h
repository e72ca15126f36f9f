#pragma once

#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressView.h"
#include "Rudedoruz/NSViewExt.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <memory>

// Records what the view asks of its owner.
class FakeCompressDelegate : public CompressViewDelegate {
public:
    void addFiles() override { calls.append(QStringLiteral("addFiles")); }
    void addFolder() override { calls.append(QStringLiteral("addFolder")); }
    void removeSelected(const QList<int>& rows) override {
        calls.append(QStringLiteral("removeSelected"));
        removedRows = rows;
    }
    void compress() override { calls.append(QStringLiteral("compress")); }
    void add(const QList<QUrl>& urls) override {
        calls.append(QStringLiteral("add"));
        added.append(urls);
    }

    QStringList calls;
    QList<int> removedRows;
    QList<QList<QUrl>> added;
};

// A view made the way the compress page makes it.
inline std::unique_ptr<CompressView> makeCompressView() {
    return std::unique_ptr<CompressView>(rdz::NSViewExt::initIsAutoResize<CompressView>(false));
}

// Lets the folder walks of the view's list come in (at most 10 s); false if they did not.
inline bool waitForSizes(const CompressView& view) {
    const auto* model = qobject_cast<const CompressFileListModel*>(view.tableView()->model());
    QDeadlineTimer deadline(10000);
    while (model && model->isMeasuring() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return model && !model->isMeasuring();
}

// Clicks "+" and picks the item of its menu with that title, as Return on it does; false
// when no menu opened or it has no such item.
inline bool chooseFromAddMenu(CompressView& view, const QString& title) {
    view.btnAddFolder()->click();
    QMenu* menu = view.addMenu();
    if (!testsupport::waitUntil([&] { return menu->isVisible(); }, 5000))
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text() != title)
            continue;
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return !menu->isVisible();
    }
    menu->hide();
    return false;
}
