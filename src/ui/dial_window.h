// The dial page (a page of the main window): keypad, number field, call status and rate lines,
// Dial and Hangup, recording, recent numbers, backspace and the two level sliders. It builds its
// controls, takes the skin and hands every event to the core's dial page logic, whose view it is.
#pragma once

#include <wx/font.h>
#include <wx/panel.h>

#include <functional>
#include <memory>

#include "core/dial_page.h"
#include "core/dial_view.h"

class ClickLabel;
class bx_frame;
class SkinButton;
class wxChoice;
class wxKeyEvent;
class wxSlider;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

enum DialControl : int {
    IDC_DIAL_CALLER = 1011,
    IDC_DIAL_NUMBER = 1012,
    IDC_DIAL_STATUS = 1013,
    IDC_DIAL_REG = 1014,
    IDC_DIAL_CALL = 1015,
    IDC_DIAL_MIC_LEVEL = 1016,
    IDC_DIAL_SPK_LEVEL = 1017,
    IDC_DIAL_DIAL = 1018,
    IDC_DIAL_HISTORY = 1019,
    IDC_DIAL_HANGUP = 1020,
    IDC_DIAL_KEY_FIRST = 1021,  // "1" .. "9", "*", "0", "#"
    IDC_DIAL_KEY_LAST = 1032,
    IDC_DIAL_BANNER = 1033,
    IDC_DIAL_RATE = 1034,
    IDC_DIAL_MORE = 1072,
    IDC_DIAL_LANGUAGE = 1102,
    IDC_DIAL_RECORD = 1156,
    IDC_DIAL_RECORD_NOTICE = 1157,
    IDC_DIAL_MIC = 1159,
    IDC_DIAL_SPK = 1160,
    IDC_DIAL_RECENT = 1161,
    IDC_DIAL_BACKSPACE = 1162,
};

class BXPhone_Main : public wxPanel, public core::DialView {
public:
    explicit BXPhone_Main(wxWindow* parent);
    ~BXPhone_Main() override;

    // Skin, sliders, texts, the call handlers: the page is ready for calls.
    void OnInitDialog();

    core::DialPage& Logic() { return *logic_; }
    // The dial of the history window that the History button opens (the main window's; without
    // one the page dials itself).
    void SetPageDial(std::function<void(const std::wstring& number)> dial);

    // A key the main window saw first; true when the page handled it.
    bool PreTranslateKey(const wxKeyEvent& e);

    // The controls, for the main window and the tests.
    wxTextCtrl* NumberField() const { return number_; }
    SkinButton* DialButton() const { return dial_; }
    SkinButton* HangupButton() const { return hangup_; }
    SkinButton* KeyButton(char digit) const;
    wxStaticText* StatusLine() const { return status_; }
    ClickLabel* CallerLine() const { return caller_; }
    wxStaticText* RateLine() const { return rate_; }
    wxSlider* MicSlider() const { return mic_level_; }
    wxSlider* SpeakerSlider() const { return spk_level_; }

    // core::DialView
    void set_number(const std::wstring& number) override;
    std::wstring number() const override;
    void set_caller_line(const std::wstring& text) override;
    std::wstring caller_line() const override;
    void set_call_status(const std::wstring& text) override;
    void set_rate_line(const std::wstring& text) override;
    void set_record_notice(const std::wstring& text) override;
    void set_record_button(bool recording) override;
    void set_dial_enabled(bool enabled) override;
    void set_call_indicator_enabled(bool enabled) override;
    void set_reg_indicator_enabled(bool enabled) override;
    void set_levels(int microphone, int speaker) override;
    void apply_texts(const core::DialTexts& texts) override;
    void show_main_window() override;
    void show_recent_numbers(const std::vector<std::wstring>& numbers) override;
    void repaint() override;
    void run_history() override;

private:
    // The main window that holds the page.
    bx_frame* MainWindow();
    void BuildControls();
    void ApplySkin();
    // The number and the rate line shrink their font (down to 70 %) to show their whole text.
    void FitTexts();

    std::unique_ptr<core::DialPage> logic_;
    ClickLabel* caller_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    wxStaticText* status_ = nullptr;
    SkinButton* reg_ = nullptr;
    SkinButton* call_ = nullptr;
    wxSlider* mic_level_ = nullptr;
    wxSlider* spk_level_ = nullptr;
    SkinButton* dial_ = nullptr;
    SkinButton* history_ = nullptr;
    SkinButton* hangup_ = nullptr;
    SkinButton* keys_[12] = {};
    wxStaticBitmap* banner_ = nullptr;
    wxStaticText* rate_ = nullptr;
    SkinButton* more_ = nullptr;
    wxChoice* language_ = nullptr;
    SkinButton* record_ = nullptr;
    wxStaticText* record_notice_ = nullptr;
    wxStaticBitmap* mic_ = nullptr;
    wxStaticBitmap* spk_ = nullptr;
    SkinButton* recent_ = nullptr;
    SkinButton* backspace_ = nullptr;
    wxFont number_font_, rate_font_;
    std::function<void(const std::wstring&)> page_dial_;
};

// The key of a wx key event in the dial page's terms.
core::KeyPress ToKeyPress(const wxKeyEvent& e);
