#pragma once

#include <QStringList>
#include <optional>

// The steps of a start that come before and around the application's delegate.
namespace startup {

// The runs that end before any window: exactly one argument, "-install" (records where
// Kelvra came from) or "-feedback" (opens the install-feedback page), compared byte for
// byte. Returns the exit code of such a run, or nothing for a normal start.
std::optional<int> runCommandLineOnly(int argc, char** argv);

// Names the application for its settings and the desktop.
void configureApplication();

// Qt's and Kelvra's translations for the user's locale, installed before any text of the
// table is read (each is looked up once, for good).
void installTranslators();

// Where the toolkit's part of the command line ends: the index of the first "--", or
// `argc` without one.
int optionsEnd(int argc, char** argv);

// The requests in the command line: the arguments the toolkit left of its part (its count
// now `toolkitArgc`, after the program's name), then every argument after the "--" at
// `optionsEnd`, as written, even one that starts with "-". `argc` is the whole count.
QStringList requestArguments(int toolkitArgc, char** argv, int optionsEnd, int argc);

} // namespace startup
