#include "Kelvra/window/AskForPasswordWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/NSImageExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int windowWidth = 367;
constexpr int windowHeight = 113;
constexpr int margin = 20;
constexpr int titleWidth = 300;
constexpr int okWidth = 62;
constexpr int eyeSize = 18;
constexpr int buttonGapAbove = 15;
// Room a button keeps around its title for its bevel.
constexpr int buttonTitlePadding = 16;

// Drawn when the resources carry no eye artwork: an eye, struck through for "eye_slash".
QPixmap drawnEye(bool slashed) {
    QPixmap pixmap(eyeSize * 2, eyeSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.4));
    QPainterPath outline;
    outline.moveTo(2, eyeSize / 2.0);
    outline.quadTo(eyeSize / 2.0, 2, eyeSize - 2, eyeSize / 2.0);
    outline.quadTo(eyeSize / 2.0, eyeSize - 2, 2, eyeSize / 2.0);
    painter.drawPath(outline);
    painter.drawEllipse(QPointF(eyeSize / 2.0, eyeSize / 2.0), 2.5, 2.5);
    if (slashed)
        painter.drawLine(QPointF(3, eyeSize - 3), QPointF(eyeSize - 3, 3));
    return pixmap;
}

QIcon eyeIcon(const QString& name) {
    const QPixmap image = rdz::NSImageExt::imageNamed(name);
    return QIcon(image.isNull() ? drawnEye(name == QLatin1String("eye_slash")) : image);
}

QPushButton* imageButton(const QString& imageName) {
    auto* button = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setIcon(eyeIcon(imageName));
    button->setIconSize(QSize(eyeSize, eyeSize));
    button->setFixedSize(eyeSize + 6, eyeSize + 6);
    return button;
}

QLineEdit* entryField(bool masked) {
    auto* field = rdz::NSViewExt::initIsAutoResize<QLineEdit>(false);
    field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // The refusal shake moves only views that have a layer.
    rdz::NSViewExt::setWantsLayer(field, true);
    return field;
}

QPushButton* textButton(const QString& title) {
    auto* button = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    button->setText(title);
    button->setAutoDefault(false);
    return button;
}

// Centres on the anchor's line with one rounding rule for every view, so views of equal
// height land on the same pixel row.
void centreYOn(QWidget* view, const QWidget* anchor) {
    view->move(view->x(), anchor->y() + (anchor->height() - view->height()) / 2);
}

} // namespace

AskForPasswordWindowController::AskForPasswordWindowController(QObject* parent)
    : WindowController(new QDialog, parent)
    , retCode_(platform::ModalResponse::OK) {
    window()->setFixedSize(windowWidth, windowHeight);
    addSubViews();
    addConstraints();
}

void AskForPasswordWindowController::addSubViews() {
    QWidget* content = window();
    lbTitle_ = rdz::NSViewExt::initParent<rdz::ZPLabel>(content, false);
    textField_ = entryField(false);
    rdz::NSViewExt::addSubview(content, textField_);
    textField_->hide();
    lbPssword_ = rdz::NSViewExt::initParent<rdz::ZPLabel>(content, false);
    lbPssword_->setText(texts::passwordLabel);
    secureTextField_ = entryField(true);
    rdz::NSViewExt::addSubview(content, secureTextField_);
    btnHide_ = imageButton(QStringLiteral("eye"));
    rdz::NSViewExt::addSubview(content, btnHide_);
    btnShow_ = imageButton(QStringLiteral("eye_slash"));
    rdz::NSViewExt::addSubview(content, btnShow_);
    btnShow_->hide();
    btnOk_ = textButton(texts::ok);
    btnOk_->setDefault(true); // Return presses OK
    rdz::NSViewExt::addSubview(content, btnOk_);
    btnCancel_ = textButton(texts::cancel);
    rdz::NSViewExt::addSubview(content, btnCancel_);

    connect(btnOk_, &QPushButton::clicked, this, &AskForPasswordWindowController::ok_clickWithSender);
    connect(btnCancel_, &QPushButton::clicked, this, &AskForPasswordWindowController::cancel_clickWithSender);
    connect(btnHide_, &QPushButton::clicked, this, &AskForPasswordWindowController::show_clickWithSender);
    connect(btnShow_, &QPushButton::clicked, this, &AskForPasswordWindowController::hide_clickWithSender);
    secureTextField_->setFocus();
}

// The 367 x 113 window is a minimum: a longer prompt line widens it, so the archive's
// name shows whole, and a larger desktop font makes the fields and buttons taller, and the
// window grows with them rather than cutting the buttons off.
void AskForPasswordWindowController::addConstraints() {
    const int titleLength = lbTitle_->fontMetrics().horizontalAdvance(lbTitle_->text());
    const int width = std::max(windowWidth, titleLength + 2 * margin);
    lbTitle_->setWordWrap(false);
    lbTitle_->setGeometry(margin, margin, width - 2 * margin, lbTitle_->sizeHint().height());
    const int fieldTop = lbTitle_->geometry().bottom() + 1 + 10;
    const int fieldHeight = textField_->sizeHint().height();
    lbPssword_->adjustSize();
    lbPssword_->move(margin, 0);
    btnHide_->move(width - margin - btnHide_->width(), 0);
    const int fieldLeft = lbPssword_->geometry().right() + 1 + 5;
    textField_->setGeometry(fieldLeft, fieldTop, btnHide_->x() - 8 - fieldLeft, fieldHeight);
    secureTextField_->setGeometry(textField_->geometry());
    centreYOn(lbPssword_, textField_);
    centreYOn(btnHide_, textField_);
    btnShow_->move(btnHide_->pos());
    const int buttonBottom = placeButtons(width, textField_->geometry().bottom() + 1 + buttonGapAbove);
    window()->setFixedSize(width, std::max(windowHeight, buttonBottom + buttonGapAbove));
}

// OK and Cancel share one width and one height, so they sit on one line at the trailing
// edge. Gives the buttons' bottom.
int AskForPasswordWindowController::placeButtons(int width, int top) {
    int buttonWidth = okWidth;
    int buttonHeight = 0;
    for (QPushButton* button : {btnOk_, btnCancel_}) {
        buttonWidth = std::max(buttonWidth,
                               button->fontMetrics().horizontalAdvance(button->text()) + buttonTitlePadding);
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
    }
    btnOk_->setGeometry(width - margin - buttonWidth, top, buttonWidth, buttonHeight);
    btnCancel_->setGeometry(btnOk_->x() - 10 - buttonWidth, top, buttonWidth, buttonHeight);
    return top + buttonHeight;
}

void AskForPasswordWindowController::setFileURL(const QUrl& fileURL) {
    fileURL_ = fileURL;
    const QString name = fileURL.isEmpty() ? QString() : fileURL.fileName();
    lbTitle_->setText(titleLine(name, widestTitle()));
    lbTitle_->setToolTip(texts::fill(texts::pleaseEnterPassword, name));
    addConstraints();
}

// The prompt line with the whole name where it fits in `room` pixels; else with the name
// shortened in the middle, so its start and its extension both show.
QString AskForPasswordWindowController::titleLine(const QString& name, int room) const {
    const QFontMetrics metrics = lbTitle_->fontMetrics();
    const QString whole = texts::fill(texts::pleaseEnterPassword, name);
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    const int frame = metrics.horizontalAdvance(texts::fill(texts::pleaseEnterPassword, QString()));
    for (int nameRoom = room - frame; nameRoom > 0; nameRoom -= metrics.averageCharWidth()) {
        const QString line =
            texts::fill(texts::pleaseEnterPassword, metrics.elidedText(name, Qt::ElideMiddle, nameRoom));
        if (metrics.horizontalAdvance(line) <= room)
            return line;
    }
    return texts::fill(texts::pleaseEnterPassword, QStringLiteral("…"));
}

// The widest line the prompt gives its title: the screen's width, less the prompt's margins.
int AskForPasswordWindowController::widestTitle() const {
    const QScreen* screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : windowWidth;
    return std::max(titleWidth, screenWidth - 2 * margin);
}

QString AskForPasswordWindowController::needsPassword() {
    return secureTextField_->text();
}

QLineEdit* AskForPasswordWindowController::visibleField() const {
    return isRevealed() ? textField_ : secureTextField_;
}

bool AskForPasswordWindowController::isRevealed() const {
    return secureTextField_->isHidden();
}

void AskForPasswordWindowController::ok_clickWithSender() {
    // What the user sees is what is confirmed, revealed or not.
    if (isRevealed())
        secureTextField_->setText(textField_->text());
    if (secureTextField_->text().isEmpty()) {
        rdz::NSViewExt::shake(visibleField());
        return;
    }
    answered_ = true;
    close();
}

void AskForPasswordWindowController::cancel_clickWithSender() {
    retCode_ = platform::ModalResponse::Cancel;
    answered_ = true;
    close();
}

void AskForPasswordWindowController::show_clickWithSender() {
    btnShow_->show();
    btnHide_->hide();
    secureTextField_->hide();
    textField_->show();
    textField_->setText(secureTextField_->text());
    textField_->setFocus();
}

void AskForPasswordWindowController::hide_clickWithSender() {
    btnShow_->hide();
    btnHide_->show();
    textField_->hide();
    secureTextField_->show();
    secureTextField_->setText(textField_->text());
    secureTextField_->setFocus();
}

void AskForPasswordWindowController::windowWillClose() {
    if (!platform::sheetParent(window()))
        return;
    platform::endSheet(window(), answered_ ? int(retCode_) : platform::ModalResponse::Cancel);
}
