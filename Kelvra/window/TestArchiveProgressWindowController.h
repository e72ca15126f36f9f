#pragma once

#include "Kelvra/engine/ZPTestArchiveProgressDelegate.h"
#include "Kelvra/window/ProgressWindowController.h"

#include <functional>

// The sheet shown while an archive is tested; its second line names the entry tested
// last.
class TestArchiveProgressWindowController : public ProgressWindowController,
                                            public ZPTestArchiveProgressDelegate {
    Q_OBJECT
public:
    explicit TestArchiveProgressWindowController(const QUrl& fileURL);
    ~TestArchiveProgressWindowController() override;

    using Completion = std::function<void(qint32 code)>;
    Completion didTestCompleted() const { return didTestCompleted_; }
    void setDidTestCompleted(Completion completion) { didTestCompleted_ = std::move(completion); }

    rdz::ZPLabel* lbMsg() const { return lbMsg_; }

    // Worker thread; the effects follow on the main thread.
    void onTestArchiveProgress(qint64 progress, qint64 total, const QString& fileName) override;
    void testDidCompleted(qint32 code) override;

private:
    Completion didTestCompleted_;
    QPointer<rdz::ZPLabel> lbMsg_; // a child of the window, which may go first
};
