#include "ui/app_object.h"

#include <wx/image.h>

#include "app/process_locale.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"
#include "ui/login_window.h"
#include "ui/frame_window.h"
#include "ui/skin.h"

bool CBXPhone_SkinedApp::Initialize(int& argc, wxChar** argv) {
    // Before GTK starts: it takes the character set of the locale it finds.
    SetProcessLocale();
    return wxApp::Initialize(argc, argv);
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
    // The login window lives until the main window has closed.
    bx_login login;
    if (login.RunModal() == wxID_OK) {
        bx_frame frame;
        SetTopWindow(&frame);
        frame.ShowModal();
        SetTopWindow(nullptr);
        // The stack ends with the main window (its dial page will take this over).
        if (sipua::is_created()) sipua::destroy();
    }
    return 0;
}

int CBXPhone_SkinedApp::OnExit() {
    UnstallSkinSE();
    core::set_ui_port(nullptr, nullptr);
    dispatcher_.reset();
    return wxApp::OnExit();
}
