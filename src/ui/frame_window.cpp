#include "ui/frame_window.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include "app/deployment.h"
#include "app/records.h"
#include "core/page_texts.h"
#include "core/texts.h"
#include "ui/addr_book_window.h"
#include "ui/browser.h"
#include "ui/callback_window.h"
#include "ui/click_label.h"
#include "ui/config_dialog_window.h"
#include "ui/dial_window.h"
#include "ui/history_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/sms_window.h"
#include "ui/text_layout.h"
#include "ui/user_environment.h"
#include "ui/web_view.h"

namespace {

// The button column and the other controls of the template, in dialog units.
struct ButtonSpec {
    int id;
    const char* element;
    int x, y, w, h;
};
// In the order the skin attaches them.
constexpr ButtonSpec kButtons[] = {
    {IDC_MAIN_PHONE, "btn_phone", 0, 60, 21, 18},       {IDC_MAIN_CALLBACK, "btn_cb", 0, 78, 21, 18},
    {IDC_MAIN_PHONEBOOK, "btn_phonebook", 0, 96, 21, 18}, {IDC_MAIN_HISTORY, "btn_callhistory", 0, 114, 21, 18},
    {IDC_MAIN_CONFIG, "btn_cfg", 0, 132, 21, 18},       {IDC_MAIN_OTHER, "btn_other", 166, 168, 21, 18},
    {IDC_MAIN_INFO, "btn_info", 0, 44, 15, 14},         {IDC_MAIN_SETTING, "btn_setting", 15, 44, 15, 14},
    {IDC_MAIN_MONEY, "btn_money", 0, 151, 21, 18},
};
constexpr int kRadioIds[] = {IDC_MAIN_RADIO_DIAL, IDC_MAIN_RADIO_HISTORY, IDC_MAIN_RADIO_BOOK};
constexpr const char* kRadioElements[] = {"radio.list.01", "radio.list.02", "radio.list.03"};
constexpr int kRadioY[] = {86, 102, 68};

// The page area of the window's client area (pixels): 33 from the left, 97 from the top and 74
// from the bottom; never under the button column.
constexpr int kPageLeft = 33, kPageTop = 97, kPageBottomGap = 74;
constexpr int kAdWidth = 260, kAdHeight = 68;

std::string& RestartProgram() {
    static std::string path;
    return path;
}

wxMenu* MakeMenu(const core::MenuLabels& labels) {
    auto* menu = new wxMenu;
    menu->Append(core::CMD_CONFIGURE, labels.configure);
    menu->AppendSeparator();
    menu->Append(core::CMD_ABOUT, labels.about);
    menu->Append(core::CMD_HELP, labels.help);
    menu->AppendSeparator();
    menu->Append(core::CMD_RESTART, labels.restart);
    menu->Append(core::CMD_QUIT, labels.exit);
    return menu;
}

}  // namespace

class bx_frame::TrayIcon : public wxTaskBarIcon {
public:
    explicit TrayIcon(bx_frame* frame) : frame_(frame) {
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { frame_->OnTrayClick(); });
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) { frame_->Command(e.GetId()); });
        wxBitmap picture = skin::Picture("tray.png");
        if (picture.IsOk()) icon_.CopyFromBitmap(picture);
    }

    // Puts the icon into the notification area, or changes its tip.
    void SetTip(const wxString& tip) {
        if (tip != tip_ || !IsIconInstalled()) SetIcon(icon_, tip);
        tip_ = tip;
    }

protected:
    wxMenu* CreatePopupMenu() override {
        frame_->Raise();
        return MakeMenu(core::menu_labels(lang));
    }

private:
    bx_frame* frame_;
    wxIcon icon_;
    wxString tip_;
};

bx_frame::bx_frame()
    : wxFrame(nullptr, wxID_ANY, core::page_text(core::PageText::WindowTitle, lang), wxDefaultPosition,
              wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxSTAY_ON_TOP |
                  wxCLIP_CHILDREN) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // The toolkit's colours looked up once: every repaint of a page paints the window behind it
    // too, and wx would ask the toolkit's style for them each time.
    SetOwnBackgroundColour(GetBackgroundColour());
    SetOwnForegroundColour(GetForegroundColour());
    client_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN);
    client_->SetFont(GetFont());
    BuildControls();
    SetClientSize(client_->ConvertDialogToPixels(wxSize(207, 285)));
    SetMinSize(wxSize(310, 580));
    SetSize(GetSize().x < 310 ? 310 : -1, GetSize().y < 580 ? 580 : -1);

    logic_ = std::make_unique<core::MainWindow>(*this, dial_->Logic());
    // The pages reach each other through the window's logic.
    auto dial_from_page = [this](const std::wstring& number) { logic_->dial_from_page(number); };
    dial_->SetPageDial(dial_from_page);
    logic_->set_history_reload([this] { history_page_->Logic().reload(); });
    logic_->set_command_range(core::kNumberPickCommands,
                              [this](int command) { callback_page_->Logic().on_number_picked(command); });
    callback_page_->Logic().set_pick_forward([this](int command) { logic_->on_command(command); });
    logic_->set_command_range(core::kRecipientCommands,
                              [this](int command) { sms_page_->Logic().on_recipient_picked(command); });
    sms_page_->Logic().set_pick_forward([this](int command) { logic_->on_command(command); });
    core::AddressBook& book = addr_page_->Logic();
    book.set_dial(dial_from_page);
    book.set_dial_back([this](const std::wstring& number) {
        callback_page_->Logic().set_callee(number);
        logic_->show_page(core::Page::Callback);
    });
    book.set_command_forward([this](int command) { logic_->on_command(command); });
    logic_->set_command_range(core::kAddressBookCommands,
                              [this](int command) { addr_page_->Logic().on_command(command); });
    dial_->Logic().set_add_contact([this](const std::wstring& number) { addr_page_->Logic().add_contact(number); });
    // The contacts added here go up while the database and the web session still exist.
    logic_->set_close_step([this] { addr_page_->Logic().final_upload(); });

    for (const ButtonSpec& b : kButtons)
        Button(b.id)->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { Command(e.GetId()); });
    for (wxRadioButton* r : radios_)
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { Command(e.GetId()); });
    // The popup menu, and the pages' popups that have this window as their owner.
    for (core::CommandRange range : {core::kMenuCommands, core::kRecipientCommands, core::kNumberPickCommands,
                                     core::kRecentNumberCommands})
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) { Command(e.GetId()); }, range.first, range.last);
    menu_link_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Command(IDC_MAIN_MENU); });
    Bind(wxEVT_CHAR_HOOK, &bx_frame::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &bx_frame::OnClose, this);
    Bind(wxEVT_ICONIZE, &bx_frame::OnIconize, this);
    // The window has no maximise box; a window manager that offers one anyway is undone.
    Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& e) {
        e.Skip();
        CallAfter([this] {
            if (IsMaximized()) Maximize(false);
        });
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        SetTitle(core::page_text(core::PageText::WindowTitle, lang));
        CallAfter([this] { LayoutPages(); });
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        e.Skip();
        if (ads_) ads_->Refresh();
    });
    Centre();
}

bx_frame::~bx_frame() {
    // The window can go without a confirmed close (tests): the stack's handlers leave with the
    // dial page, the icon leaves the notification area.
    if (tray_) tray_->RemoveIcon();
    logic_.reset();
}

void bx_frame::BuildControls() {
    wxWindow* p = client_;
    auto at = [p](int x, int y) { return p->ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [p](int w, int h) { return p->ConvertDialogToPixels(wxSize(w, h)); };

    logo_ = new wxStaticBitmap(p, IDC_MAIN_LOGO, wxBitmap(), at(4, 5), size(37, 26));
    account_ = new wxStaticText(p, IDC_MAIN_ACCOUNT, wxString(), at(42, 13), size(158, 8),
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    balance_ = new wxStaticText(p, IDC_MAIN_BALANCE, wxString(), at(42, 25), size(158, 8),
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    for (wxStaticText* line : {account_, balance_}) FitHeight(line);
    line_font_ = account_->GetFont();
    menu_link_ = new ClickLabel(p, IDC_MAIN_MENU, "MENU", at(174, 0), size(30, 8), wxALIGN_RIGHT);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSpec& b = kButtons[i];
        buttons_[i] = new SkinButton(p, b.id, wxString(), at(b.x, b.y), size(b.w, b.h));
    }
    Button(IDC_MAIN_OTHER)->Hide();
    Button(IDC_MAIN_OTHER)->Disable();
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new wxRadioButton(p, kRadioIds[i], wxString(), at(175, kRadioY[i]), size(16, 10),
                                       i == 0 ? wxRB_GROUP : 0);
        radios_[i]->Hide();
    }
    ads_ = new CBX_Web(p, IDC_MAIN_ADS, at(24, 258), size(138, 24));
    message_ = new CBX_Web(p, IDC_MAIN_MESSAGE, at(24, 198), size(174, 48));
    icon_ = new wxStaticBitmap(p, IDC_MAIN_ICON, wxBitmap(), at(0, 173), size(21, 20));
    icon_->Hide();
    button2_ = new wxButton(p, IDC_MAIN_BUTTON2, "Button2", at(44, 170), size(50, 14));
    button2_->Hide();

    // The pages, in the order the window makes them.
    dial_ = new BXPhone_Main(p);
    history_page_ = new bx_history(p, [this](const std::wstring& number) { logic_->dial_from_page(number); });
    addr_page_ = new bx_addr_book(p, dial_->Logic().requests());
    // The text-message page is made like the others, but nothing shows it.
    sms_page_ = new bx_sms(p, dial_->Logic().requests());
    callback_page_ = new bx_callback(p, dial_->Logic().requests());
}

SkinButton* bx_frame::Button(int id) const {
    for (size_t i = 0; i < std::size(kButtons); ++i)
        if (kButtons[i].id == id) return buttons_[i];
    return nullptr;
}

wxWindow* bx_frame::PageWindow(core::Page page) const {
    switch (page) {
    case core::Page::Dial: return dial_;
    case core::Page::History: return history_page_;
    case core::Page::AddressBook: return addr_page_;
    case core::Page::Sms: return sms_page_;
    case core::Page::Callback: return callback_page_;
    case core::Page::Message: return message_;
    }
    return dial_;
}

void bx_frame::ApplySkin() {
    skin::ApplyWindowIcons(this, icon_);
    SkinSE_Init(client_, 1);
    SkinSE_Attach(client_, "frame_dlg");
    for (const ButtonSpec& b : kButtons) SkinSE_Attach(Button(b.id), b.element);
    for (int i = 0; i < 3; ++i) SkinSE_Attach(radios_[i], kRadioElements[i]);
    SkinSE_Attach(menu_link_, "link.text");
    SkinSE_Static_SetLogoPng(logo_, "bitmap1.png", 1);
}

void bx_frame::OnInitDialog() {
    if (initialised_) return;
    initialised_ = true;
    ApplySkin();
    if (CanSetTransparent()) SetTransparent(240);
    ads_->Navigate(wxString::FromUTF8(deployment().portal_url + "interface/adv_flash.html"));
    dial_->OnInitDialog();
    history_page_->OnInitDialog();
    addr_page_->OnInitDialog();
    sms_page_->OnInitDialog();
    callback_page_->OnInitDialog();
    message_->Hide();
    dial_->Show();
    radios_[0]->SetValue(true);
    LayoutPages();
    if (wxTaskBarIcon::IsAvailable()) {
        tray_ = std::make_unique<TrayIcon>(this);
        ShowCallerInTip(dial_->caller_line());
    }
    logic_->init();
}

int bx_frame::ShowModal() {
    OnInitDialog();
    Show();
    wxGUIEventLoop loop;
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
    return wxID_CANCEL;
}

wxRect bx_frame::PageArea() const {
    const wxSize c = client_->GetClientSize();
    int left = kPageLeft;
    for (const ButtonSpec& b : kButtons) {
        const SkinButton* button = Button(b.id);
        if (button->IsShown() && button->GetPosition().y + button->GetSize().y > kPageTop)
            left = std::max(left, button->GetRect().GetRight() + 2);
    }
    return wxRect(left, kPageTop, std::max(0, c.x - left), std::max(0, c.y - kPageTop - kPageBottomGap));
}

void bx_frame::LayoutPages() {
    if (!client_) return;
    client_->SetSize(GetClientSize());
    const wxSize c = client_->GetClientSize();
    const wxSize text = menu_link_->GetBestSize();
    const int link_width = std::max(30, text.x + 2);
    menu_link_->SetSize(c.x - link_width - 5, 5, link_width, std::max(15, text.y + 2));
    for (wxStaticText* line : {account_, balance_}) {
        line->SetSize(line->GetPosition().x, line->GetPosition().y, std::max(10, c.x - line->GetPosition().x - 4),
                      line->GetSize().y);
        FitFont(line);
    }
    const wxRect area = PageArea();
    for (wxWindow* page : {static_cast<wxWindow*>(sms_page_), static_cast<wxWindow*>(callback_page_),
                           static_cast<wxWindow*>(message_), static_cast<wxWindow*>(dial_),
                           static_cast<wxWindow*>(history_page_), static_cast<wxWindow*>(addr_page_)})
        page->SetSize(area);
    ads_->SetSize(c.x / 2 - 120, c.y - 70, kAdWidth, kAdHeight);
    ads_->Refresh();
}

void bx_frame::Command(int id) { logic_->on_command(id); }

void bx_frame::OnCharHook(wxKeyEvent& e) {
    // Keys go to the dial page unless another page has the focus and takes its own keys.
    bool other_page = false;
    for (wxWindow* w = FindFocus(); w && w != this; w = w->GetParent())
        if (w != dial_ && w != client_ && (w == history_page_ || w == addr_page_ || w == sms_page_ ||
                                           w == callback_page_ || w == message_))
            other_page = true;
    if (!other_page && dial_->PreTranslateKey(e)) return;
    e.Skip();
}

void bx_frame::OnClose(wxCloseEvent& e) {
    if (closed_) return;
    if (!logic_->on_close()) {
        if (e.CanVeto()) e.Veto();
        return;
    }
    EndLoop();
}

void bx_frame::EndNow() {
    if (closed_) return;
    logic_->end_now();
    EndLoop();
}

void bx_frame::EndLoop() {
    closed_ = true;
    Hide();
    // The loop may not be the innermost one (an end signal while a dialog was on top).
    if (loop_) loop_->ScheduleExit();
}

void bx_frame::OnIconize(wxIconizeEvent& e) {
    // Minimised, the window lives in the notification area; without one it stays reachable.
    if (e.IsIconized() && HasTrayIcon()) Hide();
    e.Skip();
}

bool bx_frame::HasTrayIcon() const { return tray_ && tray_->IsIconInstalled(); }

void bx_frame::OnTrayClick() {
    if (IsShown() && !IsIconized())
        Hide();
    else
        BringBack();
}

void bx_frame::BringBack() {
    // Restored before it shows: GTK maps a window hidden while minimised as minimised again, and
    // a restore after the show leaves it so.
    Iconize(false);
    Centre();
    Show();
    Raise();
    dial_->HangupButton()->SetFocus();
}

void bx_frame::ShowCallerInTip(const std::wstring& caller_line) {
    if (!tray_) return;
    std::wstring tip = core::localized(core::Text::ProductName, lang);
    if (!caller_line.empty()) tip += L"\n" + caller_line;
    tray_->SetTip(tip);
}

void bx_frame::SetRestartProgram(const std::string& path) { RestartProgram() = path; }

void bx_frame::set_title(const std::wstring& title) { SetTitle(title); }

void bx_frame::set_account_line(const std::wstring& text) {
    // Written every second: a line that keeps its text is neither set nor measured again.
    if (account_->GetLabelText() == text) return;
    account_->SetLabelText(text);
    FitFont(account_);
}

void bx_frame::set_balance_line(const std::wstring& text) {
    if (balance_->GetLabelText() == text) return;
    balance_->SetLabelText(text);
    FitFont(balance_);
}

void bx_frame::FitFont(wxStaticText* line) {
    const wxFont font = FittingFont(line, line_font_, line->GetLabelText(), line->GetClientSize().x);
    if (font != line->GetFont()) line->SetFont(font);
}

void bx_frame::set_menu_link(const std::wstring& text) {
    menu_link_->SetLabel(text);
    LayoutPages();
}

void bx_frame::switch_page(core::Page from, core::Page to) {
    wxWindow* hidden = from != to ? PageWindow(from) : nullptr;
    // The focus inside the page that goes would be lost, and with it the keys: it moves into
    // the page that shows (on the dial page, to Hangup).
    bool focus_in_hidden = false;
    for (wxWindow* w = FindFocus(); hidden && w; w = w->GetParent())
        if (w == hidden) focus_in_hidden = true;
    if (hidden) hidden->Hide();
    PageWindow(to)->Show();
    if (!focus_in_hidden) return;
    if (to == core::Page::Dial)
        dial_->HangupButton()->SetFocus();
    else
        PageWindow(to)->SetFocus();
}

void bx_frame::show_message_file(const std::string& path) { message_->Navigate(wxString(path.c_str(), wxConvLibc)); }

void bx_frame::hide_page_radios() {
    for (wxRadioButton* r : radios_) r->Hide();
}

void bx_frame::check_page_radio(core::Page page) {
    switch (page) {
    case core::Page::Dial: radios_[0]->SetValue(true); break;
    case core::Page::History: radios_[1]->SetValue(true); break;
    case core::Page::AddressBook: radios_[2]->SetValue(true); break;
    default: break;
    }
}

void bx_frame::popup_menu(const core::MenuLabels& labels) {
    Raise();
    std::unique_ptr<wxMenu> menu(MakeMenu(labels));
    PopupMenu(menu.get());
}

void bx_frame::request_close() { Close(); }

void bx_frame::open_url(const std::string& url) { OpenInBrowser(wxString::FromUTF8(url)); }

void bx_frame::run_settings() {
    // Owned by the main window, so that it stays in front of it.
    bx_config_main dialog(this);
    dialog.ShowModal();
}

void bx_frame::remove_tray_icon() {
    if (tray_) tray_->RemoveIcon();
}

void bx_frame::start_new_instance() {
    std::string path = RestartProgram();
    if (path.empty()) {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0) path.assign(buffer, static_cast<size_t>(n));
    }
    if (path.empty()) return;
    StartProgram({path});
}
