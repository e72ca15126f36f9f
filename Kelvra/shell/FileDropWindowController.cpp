/*
 * Runs the window that takes one file or folder, by drop or by file panel, in one of two modes.
 * The chosen URL goes into fileURL_, takeFile marks ret_ as OK and closes, and windowWillClose
 * announces the closing with willClose. prepareForShowing resets both values and so belongs before
 * a showing. The views are placed by hand in layoutViews, which has to run again whenever a row,
 * the mode or a font changes. A close from the title bar is caught in eventFilter and turned into
 * the controller's own close action.
 */
#include "Kelvra/shell/FileDropWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/ApplicationMenu.h"
#include "Kelvra/tracking/GALogging.h"
#include "Kelvra/window/ZPLineDashView.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/Appearance.h"
#include "Platform/Ui/Presenter.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFileManagerExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSImageExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <algorithm>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// layoutViews calculates with these constants rather than the window's actual size; setFixedSize
// in the constructor keeps the two equal.
constexpr int windowWidth = 610;
constexpr int windowHeight = 460;
constexpr int margin = 10;
constexpr int dashSquare = 212;
constexpr int rowHeight = 32;

} // namespace

FileDropWindowController::FileDropWindowController(QObject* parent)
    : platform::WindowController(new QWidget, parent) {
    QWidget* frame = window();
    frame->setObjectName("fileDropWindow");
    frame->setWindowTitle(appDisplayName());
    // Closing only hides the window, so the view pointers stay valid and it can be shown again.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint);
    frame->setFixedSize(windowWidth, windowHeight);
    // Set before the first refresh, which would otherwise take the extension for not enabled. The
    // refresh and the colours in turn use the views that buildViews makes.
    finderExtension_ = FinderExtensionSetup::standard();
    buildViews();
    refreshFinderExtensionRow();
    applyColors(platform::Appearance::shared().isDark());
    appearanceObserver_ = connect(&platform::Appearance::shared(), &platform::Appearance::darkChanged, this,
                                  [this](bool isDark) { applyColors(isDark); });
    // The setup can change while another application is in front, so both rows are asked again at
    // each return to this one. Under a plain QCoreApplication the cast gives null and nothing is
    // observed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        finderExtensionObserver_ =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    return;
                refreshFinderExtensionRow();
                refreshFileAssociationRow();
            });
}

FileDropWindowController::~FileDropWindowController() {
    // Qt would cut these connections only in the QObject destructor, when this class's members are
    // already gone.
    disconnect(appearanceObserver_);
    disconnect(finderExtensionObserver_);
}

bool FileDropWindowController::isVisible() const {
    return window() && window()->isVisible();
}

void FileDropWindowController::prepareForShowing() {
    // Anything but takeFile leaves this value, so a window closed without a file does not read as
    // a choice.
    ret_ = modalResponseStop;
    fileURL_.reset();
    const AppMode mode = currentAppMode();
    // Selecting a segment from code does not emit `activated`, so modeChangedWithSender does not
    // run; the picture and title are set by the next call.
    modeSelector_->setSelectedSegment(mode == AppMode::compress ? 1 : 0);
    showModeImage(mode);
    platform::placement::centreWindow(window());
}

AppMode FileDropWindowController::currentAppMode() const {
    if (!readsStoredMode_)
        return AppMode::ordane;
    // Any stored number other than that of compress falls back to ordane.
    return platform::UserDefaults::standard().integer(platform::keys::appMode) == rawValue(AppMode::compress)
               ? AppMode::compress
               : AppMode::ordane;
}

// Views

void FileDropWindowController::buildViews() {
    QWidget* content = window();
    lbTitle_ = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    lbTitle_->setText(texts::clickToSelectOrDragFilesToExtract);
    lbTitle_->setFont(rdz::NSFontExt::appFont(17));
    buildSettingsGroup();

    icon_ = rdz::NSViewExt::initIsAutoResize<NSImageViewEx>(false);
    icon_->setImage(rdz::NSImageExt::imageNamed(QStringLiteral("addFile")));
    // The images lie over the drop area and accept drops themselves. With no delegate, a file let
    // go on one would be accepted and then ignored.
    icon_->fileDropDelegate = this;
    dropIcon_ = rdz::NSViewExt::initIsAutoResize<NSImageViewEx>(false);
    dropIcon_->fileDropDelegate = this;

    fileDropView_ = rdz::NSViewExt::initIsAutoResize<FileDropView>(false);
    fileDropView_->target = this;
    // Looked up by name at the click, so the compiler does not notice if the slot is renamed or
    // gains an argument.
    fileDropView_->action = "dropView_clickWithSender";
    fileDropView_->fileDropDelegate = this;

    modeSelector_ = new SegmentedControl({texts::ordane, texts::compress});
    modeSelector_->setSelectedSegment(currentAppMode() == AppMode::compress ? 1 : 0);
    connect(modeSelector_, &SegmentedControl::activated, this,
            &FileDropWindowController::modeChangedWithSender);
    showModeImage(currentAppMode());
    buildMenuButton();

    fileDropView_->layer.borderWidth = 1;
    fileDropView_->layer.cornerRadius = 8;
    lineDashView_ = new ZPLineDashView;
    lineDashView_->cornerRadius = 30;
    // Later children are stacked above earlier ones, so the dashed frame comes before the images
    // it would otherwise cover.
    for (QWidget* child : {static_cast<QWidget*>(lbTitle_), static_cast<QWidget*>(lineDashView_),
                           static_cast<QWidget*>(icon_), static_cast<QWidget*>(dropIcon_)})
        child->setParent(fileDropView_);
    for (QWidget* child : {static_cast<QWidget*>(modeSelector_), static_cast<QWidget*>(settingsGroupView_),
                           static_cast<QWidget*>(fileDropView_), static_cast<QWidget*>(menuButton_)})
        child->setParent(content);
}

void FileDropWindowController::buildMenuButton() {
    auto* menu = new QMenu(texts::preferencesMenuItem.text(), window());
    const applicationmenu::Actions actions = applicationmenu::fill(menu);
    // The window acts on neither entry itself; it passes both on as signals.
    connect(actions.preferences, &QAction::triggered, this, &FileDropWindowController::preferencesRequested);
    connect(actions.quit, &QAction::triggered, this, &FileDropWindowController::quitRequested);
    // The shortcuts work while the menu is closed too.
    window()->addActions({actions.preferences, actions.quit});
    menuButton_ = applicationmenu::makeMenuButton(menu);
}

void FileDropWindowController::buildSettingsGroup() {
    btnFileAssociation_ = new QPushButton(texts::makeDefault);
    connect(btnFileAssociation_, &QPushButton::clicked, this,
            &FileDropWindowController::file_Association_clickWithSender);
    btnFinderExtension_ = new QPushButton(texts::enable);
    connect(btnFinderExtension_, &QPushButton::clicked, this,
            &FileDropWindowController::finderExtension_clickWithSender);
    lbFinderExtension_ = new rdz::ZPLabel;
    lbFinderExtension_->setText(texts::finderRightClickExtension);
    lbFileAssociation_ = new rdz::ZPLabel;
    lbFileAssociation_->setText(texts::defaultExtractor);
    for (rdz::ZPLabel* label : {lbFinderExtension_, lbFileAssociation_})
        label->setFont(rdz::NSFontExt::appFont(13));

    settingsGroupView_ = new RoundedBoxView;
    settingsGroupView_->layer.cornerRadius = 10;
    // Needed before makeRow, which makes each row a child of this view.
    settingsStackView_ = new QWidget(settingsGroupView_);
    finderExtensionRow_ = makeRow(lbFinderExtension_, btnFinderExtension_);
    settingsSeparator_ = new QWidget(settingsStackView_);
    fileAssociationRow_ = makeRow(lbFileAssociation_, btnFileAssociation_);
}

// The label takes all the spare width, which pushes the button to the right edge. The button is at
// least 108 wide so that the rows line up: a hint of 90 gives 108, one of 130 gives 130.
QWidget* FileDropWindowController::makeRow(rdz::ZPLabel* label, QPushButton* button) {
    auto* row = new QWidget(settingsStackView_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wider only where a large desktop font needs it for the title.
    button->setFixedWidth(std::max(108, button->sizeHint().width()));
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

void FileDropWindowController::showModeImage(AppMode mode) {
    const bool compress = mode == AppMode::compress;
    dropIcon_->setImage(
        rdz::NSImageExt::imageNamed(compress ? QStringLiteral("compressTip") : QStringLiteral("dropTip")));
    // Set before layoutViews(), which picks the picture's size by it; the new title also needs
    // placing again, as its size differs.
    compressionIconActive_ = compress;
    lbTitle_->setText(compress ? texts::selectFilesOrFoldersToCompress
                               : texts::clickToSelectOrDragFilesToExtract);
    layoutViews();
}

// Layout: the window keeps one size, so the views are placed by explicit geometry.

void FileDropWindowController::layoutViews() {
    // showModeImage already calls this from within buildViews, before the dashed frame and the
    // menu button are made. The first full layout comes with refreshFinderExtensionRow in the
    // constructor.
    if (!fileDropView_ || !lineDashView_ || !modeSelector_ || !menuButton_)
        return;
    const QSize selector = modeSelector_->sizeHint();
    modeSelector_->setGeometry((windowWidth - selector.width()) / 2, margin, selector.width(),
                               selector.height());
    const int selectorBottom = margin + selector.height();
    const QSize menu = menuButton_->sizeHint();
    menuButton_->setGeometry(windowWidth - margin - menu.width(), margin + (selector.height() - menu.height()) / 2,
                             menu.width(), menu.height());

    int groupHeight = 0;
    const bool showSeparator = !settingsSeparator_->isHidden();
    int y = 0;
    // The 24 is the stack's inset of 12 on both sides, which leaves 610 - 20 - 24 = 566.
    const int stackWidth = windowWidth - 2 * margin - 24;
    // Stacks only the rows that show. Both rows with the separator make 32 + 1 + 32 = 65, which
    // puts the group's top at 460 - 10 - 65 = 385; a single row makes 32 and a top of 418.
    for (QWidget* row : {finderExtensionRow_, settingsSeparator_, fileAssociationRow_}) {
        if (row->isHidden())
            continue;
        const int height = row == settingsSeparator_ ? 1 : rowHeight;
        row->setGeometry(0, y, stackWidth, height);
        y += height;
    }
    groupHeight = y;
    Q_UNUSED(showSeparator);
    const int groupTop = windowHeight - margin - groupHeight;
    settingsGroupView_->setGeometry(margin, groupTop, windowWidth - 2 * margin, groupHeight);
    settingsStackView_->setGeometry(12, 0, stackWidth, groupHeight);

    const int dropTop = selectorBottom + margin;
    // With both rows shown the drop area ends at 385 - 10 = 375. With the group hidden it ends at
    // 450; going by groupTop would give 440 and leave a double margin.
    const int dropBottom = dropViewBottomToWindow_ ? windowHeight - margin : groupTop - margin;
    fileDropView_->setGeometry(margin, dropTop, windowWidth - 2 * margin, dropBottom - dropTop);

    // Inside the drop area, whose origin is (margin, dropTop) in the window.
    const QRect square(128 - margin, selectorBottom + 44 - dropTop, dashSquare, dashSquare);
    lineDashView_->setGeometry(square);
    const QSize iconSize = icon_->sizeHint();
    icon_->setGeometry(
        QRect(QPoint(0, 0), iconSize).translated(square.center() - QRect(QPoint(0, 0), iconSize).center()));
    // The compress picture gets a fixed size, to which the label scales it; the other keeps its
    // image's own size.
    const QSize hintSize =
        compressionIconActive_ ? QSize(compressionIconWidth, compressionIconHeight) : dropIcon_->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1: 329 + 1 + 33 puts the picture at
    // 363.
    dropIcon_->setGeometry(square.right() + 1 + 33, square.center().y() - hintSize.height() / 2 + 1,
                           hintSize.width(), hintSize.height());
    // Higher than usual only where a large desktop font would push the title's last line
    // out of the drop area.
    const QSize title = lbTitle_->sizeHint();
    // The usual top is 245 + 1 + 50 = 296. In a drop area 325 high, a title of 20 could start as
    // low as 299 and stays at 296, one of 40 moves up to 279, and one of 80 would reach 239 but is
    // held at 254, just below the square.
    const int titleTop = std::max(square.bottom() + 1 + 8,
                                  std::min(square.bottom() + 1 + 50, fileDropView_->height() - title.height() - 6));
    lbTitle_->setGeometry((fileDropView_->width() - title.width()) / 2, titleTop, title.width(), title.height());
}

// The colours are plain fields read at painting, so a change shows only after update(). Runs once
// at construction and again at each switch between light and dark.
void FileDropWindowController::applyColors(bool isDark) {
    using rdz::NSColorExt;
    lineDashView_->borderColor = isDark ? NSColorExt::initHex("FFFFFF", 0.85) : NSColorExt::initHex("C9C9C9");
    lineDashView_->update();
    fileDropView_->layer.backgroundColor =
        isDark ? NSColorExt::initHex("3B3C3C") : NSColorExt::initHex("FAFAFA");
    fileDropView_->layer.borderColor = isDark ? NSColorExt::initHex("4D4E4E") : NSColorExt::initHex("E6E6E6");
    fileDropView_->update();
    settingsGroupView_->layer.backgroundColor =
        isDark ? NSColorExt::initHex("FFFFFF", 0.05) : NSColorExt::initHex("000000", 0.03);
    settingsGroupView_->layer.borderColor =
        isDark ? NSColorExt::initHex("FFFFFF", 0.1) : NSColorExt::initHex("000000", 0.08);
    settingsGroupView_->update();
    rdz::NSViewExt::setLayerBackgroundColor(settingsSeparator_, isDark ? NSColorExt::initHex("FFFFFF", 0.1)
                                                                       : NSColorExt::initHex("000000", 0.08));
}

// Actions

void FileDropWindowController::modeChangedWithSender(int selectedSegment) {
    const AppMode mode = selectedSegment != 0 ? AppMode::compress : AppMode::ordane;
    // Stored at once because fileDropped asks currentAppMode(), not the selector, which mode
    // applies.
    if (readsStoredMode_)
        platform::UserDefaults::standard().set(platform::keys::appMode, rawValue(mode));
    showModeImage(mode);
}

void FileDropWindowController::dropView_clickWithSender() {
    if (!window())
        return;
    platform::FilePanel panel;
    panel.message = texts::chooseFilesToExtract;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    QPointer<FileDropWindowController> self(this);
    platform::presenter().beginPanel(panel, window(), [self](const platform::PanelResult& result) {
        // The panel may answer after the controller is gone. A cancelled panel leaves fileURL_ and
        // the window as they were.
        if (!self || result.response != platform::ModalResponse::OK || result.urls.isEmpty())
            return;
        self->fileURL_ = result.url();
        // Goes past the folder check in fileDropped, since the panel offers files only.
        self->takeFile();
    });
}

void FileDropWindowController::fileDropped() {
    if (!fileURL_ || !fileURL_->isLocalFile())
        return;
    const QString path = fileURL_->toLocalFile();
    // This call is queued until the drop is over, so the file may have vanished meanwhile; the
    // window then just stays open.
    if (!QFileInfo::exists(path))
        return;
    // Compressing takes folders as well as files; the other mode turns folders away below.
    if (currentAppMode() == AppMode::compress) {
        takeFile();
        return;
    }
    if (rdz::NSFileManagerExt::isDirectory(path)) {
        if (window()) {
            platform::Alert alert(texts::foldersCannotBeProcessedAsArchives, {}, {texts::ok});
            alert.style = platform::AlertStyle::Warning;
            platform::presenter().beginAlert(alert, window(), {});
        }
        // The window stays open for another try, and ret_ is not set to OK although fileURL_ still
        // names the folder.
        return;
    }
    takeFile();
}

void FileDropWindowController::takeFile() {
    // Set before closing, so that a listener of willClose already finds the result.
    ret_ = modalResponseOK;
    close();
}

// Reached from the title bar, and reports the closing as a usage event; takeFile calls close()
// directly and reports none.
void FileDropWindowController::close_clickWithSender() {
    GALogging& logging = GALogging::standard();
    logging.event(logging.eventName(), QStringLiteral("close_file_drop_window"), osVersionLabel());
    close();
}

void FileDropWindowController::close() {
    // The flag tells eventFilter that the Close event is the controller's own. Restoring the
    // earlier value instead of false keeps it set for an outer close() when calls nest.
    const bool was = closingByController_;
    closingByController_ = true;
    platform::WindowController::close();
    closingByController_ = was;
}

void FileDropWindowController::windowWillClose() {
    emit willClose(this);
}

bool FileDropWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        switch (event->type()) {
        case QEvent::Close:
            // The title bar's close button is the controller's close action.
            if (!closingByController_) {
                // The first Close event is swallowed and the action queued until it is over. That
                // action calls close(), which sets the flag, so the second Close event passes
                // through to the base class.
                event->ignore();
                QMetaObject::invokeMethod(this, &FileDropWindowController::close_clickWithSender,
                                          Qt::QueuedConnection);
                return true;
            }
            break;
        // Each of these can change the size hints that the geometry is worked out from.
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            layoutViews();
            break;
        default:
            break;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}
