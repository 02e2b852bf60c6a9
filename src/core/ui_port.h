// What the phone core needs of the user interface besides its windows: message boxes, a way to
// run work on the user-interface thread, and timers that fire there.
//
// The program installs one implementation at start (wx: CallAfter, wxTimer, wxMessageDialog);
// the tests install a small event loop of their own. No wx header is needed here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace core {

using TimerId = uint64_t;
constexpr TimerId NO_TIMER = 0;

// Runs work on the user-interface thread.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    // Queues `work` to run on the user-interface thread in a later turn of its event loop.
    // Callable from any thread; never runs `work` before returning, not even when called on
    // the user-interface thread itself. Work queued from one thread runs in queue order.
    virtual void post(std::function<void()> work) = 0;

    // Starts a timer whose `tick` runs on the user-interface thread `period` after the start
    // and then, when `periodic`, every `period` until stop_timer. A one-shot timer is gone after
    // its tick. Returns an id that is never NO_TIMER and never reused during the run.
    // Called on the user-interface thread only.
    virtual TimerId start_timer(std::chrono::milliseconds period, bool periodic,
                                std::function<void()> tick) = 0;

    // Stops a timer; its tick does not run again. An unknown or finished id is ignored; a tick
    // may stop its own timer. Called on the user-interface thread only.
    virtual void stop_timer(TimerId id) = 0;

    // True on the user-interface thread.
    virtual bool is_ui_thread() const = 0;

    // Returns once `done` is true (it is asked every few milliseconds). Called on the
    // user-interface thread while another thread does work the window must wait for: meanwhile
    // the windows keep painting, timers tick and posted work runs, and a busy pointer shows;
    // user input waits until the end. This default only waits: a port with windows overrides it.
    virtual void wait_busy(const std::function<bool()>& done);
};

// Modal message boxes, owned by the window in front. Called on the user-interface thread only.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Information box: the text, an OK button, caption "Brellix".
    virtual void info(const std::wstring& text) = 0;

    // Question box: the text, Yes and No buttons, the question icon, an empty caption.
    // Returns true for Yes; closing the box counts as No.
    virtual bool ask(const std::wstring& text) = 0;
};

// The user-interface port of the process, installed once before the start-up runs and kept
// for the whole run (the objects are the installer's; pass nullptr to remove them at the end).
void set_ui_port(Dispatcher* dispatcher, MessageBoxes* boxes);
bool has_ui_port();
// The run: a number that each set_ui_port makes anew (0 before the first). Any thread.
uint64_t ui_run();
Dispatcher& ui_dispatcher();  // the installed dispatcher; aborts when none is installed

// Runs `work` (web requests that a window must wait for) on a thread of its own and returns
// when it has ended; on the user-interface thread through Dispatcher::wait_busy, so the windows
// keep painting. Elsewhere, or without a port, `work` runs on the calling thread. Returns false
// when cancel_blocking() ended the work's requests.
bool run_blocking(const std::function<void()>& work);
// The same with a time limit (on any thread): once `limit` has passed, the work's web requests
// fail at once, as with cancel_blocking(), so it ends soon after. False when they were cut.
bool run_blocking(const std::function<void()>& work, std::chrono::milliseconds limit);

// True on the user-interface thread while run_blocking waits there.
bool busy_waiting();

// The window that waits is closing: the web requests of the work that run_blocking waits for
// fail at once (webclient/http_get.h). User-interface thread only; nothing when none waits.
void cancel_blocking();

// The one way every window shows an information box or asks a question. set_ui_port also
// routes the information messages of the lower modules (app/notifier.h) to info(). Once the
// program's end has begun no box opens: the text goes to the stack's log (sipua::log, level 2)
// and a question counts as No.
void show_info(const std::wstring& text);
bool ask_question(const std::wstring& text);

// The program's end has begun (an end signal, or the shut-down at the end of the run): from now
// on nothing waits for a person. Any thread; set_ui_port starts a run afresh.
void begin_program_end();
bool program_ending();

}  // namespace core
