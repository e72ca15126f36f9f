/*
 * Builds the compress page's controls and keeps them in step with the file list, the format and
 * the password. The constructor only creates the widgets; addSubViews() fills and connects them,
 * then runs the updates once for the starting state. From there signals drive it: a reset or
 * insertion in the model leads to listDidReload(), finished folder walks to updateSummary(), a
 * changed password to updateEncryptionOptions(). The list's summary and a running job share the
 * status line, and runHoldsStatus_ says which of them may write to it.
 */
#include "Kelvra/window/CompressView.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressSources.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

// Containers exist before the controls placed in them, and each widget gets a parent, so Qt
// deletes them along with the view. Texts, fonts and connections wait for addSubViews().
CompressView::CompressView(QWidget* parent)
    : rdz::BaseView(QRect(), parent)
    , model_(new CompressFileListModel(this))
    , listContainer_(new QWidget(this))
    , listHeader_(new QWidget(listContainer_))
    , listTitle_(new QLabel(listHeader_))
    , settingsContainer_(new QWidget(this))
    , footerView_(new QWidget(this)) {
    tableView_ = new QTableView(listContainer_);
    emptyLabel_ = new rdz::ZPLabel(listContainer_);
    btnAddFile_ = new QPushButton(this);
    btnRemove_ = new QPushButton(this);
    btnAddFolder_ = new QPushButton(listHeader_);
    addMenu_ = new QMenu(btnAddFolder_);
    btnClearItems_ = new QPushButton(listHeader_);
    formatPopup_ = new QComboBox(settingsContainer_);
    lbFormat_ = new rdz::ZPLabel(settingsContainer_);
    levelPopup_ = new QComboBox(settingsContainer_);
    lbLevel_ = new rdz::ZPLabel(settingsContainer_);
    passwordField_ = new QLineEdit(settingsContainer_);
    encryptedSevenZipWarning_ = new QLabel(settingsContainer_);
    aesCheck_ = new QCheckBox(settingsContainer_);
    headerCheck_ = new QCheckBox(settingsContainer_);
    btnCompress_ = new QPushButton(footerView_);
    statusLabel_ = new rdz::ZPLabel(footerView_);
    progressIndicator_ = new CompressProgressBar(footerView_);
}

CompressView::~CompressView() = default;

const QList<QUrl>& CompressView::filePaths() const {
    return model_->filePaths();
}

void CompressView::setFilePaths(const QList<QUrl>& urls) {
    model_->setFilePaths(urls);
}

QAbstractScrollArea* CompressView::scrollView() const {
    return tableView_;
}

// To be called once: a second call would connect the signals again, so their handlers would run
// twice, and would add the menu items and pop-up titles a second time.
void CompressView::addSubViews() {
    setUpTable();
    // The hidden pair: the page enables and disables them with the others, but they are
    // never shown, so sources are added with "+" (its menu) or by dropping and only cleared
    // as a whole.
    btnAddFile_->setText(texts::addFiles);
    connect(btnAddFile_, &QPushButton::clicked, this, &CompressView::addFiles_click);
    btnAddFile_->hide();
    connect(btnRemove_, &QPushButton::clicked, this, &CompressView::remove_click);
    btnRemove_->hide();
    setUpHeaderButtons();
    setUpOptions();
    setUpFooter();
    listTitle_->setText(texts::itemsToCompress);
    listTitle_->setFont(rdz::NSFontExt::appMediumFont(14));
    emptyLabel_->setText(texts::dropFilesOrFoldersHere);
    emptyLabel_->setFont(rdz::NSFontExt::appFont(14));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the label to what lies beneath, so the hint does not block clicks
    // on the list.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(model_, &QAbstractItemModel::modelReset, this, &CompressView::listDidReload);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &CompressView::listDidReload);
    connect(model_, &CompressFileListModel::sizesMeasured, this, &CompressView::updateSummary);
    connect(model_, &QAbstractItemModel::dataChanged, this, &CompressView::fitColumns);
    listDidReload();
    updateEncryptionOptions();
    updateCompressButtonTitle();
    updateSummary();
}

void CompressView::setUpTable() {
    tableView_->setModel(model_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setShowGrid(false);
    tableView_->setWordWrap(false);
    tableView_->setTextElideMode(Qt::ElideMiddle);
    tableView_->setIconSize(QSize(20, 20));
    tableView_->setFrameShape(QFrame::Box);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setDefaultSectionSize(32);
    QHeaderView* header = tableView_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(CompressFileListModel::nameColumn, 300);
    header->resizeSection(CompressFileListModel::typeColumn, 90);
    header->resizeSection(CompressFileListModel::sizeColumn, 100);
    // Connected after the three starting widths, so those do not trigger it. The name column is
    // left out because resizing it from within fitNameColumn() would otherwise call back in here.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column != CompressFileListModel::nameColumn)
            fitNameColumn();
    });
    // With a precision of 0, Qt sizes columns to the visible rows only. Scrolling brings other
    // rows into view, so the scroll bar's changes have to run fitColumns() again.
    header->setResizeContentsPrecision(0);
    connect(tableView_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CompressView::fitColumns);
    tableView_->setAcceptDrops(true);
    tableView_->viewport()->setAcceptDrops(true);
    tableView_->viewport()->installEventFilter(this);
}

void CompressView::setUpHeaderButtons() {
    struct IconButton {
        QPushButton* button;
        QStyle::StandardPixmap icon;
        QString fallbackTitle;
        QString toolTip;
        void (CompressView::*action)();
    };
    const IconButton buttons[] = {
        {btnAddFolder_, QStyle::SP_FileDialogNewFolder, texts::addFolder, texts::addFolder,
         &CompressView::showAddMenu},
        {btnClearItems_, QStyle::SP_TrashIcon, QStringLiteral("Clear"), texts::removeSelected,
         &CompressView::clearItems_click},
    };
    for (const IconButton& item : buttons) {
        const QIcon icon = style()->standardIcon(item.icon);
        item.button->setIcon(icon);
        // The title appears only when the style has no such icon; otherwise the button stays
        // textless and the accessible name tells screen readers what it is.
        item.button->setText(icon.isNull() ? item.fallbackTitle : QString());
        item.button->setFlat(true);
        item.button->setToolTip(item.toolTip);
        item.button->setAccessibleName(item.toolTip);
        connect(item.button, &QPushButton::clicked, this, item.action);
    }
    setUpAddMenu();
}

// "+" adds files and folders alike: the desktop's choosers pick one kind or the other, so
// it offers both as a menu, each item opening its own chooser.
void CompressView::setUpAddMenu() {
    QAction* files = addMenu_->addAction(style()->standardIcon(QStyle::SP_FileIcon), texts::addFiles);
    connect(files, &QAction::triggered, this, &CompressView::addFiles_click);
    QAction* folder = addMenu_->addAction(style()->standardIcon(QStyle::SP_DirIcon), texts::addFolder);
    connect(folder, &QAction::triggered, this, &CompressView::addFolder_click);
}

// popup() returns at once; the choice arrives later through the triggered signals connected in
// setUpAddMenu(). The menu is anchored at the button's bottom left corner.
void CompressView::showAddMenu() {
    addMenu_->popup(btnAddFolder_->mapToGlobal(QPoint(0, btnAddFolder_->height())));
}

void CompressView::setUpOptions() {
    lbFormat_->setText(texts::formatLabel);
    lbFormat_->setFont(rdz::NSFontExt::appFont(13));
    formatPopup_->addItems(formatTitles());
    // indexOfFormat() gives -1 for a format missing from the list, which would leave nothing
    // selected, so the first item is taken instead. The index is set before the connection, so
    // formatChanged() does not run during setup.
    formatPopup_->setCurrentIndex(std::max(indexOfFormat(ArchiveFormat::zip), 0));
    connect(formatPopup_, &QComboBox::currentIndexChanged, this, &CompressView::formatChanged);
    lbLevel_->setText(texts::compressionLevelLabel);
    lbLevel_->setFont(rdz::NSFontExt::appFont(13));
    levelPopup_->addItems(levelTitles());
    levelPopup_->setCurrentIndex(std::max(indexOfLevel(CompressionLevel::normal), 0));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPlaceholderText(texts::optionalPassword);
    // Follows each keystroke, since the first character typed and the last one deleted switch the
    // encryption boxes on and off.
    connect(passwordField_, &QLineEdit::textChanged, this, &CompressView::updateEncryptionOptions);
    connect(passwordField_, &QLineEdit::returnPressed, this, &CompressView::passwordChanged);
    encryptedSevenZipWarning_->setText(texts::encrypted7zNotice);
    encryptedSevenZipWarning_->setFont(rdz::NSFontExt::appFont(11));
    encryptedSevenZipWarning_->setWordWrap(true);
    encryptedSevenZipWarning_->hide();
    aesCheck_->setText(texts::aes256);
    headerCheck_->setText(texts::encryptFileNames);
    headerCheck_->setToolTip(texts::enterPasswordToEncryptFileNames);
}

void CompressView::setUpFooter() {
    QFont bold = rdz::NSFontExt::appBoldFont(15);
    btnCompress_->setFont(bold);
    btnCompress_->setCursor(Qt::PointingHandCursor);
    connect(btnCompress_, &QPushButton::clicked, this, &CompressView::compress_click);
    statusLabel_->setFont(rdz::NSFontExt::appFont(12));
    statusLabel_->setWordWrap(true);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progressIndicator_->hide();
    progressIndicator_->installEventFilter(this);
}

void CompressView::listDidReload() {
    const bool empty = model_->filePaths().isEmpty();
    emptyLabel_->setVisible(empty);
    btnCompress_->setEnabled(!empty);
    fitColumns();
}

ArchiveFormat CompressView::selectedFormat() const {
    return formatAtIndex(formatPopup_->currentIndex());
}

CompressionLevel CompressView::selectedLevel() const {
    return levelAtIndex(levelPopup_->currentIndex());
}

// An empty field counts as no password, so has_value() on the result means there is text to
// encrypt with.
std::optional<QString> CompressView::password() const {
    const QString text = passwordField_->text();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Emptying the model emits modelReset, which already brings the hint and the button up to date
// through listDidReload(). The chosen format and level are kept.
void CompressView::reset() {
    model_->setFilePaths({});
    // Clearing would emit textChanged and run updateEncryptionOptions() before the boxes are
    // unticked; with signals blocked it runs once, below.
    passwordField_->blockSignals(true);
    passwordField_->clear();
    passwordField_->blockSignals(false);
    aesCheck_->setChecked(false);
    headerCheck_->setChecked(false);
    updateEncryptionOptions();
    updateCompressButtonTitle();
    showSummary();
}

void CompressView::updateEncryptionOptions() {
    const EncryptionOptionStates states = encryptionOptionStates(selectedFormat(), password().has_value());
    passwordField_->setHidden(!states.passwordShown);
    aesCheck_->setHidden(!states.aesShown);
    headerCheck_->setHidden(!states.headerShown);
    headerCheck_->setEnabled(states.headerEnabled);
    encryptedSevenZipWarning_->setHidden(!states.warningShown);
    aesCheck_->setEnabled(states.aesEnabled);
    aesCheck_->setToolTip(states.aesToolTip);
    // The check states are written only when they hold a value. With a password typed, going from
    // ZIP to 7z ticks and locks the AES box; going back to ZIP unlocks it and leaves the tick, as
    // aesChecked is then unset.
    if (states.aesChecked)
        aesCheck_->setChecked(*states.aesChecked);
    if (states.headerChecked)
        headerCheck_->setChecked(*states.headerChecked);
    passwordField_->setPlaceholderText(texts::optionalPassword);
}

void CompressView::updateCompressButtonTitle() {
    btnCompress_->setText(compressButtonTitle(selectedFormat()));
    placeSubviews();
}

void CompressView::showSummary() {
    // Must be cleared first, or updateSummary() would return without writing anything.
    runHoldsStatus_ = false;
    updateSummary();
}

void CompressView::showRunStatus(const QString& text) {
    runHoldsStatus_ = true;
    setStatusText(text);
}

void CompressView::setStatusText(const QString& text) {
    statusText_ = text;
    fitStatusText();
}

void CompressView::updateSummary() {
    // Folder walks can finish while a run shows its status; their total must not overwrite it.
    if (runHoldsStatus_)
        return;
    const qint64 total = totalSourceBytes(model_->sizes());
    setStatusText(texts::fill(texts::itemCountAndSize, model_->filePaths().size(),
                              rdz::Int64Ext::format2ByteCountString(total)));
}

QString CompressView::defaultArchiveName() const {
    // The leading :: is needed, as the plain name would find this member, which takes no
    // arguments.
    return ::defaultArchiveName(model_->filePaths(), selectedFormat());
}

void CompressView::selectFormat(const QString& extension) {
    const std::optional<ArchiveFormat> format = formatForExtension(extension);
    if (!format)
        return;
    // Keeps formatChanged() from running for a choice made in code; the two updates below are
    // called directly instead.
    const QSignalBlocker quiet(formatPopup_);
    formatPopup_->setCurrentIndex(indexOfFormat(*format));
    updateEncryptionOptions();
    updateCompressButtonTitle();
}

// Walks on the calling thread, so a large folder holds it up until the sum is complete.
qint64 CompressView::folderSize(const QUrl& url) {
    return walkFolderSize(url.toLocalFile());
}

// Measures afresh from the disk, folder walk included, rather than reading the model's stored
// sizes.
QString CompressView::sizeText(const QUrl& url) {
    return sourceSizeText(measureSource(url));
}
