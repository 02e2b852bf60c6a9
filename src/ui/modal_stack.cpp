#include "ui/modal_stack.h"

#include <wx/defs.h>

#include <algorithm>

int ModalStack::Enter(wxDialog* dialog) {
    shown_.push_back(dialog);
    return wxID_NONE;  // shown as usual
}

void ModalStack::Exit(wxDialog* dialog) {
    const auto it = std::find(shown_.rbegin(), shown_.rend(), dialog);
    if (it != shown_.rend()) shown_.erase(std::next(it).base());
}
