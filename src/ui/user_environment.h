// The environment of the programs this one starts (the default browser, a new instance of
// itself): the environment as the user started this program. This program sets variables of its
// own for the libraries it runs on (the toolkit's and the web engine's switches, ui/web_view.h);
// they are meant for this program and its engine's processes, not for a browser it opens.
#pragma once

#include <string>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;

// Keeps a copy of the process environment. Call first in main(), before anything sets a
// variable and before any other thread starts; a later call keeps the first copy.
void KeepUserEnvironment();

// The kept environment, each entry "NAME=value" in the process's order; the current environment
// when none was kept (windows run without main(), as in tests). Any thread.
std::vector<std::string> UserEnvironment();

// Gives the programs that `context` launches the user's environment. GIO adds its own launch
// variables to it (DISPLAY, DESKTOP_STARTUP_ID, GIO_LAUNCHED_DESKTOP_FILE...).
void UseUserEnvironment(GAppLaunchContext* context);

// Starts `argv` with the user's environment in this process's working folder; argv[0] without a
// '/' is looked up in the user's PATH. The child inherits no file descriptor beyond the standard
// output and error (standard input is /dev/null) and leaves nothing to wait for. False when it
// could not be executed. Any thread.
bool StartProgram(const std::vector<std::string>& argv);
