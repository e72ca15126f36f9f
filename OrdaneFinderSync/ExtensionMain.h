#pragma once

// The host program's work, kept in the library so the host stays a loader:
//   menu [--kind N] [--] PATH...   the menu: nothing when there is none, else its title
//                                  line, then per item "action<TAB>title<TAB>icon"
//   extract-to [--] PATH           hand the extraction over (the menu's rules re-checked)
//   extract-here [--] PATH
//   compress [--] PATH...
// Exit status: 0 done (a menu, even none, printed; a request handed over), 1 nothing
// handed over, 64 a usage error.

#include <QByteArray>
#include <QList>

class FinderSync;

namespace findersync {

inline constexpr int usageError = 64;

// Runs one host command against `sync`, printing to `out`.
int runHostCommand(FinderSync& sync, const QList<QByteArray>& arguments, QByteArray* out);

} // namespace findersync

// The entry the host resolves in this library.
extern "C" __attribute__((visibility("default"))) int ordaneFinderSyncMain(int argc, char** argv);
