#pragma once

#include "Kelvra/engine/ArchiveEngine.h"
#include "Kelvra/engine/CreateRequest.h"
#include "Kelvra/window/CompressViewDelegate.h"
#include "Platform/Ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Kelvra/window/CompressView.h"

// The compress page of a main window: it keeps the panel's list of sources, asks where
// the archive goes, and runs the creation on a worker while the panel shows its
// progress. Main thread only, except `updateProgress`.
class CompressionDetailViewController : public platform::ViewController, public CompressViewDelegate {
    Q_OBJECT
public:
    // One creation, run synchronously on the worker; throws as ArchiveService::create.
    using Creation = std::function<void(const CreateRequest& request, const CreationReporter& reporter)>;
    // Makes the creation of one run. The standard one makes a new ArchiveService each
    // time; tests give their own to hold or fail a run.
    using CreationFactory = std::function<Creation()>;
    // `stop`, when given, receives what stops that creation from any thread.
    static Creation makeArchiveServiceCreation(std::function<void()>* stop = nullptr);

    explicit CompressionDetailViewController(QObject* parent = nullptr);
    ~CompressionDetailViewController() override;

    CompressView* compressView() const { return compressView_; }
    // Every source whose access this page started; it stops them when it goes away.
    const QList<QUrl>& securityScopedSourceURLs() const { return securityScopedSourceURLs_; }

    // Appends the sources not listed yet (a folder's URL with or without its "/" is the
    // same source). A few join at once; a large set is examined on a worker and joins in
    // batches, in its order, behind any set still joining.
    void addSources(const QList<QUrl>& urls);
    // The listed sources, in order: the panel's list.
    QList<QUrl> sources() const;
    // True while sources handed over are still joining the list; Compress waits for them.
    bool isAddingSources() const { return !intakes_.isEmpty(); }
    // Sets up to this many join at once, on the main thread.
    static constexpr qsizetype sourcesAddedAtOnce = 256;

    // The two items of the "+" button's menu: a chooser for files, one for a folder.
    void addFiles() override;
    void addFolder() override;
    void removeSelected(const QList<int>& rows) override;
    void compress() override;
    void add(const QList<QUrl>& urls) override;

    // The chooser of Add Files (false) or Add Folder (true), as a sheet on the page's window;
    // what is picked joins the list.
    void showOpenPanel(bool chooseDirectories);

    // `url` with the file extension of the selected format: kept when its name already
    // ends with it (any case), else its last extension replaced or the extension added.
    QUrl destinationURL(const QUrl& url) const;

    // Starts a run into `destination` (its extension already fixed); returns at once.
    void startCompression(const QUrl& destination);
    // True from the start of a run until its result has been shown.
    bool isCompressing() const { return compressing_; }

    // A progress report, from any thread while the page lives; shown on the main thread.
    void updateProgress(std::optional<double> fraction, const QString& message);

    void setCreationFactory(CreationFactory factory) { creationFactory_ = std::move(factory); }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // The window the page's alerts and panels attach to; null when the view is in none.
    QWidget* hostWindow() const;
    struct SourceIntake;
    struct CheckedSource;
    static CheckedSource checkSource(const QUrl& url);
    static void examineSources(std::shared_ptr<SourceIntake> intake,
                               QPointer<CompressionDetailViewController> page);
    void startNextIntake();
    void takeCheckedSources(const std::shared_ptr<SourceIntake>& intake);
    void appendChecked(const QList<CheckedSource>& checked);
    void dropIntakes();
    void sourcesDidChange();
    void setButtonsEnabled(bool enabled);
    CreateRequest makeRequest(const QUrl& destination) const;

    void showCompressionStarted();
    static void runCompression(QPointer<CompressionDetailViewController> page,
                               std::shared_ptr<const std::atomic<bool>> pageAlive, Creation creation,
                               CreateRequest request, QUrl destination, bool accessStarted);
    static void postProgress(QPointer<CompressionDetailViewController> page, std::optional<double> fraction,
                             const QString& message);
    void applyProgress(std::optional<double> fraction, const QString& message);
    void compressionDidSucceed(const QUrl& destination);
    static void revealInFinder(const QUrl& destination);
    void compressionDidFail(std::exception_ptr error);
    void showCompressionError(std::exception_ptr error);

    // The panel's window may delete it before the page goes: then runs end unseen.
    QPointer<CompressView> compressView_;
    QList<QUrl> securityScopedSourceURLs_;
    CreationFactory creationFactory_;
    // Stops the running creation: a page that goes mid-run leaves no tool running and
    // nothing of its archive behind.
    std::function<void()> stopRun_;
    bool compressing_ = false;
    // Sets being examined, in the order they were added; the first one is on a worker.
    QList<std::shared_ptr<SourceIntake>> intakes_;
    // The listed sources as a set, for duplicate checks; rebuilt when the list was replaced.
    QSet<QUrl> listedSet_;
    // The same of securityScopedSourceURLs_, which only grows.
    QSet<QUrl> accessedSet_;
    quint64 listedSetGeneration_ = ~quint64(0);
    bool replacingList_ = false;
    // Cleared when the page goes away, so a worker that has not begun yet creates nothing.
    std::shared_ptr<std::atomic<bool>> alive_;
};
