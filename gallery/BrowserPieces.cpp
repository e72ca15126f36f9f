// The browser page's parts as they are built: the toolbar, the outline with its ".." row
// and the status bar, stacked as the page stacks them.

#include "gallery/GalleryPiece.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/FunctionView.h"
#include "Kelvra/window/StatusView.h"
#include "Kelvra/window/ZPListOutlineView.h"
#include "Kelvra/window/ZPParentDirectoryRowView.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QStandardItemModel>
#include <QVBoxLayout>

namespace gallery {
namespace {

QList<QStandardItem*> entryRow(const QString& name, const QString& size, const QString& type) {
    return {new QStandardItem(name), new QStandardItem(size), new QStandardItem(type)};
}

ZPListOutlineView* outlineWithParentRow(QWidget* parent) {
    auto* outline = new ZPListOutlineView(parent);
    auto* model = new QStandardItemModel(outline);
    model->setHorizontalHeaderLabels({texts::name.text(), texts::size.text(), texts::type.text()});
    QList<QStandardItem*> parentRow = entryRow(QString(), QString(), QString());
    parentRow.first()->setSizeHint(QSize(0, 32));
    for (const auto& [name, size, type] :
         {std::tuple{"Day 1", "", "Folder"}, std::tuple{"Day 2", "", "Folder"},
          std::tuple{"IMG_0412.jpg", "4.9 MB", "JPEG"}, std::tuple{"IMG_0413.jpg", "5.1 MB", "JPEG"},
          std::tuple{"notes.txt", "2 kB", "TXT"}})
        parentRow.first()->appendRow(entryRow(name, size, type));
    model->appendRow(parentRow);
    outline->setModel(model);
    outline->setColumnWidth(0, 360);
    outline->expandAll();
    auto* row = rdz::NSViewExt::initIsAutoResize<ZPParentDirectoryRowView>(false);
    row->setTitle(QStringLiteral(".."));
    row->setMinimumHeight(32);
    outline->setIndexWidget(model->index(0, 0), row);
    return outline;
}

Built browserParts() {
    auto* page = new QWidget;
    page->resize(640, 420);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = rdz::NSViewExt::initIsAutoResize<FunctionView>(false);
    toolbar->setFixedHeight(qRound(rdz::NSFontExt::scaled(80)));
    auto* status = rdz::NSViewExt::initIsAutoResize<StatusView>(false);
    status->setFixedHeight(qRound(rdz::NSFontExt::scaled(32)));
    status->setTitle(
        texts::fill(texts::archiveSummary, 2, 5, QStringLiteral("700.0 MB"), QStringLiteral("201.3 MB")));
    layout->addWidget(toolbar);
    layout->addWidget(outlineWithParentRow(page), 1);
    layout->addWidget(status);
    return ownWindow(page);
}

} // namespace

std::vector<Piece> browserPieces() {
    return {{"browser-parts", browserParts}};
}

} // namespace gallery
