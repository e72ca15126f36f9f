#pragma once

#include <QObject>
#include <optional>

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
