#pragma once

#include "Platform/Ui/WindowController.h"

#include <QUrl>
#include <optional>

// The window shown when Kelvra starts without a request. For now an empty window that
// carries what the application reads when it closes: the response it was closed with and
// the file the user chose.
class FileDropWindowController : public platform::WindowController {
    Q_OBJECT
public:
    // Responses the window closes with.
    static constexpr int modalResponseStop = -1000;
    static constexpr int modalResponseOK = 1;

    explicit FileDropWindowController(QObject* parent = nullptr);
    ~FileDropWindowController() override;

    int ret() const { return ret_; }
    void setRet(int ret) { ret_ = ret; }
    std::optional<QUrl> fileURL() const { return fileURL_; }
    void setFileURL(std::optional<QUrl> url) { fileURL_ = std::move(url); }

    bool isVisible() const;
    // Shows only the setup rows that are still to do.
    void refreshSettingsRows() {}

signals:
    void willClose(FileDropWindowController* controller);

protected:
    void windowWillClose() override;

private:
    int ret_ = modalResponseStop;
    std::optional<QUrl> fileURL_;
};
