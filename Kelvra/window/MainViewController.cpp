#include "Kelvra/window/MainViewController.h"

#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace {

platform::ViewController* makePage(AppMode mode) {
    if (mode == AppMode::compress)
        return new CompressionDetailViewController;
    return new OrdaneDetailViewController;
}

} // namespace

MainViewController::MainViewController(AppMode mode, QObject* parent)
    : BaseViewController(parent)
    , mode_(mode)
    , contentPage_(makePage(mode)) {
    // Owned from the start, so a controller whose view never loads still frees its page.
    contentPage_->setParent(this);
}

MainViewController::~MainViewController() = default;

void MainViewController::setupUI() {
    addChildViewController(contentPage_);
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(contentPage_->view());
}

void MainViewController::setupConstraints() {
    // The appearance hook only hears of later changes; the first colour is set here.
    appearanceDidChange(rdz::NSApplicationExt::isDark());
}

void MainViewController::appearanceDidChange(bool isDark) {
    QWidget* page = view();
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, isDark ? rdz::NSColorExt::initHex("0x1F1F24") : QColor(Qt::white));
    page->setPalette(palette);
    page->setAutoFillBackground(true);
}
