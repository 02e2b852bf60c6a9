// What the dial page's logic (dial_page.h) needs of its window. The window implements it and
// stays thin: it builds its controls, applies the skin, forwards its events to core::DialPage
// and does what these calls ask. Every call comes on the user-interface thread.
#pragma once

#include <string>
#include <vector>

namespace core {

// The page's button texts for one language.
struct DialTexts {
    std::wstring dial;
    std::wstring history;  // hidden
    std::wstring hangup;
};

class DialView {
public:
    virtual ~DialView() = default;

    // Number field 1012. Setting it sends no change event back to the logic.
    virtual void set_number(const std::wstring& number) = 0;
    virtual std::wstring number() const = 0;

    // Caller line 1011.
    virtual void set_caller_line(const std::wstring& text) = 0;
    virtual std::wstring caller_line() const = 0;

    // Call status line 1013, call-rate line 1034, recording notice 1157.
    virtual void set_call_status(const std::wstring& text) = 0;
    virtual void set_rate_line(const std::wstring& text) = 0;
    virtual void set_record_notice(const std::wstring& text) = 0;

    // Record button 1156: its two images swapped while a recording runs.
    virtual void set_record_button(bool recording) = 0;

    // Dial button 1018, call indicator 1015, registration indicator 1014.
    virtual void set_dial_enabled(bool enabled) = 0;
    virtual void set_call_indicator_enabled(bool enabled) = 0;
    virtual void set_reg_indicator_enabled(bool enabled) = 0;

    // Sliders 1016 (microphone) and 1017 (speaker), positions 0 to 100; no event back.
    virtual void set_levels(int microphone, int speaker) = 0;

    // The three button texts, then the keyboard focus to the Hangup button.
    virtual void apply_texts(const DialTexts& texts) = 0;

    // An incoming call: the main window comes back centred and restored (it may have been
    // minimised or hidden in the notification area).
    virtual void show_main_window() = 0;

    // Pops up the recent numbers at the pointer; item i sends command kRecentNumberCommands.first
    // + i (main_window.h) back through DialPage::on_recent_number_picked.
    virtual void show_recent_numbers(const std::vector<std::wstring>& numbers) = 0;

    // Repaints the whole page, background included.
    virtual void repaint() = 0;

    // Runs the call history in a window of its own, modally; returns when it has closed.
    virtual void run_history() = 0;
};

}  // namespace core
