// The main window: logo, account and balance lines, the "MENU" link, the column of skinned
// buttons, the page area with the dial page and the other pages, the advertisement web view and
// the notification-area icon. Hands every command to the core's main window logic, whose view
// it is. Enter and Esc never close it; closing asks first.
#pragma once

#include <wx/font.h>
#include <wx/frame.h>

#include <memory>
#include <string>

#include "core/main_view.h"
#include "core/main_window.h"

class BXPhone_Main;
class wxButton;
class CBX_Web;
class bx_addr_book;
class bx_callback;
class bx_history;
class bx_sms;
class SkinButton;
class wxControl;
class wxEventLoopBase;
class wxPanel;
class wxRadioButton;
class wxStaticBitmap;
class wxStaticText;
class wxTaskBarIcon;

enum FrameControl : int {
    IDC_MAIN_LOGO = 1168,
    IDC_MAIN_ACCOUNT = 1010,
    IDC_MAIN_BALANCE = 1066,
    IDC_MAIN_MENU = 1154,
    IDC_MAIN_INFO = 1110,
    IDC_MAIN_SETTING = 1082,
    IDC_MAIN_PHONE = 1103,
    IDC_MAIN_CALLBACK = 1112,
    IDC_MAIN_PHONEBOOK = 1104,
    IDC_MAIN_HISTORY = 1165,
    IDC_MAIN_CONFIG = 1105,
    IDC_MAIN_MONEY = 1083,
    IDC_MAIN_OTHER = 1106,
    IDC_MAIN_RADIO_DIAL = 1107,
    IDC_MAIN_RADIO_HISTORY = 1108,
    IDC_MAIN_RADIO_BOOK = 1109,
    IDC_MAIN_ADS = 1111,
    IDC_MAIN_MESSAGE = 1155,
    IDC_MAIN_ICON = 1167,
    IDC_MAIN_BUTTON2 = 1121,  // a plain button of the template, hidden; nothing uses it
};

class bx_frame : public wxFrame, public core::MainView {
public:
    bx_frame();
    ~bx_frame() override;

    // Skin, pages, timer 1, notification-area icon and the balance request. Runs once, before the
    // window first shows (ShowModal runs it when nobody did).
    void OnInitDialog();
    // Shows the window and runs until it has closed.
    int ShowModal();
    // Closes the window as Exit does, without the question and without a restart (an end
    // signal).
    void EndNow();
    bool IsRunning() const { return loop_ != nullptr; }

    core::MainWindow& Logic() { return *logic_; }
    BXPhone_Main* DialPage() const { return dial_; }
    bx_history* HistoryPage() const { return history_page_; }
    bx_callback* CallbackPage() const { return callback_page_; }
    bx_sms* SmsPage() const { return sms_page_; }
    bx_addr_book* AddressBookPage() const { return addr_page_; }
    wxWindow* PageWindow(core::Page page) const;
    wxStaticText* AccountLine() const { return account_; }
    wxStaticText* BalanceLine() const { return balance_; }
    CBX_Web* AdView() const { return ads_; }
    wxControl* MenuLink() const { return menu_link_; }
    SkinButton* Button(int id) const;
    // The page area of the current size (client pixels).
    wxRect PageArea() const;

    // The notification-area icon's left click: hides a shown window, brings a hidden or
    // minimised one back (BringBack).
    void OnTrayClick();
    bool HasTrayIcon() const;
    // Brings the window back from the notification area or from being minimised: restored,
    // centred, shown in front, the focus on the dial page's Hangup button. The icon's click and
    // an incoming call both bring it back this way.
    void BringBack();
    // The icon's tip: the product text, and under it `caller_line` (the dial page's caller line:
    // who calls, who called and was missed) while that is not empty.
    void ShowCallerInTip(const std::wstring& caller_line);

    // The program Restart starts; /proc/self/exe when empty.
    static void SetRestartProgram(const std::string& path);

    // core::MainView
    void set_title(const std::wstring& title) override;
    void set_account_line(const std::wstring& text) override;
    void set_balance_line(const std::wstring& text) override;
    void set_menu_link(const std::wstring& text) override;
    void switch_page(core::Page from, core::Page to) override;
    void show_message_file(const std::string& path) override;
    void hide_page_radios() override;
    void check_page_radio(core::Page page) override;
    void popup_menu(const core::MenuLabels& labels) override;
    void request_close() override;
    void open_url(const std::string& url) override;
    void run_settings() override;
    void remove_tray_icon() override;
    void start_new_instance() override;

private:
    class TrayIcon;

    void BuildControls();
    void ApplySkin();
    void LayoutPages();
    // The account or balance line in its font, made smaller (down to 70 %) to show its whole text.
    void FitFont(wxStaticText* line);
    void OnCharHook(wxKeyEvent& e);
    void OnClose(wxCloseEvent& e);
    void EndLoop();
    void OnIconize(wxIconizeEvent& e);
    void Command(int id);

    wxPanel* client_ = nullptr;
    wxStaticBitmap* logo_ = nullptr;
    wxStaticText* account_ = nullptr;
    wxStaticText* balance_ = nullptr;
    wxFont line_font_;  // of the account and balance lines
    wxControl* menu_link_ = nullptr;  // 1154, a text link
    SkinButton* buttons_[9] = {};
    wxRadioButton* radios_[3] = {};
    CBX_Web* ads_ = nullptr;
    CBX_Web* message_ = nullptr;
    wxStaticBitmap* icon_ = nullptr;
    wxButton* button2_ = nullptr;
    BXPhone_Main* dial_ = nullptr;
    bx_history* history_page_ = nullptr;
    bx_addr_book* addr_page_ = nullptr;
    bx_sms* sms_page_ = nullptr;
    bx_callback* callback_page_ = nullptr;
    std::unique_ptr<core::MainWindow> logic_;
    std::unique_ptr<TrayIcon> tray_;
    wxEventLoopBase* loop_ = nullptr;
    bool initialised_ = false;
    bool closed_ = false;
};
