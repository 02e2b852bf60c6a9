/*
 * Switches wxWidgets' own translations to the program's language and relabels the stock buttons of
 * a dialog from them. FollowProgramLanguage installs the catalogue, and LabelStandardButtons then
 * reads each stock label from it and hands it to the GTK button in GTK's mnemonic syntax. Call
 * FollowProgramLanguage before LabelStandardButtons so the labels come from the catalogue wanted.
 */
#include "ui/wx_language.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/stockitem.h>
#include <wx/translation.h>

namespace {

// The language last loaded; -1 matches no valid language, so the first call always loads.
int g_loaded = -1;

wxLanguage WxLanguageOf(int language) {
    switch (language) {
    case 1: return wxLANGUAGE_CHINESE_SIMPLIFIED;
    case 2: return wxLANGUAGE_CHINESE_TRADITIONAL;
    case 3: return wxLANGUAGE_JAPANESE;
    default: return wxLANGUAGE_ENGLISH_US;
    }
}

// "是(&Y)" → "是(_Y)"; a literal "&&" stays one "&".
wxString GtkMnemonic(const wxString& label) {
    wxString out;
    for (size_t i = 0; i < label.size(); ++i) {
        // "&&" is checked before a lone "&", so "A&&B" gives "A&B" and not "A__B".
        if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (label[i] == '&') {
            out += '_';
        } else if (label[i] == '_') {
            // GTK reads one "_" as a mnemonic mark, so a literal one is doubled: "a_b" gives
            // "a__b".
            out += "__";
        } else {
            out += label[i];
        }
    }
    return out;
}

// The label of a standard button (wxID_OK, wxID_YES, ...) in the loaded language, with its
// mnemonic ("是(&Y)").
wxString StandardButtonLabel(int id) { return wxGetStockLabel(id, wxSTOCK_WITH_MNEMONIC); }

}  // namespace

void FollowProgramLanguage(int language) {
    // Any value outside 0 to 3 falls back to English.
    if (language < 0 || language > 3) language = 0;
    if (language == g_loaded) return;
    g_loaded = language;
    auto* translations = new wxTranslations;
    translations->SetLanguage(WxLanguageOf(language));
    translations->AddStdCatalog();
    wxTranslations::Set(translations);  // takes ownership, frees the one before
}

void LabelStandardButtons(wxDialog& dialog) {
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (!button || !wxIsStockID(button->GetId())) continue;
        GtkButton* widget = GTK_BUTTON(button->GetHandle());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_button_set_use_stock(widget, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_button_set_use_underline(widget, TRUE);
        gtk_button_set_label(widget, GtkMnemonic(StandardButtonLabel(button->GetId())).utf8_str());
        // The new label may differ in length, so the cached best size is dropped before the dialog
        // is laid out again and fitted.
        button->InvalidateBestSize();
    }
    dialog.Layout();
    dialog.Fit();
}
