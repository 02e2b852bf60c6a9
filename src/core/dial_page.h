// The dial page's logic: dialling, answering and hanging up, the stack's three call handlers,
// the call history rows, ring tone, call timer, key tones and DTMF, the number field, recording,
// recent numbers, level sliders, the call rate and the address-book offer, and the page's close
// (its requests, key tone, recording and timers; program_end.h saves the settings and ends the
// stack).
//
// The handlers run on the stack's thread (or nested in a call into the stack): they change the
// call state (call_state.h) and the history table there and hand every change of a control to
// the user-interface thread through the dispatcher (ui_port.h). Everything else runs on the
// user-interface thread. Web requests run on a thread of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dial_keys.h"
#include "core/dial_view.h"
#include "core/key_tones.h"
#include "core/recording.h"
#include "core/request_thread.h"
#include "core/timer_holder.h"
#include "core/ui_port.h"
#include "core/ui_post.h"
#include "sipua/sipua.h"

namespace core {

// Button texts of the page in language `lang`.
DialTexts dial_texts(int lang);

// The caller's number of an incoming call: the user part of the first 30 characters of the
// Contact ("<sip:user@host:port>": the text after its first ':', cut at its first '@'). A
// Contact that has no ':' or no '@' names no user; the number is then the user part of the
// caller's From URI (`remote_info`), or empty when that has none either.
std::string incoming_number(std::string_view remote_contact, std::string_view remote_info);

// "sip:<number>@<server>": characters that a SIP URI's user part cannot hold as they are ('#',
// blanks, '@', '>', ...) are written as "%XX", so the number reaches the far end unchanged and
// cannot change the URI.
std::string dial_uri(std::string_view number, std::string_view server);

// The longest number the field holds; one more digit empties it.
inline constexpr size_t kMaxNumberLength = 30;

// Timer periods of the page.
inline constexpr int kCallTimerMs = 1000;        // seconds of a connected call
inline constexpr int kOfferDelayMs = 30000;      // offer to add the dialled number
inline constexpr int kRepaintMs = 500;

class DialPage {
public:
    enum class Slider { Microphone, Speaker };

    // The page's logic for `view`. Needs the user-interface port installed.
    explicit DialPage(DialView& view);
    // Takes the handlers out of the stack, stops the timers, cancels a running web request and
    // waits for its end.
    ~DialPage();
    DialPage(const DialPage&) = delete;
    DialPage& operator=(const DialPage&) = delete;

    // The page's initialisation: sliders, first_run cleared, texts, repaint timer, and the
    // three call handlers installed into the stack.
    void init();

    // Dial 1018, Enter, and redial from the history page or the address book: answers a ringing
    // incoming call, or places a call to the number field through the default account.
    void on_dial();
    // Hangup 1020 and Esc: hangs the current call up, or empties the number field.
    void on_hangup();
    // Keypad 1021 to 1032 and the digit keys: key tone; DTMF during a call, else the digit is
    // appended to the number field.
    void on_key(char digit);
    // The page's keyboard (every key the main window sees). True when the key was handled.
    bool on_key_press(const KeyPress& press);
    void on_backspace();
    void on_record();
    void on_recent_numbers();
    void on_recent_number_picked(int command);  // kRecentNumberCommands (main_window.h)
    void on_level_changed(Slider slider, int position);
    void on_language_change(int index);
    void on_caller_label();            // click on 1011
    // History 1019 (hidden in the template): the call history in a window of its own, modal.
    void on_history();
    // The redial of the history page and the address book: while no call exists, `number` goes
    // into the number field and is dialled (on_dial). False, with nothing changed, when a call
    // exists or `number` is empty.
    bool dial_number(const std::wstring& number);
    void on_number_change();           // the user changed 1012
    // The page's end: a running call-rate request cancelled, key tone and recording stopped,
    // the page's timers stopped. The stack still runs (program_end.h ends it). Called once, by
    // the main window's close.
    void close();

    // What the offer's Yes does with the dialled number (the address book's add). Without it
    // the offer is not made.
    void set_add_contact(std::function<void(const std::wstring& number)> add_contact);
    // How long after a placed call the offer comes (kOfferDelayMs unless changed); takes
    // effect from the next placed call.
    void set_offer_delay(std::chrono::milliseconds delay) { offer_delay_ = delay; }
    // Runs after every call's end (on the user-interface thread): the balance refresh.
    void set_call_ended(std::function<void()> call_ended);
    // Runs when a call comes in (on the user-interface thread), after the main window came
    // back: the main window shows the dial page, whichever page was shown.
    void set_call_incoming(std::function<void()> call_incoming);

    // The levels set through the sliders from elsewhere (after the settings dialog).
    void show_levels(int microphone, int speaker);
    // The registration indicator 1014: enabled while the default account is not online.
    void show_registration(bool online);

    bool recording() const { return recording_.active(); }
    // The bridge slot of the key tone, -1 when none sounds.
    sipua::conf_port_id key_tone_slot() const { return key_tones_.slot(); }
    const Recording& recorder() const { return recording_; }
    bool offer_pending() const { return offer_timer_.running(); }
    bool call_timer_running() const { return call_timer_.running(); }
    // True when no web request of the page is queued or running.
    bool requests_idle() const { return requests_.idle(); }
    // The thread of the page's web requests, which the other pages of the main window share; it
    // lives as long as the page, and the page's close cancels it.
    RequestThread& requests() { return requests_; }

    struct Shared;  // what the handlers reach from the stack's thread

private:
    void set_number_text(const std::wstring& number);
    void stop_recording();
    void start_call_rate(const std::string& number);
    void offer_add_to_address_book(int32_t placed_call);
    void on_call_confirmed_ui(int32_t call);
    void on_call_media_active_ui(int32_t call, sipua::conf_port_id slot);
    void on_call_disconnected_ui();

    friend struct Shared;

    DialView& view_;
    UiPost<DialPage> ui_;  // the handlers' and the requests' work for the page's window
    KeyTones key_tones_;
    Recording recording_;
    RequestThread requests_;
    std::vector<std::wstring> recent_;  // the last recent-number popup, by command
    TimerHolder call_timer_;            // seconds of the connected call
    TimerHolder offer_timer_;           // the address-book offer after dialling
    TimerHolder repaint_timer_;
    uint64_t rate_generation_ = 0;      // a rate reply older than the last Hangup is dropped
    std::chrono::milliseconds offer_delay_{kOfferDelayMs};
    std::function<void(const std::wstring&)> add_contact_;
    std::function<void()> call_ended_;
    std::function<void()> call_incoming_;
    bool installed_ = false;
    bool closed_ = false;
};

}  // namespace core
