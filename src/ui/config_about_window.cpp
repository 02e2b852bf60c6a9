#include "ui/config_about_window.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/records.h"
#include "core/main_window.h"

bool bx_config_about::Create(wxWindow* parent) {
    if (!wxPanel::Create(parent, IDD_CONFIG_ABOUT)) return false;
    auto* text = new wxStaticText(this, IDC_ABOUT_TEXT, core::about_text(lang));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, wxSizerFlags().Border(wxALL, FromDIP(10)));
    SetSizer(sizer);
    return true;
}
