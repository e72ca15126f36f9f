/*
 * Shows an archive's summary as rows of key and value labels, two of them with a size bar. The
 * constructor makes the views, then the dialog, and buildContent() joins them. updateValues()
 * reads the weakly held description, lets fillSizes() store the bar widths and ends in
 * layoutContent(), which places everything from those widths and the labels' size hints. The event
 * filter repeats that layout when the window is shown or resized. OK merely closes the window;
 * ending the sheet is left to windowWillClose().
 */
#include "Kelvra/window/ArchiveInformationWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ZPArchiveDescription.h"
#include "Kelvra/window/GXGradientView.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr QSize windowSize(432, 466);
constexpr int truncatedValueWidth = 270;
constexpr int margin = 20;
constexpr int okGapAbove = 12;

// A size of 0 leaves the label with the font it was made with.
rdz::ZPLabel* makeLabel(const QString& text, int fontSize = 0) {
    auto* label = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    label->setText(text);
    if (fontSize > 0)
        label->setFont(rdz::NSFontExt::appFont(fontSize));
    return label;
}

GXGradientView* makeBar(const char* start, const char* end) {
    auto* bar = rdz::NSViewExt::initIsAutoResize<GXGradientView>(false);
    bar->setHorizontalMode(true);
    bar->setStartColor(rdz::NSColorExt::initHex(start));
    bar->setEndColor(rdz::NSColorExt::initHex(end));
    return bar;
}

QString yesOrNo(bool value) {
    return value ? texts::yes.text() : texts::no.text();
}

// The share of space saved, or "-" when the archive is not smaller than its contents.
QString compressionRatio(qint64 originalSize, qint64 compressSize) {
    // Sizes of 1,000 and 250 give "75.00%". Two zero sizes end here with "-", before the division.
    if (compressSize >= originalSize)
        return QStringLiteral("-");
    const double saved = 1.0 - double(compressSize) / double(originalSize);
    return QString::asprintf("%.2f%%", qBound(0.0, saved, 1.0) * 100);
}

} // namespace

// The base class starts without a window, which is made below. setWindow() has to precede
// buildContent(), as that parents the views to window().
ArchiveInformationWindowController::ArchiveInformationWindowController(QObject* parent)
    : platform::WindowController(nullptr, parent) {
    makeViews();
    auto* window = new QDialog;
    window->setFixedSize(windowSize);
    // The sheet's background is the look's window colour: a fixed white would leave a
    // bright sheet, or near-white text on white, in a dark look.
    window->setAutoFillBackground(true);
    // Subtracting the window's own centre turns the screen's centre into a top-left corner: on a
    // free area of 1920 by 1080 at the origin, (959, 539) less (215, 232) gives (744, 307).
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // The close button ends the sheet like OK does.
    platform::setUserCloseCode(window, platform::ModalResponse::OK);
    setWindow(window);
    buildContent();
}

// The views have no parent until buildContent() gives them one. Value labels start empty and are
// filled by updateValues().
void ArchiveInformationWindowController::makeViews() {
    originalSizeView = makeBar("3E7EF5", "5993FF");
    originalSizeView->setBorderWidth(1);
    originalSizeView->setBorderColor(rdz::NSColorExt::initHex("3E7EF5"));
    compressedSizeView = makeBar("2CD11A", "4EF438");
    lbTitle = makeLabel(texts::archiveInformation, 15);
    lbOriginalKey = makeLabel(texts::originalSizeLabel, 13);
    lbOriginalValue = makeLabel({}, 13);
    lbCompressKey = makeLabel(texts::afterCompressionLabel);
    lbCompressValue = makeLabel({}, 13);
    lbFileNameKey = makeLabel(texts::fileNameLabel, 13);
    lbFileNameValue = makeLabel({}, 13);
    lbPathKey = makeLabel(texts::pathLabel, 13);
    lbPathValue = makeLabel({}, 13);
    lbFileCountKey = makeLabel(texts::itemsLabel);
    lbFileCountValue = makeLabel({});
    lbDirCountKey = makeLabel(texts::directoriesLabel);
    lbDirCountValue = makeLabel({});
    // This key's text is put in front of a colon by the template; the other keys use their texts
    // as they are.
    lbModifyTimeKey = makeLabel(texts::fill(QStringLiteral("%@:"), texts::modifiedTime.text()));
    lbModifyTimeValue = makeLabel({});
    lbOriginal2Key = makeLabel(texts::originalSizeLabel, 13);
    lbOriginal2Value = makeLabel({}, 13);
    lbCompress2Key = makeLabel(texts::afterCompressionLabel, 13);
    lbCompress2Value = makeLabel({}, 13);
    lbCompressRatioKey = makeLabel(texts::compressionRatioLabel, 13);
    lbCompressRatioValue = makeLabel({}, 13);
    lbEncryptKey = makeLabel(texts::encryptionLabel, 13);
    lbEncryptValue = makeLabel({}, 13);
    lbSolidKey = makeLabel(texts::solidLabel);
    lbSolidValue = makeLabel({});
    btnOk = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
}

void ArchiveInformationWindowController::buildContent() {
    btnOk->setText(texts::ok);
    btnOk->setDefault(true); // Return presses OK
    connect(btnOk, &QPushButton::clicked, this, &ArchiveInformationWindowController::ok_clickWithSender);
    // A view missing from this list would keep no parent, so it would neither appear in the sheet
    // nor be deleted with it. A new row also needs its entry in layoutContent().
    const QList<QWidget*> views = {originalSizeView,
                                   compressedSizeView,
                                   lbTitle,
                                   lbOriginalKey,
                                   lbOriginalValue,
                                   lbCompressKey,
                                   lbCompressValue,
                                   lbFileNameKey,
                                   lbFileNameValue,
                                   lbPathKey,
                                   lbPathValue,
                                   lbFileCountKey,
                                   lbFileCountValue,
                                   lbDirCountKey,
                                   lbDirCountValue,
                                   lbModifyTimeKey,
                                   lbModifyTimeValue,
                                   lbOriginal2Key,
                                   lbOriginal2Value,
                                   lbCompress2Key,
                                   lbCompress2Value,
                                   lbCompressRatioKey,
                                   lbCompressRatioValue,
                                   lbEncryptKey,
                                   lbEncryptValue,
                                   lbSolidKey,
                                   lbSolidValue,
                                   btnOk};
    for (QWidget* view : views)
        view->setParent(window());
    layoutContent();
}

void ArchiveInformationWindowController::updateValues() {
    // The shared pointer keeps the summary alive for the whole call, even if its owner replaces
    // it.
    const auto d = descriptions();
    if (!d)
        return;
    fillSizes(d->originalSize(), d->compressSize());
    lbEncryptValue->setText(yesOrNo(d->isEncrypt()));
    lbSolidValue->setText(yesOrNo(d->isSolid()));
    setTruncatedText(lbPathValue, d->path());
    setTruncatedText(lbFileNameValue, QFileInfo(d->path()).fileName());
    lbFileCountValue->setText(QString::number(d->fileCount()));
    lbDirCountValue->setText(QString::number(d->dirCount()));
    lbModifyTimeValue->setText(d->modifyTime());
    lbCompressRatioValue->setText(compressionRatio(d->originalSize(), d->compressSize()));
    // Comes last, because the layout uses the size hints of the texts set above and the bar widths
    // from fillSizes().
    layoutContent();
}

// The larger size gets the full bar and the other its share of it; an empty size still shows a short stub, so
// both bars stay visible.
void ArchiveInformationWindowController::fillSizes(qint64 originalSize, qint64 compressSize) {
    const QString original = rdz::Int64Ext::format2ByteCountString(originalSize);
    const QString compressed = rdz::Int64Ext::format2ByteCountString(compressSize);
    lbOriginalValue->setText(original);
    lbOriginal2Value->setText(original);
    lbCompressValue->setText(compressed);
    lbCompress2Value->setText(compressed);
    // Negative sizes count as zero for the bars; the labels above format the number as given.
    const qint64 o = qMax<qint64>(0, originalSize);
    const qint64 c = qMax<qint64>(0, compressSize);
    const qint64 larger = qMax(o, c);
    // Sizes of 1,000 and 250 give bars of 180 and 45; two zero sizes give 10 each. The zero case
    // is taken first, so the division is reached only with a larger size above zero.
    const auto barFor = [&](qint64 size) {
        return size == 0 ? emptyBarWidth : qRound(fullBarWidth * (double(size) / double(larger)));
    };
    originalBarWidth_ = barFor(o);
    compressedBarWidth_ = barFor(c);
}

// Long values are cut in the middle to their preferred width, and further where the sheet's
// right margin comes first. Both widths are written for a 13-point system font and grow with
// a larger desktop font, as the texts do: a name whole at the usual size stays whole at 15
// points, where the keys before it have grown as well.
void ArchiveInformationWindowController::setTruncatedText(rdz::ZPLabel* label, const QString& text) {
    // The tooltip holds the full text, so a shortened value can still be read whole.
    label->setToolTip(text);
    // Repeats the sums of layoutContent(): the title's left edge of 15, its width, and the gap of
    // 12 used by the name and path rows. These numbers must change in both places.
    const int valueLeft = lbTitle->sizeHint().width() + 15 + 12;
    // At the unscaled size a title 120 wide puts values at 147 and leaves 432 - 20 - 147 = 265,
    // less than 270, so 265 is used. With a title 100 wide, 285 would be free and 270 applies.
    const int sheetWidth = qRound(rdz::NSFontExt::scaled(windowSize.width()));
    const int room =
        std::min(qRound(rdz::NSFontExt::scaled(truncatedValueWidth)), sheetWidth - margin - valueLeft);
    // Measured in the label's own font, which therefore has to be set before this call;
    // makeLabel() does that.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
}

// Keys form a right-aligned column that ends where the title ends; each value follows its key (the size rows
// with their bar in between), centred on the key's line.
void ArchiveInformationWindowController::layoutContent() {
    // Listed from top to bottom. Each gapAbove counts from the bottom of the key before it, the
    // first from the title, so a changed gap moves all rows below.
    const struct {
        rdz::ZPLabel* key;
        rdz::ZPLabel* value;
        int gapAbove;
        GXGradientView* bar;
        int barWidth;
        int valueGap;
    } rows[] = {
        {lbOriginalKey, lbOriginalValue, 30, originalSizeView, originalBarWidth_, 12},
        {lbCompressKey, lbCompressValue, 6, compressedSizeView, compressedBarWidth_, 12},
        {lbFileNameKey, lbFileNameValue, 30, nullptr, 0, 12},
        {lbPathKey, lbPathValue, 8, nullptr, 0, 12},
        {lbFileCountKey, lbFileCountValue, 8, nullptr, 0, 12},
        {lbDirCountKey, lbDirCountValue, 8, nullptr, 0, 12},
        {lbModifyTimeKey, lbModifyTimeValue, 30, nullptr, 0, 8},
        {lbOriginal2Key, lbOriginal2Value, 12, nullptr, 0, 8},
        {lbCompress2Key, lbCompress2Value, 12, nullptr, 0, 8},
        {lbCompressRatioKey, lbCompressRatioValue, 12, nullptr, 0, 8},
        {lbEncryptKey, lbEncryptValue, 30, nullptr, 0, 8},
        {lbSolidKey, lbSolidValue, 12, nullptr, 0, 8},
    };
    lbTitle->setGeometry(QRect(QPoint(15, 20), lbTitle->sizeHint()));
    // QRect::right() is the last pixel inside, hence the 1: a title 120 wide at 15 ends the key
    // column at 135, and a key 80 wide starts at 55.
    const int keysTrailing = lbTitle->geometry().right() + 1;
    int y = lbTitle->geometry().bottom() + 1;
    for (const auto& row : rows) {
        const QSize keySize = row.key->sizeHint();
        row.key->setGeometry(QRect(QPoint(keysTrailing - keySize.width(), y + row.gapAbove), keySize));
        // The next row depends on this key's height alone; the bar and value are centred on it and
        // do not push the rows apart.
        y = row.key->geometry().bottom() + 1;
        const int centreY = row.key->geometry().center().y();
        int x = keysTrailing + row.valueGap;
        if (row.bar) {
            // The bar is 12 high, so 6 above the centre line puts it in the middle. With keys
            // ending at 135 and a bar of 180, the value starts at 135 + 12 + 180 + 12 = 339.
            row.bar->setGeometry(x, centreY - 6, row.barWidth, 12);
            x += row.barWidth + 12;
        }
        const QSize valueSize = row.value->sizeHint();
        row.value->setGeometry(QRect(QPoint(x, centreY - valueSize.height() / 2), valueSize));
    }
    // The sheet's size is a minimum: a larger desktop font or a long value makes it grow,
    // and OK always sits below the last row.
    int right = 0;
    // OK is left out because its place follows from the width worked out here; counting its old
    // position would keep a sheet that has once grown from shrinking again.
    for (const QWidget* view : window()->findChildren<QWidget*>())
        if (view != btnOk)
            right = std::max(right, view->geometry().right() + 1);
    const QSize okSize = btnOk->sizeHint();
    // A right edge of 450 makes the sheet 470 wide instead of 432. Rows ending at 400 with an OK
    // 30 high need 462, so the height stays 466.
    const QSize content(std::max(windowSize.width(), right + margin),
                        std::max(windowSize.height(), y + okGapAbove + okSize.height() + margin));
    // Resizing brings a Resize event, which the event filter answers with this same method. The
    // nested run finds the size already right, so the test ends the cycle.
    if (window()->size() != content)
        window()->setFixedSize(content);
    btnOk->setGeometry(
        QRect(QPoint(content.width() - margin - okSize.width(), content.height() - margin - okSize.height()),
              okSize));
}

void ArchiveInformationWindowController::ok_clickWithSender() {
    close();
}

void ArchiveInformationWindowController::windowWillClose() {
    // A window that is not attached as a sheet has none to end, so it just closes.
    if (platform::sheetParent(window()))
        platform::endSheet(window(), platform::ModalResponse::OK);
}

bool ArchiveInformationWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Size hints can change by the time the window is shown, as widgets may get their style then.
    // The event is still passed on to the base class.
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutContent();
    return platform::WindowController::eventFilter(watched, event);
}
