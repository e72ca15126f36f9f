#pragma once

#include "Kelvra/engine/ZPExtractArchiveProgressDelegate.h"
#include "Kelvra/window/ProgressWindowController.h"

#include <functional>

// The panel shown while entries are extracted: a sheet over the browser, or, for a
// direct extraction, a window of its own (`isSheet` false).
class ZPExtractArchiveProgressWindowController : public ProgressWindowController,
                                                 public ZPExtractArchiveProgressDelegate {
    Q_OBJECT
public:
    ZPExtractArchiveProgressWindowController(const QUrl& fileURL, bool isSheet);
    ~ZPExtractArchiveProgressWindowController() override;

    bool isSheet() const { return isSheet_; }

    using Completion = std::function<void(qint32 code)>;
    Completion didExtractCompleted() const { return didExtractCompleted_; }
    void setDidExtractCompleted(Completion completion) { didExtractCompleted_ = std::move(completion); }

    // Worker thread; the effects follow on the main thread.
    void onUpdateExtractArchiveProgress(qint64 progress, qint64 total) override;
    void extractDidCompleted(qint32 code) override;

private:
    bool isSheet_;
    Completion didExtractCompleted_;
};
