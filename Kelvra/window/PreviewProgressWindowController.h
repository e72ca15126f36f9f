#pragma once

#include "Kelvra/engine/ZPPreviewOrdaneDelegate.h"
#include "Kelvra/window/ProgressWindowController.h"

#include <functional>
#include <memory>

// The sheet shown while one entry is extracted for preview. Its completion is the one
// call that stays on the reader's worker thread: the owner's closure moves to the main
// thread itself before it touches the interface.
class PreviewProgressWindowController : public ProgressWindowController, public ZPPreviewOrdaneDelegate {
    Q_OBJECT
public:
    explicit PreviewProgressWindowController(const QUrl& fileURL);
    ~PreviewProgressWindowController() override;

    using Completion = std::function<void(qint32 code, const std::shared_ptr<ZPArchiveItem>& item)>;
    Completion didPreviewCompleted() const { return didPreviewCompleted_; }
    void setDidPreviewCompleted(Completion completion) { didPreviewCompleted_ = std::move(completion); }

    void onPreviewArchiveProgress(qint64 progress, qint64 total) override;
    void previewDidCompleted(qint32 code, const std::shared_ptr<ZPArchiveItem>& item) override;

private:
    Completion didPreviewCompleted_;
};
