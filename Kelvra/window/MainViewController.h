#pragma once

#include "Kelvra/engine/AppMode.h"
#include "Kelvra/window/BaseViewController.h"

// The content of a main window: one page for the window's whole life, chosen by its mode.
class MainViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit MainViewController(AppMode mode, QObject* parent = nullptr);
    ~MainViewController() override;

    AppMode mode() const { return mode_; }
    // An OrdaneDetailViewController or a CompressionDetailViewController; callers test
    // which before they use it.
    platform::ViewController* contentPage() const { return contentPage_; }

protected:
    void setupUI() override;
    void setupConstraints() override;
    void appearanceDidChange(bool isDark) override;

private:
    const AppMode mode_;
    platform::ViewController* const contentPage_;
};
