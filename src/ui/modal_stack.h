// The modal dialogs shown now, every kind (the program's, wx's boxes, GTK's folder chooser),
// innermost last, and the end of them one at a time. UI thread only.
#pragma once

#include <wx/modalhook.h>

#include <cstdint>
#include <vector>

class wxDialog;

class ModalStack : public wxModalDialogHook {
public:
    ModalStack() { Register(); }
    ModalStack(const ModalStack&) = delete;
    ModalStack& operator=(const ModalStack&) = delete;

    // The innermost modal dialog now shown, or nullptr.
    wxDialog* Innermost() const { return shown_.empty() ? nullptr : shown_.back().dialog; }

    // Ends the innermost modal dialog unless it is `keep` (or none is shown): closes it as its
    // close box does (a box as No or OK, the settings dialog through its own close steps), once
    // for each time a dialog is shown, so a dialog shown again, at the same address too, is
    // closed again. True while such a dialog is still shown: call again on a later turn of the
    // loop, once the ended dialog's loop has returned; false when none is left above `keep`.
    bool EndInnermost(const wxDialog* keep);

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Shown {
        wxDialog* dialog;
        uint64_t serial;  // one for each showing
    };
    std::vector<Shown> shown_;
    uint64_t next_serial_ = 1;
    uint64_t closed_serial_ = 0;  // the showing EndInnermost has closed
};
