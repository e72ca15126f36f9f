#pragma once

#include <QColor>
#include <QObject>
#include <optional>

class QPalette;
class QStyle;

namespace platform {

// Whether the application looks dark. Qt 6.4 has no colour-scheme query, so the
// answer comes from the palette: a window colour with lightness below one half is dark.
// `darkChanged` fires only when the answer flips, not on every palette change.
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance& shared();

    bool isDark() const { return dark_; }
    // Fixes the answer (tests, or a user's choice); nullopt returns to the palette.
    void setOverride(std::optional<bool> dark);

    static bool isDarkPalette(const QPalette& palette);

    // The colour of a frame that must stay visible on the look's window and field colours
    // (menus, text fields, check boxes), dark or light: a third of the way from the
    // window's colour to its text.
    static QColor edgeColor(const QPalette& palette);

    // Makes the application's style (or `base`, which the application then owns) draw
    // menus, text fields and check boxes with that edge. Many styles draw them a shade
    // off the window's colour, which vanishes in a dark look.
    static void useEdgeStyle(QStyle* base = nullptr);

    // Icons the desktop's theme lacks come from the usual full theme before the style's
    // generic document and folder: a bare theme (hicolor, as plain window managers set)
    // has no type icons at all, and every entry would look the same.
    static void useDesktopIcons();

signals:
    void darkChanged(bool isDark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance();
    void refresh();

    std::optional<bool> override_;
    bool dark_ = false;
};

} // namespace platform
