#include "core/dial_page.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "app/config_db.h"
#include "app/deployment.h"
#include "app/levels.h"
#include "app/records.h"
#include "app/text.h"
#include "core/call_events.h"
#include "core/call_history.h"
#include "core/call_rate.h"
#include "core/call_state.h"
#include "core/dial_history.h"
#include "core/log_senders.h"
#include "core/commands.h"
#include "core/save_notice.h"
#include "core/page_texts.h"
#include "core/registration.h"
#include "core/texts.h"

namespace core {
namespace {

constexpr int32_t kNoCall = -1;
// cur_call_id while the page places a call and the stack has not yet given its id.
constexpr int32_t kPlacing = -2;
constexpr size_t kContactHead = 30;
constexpr size_t kNumberRead = 31;

// The page whose handlers are installed; the handlers hold the lock while they run, so the
// page cannot go away under them.
std::recursive_mutex g_page_lock;
DialPage* g_page = nullptr;
// The user data of the call being placed, so that a report from the stack's thread can take
// the call as current before call_make_call has returned its id.
std::atomic<intptr_t> g_placing_token{0};

// The call's history row id travels as the call's user data.
void* row_token(int64_t row_id) { return reinterpret_cast<void*>(static_cast<intptr_t>(row_id)); }
int64_t row_of(void* token) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(token)); }

bool default_account_online() {
    const int32_t slot = default_acc;
    return slot >= 0 && slot < ACC_COUNT && acc_table[slot].is_online != 0;
}

// Stops the ring tone when one plays. Runs inside the handlers, under the stack's lock.
void stop_ring_tone() {
    const int32_t player = ring_player_id.exchange(-1);
    if (player == -1) return;
    sipua::conf_disconnect(sipua::player_get_conf_port(player), 0);
    sipua::player_destroy(player);
}

std::wstring state_text(sipua::inv_state state) {
    switch (state) {
    case sipua::INV_STATE_CALLING: return page_text(PageText::StateCalling, lang);
    case sipua::INV_STATE_INCOMING: return page_text(PageText::StateIncoming, lang);
    case sipua::INV_STATE_EARLY: return page_text(PageText::StateEarly, lang);
    case sipua::INV_STATE_CONNECTING: return page_text(PageText::StateConnecting, lang);
    default: return {};
    }
}

// The bridge slot of `call` when it is confirmed with its media running, else INVALID_ID.
sipua::conf_port_id recordable_slot(sipua::call_id call) {
    sipua::call_info info;
    if (call < 0 || sipua::call_get_info(call, &info) != sipua::SUCCESS) return sipua::INVALID_ID;
    if (info.state != sipua::INV_STATE_CONFIRMED || info.media_status != sipua::CALL_MEDIA_ACTIVE)
        return sipua::INVALID_ID;
    return info.conf_slot;
}

bool user_char_plain(unsigned char c) {
    return std::isalnum(c) || std::string_view("-_.!~*'()+").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

DialTexts dial_texts(int language) {
    return {page_text(PageText::DialButton, language), page_text(PageText::HistoryButton, language),
            page_text(PageText::HangupButton, language)};
}

std::string incoming_number(std::string_view remote_contact, std::string_view remote_info) {
    const std::string_view head = remote_contact.substr(0, kContactHead);
    const size_t colon = head.find(':');
    if (colon != std::string_view::npos && remote_contact.find('@', colon + 1) != std::string_view::npos) {
        std::string_view user = head.substr(colon + 1);
        return std::string(user.substr(0, user.find('@')));
    }
    return caller_number(remote_info);
}

std::string dial_uri(std::string_view number, std::string_view server) {
    std::string uri = "sip:";
    for (const char ch : number) {
        const auto c = static_cast<unsigned char>(ch);
        if (user_char_plain(c)) {
            uri += ch;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    uri += '@';
    uri += server;
    return uri;
}

// ---- the stack's handlers ------------------------------------------------------------------

struct DialPage::Shared {
    static void on_incoming_call(sipua::acc_id, sipua::call_id call, sipua::rx_data*) {
        std::lock_guard<std::recursive_mutex> lock(g_page_lock);
        DialPage* page = g_page;
        if (!page) {
            refuse_incoming_call(call);
            return;
        }
        sipua::call_info info;
        sipua::call_get_info(call, &info);
        page->ui_.post([](DialPage& p) {
            p.view_.show_main_window();
            if (p.call_incoming_) p.call_incoming_();
        });

        const std::string number = incoming_number(info.remote_contact, info.remote_info);
        const int64_t row = insert_history_row(number, CallType::Incoming);
        sipua::call_set_user_data(call, row_token(row));

        int32_t expected = kNoCall;
        if (!cur_call_id.compare_exchange_strong(expected, call)) {
            page->ui_.post([](DialPage& p) { p.view_.set_caller_line(page_text(PageText::BusyNotice, lang)); });
            const sipua::status_t status = sipua::call_answer(call, 486);
            if (status != sipua::SUCCESS) sipua::perror(kHandlerSender, "Error answering busy call", status);
            sipua::perror(kHandlerSender, "busy here!", 0);
            return;
        }
        conn_seconds = 0;
        const std::wstring wide_number = AnsiToWide(number);
        page->ui_.post([wide_number](DialPage& p) {
            p.set_number_text(wide_number);
            p.view_.set_caller_line(wide_number + page_text(PageText::CallinSuffix, lang));
            p.view_.set_dial_enabled(true);
        });

        if (ring_player_id.load() == -1) {
            sipua::player_id player = sipua::INVALID_ID;
            const std::string ring_file = std::string(app_dir) + "bxp.dat";
            if (sipua::player_create(ring_file, 0, &player) == sipua::SUCCESS) {
                ring_player_id = player;
                sipua::conf_connect(sipua::player_get_conf_port(player), 0);
            } else {
                sipua::perror(kHandlerSender, "play ring file error!", 0);
            }
        }
        const sipua::status_t status = sipua::call_answer(call, 180);
        if (status != sipua::SUCCESS) sipua::perror(kHandlerSender, "Error answering call with 180", status);
    }

    static void on_call_state(sipua::call_id call, sipua::event*) {
        std::lock_guard<std::recursive_mutex> lock(g_page_lock);
        DialPage* page = g_page;
        if (!page) return;
        sipua::call_info info;
        if (sipua::call_get_info(call, &info) != sipua::SUCCESS) return;
        void* token = sipua::call_get_user_data(call);

        int32_t current = cur_call_id.load();
        if (current == kPlacing && token != nullptr && reinterpret_cast<intptr_t>(token) == g_placing_token.load()) {
            // The call being placed: reports from the stack's thread count at once; a report made
            // inside call_make_call itself counts only when the call has already ended.
            const bool nested = ui_dispatcher().is_ui_thread();
            if (!nested || info.state == sipua::INV_STATE_DISCONNECTED) {
                if (cur_call_id.compare_exchange_strong(current, call)) current = call;
            }
        }
        if (call != current) return;  // a call the page does not follow (refused as busy)

        const int64_t row = row_of(token);
        switch (info.state) {
        case sipua::INV_STATE_CALLING:
        case sipua::INV_STATE_INCOMING:
        case sipua::INV_STATE_EARLY:
        case sipua::INV_STATE_CONNECTING: {
            const std::wstring text = state_text(info.state);
            page->ui_.post([text](DialPage& p) { p.view_.set_call_status(text); });
            break;
        }
        case sipua::INV_STATE_CONFIRMED:
            mark_history_answered(row);
            stop_ring_tone();
            page->ui_.post([call](DialPage& p) { p.on_call_confirmed_ui(call); });
            break;
        case sipua::INV_STATE_DISCONNECTED:
            set_history_length(row, static_cast<int32_t>(info.connect_duration_sec));
            sipua::call_set_user_data(call, nullptr);
            stop_ring_tone();
            cur_call_id = kNoCall;
            page->ui_.post([](DialPage& p) { p.on_call_disconnected_ui(); });
            break;
        default:
            page->ui_.post([](DialPage& p) { p.view_.set_call_status(L""); });
            break;
        }
    }

    static void on_call_media_state(sipua::call_id call) {
        std::lock_guard<std::recursive_mutex> lock(g_page_lock);
        DialPage* page = g_page;
        if (!page) return;
        sipua::call_info info;
        if (sipua::call_get_info(call, &info) != sipua::SUCCESS) return;
        if (info.media_status != sipua::CALL_MEDIA_ACTIVE) return;
        sipua::conf_connect(info.conf_slot, 0);
        sipua::conf_connect(0, info.conf_slot);
        stop_ring_tone();
        const sipua::conf_port_id slot = info.conf_slot;
        page->ui_.post([call, slot](DialPage& p) { p.on_call_media_active_ui(call, slot); });
    }
};

// ---- the page ----------------------------------------------------------------------------

DialPage::DialPage(DialView& view) : view_(view), ui_(*this) {}

DialPage::~DialPage() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_page_lock);
        if (g_page == this) {
            g_page = nullptr;
            set_call_handlers({});
        }
    }
    ui_.revoke();
    // The timers stop themselves as they go.
}

void DialPage::init() {
    view_.set_levels(system_settings.snd_rx_level, system_settings.snd_tx_level);
    system_settings.first_run = 0;
    view_.apply_texts(dial_texts(lang));
    repaint_timer_.start(std::chrono::milliseconds(kRepaintMs), true, [this] { view_.repaint(); });
    std::lock_guard<std::recursive_mutex> lock(g_page_lock);
    g_page = this;
    set_call_handlers({Shared::on_incoming_call, Shared::on_call_state, Shared::on_call_media_state});
    installed_ = true;
}

void DialPage::set_add_contact(std::function<void(const std::wstring&)> add_contact) {
    add_contact_ = std::move(add_contact);
}

void DialPage::set_call_ended(std::function<void()> call_ended) { call_ended_ = std::move(call_ended); }
void DialPage::set_call_incoming(std::function<void()> call_incoming) { call_incoming_ = std::move(call_incoming); }

void DialPage::show_levels(int microphone, int speaker) { view_.set_levels(microphone, speaker); }

void DialPage::show_registration(bool online) { view_.set_reg_indicator_enabled(!online); }

void DialPage::set_number_text(const std::wstring& number) {
    view_.set_number(number);
    view_.set_dial_enabled(!number.empty());
}

void DialPage::on_number_change() { view_.set_dial_enabled(!view_.number().empty()); }

void DialPage::on_dial() {
    const int32_t current = cur_call_id.load();
    if (current == kNoCall && !default_account_online()) return;
    key_tones_.stop();

    if (current != kNoCall) {
        // Dial answers an incoming call that rings; any other call stays as it is.
        sipua::call_info info;
        if (current < 0 || sipua::call_get_info(current, &info) != sipua::SUCCESS) return;
        const bool ringing = info.role == 1 &&
                             (info.state == sipua::INV_STATE_INCOMING || info.state == sipua::INV_STATE_EARLY);
        if (!ringing) return;
        if (sipua::call_answer(current, 200) != sipua::SUCCESS) {
            sipua::perror(kDialPageSender, "Error making/answer call", 0);
            sipua::perror(kDialPageSender, "", 0);
            return;
        }
        conn_seconds = 0;
        view_.set_dial_enabled(false);
        return;
    }

    const std::wstring typed = view_.number().substr(0, kNumberRead);
    if (typed.empty()) return;
    const std::string number = WideToAnsi(typed);
    const AccountRecord& account = acc_table[default_acc];
    const std::string uri = dial_uri(number, account.reg_srv);

    int32_t expected = kNoCall;
    if (!cur_call_id.compare_exchange_strong(expected, kPlacing)) return;  // a call just came in
    void* token = row_token(insert_history_row(number, CallType::Dialled));
    g_placing_token = reinterpret_cast<intptr_t>(token);
    sipua::call_id id = sipua::INVALID_ID;
    const sipua::status_t status = sipua::call_make_call(account.acc_id, uri, 0, token, nullptr, &id);
    expected = kPlacing;
    if (status != sipua::SUCCESS) {
        cur_call_id.compare_exchange_strong(expected, kNoCall);
        g_placing_token = 0;
        sipua::perror(kDialPageSender, "Error making/answer call", 0);
        sipua::perror(kDialPageSender, uri.c_str(), 0);
        return;
    }
    // The stack's thread may have taken the call as current already, or even seen it end.
    const bool placed = cur_call_id.compare_exchange_strong(expected, id) || expected == id;
    g_placing_token = 0;
    conn_seconds = 0;
    view_.set_dial_enabled(false);
    if (!placed) return;
    view_.set_call_status(page_text(PageText::ReadyToDial, lang));
    start_call_rate(number);
    offer_timer_.start(offer_delay_, false, [this, id] { offer_add_to_address_book(id); });
}

void DialPage::on_hangup() {
    offer_timer_.stop();
    view_.set_rate_line(L"");
    ++rate_generation_;
    key_tones_.stop();
    const int32_t current = cur_call_id.load();
    if (current >= 0) {
        const sipua::status_t status = sipua::call_hangup(current, 0);
        if (status != sipua::SUCCESS) sipua::perror(kDialPageSender, "Error hanging up call", status);
        stop_recording();
    } else {
        set_number_text(L"");
    }
    view_.set_dial_enabled(false);
}

void DialPage::on_key(char digit) {
    key_tones_.play(digit);
    const int32_t current = cur_call_id.load();
    if (current >= 0) {
        const sipua::status_t status = sipua::call_dial_dtmf(current, std::string(1, digit));
        if (status != sipua::SUCCESS) sipua::perror(kDialPageSender, "Unable to send DTMF", status);
        return;
    }
    std::wstring number = view_.number().substr(0, kMaxNumberLength);
    number += static_cast<wchar_t>(digit);
    if (number.size() > kMaxNumberLength) number.clear();
    set_number_text(number);
}

bool DialPage::on_key_press(const KeyPress& press) {
    const KeyAction action = dial_key_action(press);
    switch (action.kind) {
    case KeyAction::Backspace: on_backspace(); break;
    case KeyAction::Dial:
        if (cur_call_id.load() == kNoCall) on_dial();
        break;
    case KeyAction::Hangup:
        on_hangup();
        view_.set_dial_enabled(false);
        break;
    case KeyAction::Tone: on_key(action.digit); break;
    case KeyAction::PassOn:
    case KeyAction::Drop: break;
    }
    return action.handled();
}

void DialPage::on_backspace() {
    std::wstring number = view_.number().substr(0, kNumberRead);
    if (!number.empty()) number.pop_back();
    set_number_text(number);
}

void DialPage::stop_recording() {
    if (!recording_.active()) return;
    view_.set_record_notice(L"");
    view_.set_record_button(false);
    recording_.stop(cur_call_id.load());
}

void DialPage::on_record() {
    const int32_t current = cur_call_id.load();
    if (current < 0) return;
    if (recording_.active()) {
        stop_recording();
        return;
    }
    view_.set_record_notice(page_text(PageText::RecordingNotice, lang));
    view_.set_record_button(true);
    if (!recording_.start(system_settings.rcd_path)) {
        view_.set_record_notice(L"");
        view_.set_record_button(false);
        show_info(kRecordStartFailed);
        return;
    }
    // A call not yet answered gets connected once it is (on_call_confirmed_ui).
    recording_.connect(recordable_slot(current));
}

void DialPage::on_recent_numbers() {
    recent_.clear();
    for (const std::string& number : recent_numbers()) recent_.push_back(AnsiToWide(number));
    view_.show_recent_numbers(recent_);
}

void DialPage::on_recent_number_picked(int command) {
    if (!kRecentNumberCommands.contains(command)) return;
    const size_t index = static_cast<size_t>(command - kRecentNumberCommands.first);
    if (index < recent_.size()) set_number_text(recent_[index]);
}

void DialPage::on_level_changed(Slider slider, int position) {
    const int level = position < 0 ? 0 : (position > 100 ? 100 : position);
    if (slider == Slider::Speaker) {
        sipua::conf_adjust_tx_level(0, LevelToGain(level));
        system_settings.snd_tx_level = static_cast<uint8_t>(level);
    } else {
        sipua::conf_adjust_rx_level(0, LevelToGain(level));
        system_settings.snd_rx_level = static_cast<uint8_t>(level);
    }
}

void DialPage::on_language_change(int index) {
    if (index < 0 || index > 3) return;
    lang = index;
    view_.apply_texts(dial_texts(lang));
}

void DialPage::on_caller_label() {
    const std::wstring line = view_.caller_line();
    const size_t space = line.find(L' ');
    if (line.empty() || cur_call_id.load() != kNoCall || space == std::wstring::npos) return;
    set_number_text(line.substr(0, space));
    view_.set_caller_line(L"");
}

void DialPage::on_history() { view_.run_history(); }

bool DialPage::dial_number(const std::wstring& number) {
    if (number.empty() || cur_call_id.load() != kNoCall) return false;
    set_number_text(number);
    on_dial();
    return true;
}

void DialPage::close() {
    if (closed_) return;
    closed_ = true;
    requests_.cancel();  // a call-rate request still under way
    key_tones_.stop();
    stop_recording();
    for (TimerHolder* t : {&call_timer_, &offer_timer_, &repaint_timer_}) t->stop();
}

void DialPage::start_call_rate(const std::string& number) {
    CallRateQuery query;
    query.host = cur_server_host;
    query.port = deployment().web_port;
    query.user = acc_table[0].reg_user;
    query.password = acc_table[0].reg_pwd;
    query.number = number;
    const int language = lang;
    const uint64_t generation = ++rate_generation_;
    requests_.run([query, language, generation, page = ui_.handle()] {
        const std::wstring line = query_call_rate(query, language);
        page.post([generation, line](DialPage& p) {
            if (p.rate_generation_ == generation) p.view_.set_rate_line(line);
        });
    });
}

void DialPage::offer_add_to_address_book(int32_t placed_call) {
    if (cur_call_id.load() != placed_call || !add_contact_) return;
    const std::string number = WideToAnsi(view_.number().substr(0, kNumberRead));
    if (number.empty() || number_in_address_book(number)) return;
    if (ask_question(page_text(PageText::OfferQuestion, lang))) add_contact_(AnsiToWide(number));
}

void DialPage::on_call_confirmed_ui(int32_t call) {
    const std::wstring caller = view_.caller_line();
    if (caller.find(page_text(PageText::CallinPattern, lang)) != std::wstring::npos) view_.set_caller_line(L"");
    call_timer_.start(std::chrono::milliseconds(kCallTimerMs), true, [this] {
        const int32_t seconds = ++conn_seconds;
        view_.set_call_status(fill_text(page_text(PageText::Established, lang), {AnsiToWide(FormatDuration(seconds))}));
    });
    view_.set_call_status(page_text(PageText::StateConfirmed, lang));
    view_.set_dial_enabled(false);
    view_.set_call_indicator_enabled(false);
    if (call == cur_call_id.load()) recording_.connect(recordable_slot(call));
}

void DialPage::on_call_media_active_ui(int32_t call, sipua::conf_port_id) {
    if (call == cur_call_id.load()) recording_.connect(recordable_slot(call));
}

void DialPage::on_call_disconnected_ui() {
    std::wstring caller = view_.caller_line();
    if (caller.find(page_text(PageText::CallinPattern, lang)) != std::wstring::npos) {
        const size_t space = caller.find(L' ');
        caller = caller.substr(0, space == std::wstring::npos ? 0 : space + 1) + page_text(PageText::MissedMark, lang);
        view_.set_caller_line(caller);
    }
    call_timer_.stop();
    view_.set_dial_enabled(false);
    view_.set_call_status(L"");
    view_.set_call_indicator_enabled(true);
    set_number_text(L"");
    stop_recording();
    if (call_ended_) call_ended_();
}

}  // namespace core
