#include "Kelvra/window/OrdaneDetailViewController.h"

OrdaneDetailViewController::OrdaneDetailViewController(QObject* parent)
    : platform::ViewController(parent) {}

OrdaneDetailViewController::~OrdaneDetailViewController() {
    // The header lives in the window's bar, outside the page's view.
    delete headView_;
}

QWidget* OrdaneDetailViewController::headView() {
    if (!headView_)
        headView_ = new QWidget;
    return headView_;
}

void OrdaneDetailViewController::open(const QUrl& url) {
    path_ = url.toLocalFile();
}
