// A drop target in a process of its own, as a file manager is: a frameless window at the
// screen area given on its command line (x y width height) that takes drops of files and
// copies each dropped file into the folder named first, where a test looks for it. It
// prints "ready" once the server has shown it (its first paint) and "dropped" once it has
// copied what a drop carried. It asks for the data at the drop, as GTK 3 programs do.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Target : public QWidget {
public:
    Target(const QString& folder, const QRect& area)
        : folder_(folder) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle(QStringLiteral("kelvra-drop-target"));
        setGeometry(area);
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (shownOnScreen_)
            return;
        shownOnScreen_ = true;
        QTimer::singleShot(0, this, [] { say("ready"); });
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        for (const QUrl& url : event->mimeData()->urls()) {
            const QFileInfo file(url.toLocalFile());
            if (url.isLocalFile() && file.isFile())
                QFile::copy(file.filePath(), QDir(folder_).filePath(file.fileName()));
        }
        event->acceptProposedAction();
        say("dropped");
    }

private:
    QString folder_;
    bool shownOnScreen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    const QRect area(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(), arguments[5].toInt());
    Target target(arguments[1], area);
    target.show();
    return app.exec();
}
