#pragma once

#include "Kelvra/engine/ZPBuildFileTreeDelegate.h"
#include "Kelvra/window/ProgressWindowController.h"

#include <functional>

// The sheet shown while an archive is listed into its entry tree.
class BuildFileTreeProgressWindowController : public ProgressWindowController,
                                              public ZPBuildFileTreeDelegate {
    Q_OBJECT
public:
    explicit BuildFileTreeProgressWindowController(const QUrl& fileURL);
    ~BuildFileTreeProgressWindowController() override;

    using Completion = std::function<void(qint32 code)>;
    Completion didBuildCompleted() const { return didBuildCompleted_; }
    void setDidBuildCompleted(Completion completion) { didBuildCompleted_ = std::move(completion); }

    // Worker thread; the effects follow on the main thread.
    void onUpdateBuildFileTreeProgress(qint64 progress, qint64 total) override;
    void buildDidCompleted(qint32 code) override;

private:
    Completion didBuildCompleted_;
};
