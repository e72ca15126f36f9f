#pragma once

#include <QList>
#include <QWidget>
#include <functional>

// Sheets: a window-modal dialog attached to a window, ended with a return code that
// reaches the completion given when it began. Qt has the modality but not the rest:
// the return code, ending at most once, and a window that ends its sheets before it
// goes away.
namespace platform {

namespace ModalResponse {
inline constexpr int Cancel = 0;
inline constexpr int OK = 1;
} // namespace ModalResponse

using SheetCompletion = std::function<void(int returnCode)>;

// Shows `sheet` window-modal over the top-level window of `window`. Returns false (and
// shows nothing) when there is no window, or the sheet is already attached somewhere.
// While attached the sheet is a child of that window; it gets its old parent back after
// it ends.
bool beginSheet(QWidget* window, QWidget* sheet, SheetCompletion completion = {});

// Centres a window that is about to be shown for the first time, and that nobody placed,
// over the application's active window, so a panel or prompt opens over the window it
// belongs to rather than wherever the window system puts a new window. Without an active
// window it is left alone.
void placeOverActiveWindow(QWidget* window);

// Ends an attached sheet: the sheets attached to it end first, then it is hidden and
// its completion runs with `returnCode`. A sheet ends once; later calls, and calls for
// a sheet that is not attached, do nothing and return false.
bool endSheet(QWidget* sheet, int returnCode);

// The window a sheet is attached to, or null.
QWidget* sheetParent(const QWidget* sheet);
// The sheets attached to `window`, oldest first.
QList<QWidget*> attachedSheets(const QWidget* window);

// How a sheet takes the user's close button and Escape. By default either ends the
// sheet with Cancel; a sheet may name another code, or refuse (a progress sheet that
// only its owner can end). Closing by the program is never refused.
void setRefusesUserClose(QWidget* sheet, bool refuses);
void setUserCloseCode(QWidget* sheet, int returnCode);

} // namespace platform
