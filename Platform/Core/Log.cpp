#include "Platform/Core/Log.h"

#include <cstdio>
#include <mutex>

namespace platform::log {
namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
Hook& currentHook() {
    static Hook hook;
    return hook;
}
} // namespace

void line(const QString& text) {
    Hook hook;
    {
        std::lock_guard guard(hookMutex());
        hook = currentHook();
    }
    // One diagnostic is one line: embedded newlines would split it in the journal.
    QString single = text;
    while (single.endsWith(QLatin1Char('\n')))
        single.chop(1);
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (hook) {
        hook(single);
        return;
    }
    const QByteArray bytes = single.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

Hook setHook(Hook hook) {
    std::lock_guard guard(hookMutex());
    Hook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

} // namespace platform::log
