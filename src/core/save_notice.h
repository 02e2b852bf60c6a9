// The one message about a database that refuses writes (a read-only file, a full disk): every
// save of the program reports its result here, and the first failure of the run (ui_run() in
// ui_port.h) tells the user that accounts, settings and call history are not being kept. Later
// failures say nothing more, so a save of many rows (or a call's history, row after row) gives
// one message at most.
// Once the program's end has begun the message goes to the log instead (ui_port.h), so a save
// that fails there keeps nothing waiting.
#pragma once

namespace core {

// The result of one save. Callable from any thread: off the user-interface thread the message
// waits for it (dispatcher); on it, the box shows before this returns.
void report_save(bool saved);

}  // namespace core
