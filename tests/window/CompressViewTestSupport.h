#pragma once

#include "Kelvra/window/CompressView.h"
#include "Rudedoruz/NSViewExt.h"

#include <QList>
#include <QString>
#include <QStringList>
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
