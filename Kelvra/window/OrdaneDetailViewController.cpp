#include "Kelvra/window/OrdaneDetailViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/RunningWork.h"
#include "Kelvra/engine/TemporaryLeftovers.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/ArchiveInformationWindowController.h"
#include "Kelvra/window/ArchiveView.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/FunctionView.h"
#include "Kelvra/window/HeadView.h"
#include "Kelvra/window/OrdaneOutlineCellDelegate.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/PreviewProgressWindowController.h"
#include "Kelvra/window/ProgressWindowController.h"
#include "Kelvra/window/StatusView.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Kelvra/window/ZPListOutlineView.h"
#include "Platform/ArchiveReading/ReadError.h"
#include "Platform/Core/Dispatch.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSOutlineViewExt.h"
#include "Rudedoruz/NSScrollViewExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>

OrdaneDetailViewController::OrdaneDetailViewController(QObject* parent)
    : platform::ViewController(parent)
    , headView_(rdz::NSViewExt::initIsAutoResize<HeadView>(false))
    , functionView_(rdz::NSViewExt::initIsAutoResize<FunctionView>(false))
    , archiveView_(rdz::NSViewExt::initIsAutoResize<ArchiveView>(false))
    , statusView_(rdz::NSViewExt::initIsAutoResize<StatusView>(false))
    , pathController_(std::make_shared<ZPPathController>())
    , ordaner_(std::make_shared<ZPExtractArchive>()) {}

OrdaneDetailViewController::~OrdaneDetailViewController() {
    // The window closed: what its reader still does is no longer wanted.
    ordaner_->requestStop();
    // The header lives in the window's bar, outside the page's view; the other bars are
    // the view's children once it has loaded.
    delete headView_.data();
    for (QWidget* bar : {static_cast<QWidget*>(functionView_), static_cast<QWidget*>(archiveView_),
                         static_cast<QWidget*>(statusView_)}) {
        if (bar && !bar->parent())
            delete bar;
    }
    if (outlineView_ && !outlineView_->parent())
        delete outlineView_.data();
    if (scrollview_ && !scrollview_->parent())
        delete scrollview_.data();
}

void OrdaneDetailViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    archiveView_->setDelegaet(this);
    connect(archiveView_->searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            searchDidEnd();
        else
            searchTextDidChange(text);
    });
    pathController_->addObserver(static_cast<ZPPathControllerObserver*>(this));
    functionView_->setDelegate(this);
    // After the page, so the list has followed a change before the header shows it.
    pathController_->addObserver(headView_);
    headView_->setPathController(pathController_);

    ZPListOutlineView* outline = outlineView();
    connect(outline, &QAbstractItemView::doubleClicked, this,
            &OrdaneDetailViewController::doubleAction_clickWithSender);
    setUpKeyboardNavigation();
    outline->setSelectionMode(QAbstractItemView::ExtendedSelection);

    scrollview()->viewport()->setAcceptDrops(true);
    setUpDrag();

    // The reader creates the folder (private to the user) when it first writes there.
    ordaner_->setTempDir(QUrl::fromLocalFile(readerCacheFolder()));

    addConstraints();
}

ZPListOutlineView* OrdaneDetailViewController::outlineView() {
    if (!outlineView_)
        outlineView_ = buildOutlineView();
    return outlineView_;
}

rdz::NSScrollViewEx* OrdaneDetailViewController::scrollview() {
    if (!scrollview_)
        scrollview_ = rdz::NSScrollViewExt::makeScrollView(outlineView(), this);
    return scrollview_;
}

// Set up as NSOutlineViewExt::makeOutlineView sets up a list, on the browser's own view.
ZPListOutlineView* OrdaneDetailViewController::buildOutlineView() {
    auto* view = new ZPListOutlineView;
    view->rightClick = [this](QPointF point, QWidget* in) { showContextMenu(point, in); };
    outlineModel_ = new OrdaneOutlineModel(this);
    cellDelegate_ = new OrdaneOutlineCellDelegate(this);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setUniformRowHeights(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, rdz::NSColorExt::initHex("ffffff", 0.001));
    view->setPalette(palette);
    view->setItemDelegate(cellDelegate_);
    view->setModel(outlineModel_);
    buildColumns(view);
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(OrdaneOutlineModel::nameColumn, QHeaderView::Stretch);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::DescendingOrder);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { sort(OrdaneOutlineModel::columnIdentifiers().value(section)); });
    return view;
}

namespace {

// 150 points, or as much as a whole date takes in the list's type where that is wider (as
// in the common Linux desktop fonts); the name column, which takes the rest, gives way.
double timeColumnWidth() {
    const QString date = formattedDate(QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58)).toSecsSinceEpoch());
    constexpr int trailingGap = 6;
    return std::max(150, QFontMetrics(OrdaneOutlineCellDelegate::textFont()).horizontalAdvance(date) +
                             trailingGap);
}

} // namespace

void OrdaneDetailViewController::buildColumns(ZPListOutlineView* view) {
    const struct {
        QString title;
        double width;
    } columns[] = {{QStringLiteral("   ") + texts::name.text(), 0},
                   {texts::size, 150},
                   {texts::compressedSize, 150},
                   {texts::type, 150},
                   {texts::modifiedTime, timeColumnWidth()}};
    const QStringList& identifiers = OrdaneOutlineModel::columnIdentifiers();
    for (int section = 0; section < identifiers.size(); ++section) {
        const rdz::NSTableColumn column = rdz::NSOutlineViewExt::makeTableColumn(
            columns[section].title, identifiers[section], columns[section].width);
        column.applyTo(view, section);
    }
}

void OrdaneDetailViewController::addConstraints() {
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    functionView_->setFixedHeight(qRound(rdz::NSFontExt::scaled(80)));
    archiveView_->setFixedHeight(qRound(rdz::NSFontExt::scaled(32)));
    statusView_->setFixedHeight(qRound(rdz::NSFontExt::scaled(32)));
    layout->addWidget(functionView_);
    layout->addWidget(archiveView_);
    layout->addWidget(scrollview(), 1);
    layout->addWidget(statusView_);
}

QWidget* OrdaneDetailViewController::hostWindow() const {
    if (!isViewLoaded())
        return nullptr;
    // A view that is not in a window is its own top-level widget: no window for sheets.
    QWidget* view = const_cast<OrdaneDetailViewController*>(this)->view();
    QWidget* window = view->window();
    return window && window != view && window->isVisible() ? window : nullptr;
}

QWidget* OrdaneDetailViewController::pageWindow() const {
    if (!isViewLoaded())
        return nullptr;
    QWidget* view = const_cast<OrdaneDetailViewController*>(this)->view();
    QWidget* window = view->window();
    return window != view ? window : nullptr;
}

void OrdaneDetailViewController::runReader(const QString& what, std::function<void(ZPExtractArchive&)> work,
                                           std::shared_ptr<ProgressWindowController> panel,
                                           std::function<void()> completion) {
    QPointer<OrdaneDetailViewController> page(this);
    ++runningReaders_;
    runTurnedDown_ = false;
    // The worker's end, seen on the main thread: a panel that closes afterwards (the result
    // shown, a later run's setup) turns nothing down.
    auto ended = std::make_shared<bool>(false);
    if (panel) {
        connect(panel.get(), &ProgressWindowController::windowClosing, this, [this, ended] {
            if (*ended || runTurnedDown_)
                return;
            runTurnedDown_ = true;
            ordaner_->requestStop();
        });
    }
    auto running = std::make_shared<RunningWork::Token>(ZPExtractArchive::beginRun(ordaner_, what));
    platform::dispatch::global([reader = ordaner_, work = std::move(work), panel = std::move(panel), page,
                                running, ended, completion = std::move(completion)]() mutable {
        work(*reader);
        // Nothing may reach the panel once it can go.
        reader->setBuildFiledelegate(nullptr);
        reader->setNeedsPasswordDelegate(nullptr);
        reader->setExtractArchiveProgress(nullptr);
        reader->setTestArchiveProgress(nullptr);
        reader->setPreviewDelegate(nullptr);
        // Through the application object, not the page: the page may be gone (or going)
        // while this worker still runs, and only the main thread may ask. The panel is
        // released there too, after the calls it queued from this worker.
        platform::dispatch::main(nullptr,
                                 [page, ended, panel = std::move(panel), completion = std::move(completion)] {
                                     *ended = true;
                                     if (!page)
                                         return;
                                     --page->runningReaders_;
                                     if (completion)
                                         completion();
                                 });
        // After the result is on its way: a quit that waited for this run comes after it.
        running->release();
    });
}

std::function<void()>
OrdaneDetailViewController::afterSheetPause(std::shared_ptr<qint32> reported,
                                            void (OrdaneDetailViewController::*step)(qint32)) {
    QPointer<OrdaneDetailViewController> page(this);
    return [page, reported, step] {
        // A run the user turned down has no panel left to show full.
        const int pause = page->wasTurnedDown(*reported) ? 0 : page->sheetEndPauseMs;
        platform::dispatch::after(pause, page, [page, step, code = *reported] { (page->*step)(code); });
    };
}

bool OrdaneDetailViewController::wasTurnedDown(qint32 code) const {
    return runTurnedDown_ && code == platform::readerror::Cancelled;
}
