#pragma once

class QMessageBox;
class QObject;

namespace rdz {

// How a control marks keyboard focus.
enum class NSFocusRingType { defaultType = 0, none = 1, exterior = 2 };

struct NSAlertExt {
    // Gives every button the alert holds now the focus-ring type; buttons added later
    // keep their own. With `none` a button keeps its place in the tab order but draws no
    // focus mark. Main thread only.
    static void setFocusRingType(QMessageBox* alert, NSFocusRingType type);

    // The type a button was given, `defaultType` when none was set.
    static NSFocusRingType focusRingType(const QObject* button);
};

} // namespace rdz
