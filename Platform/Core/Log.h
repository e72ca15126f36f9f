#pragma once

#include <QString>
#include <functional>

// The system log: one plain line per diagnostic, written to standard error where the
// journal collects it. Tests install a hook to read the lines instead.
namespace platform::log {

using Hook = std::function<void(const QString& line)>;

void line(const QString& text);

// A link as it may be logged: without its query and fragment (identifiers, codes and paths
// travel there) and without a user name or password before its host.
QString withoutQuery(const QString& link);

// Replaces the hook (an empty one restores standard error) and returns the previous one.
Hook setHook(Hook hook);

} // namespace platform::log
