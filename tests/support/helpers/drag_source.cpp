// A drag source in a process of its own, as a file manager is: a small window at the screen's
// top-left corner, kept above other windows, that starts an XDND drag of the files named on
// its command line when the left button goes down on it. It prints "ready" once the server
// has shown it (its first paint), "dragging" when the drag starts,
// and the drop action the target answered when the drag ends ("copy", "move", "link" or
// "ignore"). It then stays until it is ended: a target asks for the data after the drop,
// and only a live source can answer. The test moves the pointer and lets go (xdotool).

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

const char* actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "ignore";
    }
}

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls)
        : urls_(std::move(urls)) {
        // Above every other window: a window manager may map a new window below the one that
        // has focus, and the pointer must land on this one.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(0, 0, 120, 120);
    }

protected:
    // A shown widget is not yet on the screen; its first paint comes once the server has
    // mapped it.
    void paintEvent(QPaintEvent*) override {
        if (shownOnScreen_)
            return;
        shownOnScreen_ = true;
        QTimer::singleShot(0, this, [] { say("ready"); });
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || started_)
            return;
        started_ = true;
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        say("dragging");
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        say(actionName(action));
    }

private:
    QList<QUrl> urls_;
    bool started_ = false;
    bool shownOnScreen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : app.arguments().mid(1))
        urls << QUrl::fromLocalFile(path);
    Source source(urls);
    source.show();
    return app.exec();
}
