#pragma once

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace platform {

class PreviewPanel;

// Whoever brings the panel forward answers what it shows. The panel asks only when it is
// brought forward, never on its own.
class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual int numberOfPreviewItemsInPreviewPanel(PreviewPanel* panel) = 0;
    // A local file URL; an empty URL shows nothing.
    virtual QUrl previewPanel(PreviewPanel* panel, int previewItemAtIndex) = 0;
};

// True when handing `path` to the default application could run code: a program, a
// script (also any file that starts with "#!") or a desktop launcher, judged by its name
// and by its content, either of which alone is enough.
bool isLaunchable(const QString& path);

// One tool window for the whole process that shows a single local file: an image scaled
// to fit (decoded at the size shown, so a huge photo costs no more than the window), text
// read-only (its first MiB), anything else as icon, name, type, size and date with a
// button that opens it with its default application. A program, script or launcher is
// never handed to the default application.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    enum class Content { none, image, text, details };

    static PreviewPanel* sharedPreviewPanel();

    // Not owned; forgotten when `owner` goes. Both are usually the same object.
    template <class Source> void setDataSource(Source* source) { setDataSource(source, source); }
    void setDataSource(QObject* owner, PreviewPanelDataSource* source);
    PreviewPanelDataSource* dataSource() const;

    // Asks the data source for its item and shows it.
    void reloadData();
    // Shows the window, raised and active, with the data source's item.
    void makeKeyAndOrderFront();

    QUrl currentURL() const { return url_; }
    Content content() const { return content_; }

    QLabel* imageView() const { return imageView_; }
    QPlainTextEdit* textView() const { return textView_; }
    QLabel* iconView() const { return iconView_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* typeLabel() const { return typeLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QLabel* dateLabel() const { return dateLabel_; }
    QPushButton* openButton() const { return openButton_; }

    // The most text read from a file.
    static constexpr qint64 textLimit = 1 << 20;

public slots:
    void open_clickWithSender();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit PreviewPanel(QWidget* parent = nullptr);
    void display(const QUrl& url);
    bool showImage(const QString& path);
    bool showText(const QString& path);
    void showDetails(const QString& path);
    void clear();

    QPointer<QObject> owner_;
    PreviewPanelDataSource* source_ = nullptr;
    QUrl url_;
    Content content_ = Content::none;
    QTimer redecode_;
    QStackedWidget* stack_ = nullptr;
    QLabel* imageView_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QWidget* detailsView_ = nullptr;
    QLabel* iconView_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QPushButton* openButton_ = nullptr;
};

} // namespace platform
