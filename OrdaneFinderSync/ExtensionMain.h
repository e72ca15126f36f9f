#pragma once

// The host program's work, kept in the library so the host stays a loader:
//   menu [--kind N] [--] PATH...   the menu: nothing when there is none, else its title
//                                  line, then per item "action<TAB>title<TAB>icon"
//   extract-to [--] PATH           hand the extraction over (the menu's rules re-checked)
//   extract-here [--] PATH
//   compress [--] PATH...
//   offers ACTION [--kind N] [--] PATH...   exit 0 when the menu holds the action, else 1
//                                  (how Nemo decides at menu time whether to show an action)
//   titles                         every command: the title line, then the item lines
// Exit status: 0 done (a menu, even none, printed; a request handed over), 1 nothing
// handed over, 64 a usage error. An action the menu would not offer, or one that could not
// be handed over, is reported to the user through a desktop notification, since the file
// manager shows nothing when its command fails.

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
