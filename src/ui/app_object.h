// The application object: prepares the framework and the skin, runs the login window and then
// the main window; the program ends when the main window closes or the login is cancelled.
#pragma once

#include <wx/app.h>

#include <memory>

#include "ui/ui_port_wx.h"

class CBXPhone_SkinedApp : public wxApp {
public:
    // The process locale (app/process_locale.h), then the framework.
    bool Initialize(int& argc, wxChar** argv) override;
    // Framework, names, skin and the core's user-interface port.
    bool OnInit() override;
    // The login window modally, then (after a login) the main window modally.
    int OnRun() override;
    // Uninstalls the skin.
    int OnExit() override;

private:
    std::unique_ptr<WxDispatcher> dispatcher_;
    WxMessageBoxes boxes_;
};
