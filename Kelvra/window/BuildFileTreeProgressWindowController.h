#pragma once

#include "Kelvra/engine/ZPBuildFileTreeDelegate.h"
#include "Kelvra/window/ProgressWindowController.h"

#include <functional>
#include <mutex>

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

    // Worker thread; the effects follow on the main thread. The reader reports every
    // entry: the bar takes only the latest count, through one pending update at a time,
    // so a listing of many entries never floods the main thread.
    void onUpdateBuildFileTreeProgress(qint64 progress, qint64 total) override;
    void buildDidCompleted(qint32 code) override;

private:
    void showLatestProgress();

    Completion didBuildCompleted_;
    std::mutex latestMutex_;
    qint64 latestProgress_ = 0;
    qint64 latestTotal_ = 0;
    bool updatePending_ = false;
};
