// The signals that ask a program to end: SIGTERM (kill, the end of a desktop session, a service
// manager), SIGHUP (a closed terminal) and SIGINT (Ctrl-C). The first one the program receives
// runs `on_end` with the signal's number on the user-interface thread (posted through the UI
// port): the program then ends as Exit does, without its question. A second one ends the process
// at once, with exit code 128 + its number.
#pragma once

#include <functional>

namespace core {

// Installs the handlers and the thread that hands the first signal on. Call once, on the
// user-interface thread, with the UI port installed. Replaces an earlier installation.
void install_end_signals(std::function<void(int signal)> on_end);

// Puts the default handlers back and stops the thread. Nothing when none is installed.
void remove_end_signals();

}  // namespace core
