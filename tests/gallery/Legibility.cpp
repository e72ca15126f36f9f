/*
 * Looks for text, backgrounds and progress bars that a user could not read in a window, and
 * returns each finding as a line of text, so an empty list means nothing was found. Colour checks
 * count or average pixels of a photo of the window, while the clipping checks use widget geometry
 * and font metrics alone. Both go through the window's children and skip those not visible in it.
 * Widget positions are mapped to the window and, to read the photo, multiplied by its device pixel
 * ratio, so the photo must show that same window at its present size.
 */
#include "Legibility.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <cmath>
#include <map>

namespace legibility {
namespace {

// Relative luminance as WCAG defines it, 0 for black and 1 for white. Each channel is made linear
// first, since stored sRGB values do not grow in step with light, then weighted by how bright the
// eye finds it.
double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

QString describe(const QWidget* widget) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    // Both texts go in with one arg call, so a "%1" or "%2" inside a widget's own text is left as
    // it is. Widgets other than labels and buttons get empty quotes.
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

bool insideScrolledContent(const QWidget* widget, const QWidget* window) {
    // Starts at the parent, so a viewport itself is not counted as scrolled content, nor are an
    // area's scroll bars, which lie outside its viewport. Only what sits below a viewport may
    // reach past the window, since the user can scroll to it.
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
            area && area->viewport() == w)
            return true;
    }
    return false;
}

// A button's "&" marks its mnemonic and is not drawn ("&&" draws one).
QString withoutMnemonic(QString text) {
    // The pairs are set aside first, or removing single "&" would take them too: "Save && &Quit"
    // becomes "Save & Quit".
    return text.replace(QLatin1String("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QChar(1), QLatin1Char('&'));
}

// The text as drawn, for measuring. It is empty for rich-text labels, whose text() holds markup,
// and for other kinds of widget, which makes the callers skip their text checks.
QString shownText(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->textFormat() == Qt::RichText ? QString() : label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return withoutMnemonic(button->text());
    return {};
}

// A wrapping label breaks lines between words only: every line fits its height and no
// word is wider than the label.
bool showsAllLines(QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    // Checked apart from the height, because a single long word can run past the side without
    // adding a line.
    for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > label->contentsRect().width())
            return false;
    return label->heightForWidth(label->width()) <= label->height();
}

} // namespace

// The order of the colours does not matter. White on black gives (1 + 0.05) / (0 + 0.05) = 21,
// equal colours give 1, and the 0.05 keeps the divisor above zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

std::map<QRgb, int> colourCounts(const QImage& image, const QRect& area) {
    // Clipped to the image, so pixel() is never asked for a point outside it. An area wholly
    // outside gives no counts, which callers must check before asking for the commonest colour.
    const QRect inside = area.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const QRgb pixel = image.pixel(x, y); qAlpha(pixel) > 0)
                ++counts[pixel | 0xff000000u];
    return counts;
}

// The counts must not be empty, since the first entry is read at once. On a tie the lowest colour
// value wins, because the map is ordered and only a higher count replaces it.
QRgb commonest(const std::map<QRgb, int>& counts) {
    QRgb background = counts.begin()->first;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most)
            most = count, background = colour;
    return background;
}

} // namespace

double textContrast(const QImage& image, const QRect& area) {
    const std::map<QRgb, int> counts = colourCounts(image, area);
    if (counts.empty())
        return 1;
    const QRgb background = commonest(counts);
    // The highest contrast is taken, not a mean, as smoothed edges of letters lie between text and
    // background. Black strokes with #808080 edges on white give 21, not the 3.95 of the edges.
    double best = 1;
    for (const auto& [colour, count] : counts)
        best = std::max(best, contrast(QColor(colour), QColor(background)));
    return best;
}

QStringList faintTexts(QWidget* window, const QImage& photo, double minimum) {
    QStringList faint;
    const qreal scale = photo.devicePixelRatio();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Disabled widgets are left out because styles grey their text on purpose.
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || shownText(widget).trimmed().isEmpty())
            continue;
        // From window coordinates to photo pixels: at a ratio of 2, a label at (10, 20) of 80 x 16
        // is read from (20, 40) over 160 x 32.
        const QRect area(widget->mapTo(window, QPoint(0, 0)) * scale, widget->size() * scale);
        const double ratio = textContrast(photo, area);
        if (ratio < minimum)
            faint << QStringLiteral("%1 contrast %2").arg(describe(widget)).arg(ratio, 0, 'f', 2);
    }
    return faint;
}

QStringList offLookBackgrounds(QWidget* window, const QImage& photo, const QColor& lookWindow,
                               double maximum) {
    QStringList off;
    const qreal scale = photo.devicePixelRatio();
    // A picture shown is content, not background: its pixels are left out.
    QImage unpictured = photo.convertToFormat(QImage::Format_ARGB32);
    for (QLabel* picture : window->findChildren<QLabel*>()) {
        if (!picture->isVisibleTo(window) || picture->pixmap().isNull())
            continue;
        // Only the place of the pixmap inside the label is worked out, so the label's own
        // background around it still counts.
        const QRect drawn =
            QStyle::alignedRect(Qt::LeftToRight, picture->alignment(),
                                picture->pixmap().deviceIndependentSize().toSize(), picture->contentsRect());
        QPainter painter(&unpictured);
        // Painting a transparent colour in the default mode would change nothing. Source mode
        // overwrites the pixels, alpha included.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(picture->mapTo(window, drawn.topLeft()) * scale, drawn.size() * scale),
                         Qt::transparent);
    }
    // In an 800 x 600 window this is 120000, so a 400 x 300 child just counts as large. The window
    // is put in by hand because findChildren does not return it.
    const int largeArea = window->width() * window->height() / 4;
    QList<QWidget*> large{window};
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisibleTo(window) && widget->width() * widget->height() >= largeArea)
            large << widget;
    for (QWidget* widget : large) {
        const QRect area(widget->mapTo(window, QPoint(0, 0)) * scale, widget->size() * scale);
        const std::map<QRgb, int> counts = colourCounts(unpictured, area);
        // Nothing is left to judge, for instance when a picture covers the whole widget.
        if (counts.empty())
            continue;
        const QColor background(commonest(counts));
        const double ratio = contrast(background, lookWindow);
        if (ratio > maximum)
            off << QStringLiteral("%1 background %2 against the look's %3: %4")
                       .arg(describe(widget), background.name(), lookWindow.name())
                       .arg(ratio, 0, 'f', 2);
    }
    return off;
}

namespace {

QString cutCell(const QModelIndex& cell, int has, int needs) {
    return QStringLiteral("the list's cell \"%1\" is %2 wide, its text needs %3")
        .arg(cell.data().toString())
        .arg(has)
        .arg(needs);
}

// The cells of a list whose texts need more than their column gives: a list's own texts
// are cut in the middle, which no frame check sees.
QStringList cutCells(const QTreeView* list) {
    QStringList cut;
    const QAbstractItemModel* model = list->model();
    if (!model)
        return cut;
    // Begins at the top row in view and follows the rows as they are laid out, so children of
    // collapsed rows are not visited. An empty list gives an invalid index and the loop does not
    // run.
    for (QModelIndex row = list->indexAt(QPoint(1, 1)); row.isValid(); row = list->indexBelow(row)) {
        for (int column = 0; column < model->columnCount(row.parent()); ++column) {
            const QModelIndex cell = row.siblingAtColumn(column);
            // The hint comes from the delegate, so it covers what the cell draws besides its text,
            // such as an icon and margins.
            const int needs = list->sizeHintForIndex(cell).width();
            const int has = list->header()->sectionSize(column);
            if (!list->isColumnHidden(column) && needs > has)
                cut << cutCell(cell, has, needs);
        }
    }
    return cut;
}

// The same for a table, over the rows it shows.
QStringList cutCells(const QTableView* table) {
    QStringList cut;
    const QAbstractItemModel* model = table->model();
    if (!model)
        return cut;
    const int first = std::max(0, table->rowAt(0));
    const int shownLast = table->rowAt(table->viewport()->height() - 1);
    // rowAt gives -1 below the last row. Three rows of 20 pixels in a viewport of 100 leave its
    // bottom line free, so the last row of the model, 2, is taken. Without rows, last is -1 and
    // the loop does not run.
    const int last = shownLast < 0 ? model->rowCount() - 1 : shownLast;
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(row, column);
            const int needs = table->sizeHintForIndex(cell).width();
            const int has = table->columnWidth(column);
            if (!table->isColumnHidden(column) && needs > has)
                cut << cutCell(cell, has, needs);
        }
    }
    return cut;
}

// A label shortened with an ellipsis, its whole text in its tool tip, although the whole
// text would fit between the label's leading edge and the window's trailing one.
bool shortenedWithRoom(const QLabel* label, const QWidget* window) {
    const QString whole = label->toolTip();
    // A tool tip alone proves nothing, as it may be a plain hint. It counts as the whole text only
    // when it differs from the label's text and that text holds an ellipsis.
    if (whole.isEmpty() || whole == label->text() || !label->text().contains(QChar(0x2026)))
        return false;
    // Whatever stands to the right of the label is ignored. In a window 400 wide, a label at x =
    // 100 has room for 300, so a whole text of 280 is reported as shortened without need.
    const int room = window->width() - label->mapTo(window, QPoint(0, 0)).x();
    return label->fontMetrics().horizontalAdvance(whole) <= room;
}

} // namespace

QStringList clippedChildren(QWidget* window) {
    QStringList clipped;
    // The toolkit's own file dialog stands in for the desktop's, and is not ours to lay out.
    const bool ours = !qobject_cast<QFileDialog*>(window);
    for (const QTreeView* list : window->findChildren<QTreeView*>())
        if (list->isVisibleTo(window) && ours)
            clipped += cutCells(list);
    for (const QTableView* table : window->findChildren<QTableView*>())
        if (table->isVisibleTo(window) && ours)
            clipped += cutCells(table);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || insideScrolledContent(widget, window) || widget->size().isEmpty())
            continue;
        // Compared in window coordinates, without the photo's scale. A child at x = 250 that is
        // 200 wide ends at 450 and is reported in a window 400 wide. The text checks still follow,
        // so one widget can give several lines.
        const QRect frame(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!window->rect().contains(frame))
            clipped << QStringLiteral("%1 at (%2, %3) %4 x %5 reaches past the %6 x %7 window")
                           .arg(describe(widget))
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(window->width())
                           .arg(window->height());
        const QString text = shownText(widget);
        // The checks below measure the text as one line, which says nothing about a text with its
        // own line breaks.
        if (text.isEmpty() || text.contains(QLatin1Char('\n')))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && shortenedWithRoom(label, window))
            clipped << QStringLiteral("%1 is shortened, though the window has room for \"%2\"")
                           .arg(describe(widget), label->toolTip());
        // Wrapping labels must leave the loop here: the single-line check further down would
        // report those whose text is wider than one line.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap()) {
            if (!showsAllLines(label))
                clipped << QStringLiteral("%1 is %2 x %3, its lines need %4")
                               .arg(describe(widget))
                               .arg(widget->width())
                               .arg(widget->height())
                               .arg(label->heightForWidth(label->width()));
            continue;
        }
        const QFontMetrics metrics = widget->fontMetrics();
        // A button needs a little room around its text for its bevel.
        const int padding = qobject_cast<QAbstractButton*>(widget) ? 4 : 0;
        // For a button the padding counts as part of the need: a text 60 wide asks for a button of
        // 64.
        const int room = widget->width() - padding;
        if (metrics.horizontalAdvance(text) > room || metrics.height() > widget->height())
            clipped << QStringLiteral("%1 is %2 x %3, its text needs %4 x %5")
                           .arg(describe(widget))
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(metrics.horizontalAdvance(text) + padding)
                           .arg(metrics.height());
    }
    return clipped;
}

namespace {

// Far enough apart in colour to be told apart at a glance, whatever their lightness.
bool distinct(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    // Squared distance against a squared limit, so no root is needed. Differences of 40, 40 and 20
    // give exactly 3600 and are not yet distinct.
    return dr * dr + dg * dg + db * db > 60 * 60;
}

// The mean colour of an area of the photo.
QRgb meanColour(const QImage& photo, const QRect& area) {
    const QRect inside = area.intersected(photo.rect());
    // 64-bit sums, so a large area cannot overflow them. An area outside the photo has no pixels
    // and gives 0 instead of dividing by zero.
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = photo.pixel(x, y);
            r += qRed(pixel), g += qGreen(pixel), b += qBlue(pixel), ++n;
        }
    return n == 0 ? 0 : qRgb(int(r / n), int(g / n), int(b / n));
}

// Whether the filled part of a bar part way looks unlike its empty part, across the middle
// third of its height (a style's shading and edges lie above and below), a few pixels
// clear of the bar's ends and of the boundary.
bool showsFill(const QImage& photo, const QProgressBar* bar, const QRect& area, qreal scale) {
    // The caller must make sure that the maximum is above the minimum, or this divides by zero.
    // The fill is taken to start at the left edge.
    const double fraction = double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
    const int clear = qRound(3 * scale);
    const int boundary = area.left() + qRound(area.width() * fraction);
    const int top = area.top() + area.height() / 3;
    const int bottom = std::max(top, area.bottom() - area.height() / 3);
    // At scale 1, a bar at x = 10, 200 wide and 30% full, has its boundary at 70: the filled part
    // is read from 13 to 67, the empty part from 73 to 206.
    const QRect filled(QPoint(area.left() + clear, top), QPoint(boundary - clear, bottom));
    const QRect empty(QPoint(boundary + clear, top), QPoint(area.right() - clear, bottom));
    // A part too narrow to measure passes. At 1% of 200 pixels the fill is 2 wide, less than the 3
    // kept clear on each side, so there is nothing to compare.
    return filled.isEmpty() || empty.isEmpty() ||
           distinct(meanColour(photo, filled), meanColour(photo, empty));
}

} // namespace

QStringList unreadableBars(QWidget* window, const QImage& photo) {
    QStringList unreadable;
    const qreal scale = photo.devicePixelRatio();
    for (QProgressBar* bar : window->findChildren<QProgressBar*>()) {
        if (!bar->isVisibleTo(window))
            continue;
        const bool horizontal = bar->orientation() == Qt::Horizontal;
        // Thickness is measured across the bar's direction, so height for a horizontal bar and
        // width for a vertical one.
        const int thickness = horizontal ? bar->height() : bar->width();
        const QSize hint = bar->sizeHint();
        const int styled = horizontal ? hint.height() : hint.width();
        if (thickness < styled)
            unreadable << QStringLiteral("%1 is %2 thick, its style draws it %3")
                              .arg(describe(bar))
                              .arg(thickness)
                              .arg(styled);
        // A bar at either end shows only one of the two parts, and a busy bar has equal minimum
        // and maximum. Leaving them out also keeps showsFill from dividing by zero.
        const bool partWay =
            bar->maximum() > bar->minimum() && bar->value() > bar->minimum() && bar->value() < bar->maximum();
        const QRect area(bar->mapTo(window, QPoint(0, 0)) * scale, bar->size() * scale);
        // Vertical bars are judged by thickness alone, because showsFill places the boundary along
        // the width.
        if (horizontal && partWay && !showsFill(photo, bar, area, scale))
            unreadable << QStringLiteral("%1 part way shows no fill").arg(describe(bar));
    }
    return unreadable;
}

} // namespace legibility
