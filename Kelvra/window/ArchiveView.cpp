#include "Kelvra/window/ArchiveView.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/window/BrowserImages.h"
#include "Kelvra/window/GXGradientViewEx.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>

namespace {

// The user-perceived characters of `text`, each kept as its UTF-16 run.
QStringList characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

QString firstCharacters(const QStringList& all, qsizetype count) {
    return all.mid(0, count).join(QString());
}

QColor titleColor() {
    return rdz::NSApplicationExt::isDark() ? QColor(Qt::white) : rdz::NSColorExt::initHex("070706");
}

} // namespace

ArchiveView::ArchiveView(QWidget* parent)
    : rdz::BaseView(QRect(), parent) {}

QString ArchiveView::truncateMiddle(const QString& name) {
    const QStringList all = characters(name);
    if (all.size() <= maxFileNameLength)
        return name;
    const QString extension = pathExtension(name);
    const QString extensionPart = extension.isEmpty() ? QString() : "." + extension;
    const qsizetype head = maxFileNameLength - characters(extensionPart).size() - 3;
    if (head >= 1)
        return firstCharacters(all, head) + "..." + extensionPart;
    return firstCharacters(all, maxFileNameLength - 3) + "...";
}

QString ArchiveView::displayTitle(const QString& title) {
    const QString suffix = texts::fill(texts::compressedFileTitle, QString());
    QString base = title;
    if (!suffix.isEmpty() && title.endsWith(suffix))
        base.chop(suffix.size());
    return truncateMiddle(base) + suffix;
}

void ArchiveView::setTitle(const QString& title) {
    title_ = title;
    // No title: no archive is open, and the button asks for one again.
    buttonText_ = title.isEmpty() ? texts::clickOpenToSelectArchiveFile.text() : displayTitle(title);
    btnTitle->setToolTip(title);
    layoutSubviews();
}

void ArchiveView::addSubViews() {
    divider = rdz::NSViewExt::initIsAutoResize<QWidget>(false);
    divider2 = rdz::NSViewExt::initIsAutoResize<QWidget>(false);
    searchField = rdz::NSViewExt::initIsAutoResize<QLineEdit>(false);
    btnTitle = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    titleIcon = rdz::NSViewExt::initIsAutoResize<QLabel>(false);
    mainView = rdz::NSViewExt::initIsAutoResize<GXGradientViewEx>(false);

    for (QWidget* line : {divider, divider2})
        rdz::NSViewExt::setLayerBackgroundColor(line, QColor(0, 0, 0, qRound(0.05 * 255)));

    btnTitle->setFont(rdz::NSFontExt::appFont(15));
    btnTitle->setFlat(true);
    btnTitle->setFocusPolicy(Qt::NoFocus);
    buttonText_ = texts::clickOpenToSelectArchiveFile;
    connect(btnTitle, &QPushButton::clicked, this, &ArchiveView::open_archive_clickWithSender);

    titleIcon->setPixmap(browserimages::named("archiver").pixmap(browserimages::archiverSide));

    searchField->setClearButtonEnabled(true);

    mainView->setHorizontalMode(true);
    mainView->setCornerRadius(0);

    for (QWidget* view : {divider, divider2, static_cast<QWidget*>(titleIcon),
                          static_cast<QWidget*>(btnTitle), static_cast<QWidget*>(searchField)})
        view->setParent(mainView);
    mainView->setParent(this);
}

void ArchiveView::addConstraints() {
    layoutSubviews();
}

void ArchiveView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    layoutSubviews();
}

// The icon 30 points in, the title 6 points after it and at least 12 points before the
// search field, which is 214 points wide and 20 points from the trailing edge; all
// centred on the bar's height. The lines lie at the bar's leading edge.
void ArchiveView::layoutSubviews() {
    mainView->setGeometry(rect());
    divider->setGeometry(0, 0, width(), 1);
    divider2->setGeometry(0, height() - 1, width(), 1);
    const qreal centreY = height() / 2.0;
    const qreal side = browserimages::archiverSide;
    const QRectF icon(30, centreY - side / 2, side, side);
    titleIcon->setGeometry(icon.toRect());
    const QSizeF field(214, searchField->sizeHint().height());
    const QRectF fieldFrame(width() - 20 - field.width(), centreY - field.height() / 2, field.width(),
                            field.height());
    searchField->setGeometry(fieldFrame.toRect());

    const qreal leading = icon.right() + 6;
    const qreal room = std::max<qreal>(0, fieldFrame.left() - 12 - leading);
    const QFontMetricsF metrics(btnTitle->font());
    // Two points either side of the text, the room a push button keeps round its label.
    const qreal wanted = metrics.horizontalAdvance(buttonText_) + 4;
    btnTitle->setText(wanted <= room ? buttonText_ : metrics.elidedText(buttonText_, Qt::ElideMiddle, room));
    const qreal buttonHeight = metrics.height() + 4;
    btnTitle->setGeometry(
        QRectF(leading, centreY - buttonHeight / 2, std::min(wanted, room), buttonHeight).toRect());
}

void ArchiveView::updateLayer() {
    const bool dark = rdz::NSApplicationExt::isDark();
    // A style sheet, not the palette: the flat button's style would otherwise pick its own text colour.
    btnTitle->setStyleSheet(QString("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                                .arg(titleColor().name()));
    const qreal alpha = dark ? 0.2 : 1.0;
    mainView->setStartColor(rdz::NSColorExt::initHex("EFF2F6", alpha));
    mainView->setMiddleColor(rdz::NSColorExt::initHex("E9EDF1", alpha));
    mainView->setEndColor(rdz::NSColorExt::initHex("EBEDF3", alpha));
}

// Clicks arrive on the main thread, where the delegate can only go away between events.
void ArchiveView::open_archive_clickWithSender() {
    if (auto* delegate = delegaet_.get())
        delegate->chooseArchive();
}
