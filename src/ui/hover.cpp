#include "ui/hover.h"

#include <wx/utils.h>
#include <wx/window.h>

#include <memory>

void TrackHover(wxWindow* window, std::function<void(bool hot)> changed) {
    auto hot = std::make_shared<bool>(false);
    auto set = [hot, changed = std::move(changed)](bool now) {
        if (*hot == now) return;
        *hot = now;
        changed(now);
    };
    window->Bind(wxEVT_ENTER_WINDOW, [set](wxMouseEvent& e) {
        set(true);
        e.Skip();
    });
    window->Bind(wxEVT_LEAVE_WINDOW, [set](wxMouseEvent& e) {
        set(false);
        e.Skip();
    });
    // Idle comes after every burst of events, also the ones that end a popup or a box.
    window->Bind(wxEVT_IDLE, [window, hot, set](wxIdleEvent& e) {
        e.Skip();
        if (*hot && !(window->IsShownOnScreen() && window->GetScreenRect().Contains(wxGetMousePosition())))
            set(false);
    });
}
