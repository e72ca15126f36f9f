#include "Platform/Ui/Sheet.h"

#include "Platform/Ui/X11.h"

#include <QApplication>

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <optional>

namespace platform {
namespace {

const char* const refusesProperty = "platform.sheet.refusesUserClose";
const char* const userCodeProperty = "platform.sheet.userCloseCode";

bool refusesUserClose(const QWidget* sheet) {
    return sheet && sheet->property(refusesProperty).toBool();
}

int userCloseCode(const QWidget* sheet) {
    const QVariant code = sheet ? sheet->property(userCodeProperty) : QVariant();
    return code.isValid() ? code.toInt() : ModalResponse::Cancel;
}

// One attached sheet: watches the sheet (user closes, hiding, deletion) and the window
// it is attached to (closing it ends the sheet first).
class SheetRecord : public QObject {
public:
    SheetRecord(QWidget* window, QWidget* sheet, SheetCompletion completion);
    ~SheetRecord() override;

    QWidget* sheet() const { return sheet_; }
    QWidget* window() const { return window_; }
    bool end(int returnCode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterSheet(QEvent* event);
    void filterWindow(QEvent* event);
    void userClose();
    void detach();

    QPointer<QWidget> sheet_;
    QPointer<QWidget> window_;
    QPointer<QWidget> previousParent_;
    Qt::WindowFlags previousFlags_;
    Qt::WindowModality previousModality_;
    SheetCompletion completion_;
    std::optional<int> pendingCode_;
    int cancelCode_;
    bool ended_ = false;
};

QList<SheetRecord*>& records() {
    static QList<SheetRecord*> list;
    return list;
}

SheetRecord* recordOf(const QWidget* sheet) {
    for (SheetRecord* record : records())
        if (record->sheet() == sheet)
            return record;
    return nullptr;
}

void closeAttachedSheets(const QWidget* window) {
    const QList<QWidget*> sheets = attachedSheets(window);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        QPointer<QWidget> sheet = *it;
        if (!sheet)
            continue;
        // Closing lets the sheet's own controller end it with its code; whatever is
        // still attached afterwards (a sheet that ignored the close) ends as cancelled.
        sheet->close();
        if (SheetRecord* record = sheet ? recordOf(sheet) : nullptr)
            record->end(userCloseCode(sheet));
    }
}

SheetRecord::SheetRecord(QWidget* window, QWidget* sheet, SheetCompletion completion)
    : sheet_(sheet)
    , window_(window)
    , previousParent_(sheet->parentWidget())
    , previousFlags_(sheet->windowFlags())
    , previousModality_(sheet->windowModality())
    , completion_(std::move(completion))
    , cancelCode_(userCloseCode(sheet)) {
    records().append(this);
    // A sheet deleted while attached still ends, so whoever waits on its answer is freed.
    connect(sheet, &QObject::destroyed, this, [this] {
        sheet_ = nullptr;
        end(cancelCode_);
    });
    sheet->installEventFilter(this);
    window->installEventFilter(this);
}

SheetRecord::~SheetRecord() {
    records().removeAll(this);
}

bool SheetRecord::eventFilter(QObject* watched, QEvent* event) {
    if (ended_)
        return false;
    if (watched == sheet_)
        return filterSheet(event);
    if (watched == window_)
        filterWindow(event);
    return false;
}

bool SheetRecord::filterSheet(QEvent* event) {
    switch (event->type()) {
    case QEvent::Close:
        if (!event->spontaneous())
            return false;
        if (refusesUserClose(sheet_)) {
            event->ignore();
            return true;
        }
        pendingCode_ = userCloseCode(sheet_);
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        userClose();
        return true;
    }
    case QEvent::Hide:
        // A minimised window hides spontaneously; only the program's hiding ends it.
        if (!event->spontaneous()) {
            auto* dialog = qobject_cast<QDialog*>(sheet_.data());
            end(pendingCode_.value_or(dialog ? dialog->result() : userCloseCode(sheet_)));
        }
        return false;
    default:
        return false;
    }
}

void SheetRecord::userClose() {
    if (refusesUserClose(sheet_))
        return;
    pendingCode_ = userCloseCode(sheet_);
    // A close, not a bare hide: the sheet's controller hears of it as of any close.
    sheet_->close();
    end(*pendingCode_);
}

void SheetRecord::filterWindow(QEvent* event) {
    if (event->type() != QEvent::Close)
        return;
    if (event->spontaneous() && refusesUserClose(window_))
        return;
    QPointer<QWidget> sheet = sheet_;
    sheet->close();
    if (sheet && !ended_)
        end(userCloseCode(sheet));
}

bool SheetRecord::end(int returnCode) {
    if (ended_)
        return false;
    // Marked first: a sheet of this one may end this one from its completion.
    ended_ = true;
    if (sheet_)
        closeAttachedSheets(sheet_);
    records().removeAll(this);
    detach();
    SheetCompletion completion = std::move(completion_);
    deleteLater();
    if (completion)
        completion(returnCode);
    return true;
}

void SheetRecord::detach() {
    if (window_)
        window_->removeEventFilter(this);
    if (!sheet_)
        return;
    sheet_->removeEventFilter(this);
    if (sheet_->isVisible())
        sheet_->hide();
    // Reparenting inside the sheet's own hide handling would pull its native window out
    // from under Qt: give the old parent back once the event loop is free.
    QPointer<QWidget> sheet = sheet_;
    QPointer<QWidget> parent = previousParent_;
    const Qt::WindowFlags flags = previousFlags_;
    const Qt::WindowModality modality = previousModality_;
    QMetaObject::invokeMethod(
        sheet,
        [sheet, parent, flags, modality] {
            if (!sheet || recordOf(sheet) || sheet->isVisible())
                return;
            sheet->setParent(parent, flags);
            sheet->setWindowModality(modality);
        },
        Qt::QueuedConnection);
}

// The toolkit drops the window system's close of a window that a window-modal sheet blocks,
// so the close button of a window would do nothing while a sheet covers it. The request is
// taken before it is dropped and handed to the window as a close of the program's own,
// which ends its sheets first, unless the window refuses the user's close.
class CoveredWindowClose : public QAbstractNativeEventFilter {
public:
    // Watches the application's X connection, once per application; nothing without one.
    static void install() {
        static QPointer<QCoreApplication> watched;
        xcb_connection_t* connection = x11Connection();
        if (!connection || watched == QCoreApplication::instance())
            return;
        watched = QCoreApplication::instance();
        auto* filter = new CoveredWindowClose(connection);
        qApp->installNativeEventFilter(filter);
        QObject::connect(qApp, &QObject::destroyed, [filter] { delete filter; });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        if (request->format != 32 || request->type != protocols_ || request->data.data32[0] != deleteWindow_)
            return false;
        QWidget* window = coveredWindow(request->window);
        if (!window)
            return false;
        QPointer<QWidget> closing(window);
        QMetaObject::invokeMethod(
            window,
            [closing] {
                if (closing)
                    closing->close();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    explicit CoveredWindowClose(xcb_connection_t* connection)
        : protocols_(internAtom(connection, "WM_PROTOCOLS"))
        , deleteWindow_(internAtom(connection, "WM_DELETE_WINDOW")) {}

    static QWidget* coveredWindow(xcb_window_t id) {
        for (SheetRecord* record : records()) {
            QWidget* window = record->window();
            if (window && record->sheet() && window->windowHandle() && window->windowHandle()->winId() == id)
                return refusesUserClose(window) ? nullptr : window;
        }
        return nullptr;
    }

    const xcb_atom_t protocols_;
    const xcb_atom_t deleteWindow_;
};

} // namespace

bool beginSheet(QWidget* window, QWidget* sheet, SheetCompletion completion) {
    QWidget* top = window ? window->window() : nullptr;
    if (!top || !sheet || top == sheet || recordOf(sheet))
        return false;
    CoveredWindowClose::install();
    new SheetRecord(top, sheet, std::move(completion));
    sheet->setParent(top, (sheet->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    if (auto* dialog = qobject_cast<QDialog*>(sheet))
        dialog->setResult(ModalResponse::Cancel);
    if (!sheet->testAttribute(Qt::WA_Resized))
        sheet->adjustSize();
    sheet->move(top->geometry().center() - sheet->rect().center());
    sheet->show();
    // Some dialogs (a message box) settle their size only while being shown: centre again.
    sheet->move(top->geometry().center() - sheet->rect().center());
    sheet->raise();
    sheet->activateWindow();
    return true;
}

void placeOverActiveWindow(QWidget* window) {
    QWidget* active = QApplication::activeWindow();
    if (!window || window->isVisible() || window->testAttribute(Qt::WA_Moved) || !active || active == window)
        return;
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    window->move(active->geometry().center() - window->rect().center());
}

bool endSheet(QWidget* sheet, int returnCode) {
    SheetRecord* record = recordOf(sheet);
    return record && record->end(returnCode);
}

QWidget* sheetParent(const QWidget* sheet) {
    SheetRecord* record = recordOf(sheet);
    return record ? record->window() : nullptr;
}

QList<QWidget*> attachedSheets(const QWidget* window) {
    QList<QWidget*> sheets;
    for (SheetRecord* record : records())
        if (window && record->window() == window && record->sheet())
            sheets.append(record->sheet());
    return sheets;
}

void setRefusesUserClose(QWidget* sheet, bool refuses) {
    sheet->setProperty(refusesProperty, refuses);
}

void setUserCloseCode(QWidget* sheet, int returnCode) {
    sheet->setProperty(userCodeProperty, returnCode);
}

} // namespace platform
