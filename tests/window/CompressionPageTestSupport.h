#pragma once

#include "Kelvra/window/CompressionDetailViewController.h"
#include "Kelvra/window/CompressionRuns.h"
#include "Platform/Core/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace compresspage {

// Holds a worker until the test opens it; a worker never waits longer than the bound,
// so a test that forgets to open it fails instead of hanging.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // On the worker: reports that it arrived, then waits for the test.
    bool pass() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool arrived_ = false;
};

// Records the request of each run and lets the test decide how the run ends.
struct ScriptedCreation {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::optional<CreateRequest>> request = std::make_shared<std::optional<CreateRequest>>();
    bool hold = false;

    CompressionDetailViewController::CreationFactory factory() {
        return [gate = gate, request = request, hold = hold] {
            return [gate, request, hold](const CreateRequest& r, const CreationReporter&) {
                *request = r;
                if (hold)
                    gate->pass();
            };
        };
    }
};

// A compress page whose view is in a window that is showing, as in a main window.
inline std::unique_ptr<CompressionDetailViewController> shownPage() {
    auto page = std::make_unique<CompressionDetailViewController>();
    page->view()->resize(760, 560);
    page->view()->show();
    return page;
}

// Waits until no run is counted any more (its worker returned and its end was shown).
inline bool runsEnded() {
    return testsupport::waitUntil([] { return CompressionRuns::shared().isEmpty(); }, 20000);
}

inline QUrl fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path);
}

} // namespace compresspage
