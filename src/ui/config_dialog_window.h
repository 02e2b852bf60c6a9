// The settings dialog: a tab strip of three flat tabs (Account, Hardware, Advance) over the
// page rectangle, where the tab's page shows, one at a time. The pages are child windows of the
// dialog, each with its own logic; the dialog builds them, hands the tab changes and its two
// endings to the core's dialog logic and repaints the shown page every 100 ms.
//
// The close box saves the accounts and ends the dialog with wxID_CANCEL; Enter (unless a push
// button has the focus, which it then presses) and Esc end it with wxID_OK and wxID_CANCEL
// without the save; an end signal closes it as the close box does. A running loop-back test
// stops however the dialog ends. Alt and a button's
// marked letter press that button of the shown page.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>

#include "core/config_dialog.h"
#include "core/config_dialog_view.h"
#include "ui/config_about_window.h"

class TabStrip;
class bx_config_acnt;
class bx_config_adv;
class bx_config_hw;

enum ConfigMainControl : int {
    IDC_CONFIG_TABS = 1034,
};

class bx_config_main : public wxDialog, public core::ConfigDialogView {
public:
    explicit bx_config_main(wxWindow* parent);
    ~bx_config_main() override;

    // Skin, translucency, tabs, the pages' own initialisation and layout, the account page
    // shown. Runs once (ShowModal runs it when nobody did).
    void OnInitDialog();
    int ShowModal() override;

    core::ConfigDialog& Logic() { return *logic_; }
    TabStrip* Tabs() const { return tabs_; }
    wxWindow* Page(core::ConfigTab tab) const;
    bx_config_acnt* AccountPage() const { return account_; }
    bx_config_hw* HardwarePage() const { return hardware_; }
    bx_config_adv* AdvancedPage() const { return advanced_; }
    const bx_config_about& AboutPage() const { return about_; }
    // The client rectangle less 20 pixels on the left, 45 at the top, 30 on the right and 50 at
    // the bottom: where every page lies.
    wxRect PageRect() const;
    // The result of the close box's save of the accounts; nothing before the close box.
    std::optional<bool> AccountsSaved() const { return accounts_saved_; }

    // core::ConfigDialogView
    void set_tab_texts(const core::ConfigTabTexts& texts) override;
    void show_page(core::ConfigTab tab, bool shown) override;
    bool page_shown(core::ConfigTab tab) const override;
    void repaint_page(core::ConfigTab tab) override;

private:
    void ApplySkin();
    void OnCharHook(wxKeyEvent& e);
    bool PressMnemonic(int key);
    void OnClose(wxCloseEvent& e);
    void End(int code);

    TabStrip* tabs_ = nullptr;
    bx_config_acnt* account_ = nullptr;
    bx_config_about about_;  // never created
    bx_config_hw* hardware_ = nullptr;
    bx_config_adv* advanced_ = nullptr;
    std::unique_ptr<core::ConfigDialog> logic_;
    std::optional<bool> accounts_saved_;
    bool initialised_ = false;
};
