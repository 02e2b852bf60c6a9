// The end of the program, shared by every way it ends (Exit, Restart, the close box, an end signal,
// a cancelled login): the settings written back where the main window ran, and the stack shut
// down.
#pragma once

namespace core {

// What the end writes back.
enum class EndSaves {
    Settings,  // tables `system` and `codec`: the main window ran
    Nothing,  // the login was cancelled: no table is written
};

// Begins the program's end (ui_port.h: no box opens from here on), writes what `saves` names (a
// refused save is logged, save_notice.h), cancels the registration retries and destroys the stack
// when it exists: the calls that still run end (their ends reach the handlers, which write the
// history rows) and the accounts un-register, each waiting at most 1.5 s for its answer.
// User-interface thread; after the pages have closed.
void end_program(EndSaves saves = EndSaves::Settings);

}  // namespace core
