#include "ui/modal_stack.h"

#include <wx/dialog.h>

#include <algorithm>

int ModalStack::Enter(wxDialog* dialog) {
    shown_.push_back({dialog, next_serial_++});
    return wxID_NONE;  // shown as usual
}

void ModalStack::Exit(wxDialog* dialog) {
    const auto it =
        std::find_if(shown_.rbegin(), shown_.rend(), [dialog](const Shown& s) { return s.dialog == dialog; });
    if (it != shown_.rend()) shown_.erase(std::next(it).base());
}

bool ModalStack::EndInnermost(const wxDialog* keep) {
    if (shown_.empty() || shown_.back().dialog == keep) return false;
    const Shown top = shown_.back();
    // Not yet (or no longer) in its loop: its loop is about to start (or return); ask again then.
    if (top.serial != closed_serial_ && top.dialog->IsModal()) {
        closed_serial_ = top.serial;
        top.dialog->Close(true);
    }
    return true;
}
