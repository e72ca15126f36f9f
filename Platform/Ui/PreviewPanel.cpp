/*
 * Shows one local file in a tool window, trying it as an image, then as text, then as a page of
 * facts. A request runs from makeKeyAndOrderFront through reloadData, which asks the data source
 * for item 0, to display, which picks the first form that works. url_ and content_ record what is
 * on screen: the delayed image decode after a resize and the open button both go by them later.
 * isLaunchable decides whether the button is offered and is asked again on the click.
 */
#include "Platform/Ui/PreviewPanel.h"

#include "Platform/Ui/Sheet.h"
#include "Platform/Ui/WindowController.h"
#include "Platform/Ui/Workspace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

namespace {

// Types whose default application runs them, or runs what they name.
const char* const launchableTypes[] = {
    // programs and libraries a loader may start
    "application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
    "application/vnd.microsoft.portable-executable", "application/vnd.appimage",
    "application/x-iso9660-appimage", "application/x-java-archive", "application/x-java-jnlp-file",
    // launchers
    "application/x-desktop", "application/x-ms-shortcut",
    // scripts
    "application/x-shellscript", "application/x-csh", "application/x-perl", "application/x-ruby",
    "application/x-php", "text/x-python", "application/x-python-bytecode", "text/x-tcl", "text/tcl",
    "text/x-lua", "application/javascript", "text/vbscript", "application/x-bat"};

// inherits also matches aliases and subtypes, so a type derived from a listed one counts without
// an entry of its own.
bool isLaunchableType(const QMimeType& type) {
    for (const char* name : launchableTypes) {
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// SI units step by 1000: 1500000 bytes read "1.5 MB" in an English locale.
QString sizeText(qint64 size) {
    return QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

} // namespace

// A file that cannot be opened is still judged by its type. Name and content are looked up
// separately because a combined lookup gives one answer and could hide the other: plain text named
// "tool.sh" is caught by its name alone.
bool isLaunchable(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.peek(2) == "#!")
        return true;
    const QMimeDatabase types;
    return isLaunchableType(types.mimeTypeForFile(path, QMimeDatabase::MatchExtension)) ||
           isLaunchableType(types.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

PreviewPanel* PreviewPanel::sharedPreviewPanel() {
    // One for the process, made on first use; it stays until the application ends.
    static QPointer<PreviewPanel> panel;
    // The QPointer empties if the panel is ever deleted, and the next call then builds a new one.
    if (!panel)
        panel = new PreviewPanel;
    return panel;
}

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("previewPanel"));
    resize(640, 480);
    redecode_.setSingleShot(true);
    // A zero interval fires once the pending events are handled, so a burst of resizes ends in one
    // decode. The content is tested again on firing, since the panel may show something else by
    // then.
    redecode_.setInterval(0);
    connect(&redecode_, &QTimer::timeout, this, [this] {
        if (content_ == Content::image)
            showImage(url_.toLocalFile());
    });

    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    imageView_ = new QLabel;
    imageView_->setAlignment(Qt::AlignCenter);
    // Without this and the Ignored policy the label would ask for its pixmap's size, and the
    // window could not be made smaller than the picture.
    imageView_->setMinimumSize(1, 1);
    imageView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    stack_->addWidget(imageView_);

    textView_ = new QPlainTextEdit;
    textView_->setReadOnly(true);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Text files are mostly code, logs and tables, which line up only in a fixed-width font.
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stack_->addWidget(textView_);

    detailsView_ = new QWidget;
    iconView_ = new QLabel;
    iconView_->setAlignment(Qt::AlignCenter);
    nameLabel_ = new QLabel;
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->setWordWrap(true);
    QFont nameFont = nameLabel_->font();
    nameFont.setBold(true);
    nameLabel_->setFont(nameFont);
    typeLabel_ = new QLabel;
    sizeLabel_ = new QLabel;
    dateLabel_ = new QLabel;
    openButton_ = new QPushButton(tr("Open with Default Application"));
    connect(openButton_, &QPushButton::clicked, this, &PreviewPanel::open_clickWithSender);
    auto* facts = new QFormLayout;
    facts->addRow(tr("Kind:"), typeLabel_);
    facts->addRow(tr("Size:"), sizeLabel_);
    facts->addRow(tr("Modified:"), dateLabel_);
    auto* details = new QVBoxLayout(detailsView_);
    details->setContentsMargins(24, 24, 24, 24);
    details->addStretch(1);
    details->addWidget(iconView_);
    details->addWidget(nameLabel_);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(facts);
    centred->addStretch(1);
    details->addLayout(centred);
    details->addWidget(openButton_, 0, Qt::AlignHCenter);
    details->addStretch(1);
    stack_->addWidget(detailsView_);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    addCloseShortcut(this);
}

void PreviewPanel::setDataSource(QObject* owner, PreviewPanelDataSource* source) {
    owner_ = owner;
    source_ = source;
}

// source_ is a plain pointer that may dangle once its owner is deleted; owner_ empties at that
// moment, so the source must be reached through here.
PreviewPanelDataSource* PreviewPanel::dataSource() const {
    return owner_ ? source_ : nullptr;
}

void PreviewPanel::reloadData() {
    PreviewPanelDataSource* source = dataSource();
    if (!source || source->numberOfPreviewItemsInPreviewPanel(this) < 1) {
        clear();
        return;
    }
    display(source->previewPanel(this, 0));
}

// Loading comes after show() because showImage measures the stack, which has its real size only
// once the layout has run.
void PreviewPanel::makeKeyAndOrderFront() {
    placeOverActiveWindow(this);
    QWidget::show();
    raise();
    activateWindow();
    reloadData();
}

// Emptying url_ makes the open button's slot do nothing, and Content::none makes a pending decode
// do nothing. The blank image page serves as the empty state.
void PreviewPanel::clear() {
    url_.clear();
    content_ = Content::none;
    imageView_->clear();
    textView_->clear();
    setWindowTitle({});
    stack_->setCurrentWidget(imageView_);
}

void PreviewPanel::display(const QUrl& url) {
    const QString path = url.toLocalFile();
    // toLocalFile is empty for a URL that is not a local file; isFile turns away folders and
    // missing paths.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        clear();
        return;
    }
    url_ = url;
    setWindowTitle(QFileInfo(path).fileName());
    if (showImage(path))
        return;
    // Frees the previous picture, which the text or details page would otherwise keep in memory
    // behind it.
    imageView_->clear();
    if (showText(path))
        return;
    showDetails(path);
}

// Returns false, with the page and content_ untouched, when the file is no image or fails to
// decode, so display can try the next form.
bool PreviewPanel::showImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    const QSize full = reader.size();
    // The area is in device pixels, so high-density screens get full detail. A 6000x4000 image in
    // a 640x480 area decodes at 640x426, or at 1280x853 with a pixel ratio of 2. A format that
    // reports no size is decoded whole.
    const QSize area = stack_->contentsRect().size() * devicePixelRatioF();
    // Only ever down: a small picture keeps its own pixels.
    if (full.isValid() && !area.isEmpty() && (full.width() > area.width() || full.height() > area.height()))
        reader.setScaledSize(full.scaled(area, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QPixmap pixmap = QPixmap::fromImage(image);
    // Matches the device-pixel area above; without it the picture would appear enlarged on a
    // high-density screen.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    imageView_->setPixmap(pixmap);
    content_ = Content::image;
    stack_->setCurrentWidget(imageView_);
    return true;
}

bool PreviewPanel::showText(const QString& path) {
    // Source code and markup types that derive from text/plain pass this test too.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (!type.inherits(QStringLiteral("text/plain")))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A character cut at the limit stays in the decoder instead of showing as garbage.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // At most 1048576 bytes are read, however long the file is; bytes that are not valid UTF-8
    // show as replacement characters.
    const QString text = decoder(file.read(textLimit));
    textView_->setPlainText(text);
    content_ = Content::text;
    stack_->setCurrentWidget(textView_);
    return true;
}

void PreviewPanel::showDetails(const QString& path) {
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The exact type's icon is preferred, then its generic one, then the style's plain file icon
    // if the theme has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    iconView_->setPixmap(icon.pixmap(128, 128));
    nameLabel_->setText(info.fileName());
    typeLabel_->setText(type.comment().isEmpty() ? type.name() : type.comment());
    sizeLabel_->setText(sizeText(info.size()));
    dateLabel_->setText(QLocale().toString(info.lastModified(), QLocale::ShortFormat));
    openButton_->setVisible(!isLaunchable(path));
    content_ = Content::details;
    stack_->setCurrentWidget(detailsView_);
}

// The slot is public, so hiding the button does not by itself keep it from being called.
void PreviewPanel::open_clickWithSender() {
    const QString path = url_.toLocalFile();
    // Checked again here: the file may have changed since it was shown.
    if (path.isEmpty() || isLaunchable(path))
        return;
    workspace().open(url_);
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // start() on a running timer restarts it. Text and details need no such step, as their widgets
    // lay themselves out again.
    if (content_ == Content::image)
        redecode_.start();
}

} // namespace platform
