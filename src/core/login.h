// The login window's logic: the start-up sequence that its initialisation runs, the login with
// the server choice, and its small handlers. The wx window creates one Login with itself as
// the view, calls start_up() from its initialisation and forwards its events.
//
// Needs the user-interface port (ui_port.h) installed first. Every call on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/login_view.h"
#include "core/startup.h"

namespace core {

class Login {
public:
    enum class State {
        Starting,  // before or during start_up()
        Ready,     // waiting for the subscriber
        Checking,  // the login-server request runs
        Probing,   // trial registrations out, timer 5 choosing
        Decided,   // "Server Detected!" shown, the one-second pause runs
        Done,      // slot 0 registered, the window ended with OK
        Disabled,  // start-up stopped early: Login does nothing
    };

    explicit Login(LoginView& view);
    ~Login();  // stops the timers
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // The start-up sequence of the window's initialisation.
    StartupResult start_up(const StartupOptions& options = {});

    // Selection change of the language list 1116 (-1: none selected, ignored).
    void on_language_change(int index);
    // Click on the remember box 1124 with its new state.
    void on_remember_password(bool checked);
    // "Register new account" 1040 and "forgotten password" 1082: the portal's pages.
    void on_register_user();
    void on_forgot_password();
    // The Login button 1115 (also Enter).
    void on_login();
    // The window is cancelled (Esc, close box): timers stop and the stack is shut down
    // cleanly, so the process can end without stack threads still running.
    void on_cancel();

    State state() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace core
