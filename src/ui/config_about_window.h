// The settings dialog's about page. The dialog holds one, constructed and destroyed with it, and
// never creates its window: no about page or tab ever shows (the main window's About command
// shows a box of its own). Create builds it as a child of `parent`: the About text of the main
// window (product, version and notice) in the program's language.
#pragma once

#include <wx/panel.h>

enum ConfigAboutControl : int {
    IDD_CONFIG_ABOUT = 141,
    IDC_ABOUT_TEXT = 1250,
};

class bx_config_about : public wxPanel {
public:
    bx_config_about() = default;  // no window until Create
    bool Create(wxWindow* parent);
};
