#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

// How ChildProcess makes its children; no one else calls this.
namespace platform::childspawn {

// Everything the child needs, made before the fork: after it the child may only make
// system calls.
class Command {
public:
    Command(const QString& program, const QStringList& arguments, const QString& workingDirectory,
            const std::optional<QMap<QString, QString>>& environment);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const char* path() const { return path_.constData(); }
    const char* folder() const { return folder_.isEmpty() ? nullptr : folder_.constData(); }
    char* const* argv() const { return argvPointers_.data(); }
    char* const* envp() const;

private:
    QByteArray path_, folder_;
    std::vector<QByteArray> argv_, env_;
    std::vector<char*> argvPointers_, envPointers_;
    bool ownEnvironment_ = false;
};

// The child's standard input, output and error; -1 leaves this process's own.
struct Ends {
    int fds[3] = {-1, -1, -1};
};

// Starts `command` in a process group of its own, killed when this process ends. The
// fork happens on a thread that lives as long as the process (the kill on the parent's
// end follows the thread that forked). Whatever else of the group runs when this process
// ends is killed too, by a keeper that outlives it (a tool's own children are not tied
// to anything). The child's pid, or -1 with `error` set.
pid_t startTied(const Command& command, const Ends& ends, int* error);
// Lets the group of a tied child go, just before the child is reaped: what the child left
// running then is no longer ended with this process.
void releaseTied(pid_t pid);

// Starts `command` in a session of its own that outlives this process. 0 or an errno.
int startDetached(const Command& command, const Ends& ends);

} // namespace platform::childspawn
