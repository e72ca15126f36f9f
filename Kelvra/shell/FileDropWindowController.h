#pragma once

#include "Kelvra/engine/AppMode.h"
#include "Kelvra/shell/FileDropView.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Platform/Ui/WindowController.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class ZPLineDashView;
namespace rdz {
class ZPLabel;
}

// What the default-extractor row asks of the default-opener registration: the
// application's FileTypeRegister, or a stand-in with fixed answers (tests, the gallery).
class DefaultExtractorRegistration {
public:
    using Completion = std::function<void(const QStringList& succeeded, const QStringList& failed)>;
    virtual ~DefaultExtractorRegistration() = default;
    // False once the registration it stands for is gone.
    virtual bool isAvailable() const { return true; }
    // The one that hears of each finished registration.
    virtual void setDelegate(FileTypeRegisterDelegate*) {}
    virtual bool isDefaultForRecommended() = 0;
    // The completion runs later on the main thread, never inside this call.
    virtual void setRecommendedAsDefault(Completion completion) = 0;
    virtual QString resultText(const QStringList& succeeded, const QStringList& failed) = 0;
};

// What the file-manager extension row asks of the extension registry.
class FinderExtensionSetup {
public:
    virtual ~FinderExtensionSetup() = default;
    // Both may be called on a worker.
    virtual bool isEnabled() = 0;
    // Registers Kelvra's own extension and chooses it; blocks.
    virtual bool enable() = 0;
    // The registry of this user, with the extension that ships beside the program.
    static std::shared_ptr<FinderExtensionSetup> standard();
};

// The window shown when Kelvra starts without a request: the user drops a file on it or
// clicks it to choose one, after choosing between extracting and compressing. Below, a
// settings group offers the setups still missing. The window opens nothing itself: it
// keeps the file and its response, then closes, and the application opens the file.
class FileDropWindowController : public platform::WindowController,
                                 public FileDropDelegate,
                                 public FileTypeRegisterDelegate {
    Q_OBJECT
public:
    // Responses the window closes with.
    static constexpr int modalResponseStop = -1000;
    static constexpr int modalResponseOK = 1;
    static constexpr int compressionIconWidth = 133;
    static constexpr int compressionIconHeight = 124;

    explicit FileDropWindowController(QObject* parent = nullptr);
    ~FileDropWindowController() override;

    int ret() const { return ret_; }
    void setRet(int ret) { ret_ = ret; }
    std::optional<QUrl> fileURL() const override { return fileURL_; }
    void setFileURL(std::optional<QUrl> url) override { fileURL_ = std::move(url); }

    bool isVisible() const;
    // Closes the window as Kelvra's own decision; any other close of the window is the
    // user's, through its close button, and takes close_clickWithSender.
    void close();
    // A new showing starts without the file and response of the last one, centred on the
    // screen beside the windows already open.
    void prepareForShowing();

    // Lent by the application, held weakly.
    void setFileTypeRegister(FileTypeRegister* fileTypeRegister);
    void setFileTypeRegister(std::weak_ptr<DefaultExtractorRegistration> registration) {
        lentRegister_.reset();
        fileTypeRegister_ = std::move(registration);
    }
    void setFinderExtensionSetup(std::shared_ptr<FinderExtensionSetup> setup) {
        finderExtension_ = std::move(setup);
    }
    // Whether the stored "appMode" is read; off until the application is up, as at launch.
    void setReadsStoredMode(bool reads) { readsStoredMode_ = reads; }
    AppMode currentAppMode() const;

    void refreshSettingsRows();
    void refreshFinderExtensionRow();
    void refreshFileAssociationRow();
    void updateSettingsGroupLayout();
    void applyColors(bool isDark);

    void fileDropped() override;
    void fileTypeRegisterDidFinish(bool isDefault) override;

    // Views, for the application and its tests.
    SegmentedControl* modeSelector() const { return modeSelector_; }
    FileDropView* fileDropView() const { return fileDropView_; }
    ZPLineDashView* lineDashView() const { return lineDashView_; }
    NSImageViewEx* icon() const { return icon_; }
    NSImageViewEx* dropIcon() const { return dropIcon_; }
    rdz::ZPLabel* lbTitle() const { return lbTitle_; }
    RoundedBoxView* settingsGroupView() const { return settingsGroupView_; }
    QWidget* settingsSeparator() const { return settingsSeparator_; }
    QWidget* finderExtensionRow() const { return finderExtensionRow_; }
    QWidget* fileAssociationRow() const { return fileAssociationRow_; }
    QPushButton* btnFinderExtension() const { return btnFinderExtension_; }
    QPushButton* btnFileAssociation() const { return btnFileAssociation_; }
    bool compressionIconConstraintsActive() const { return compressionIconActive_; }

public slots:
    void dropView_clickWithSender();
    void modeChangedWithSender(int selectedSegment);
    void finderExtension_clickWithSender();
    void file_Association_clickWithSender();
    void close_clickWithSender();

    QToolButton* menuButton() const { return menuButton_; }

signals:
    void willClose(FileDropWindowController* controller);
    // The window's menu: with no archive open it is the way to the application's commands.
    void preferencesRequested();
    void quitRequested();

protected:
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildViews();
    void buildSettingsGroup();
    void buildMenuButton();
    QWidget* makeRow(rdz::ZPLabel* label, QPushButton* button);
    void layoutViews();
    void showModeImage(AppMode mode);
    void takeFile();
    void showRegistrationResult(const QStringList& succeeded, const QStringList& failed);

    int ret_ = modalResponseStop;
    QPushButton* btnFileAssociation_ = nullptr;
    QPushButton* btnFinderExtension_ = nullptr;
    QWidget* settingsStackView_ = nullptr;
    RoundedBoxView* settingsGroupView_ = nullptr;
    QWidget* finderExtensionRow_ = nullptr;
    QWidget* fileAssociationRow_ = nullptr;
    rdz::ZPLabel* lbFinderExtension_ = nullptr;
    rdz::ZPLabel* lbFileAssociation_ = nullptr;
    QWidget* settingsSeparator_ = nullptr;
    // Which of the drop area's two bottoms holds: above the settings group, or above the
    // window's bottom when nothing is left to set up.
    bool dropViewBottomToWindow_ = false;
    FileDropView* fileDropView_ = nullptr;
    ZPLineDashView* lineDashView_ = nullptr;
    rdz::ZPLabel* lbTitle_ = nullptr;
    NSImageViewEx* icon_ = nullptr;
    NSImageViewEx* dropIcon_ = nullptr;
    bool compressionIconActive_ = false;
    SegmentedControl* modeSelector_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    std::optional<QUrl> fileURL_;
    std::weak_ptr<DefaultExtractorRegistration> fileTypeRegister_;
    // The stand-in for a lent FileTypeRegister; it holds the register weakly.
    std::shared_ptr<DefaultExtractorRegistration> lentRegister_;
    std::shared_ptr<DefaultExtractorRegistration> availableRegister() const;
    std::shared_ptr<FinderExtensionSetup> finderExtension_;
    bool readsStoredMode_ = false;
    bool closingByController_ = false;
    QMetaObject::Connection appearanceObserver_;
    QMetaObject::Connection finderExtensionObserver_;
};
