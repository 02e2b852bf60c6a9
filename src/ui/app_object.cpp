#include "ui/app_object.h"

#include <wx/image.h>

#include "app/process_locale.h"
#include "core/end_signals.h"
#include "core/program_end.h"
#include "core/ui_port.h"
#include "ui/login_window.h"
#include "ui/frame_window.h"
#include "ui/input_method.h"
#include "ui/skin.h"

bool CBXPhone_SkinedApp::Initialize(int& arg_count, wxChar** args) {
    // Before GTK starts: it takes the character set of the locale it finds.
    SetProcessLocale();
    if (!wxApp::Initialize(arg_count, args)) return false;
    // Once the display is open, before any window.
    ChooseInputMethod();
    return true;
}

bool CBXPhone_SkinedApp::OnInit() {
    SetAppName("BXoQVPhone");
    SetVendorName("BXoQVPhone");
    SetAppDisplayName("Brellix");
    wxInitAllImageHandlers();
    dispatcher_ = std::make_unique<WxDispatcher>();
    core::set_ui_port(dispatcher_.get(), &boxes_);
    if (!InstallSkinSE("skin", "default", 0, 0)) {
        // The windows still work, drawn plain; say why once.
        core::show_info((L"Skin not loaded: " + skin::LastError()).ToStdWstring());
    }
    return true;
}

int CBXPhone_SkinedApp::OnRun() {
    core::install_end_signals([this](int) { EndOnSignal(); });
    {
        // The login window lives until the main window has closed.
        bx_login login;
        login_ = &login;
        const bool logged_in = login.RunModal() == wxID_OK;
        login_ = nullptr;
        if (logged_in && !end_requested_) {
            bx_frame frame;
            frame_ = &frame;
            SetTopWindow(&frame);
            frame.ShowModal();
            SetTopWindow(nullptr);
            frame_ = nullptr;
        }
    }
    // A login that ended without its window's cancel (an end signal in its last step) leaves the
    // stack running; nothing else was changed, so nothing is written.
    core::end_program(core::EndSaves::Nothing);
    core::remove_end_signals();
    return 0;
}

void CBXPhone_SkinedApp::EndOnSignal() {
    end_requested_ = true;
    core::begin_program_end();  // no box waits for anyone from now on
    // The dialogs on top end first, the innermost first, each from inside its own loop; the
    // next once its loop has returned (again on a later turn: work posted now would run before).
    if (modal_.EndInnermost(login_)) {
        dispatcher_->start_timer(std::chrono::milliseconds(10), false, [this] { EndOnSignal(); });
        return;
    }
    if (frame_)
        frame_->EndNow();
    else if (login_)
        login_->Close();
}

int CBXPhone_SkinedApp::OnExit() {
    UnstallSkinSE();
    core::set_ui_port(nullptr, nullptr);
    dispatcher_.reset();
    return wxApp::OnExit();
}
