#pragma once

#include <Qt>

class QDrag;

namespace platform {

// Runs `drag` as QDrag::exec does, and returns what it returns. Under X11 it also serves the
// drop targets that ask for the data while the drag is still under way: GTK 4 asks as the
// pointer enters a window, from a window of its own and with no time, and Qt's drag answers
// only the window it talks to or a request timed as its drag or its drop. Such a request for
// one of the drag's formats waits for the drop and is answered then, when the drop went to
// the program that asked, so data made on demand is still made only for a drop; a request
// for any other format is refused at once, as the target's next choice depends on it. Data
// longer than one request to the server carries is refused too (Platform/Ui/SelectionAnswer.h).
Qt::DropAction execDrag(QDrag* drag, Qt::DropActions actions, Qt::DropAction defaultAction);

// Whether the hand still holds the button drags are made with (the left one), as the window
// system knows it now. A drag started once the button is up ends at the next click
// wherever that falls, and holds the pointer until then.
bool isDragButtonHeld();

} // namespace platform
