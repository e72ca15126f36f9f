#include "Kelvra/window/CompressionDetailViewController.h"

CompressionDetailViewController::CompressionDetailViewController(QObject* parent)
    : platform::ViewController(parent) {}

CompressionDetailViewController::~CompressionDetailViewController() = default;

void CompressionDetailViewController::addSources(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (!sources_.contains(url))
            sources_.append(url);
}
