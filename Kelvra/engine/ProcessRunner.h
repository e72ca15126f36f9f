#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// Runs one command-line tool to completion on the calling thread: no shell, standard
// output and standard error merged into one channel, each line handed to an optional
// handler while the tool runs. Holds no state: one runner serves any number of runs,
// also at once. A run ends when the tool ends, whatever it left running. A run given a stop
// signal ends as soon as the stop is requested: the tool and everything it started are
// stopped (SIGTERM, then SIGKILL after a short grace). Neither the tool nor what it started
// outlives Kelvra (see platform::ChildProcess, which this runs on).
class StopSignal;

class ProcessRunner {
public:
    struct Result {
        qint32 status = 0;    // the exit status; the signal number when a signal ended the tool;
                              // -1 when its end could not be learnt
        QString output;       // everything the tool wrote, or empty when it is not valid UTF-8
        bool stopped = false; // the stop was requested and the tool ended by it (or never started)
    };
    using LineHandler = std::function<void(const QString& line)>;

    // Without a working folder the tool starts in the current one; an environment is
    // merged over the inherited one. `input` is written to the tool's standard input,
    // which is otherwise empty (/dev/null), so secrets never appear on a command line.
    // Lines reach the handler whole: a line the tool writes in pieces waits for its break.
    // Throws platform::PosixError when the tool cannot be started.
    Result run(const QUrl& executable, const QStringList& arguments,
               const std::optional<QUrl>& workingDirectory = std::nullopt,
               const std::optional<QMap<QString, QString>>& environment = std::nullopt,
               const LineHandler& lineHandler = {}, const std::optional<QByteArray>& input = std::nullopt,
               const StopSignal* stop = nullptr) const;

    // The lines of a run of complete lines: split at every line break (LF, VT, FF, CR, NEL, LS, PS),
    // empty pieces dropped; a piece that is not valid UTF-8 gives no lines.
    static QStringList splitLines(const QByteArray& chunk);
};
