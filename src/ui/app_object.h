// The application object: prepares the framework and the skin, runs the login window and then
// the main window; the program ends when the main window closes or the login is cancelled, or
// on an end signal (core/end_signals.h), which ends it the way Exit does, without the question.
#pragma once

#include <wx/app.h>

#include <memory>

#include "ui/modal_stack.h"
#include "ui/ui_port_wx.h"

class bx_frame;
class bx_login;

class CBXPhone_SkinedApp : public wxApp {
public:
    // The process locale (app/process_locale.h), the framework, then the input method
    // (ui/input_method.h).
    bool Initialize(int& arg_count, wxChar** args) override;
    // Framework, names, skin and the core's user-interface port.
    bool OnInit() override;
    // The login window modally, then (after a login) the main window modally.
    int OnRun() override;
    // Uninstalls the skin.
    int OnExit() override;

private:
    // An end signal: the program's end begins (no box opens from now on), the boxes and dialogs
    // on top end first as their close boxes end them (a question as No, the settings dialog
    // through its own close steps), then the login window as its close box does or the main
    // window as Exit does without the question.
    void EndOnSignal();

    std::unique_ptr<WxDispatcher> dispatcher_;
    WxMessageBoxes boxes_;
    bx_login* login_ = nullptr;  // while the login window runs
    bx_frame* frame_ = nullptr;  // while the main window runs
    bool end_requested_ = false;
    ModalStack modal_;
};
