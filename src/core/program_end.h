// The end of the program, shared by every way it ends once the main window runs (Exit, Restart,
// the close box, an end signal): the settings written back and the stack shut down.
#pragma once

namespace core {

// Begins the program's end (ui_port.h: no box opens from here on), writes tables `system` and
// `codec` (a refused save is logged, save_notice.h), cancels the registration retries and
// destroys the stack: the calls that still run end (their ends reach the handlers, which write
// the history rows) and the accounts un-register, each waiting at most 1.5 s for its answer.
// User-interface thread; after the pages have closed.
void end_program();

}  // namespace core
