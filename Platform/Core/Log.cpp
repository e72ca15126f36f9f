/*
 * Flattens each diagnostic to one line and hands it to the installed hook or, without one, to
 * standard error. The hook is shared state behind a mutex. Links can be stripped of private parts
 * before they are logged.
 */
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
        // The hook is copied under the lock and called after its release, so a hook may itself
        // call line or setHook without deadlock.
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

QString withoutQuery(const QString& link) {
    QString text = link;
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(mark);
        if (at >= 0)
            text.truncate(at);
    }
    const qsizetype authority = text.indexOf(QLatin1String("://"));
    if (authority >= 0) {
        const qsizetype hostEnd = text.indexOf(QLatin1Char('/'), authority + 3);
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), hostEnd < 0 ? -1 : hostEnd);
        if (at > authority)
            text.remove(authority + 3, at - authority - 2);
    }
    return text;
}

Hook setHook(Hook hook) {
    std::lock_guard guard(hookMutex());
    Hook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

} // namespace platform::log
