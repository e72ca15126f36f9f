#include "PrivateX.h"

#include "Platform/Core/ChildProcess.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

namespace privatex {

namespace {

constexpr int stepMs = 30;

// Runs one xdotool command on the private display and waits for it.
bool xdotool(const QStringList& arguments) {
    return testsupport::runTool(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

DragArrival::DragArrival(QWidget* window)
    : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

DragArrival::~DragArrival() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool DragArrival::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && window_ && widget->window() == window_)
        arrived = true;
    return false;
}

QString missingTools() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed: real drags need a private X server").arg(tool);
    }
    return {};
}

namespace {

// An X server of the test's own. Xvfb takes the first display number no other server holds
// and writes it on the descriptor it is given once it takes connections: servers started
// together never share a number, so no test waits for another's to end. What it writes goes
// to a file, where nothing left unread can hold the server up.
class PrivateServer {
public:
    PrivateServer()
        : log_(QDir(testsupport::sandboxRoot()).filePath(QStringLiteral("xvfb.log")))
        , server_({.program = QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                   .arguments = {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                 QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                   .mergeErrors = true,
                   .outputFile = log_}) {
        server_.start();
        testsupport::waitUntil([this] { return !(display_ = announced()).isEmpty(); }, serverStartMs);
    }
    ~PrivateServer() { server_.stop(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // ":n"; empty when the server did not come up.
    QString display() const { return display_; }
    QByteArray log() const { return testsupport::readFile(log_); }

private:
    // The display number, once written on a whole line of its own among the server's
    // messages.
    QString announced() const {
        QByteArrayList lines = log().split('\n');
        lines.removeLast();
        for (const QByteArray& line : std::as_const(lines)) {
            bool number = false;
            line.toUInt(&number);
            if (number)
                return QLatin1Char(':') + QString::fromLatin1(line);
        }
        return {};
    }

    static constexpr int serverStartMs = 30000;
    const QString log_;
    platform::ChildProcess server_;
    QString display_;
};

} // namespace

void expectChildPasses(const QString& filter) {
    const PrivateServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start\n" << server.log().toStdString();
    // A process group of its own: a child that does not end is stopped with whatever it
    // started (a window manager, a file manager).
    platform::ChildProcess child(
        {.program = QCoreApplication::applicationFilePath(),
         .arguments = {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=") + filter},
         .environment = QMap<QString, QString>{{QStringLiteral("KELVRA_TEST_PRIVATE_X"), QStringLiteral("1")},
                                               {QStringLiteral("DISPLAY"), server.display()}},
         .mergeErrors = true});
    testsupport::expectChildTestPasses(child);
}

WindowManager::WindowManager() {
    // openbox runs its start-up command once it manages the screen.
    const QString ready = QDir(testsupport::sandboxRoot()).filePath(QStringLiteral("openbox-ready"));
    QFile::remove(ready);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its theme and defaults are the system's; the test's own folders hold none.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                               QStringLiteral("touch ") + ready});
    running_ = process_.waitForStarted(10000) &&
               testsupport::waitUntil([&] { return QFileInfo::exists(ready); }, 20000);
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

WindowManager::~WindowManager() {
    stopProcess(process_);
}

ForeignDrag::ForeignDrag(const QStringList& paths) {
    source_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&source_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += source_.readAllStandardOutput(); });
    source_.start(QStringLiteral(KELVRA_DRAG_SOURCE), paths);
}

ForeignDrag::~ForeignDrag() {
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (source_.state() == QProcess::NotRunning)
        return;
    source_.kill();
    source_.waitForFinished(5000);
}

bool ForeignDrag::waitForLine(const QByteArray& line, int milliseconds) {
    return testsupport::waitUntil(
               [&] { return output_.split('\n').contains(line) || source_.state() == QProcess::NotRunning; },
               milliseconds) &&
           output_.split('\n').contains(line);
}

QString ForeignDrag::dropOn(QWidget* target, QPoint local) {
    // A failure says which step it was, in brackets, where the action would be.
    if (!waitForLine("ready", 20000))
        return QStringLiteral("(the drag source never showed)");
    // The source's window sits at the screen's top-left corner. A press the server delivers
    // before the window is under the pointer starts nothing: let go and press again.
    bool dragging = false;
    for (int attempt = 0; !dragging && attempt < 3; ++attempt) {
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("60"), QStringLiteral("60"),
                      QStringLiteral("mousedown"), QStringLiteral("1")}))
            return QStringLiteral("(xdotool failed)");
        dragging = waitForLine("dragging", 5000);
        if (!dragging)
            xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    if (!dragging)
        return source_.state() == QProcess::NotRunning ? QStringLiteral("(the drag source ended)")
                                                       : QStringLiteral("(no drag started)");
    DragArrival arrival(target->window());
    const QPoint at = target->mapToGlobal(local);
    for (int step = 0; !arrival.arrived && step < 20000 / stepMs; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x() + step % 3), QString::number(at.y())});
        testsupport::waitUntil([&] { return arrival.arrived; }, stepMs);
    }
    if (!arrival.arrived)
        return QStringLiteral("(the drag never reached the target)");
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QByteArrayList answers{"copy", "move", "link", "ignore"};
    const auto answer = [&]() -> QByteArray {
        for (const QByteArray& line : output_.split('\n'))
            if (answers.contains(line.trimmed()))
                return line.trimmed();
        return {};
    };
    if (!testsupport::waitUntil([&] { return !answer().isEmpty(); }, 20000))
        return QStringLiteral("(the source heard no answer)");
    return QString::fromUtf8(answer());
}

ForeignTarget::ForeignTarget(const QString& folder, QRect area) {
    target_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&target_, &QProcess::readyReadStandardOutput,
                     [this] { output_ += target_.readAllStandardOutput(); });
    const QStringList arguments{folder, QString::number(area.x()), QString::number(area.y()),
                                QString::number(area.width()), QString::number(area.height())};
    target_.start(QStringLiteral(KELVRA_DROP_TARGET), arguments);
}

ForeignTarget::~ForeignTarget() {
    stopProcess(target_);
}

bool ForeignTarget::waitUntilShown() {
    return testsupport::waitUntil([&] { return output_.split('\n').contains("ready"); }, 20000);
}

int ForeignTarget::drops() const {
    return int(output_.split('\n').count("dropped"));
}

} // namespace privatex
