#include "ui/dial_window.h"

#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/commands.h"
#include "ui/click_label.h"
#include "ui/frame_window.h"
#include "ui/history_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/text_layout.h"

namespace {

constexpr char kKeyDigits[] = "123456789*0#";

}  // namespace

core::KeyPress ToKeyPress(const wxKeyEvent& e) {
    core::KeyPress press;
    press.shift = e.ShiftDown();
    press.ctrl = e.ControlDown();
    const int code = e.GetKeyCode();
    if (code == WXK_BACK) {
        press.key = core::Key::Backspace;
    } else if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        press.key = core::Key::Enter;
    } else if (code == WXK_ESCAPE) {
        press.key = core::Key::Escape;
    } else if (code >= '0' && code <= '9') {
        press.key = core::Key::Digit;
        press.digit = static_cast<char>(code);
    } else if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) {
        press.key = core::Key::PadDigit;
        press.digit = static_cast<char>('0' + (code - WXK_NUMPAD0));
    }
    return press;
}

BXPhone_Main::BXPhone_Main(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    BuildControls();
    logic_ = std::make_unique<core::DialPage>(*this);

    dial_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_dial(); });
    hangup_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_hangup(); });
    record_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_record(); });
    recent_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_recent_numbers(); });
    backspace_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_backspace(); });
    history_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_history(); });
    for (int i = 0; i < 12; ++i)
        keys_[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { logic_->on_key(kKeyDigits[i]); });
    mic_level_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        logic_->on_level_changed(core::DialPage::Slider::Microphone, mic_level_->GetValue());
    });
    spk_level_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        logic_->on_level_changed(core::DialPage::Slider::Speaker, spk_level_->GetValue());
    });
    language_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { logic_->on_language_change(language_->GetSelection()); });
    number_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { logic_->on_number_change(); });
    // The number field never keeps the focus: every key reaches the page's keyboard handling.
    number_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        CallAfter([this] { hangup_->SetFocus(); });
    });
    caller_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->on_caller_label(); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { logic_->on_recent_number_picked(e.GetId()); },
         core::kRecentNumberCommands.first, core::kRecentNumberCommands.last);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { FitTexts(); });
    });
}

void BXPhone_Main::FitTexts() {
    if (number_font_.IsOk()) {
        // Less a pixel: the toolkit's layout may round the text's width up where wx rounds down.
        const int width = TextAreaWidth(number_) - 1;
        const wxFont font = FittingFont(number_, number_font_, number_->GetValue(), width);
        if (font != number_->GetFont()) number_->SetFont(font);
        number_->SetInsertionPointEnd();
    }
    if (rate_font_.IsOk()) {
        const wxFont font = FittingFont(rate_, rate_font_, rate_->GetLabelText(), rate_->GetClientSize().x);
        if (font != rate_->GetFont()) rate_->SetFont(font);
    }
}

BXPhone_Main::~BXPhone_Main() = default;

SkinButton* BXPhone_Main::KeyButton(char digit) const {
    for (int i = 0; i < 12; ++i)
        if (kKeyDigits[i] == digit) return keys_[i];
    return nullptr;
}

void BXPhone_Main::BuildControls() {
    const wxSize indicator = FromDIP(wxSize(16, 16));
    caller_ = new ClickLabel(this, IDC_DIAL_CALLER, wxString());
    auto* number_box = new wxStaticBoxSizer(wxHORIZONTAL, this);
    number_ = new wxTextCtrl(this, IDC_DIAL_NUMBER, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    recent_ = new SkinButton(this, IDC_DIAL_RECENT, wxString(), wxDefaultPosition, FromDIP(wxSize(22, 28)));
    backspace_ = new SkinButton(this, IDC_DIAL_BACKSPACE, wxString(), wxDefaultPosition, FromDIP(wxSize(34, 28)));
    status_ = new wxStaticText(this, IDC_DIAL_STATUS, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    reg_ = new SkinButton(this, IDC_DIAL_REG, wxString(), wxDefaultPosition, indicator);
    call_ = new SkinButton(this, IDC_DIAL_CALL, wxString(), wxDefaultPosition, indicator);
    rate_ = new wxStaticText(this, IDC_DIAL_RATE, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    for (int i = 0; i < 12; ++i)
        keys_[i] = new SkinButton(this, IDC_DIAL_KEY_FIRST + i, wxString(1, kKeyDigits[i]), wxDefaultPosition,
                                  FromDIP(wxSize(48, 26)));
    auto* button_box = new wxStaticBoxSizer(wxHORIZONTAL, this);
    dial_ = new SkinButton(this, IDC_DIAL_DIAL, "&Dial", wxDefaultPosition, FromDIP(wxSize(80, 30)));
    dial_->Disable();
    hangup_ = new SkinButton(this, IDC_DIAL_HANGUP, "&Hangup", wxDefaultPosition, FromDIP(wxSize(80, 30)));
    record_ = new SkinButton(this, IDC_DIAL_RECORD, wxString(), wxDefaultPosition, FromDIP(wxSize(30, 30)));
    record_notice_ = new wxStaticText(this, IDC_DIAL_RECORD_NOTICE, wxString(), wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    mic_ = new wxStaticBitmap(this, IDC_DIAL_MIC, wxBitmap(), wxDefaultPosition, FromDIP(wxSize(20, 20)));
    mic_level_ = new wxSlider(this, IDC_DIAL_MIC_LEVEL, 0, 0, 100, wxDefaultPosition, FromDIP(wxSize(60, -1)));
    spk_ = new wxStaticBitmap(this, IDC_DIAL_SPK, wxBitmap(), wxDefaultPosition, FromDIP(wxSize(20, 20)));
    spk_level_ = new wxSlider(this, IDC_DIAL_SPK_LEVEL, 0, 0, 100, wxDefaultPosition, FromDIP(wxSize(60, -1)));

    // Hidden in the template and shown by nothing.
    history_ = new SkinButton(this, IDC_DIAL_HISTORY, "&History");
    banner_ = new wxStaticBitmap(this, IDC_DIAL_BANNER, wxBitmap(), wxDefaultPosition, FromDIP(wxSize(180, 30)));
    more_ = new SkinButton(this, IDC_DIAL_MORE, "...");
    language_ = new wxChoice(this, IDC_DIAL_LANGUAGE);
    for (wxWindow* w : std::initializer_list<wxWindow*>{history_, banner_, more_, language_}) w->Hide();

    const int gap = FromDIP(4);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(caller_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    number_box->Add(number_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    number_box->Add(recent_, 0, wxALIGN_CENTER_VERTICAL);
    number_box->Add(backspace_, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(number_box, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);

    auto* status_row = new wxBoxSizer(wxHORIZONTAL);
    status_row->Add(status_, 1, wxALIGN_CENTER_VERTICAL);
    status_row->Add(reg_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    status_row->Add(call_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    top->Add(status_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    top->Add(rate_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    auto* keypad = new wxGridSizer(4, 3, gap, gap);
    for (SkinButton* key : keys_) keypad->Add(key, 1, wxEXPAND);
    top->Add(keypad, 1, wxEXPAND | wxALL, gap);

    button_box->Add(dial_, 1, wxEXPAND | wxRIGHT, gap);
    button_box->Add(hangup_, 1, wxEXPAND);
    top->Add(button_box, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);

    auto* record_row = new wxBoxSizer(wxHORIZONTAL);
    record_row->Add(record_, 0, wxALIGN_CENTER_VERTICAL);
    record_row->Add(record_notice_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    top->Add(record_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

    auto* levels = new wxBoxSizer(wxHORIZONTAL);
    levels->Add(mic_, 0, wxALIGN_CENTER_VERTICAL);
    levels->Add(mic_level_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    levels->Add(spk_, 0, wxALIGN_CENTER_VERTICAL);
    levels->Add(spk_level_, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(levels, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizer(top);
}

void BXPhone_Main::ApplySkin() {
    SkinSE_Init(this, 1);
    SkinSE_Attach(this, wxString());
    SkinSE_Static_SetLogoBitmap(banner_, "banner.bmp", 1);
    SkinSE_Attach(mic_level_, "slider.ms");
    SkinSE_Attach(spk_level_, "slider.ms");
    SkinSE_Static_SetLogoPng(mic_, "mic.png", 1);
    SkinSE_Static_SetLogoPng(spk_, "spk.png", 1);
    SkinSE_Attach(caller_, "st.callin");
    SkinSE_Attach(number_, "ed.dialnum");
    SkinSE_Attach(reg_, "st.reg");
    SkinSE_Attach(call_, "st.call");
    SkinSE_Attach(dial_, "bt.dial");
    SkinSE_Attach(hangup_, "bt.hang");
    SkinSE_Attach(record_, "btn_rcd");
    SkinSE_Attach(record_notice_, "warn");
    SkinSE_Attach(backspace_, "btn_bks");
    SkinSE_Attach(recent_, "btn_his");
    set_record_button(false);
    number_font_ = number_->GetFont();
    rate_font_ = rate_->GetFont();
    // The skin's fonts, and Chinese and Japanese lines, are taller than the default font's.
    number_->SetMinSize(wxSize(-1, number_->GetBestSize().y));
    for (wxWindow* line : {static_cast<wxWindow*>(caller_), static_cast<wxWindow*>(status_),
                           static_cast<wxWindow*>(rate_), static_cast<wxWindow*>(record_notice_)})
        line->SetMinSize(wxSize(-1, std::max(line->GetMinSize().y, LineHeight(line))));
    Layout();
}

void BXPhone_Main::OnInitDialog() {
    ApplySkin();
    mic_level_->SetRange(0, 100);
    spk_level_->SetRange(0, 100);
    logic_->init();
}

bool BXPhone_Main::PreTranslateKey(const wxKeyEvent& e) { return logic_->on_key_press(ToKeyPress(e)); }

void BXPhone_Main::set_number(const std::wstring& number) {
    number_->ChangeValue(number);
    FitTexts();
}

std::wstring BXPhone_Main::number() const { return number_->GetValue().ToStdWstring(); }

void BXPhone_Main::set_caller_line(const std::wstring& text) {
    caller_->SetLabel(text);
    // Also seen on the notification-area icon while the window is away.
    if (bx_frame* frame = MainWindow()) frame->ShowCallerInTip(text);
}

std::wstring BXPhone_Main::caller_line() const { return caller_->GetLabel().ToStdWstring(); }

void BXPhone_Main::set_call_status(const std::wstring& text) { status_->SetLabelText(text); }

void BXPhone_Main::set_rate_line(const std::wstring& text) {
    rate_->SetLabelText(text);
    FitTexts();
}

void BXPhone_Main::set_record_notice(const std::wstring& text) { record_notice_->SetLabelText(text); }

void BXPhone_Main::set_record_button(bool recording) {
    SkinSE_Button_SetLogoPng(record_, recording ? "rcd_hot.png" : "rcd_nor.png",
                             recording ? "rcd_nor.png" : "rcd_hot.png", 0, 1);
}

void BXPhone_Main::set_dial_enabled(bool enabled) {
    // A click on Dial gave it the focus: the keys go on through Hangup.
    if (!enabled && dial_->HasFocus()) hangup_->SetFocus();
    dial_->Enable(enabled);
}

void BXPhone_Main::set_call_indicator_enabled(bool enabled) { call_->Enable(enabled); }

void BXPhone_Main::set_reg_indicator_enabled(bool enabled) { reg_->Enable(enabled); }

void BXPhone_Main::set_levels(int microphone, int speaker) {
    mic_level_->SetValue(microphone);
    spk_level_->SetValue(speaker);
}

void BXPhone_Main::apply_texts(const core::DialTexts& texts) {
    dial_->SetLabel(texts.dial);
    history_->SetLabel(texts.history);
    hangup_->SetLabel(texts.hangup);
    hangup_->SetFocus();
}

void BXPhone_Main::show_main_window() {
    if (bx_frame* frame = MainWindow()) frame->BringBack();
}

bx_frame* BXPhone_Main::MainWindow() { return dynamic_cast<bx_frame*>(wxGetTopLevelParent(this)); }

void BXPhone_Main::show_recent_numbers(const std::vector<std::wstring>& numbers) {
    wxMenu menu;
    const core::CommandRange commands = core::kRecentNumberCommands;
    for (size_t i = 0; i < numbers.size() && commands.contains(commands.first + int(i)); ++i)
        menu.Append(commands.first + int(i), numbers[i]);
    if (auto* top = wxGetTopLevelParent(this)) top->Raise();
    PopupMenu(&menu);
}

void BXPhone_Main::repaint() {
    // The page clips its children: its own area around the controls is painted again (the
    // skin's background, drawn once and copied since); each control draws itself anew whenever
    // what it shows changes. Nothing is laid out.
    wxRegion area(wxRect(wxPoint(0, 0), GetClientSize()));
    for (wxWindow* child : GetChildren())
        if (child->IsShown()) area.Subtract(child->GetRect());
    for (wxRegionIterator part(area); part; ++part) RefreshRect(part.GetRect());
}

void BXPhone_Main::SetPageDial(std::function<void(const std::wstring&)> dial) { page_dial_ = std::move(dial); }

void BXPhone_Main::run_history() {
    // In front of the main window, which stays on top.
    bx_history_dialog history(wxGetTopLevelParent(this), page_dial_ ? page_dial_ : [this](const std::wstring& number) {
        logic_->dial_number(number);
    });
    history.ShowModal();
}
