// The modal dialogs shown now, every kind (the program's, wx's boxes, GTK's folder chooser),
// innermost last. UI thread only.
#pragma once

#include <wx/modalhook.h>

#include <vector>

class wxDialog;

class ModalStack : public wxModalDialogHook {
public:
    ModalStack() { Register(); }
    ModalStack(const ModalStack&) = delete;
    ModalStack& operator=(const ModalStack&) = delete;

    // The innermost modal dialog now shown, or nullptr.
    wxDialog* Innermost() const { return shown_.empty() ? nullptr : shown_.back(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxDialog*> shown_;
};
