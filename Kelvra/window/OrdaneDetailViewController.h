#pragma once

#include "Platform/Ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

// The browse page of a main window: one archive, its folders, and what the user does
// with its entries.
class OrdaneDetailViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit OrdaneDetailViewController(QObject* parent = nullptr);
    ~OrdaneDetailViewController() override;

    // The bar the main window shows above the page; it is not part of the page's view.
    QWidget* headView();

    // The archive the page shows; empty before an archive was opened.
    QString path() const { return path_; }
    void open(const QUrl& url);

private:
    QString path_;
    QPointer<QWidget> headView_;
};
