#pragma once

#include "Platform/Ui/ViewController.h"

#include <QList>
#include <QUrl>

// The compress page of a main window: sources, format and options, and the run.
class CompressionDetailViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit CompressionDetailViewController(QObject* parent = nullptr);
    ~CompressionDetailViewController() override;

    void addSources(const QList<QUrl>& urls);
    QList<QUrl> sources() const { return sources_; }

private:
    QList<QUrl> sources_;
};
