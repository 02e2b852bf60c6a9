// The call table, the state of a call and its report, and the public call API that reads or
// ends calls (placing and answering are in call_caller.cpp and call_callee.cpp).
#include <algorithm>
#include <random>

#include "call_obj.h"
#include "log.h"

namespace sipua {
namespace detail {

// Keeps every call in a fixed table indexed by its call id and carries each call through its
// states to its end. A call sits in calls[id] from the moment it is placed or accepted until
// call_end resets that slot. Lookups by id, by dialog tags or by a CANCEL's branch read this
// table, while call_owning reaches a call through its transaction's context. State changes go
// through call_set_state or call_end, which log them and invoke on_call_state; the public
// functions take the endpoint's recursive lock first.
std::shared_ptr<call_obj> calls[MAX_CALLS];

std::shared_ptr<call_obj> call_at(call_id id) {
    if (id < 0 || id >= MAX_CALLS) return nullptr;
    return calls[id];
}

int call_free_slot() {
    // Only the first min(max_calls, MAX_CALLS) slots are handed out: were max_calls 4, slots from
    // 4 upward stay unused, and -1 means none is free.
    const int limit = static_cast<int>(std::min<unsigned>(ep().ua.max_calls, MAX_CALLS));
    for (int i = 0; i < limit; ++i)
        if (!calls[i]) return i;
    return -1;
}

unsigned call_count_active() {
    unsigned n = 0;
    for (auto& c : calls)
        if (c) ++n;
    return n;
}

uint64_t call_random_u32() {
    static std::mt19937 rng{std::random_device{}()};
    return rng() & 0x7fffffff;
}

const char* call_state_name(inv_state s) {
    static const char* names[] = {"NULL", "CALLING", "INCOMING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNCTD"};
    // Indexed straight by the enum value, so the names must stay in inv_state's order and s must
    // be one of its seven values.
    return names[s];
}

void call_set_status(call_obj* c, int code, const char* reason) {
    c->last_status = code;
    c->last_status_text = reason_phrase(code, reason);
}

void call_set_status_of(call_obj* c, const osip_message_t* response) {
    c->last_status = response->status_code;
    c->last_status_text = response->reason_phrase ? response->reason_phrase : "";
}

void call_report_state(call_obj* c) {
    auto cb = ep().ua.cb.on_call_state;
    log(4, CALL_LOG_SENDER, "Call %d state changed to %s (%d)", c->id, call_state_name(c->state), c->last_status);
    if (cb) cb(c->id, nullptr);
}

void call_report_media(call_obj* c) {
    auto cb = ep().ua.cb.on_call_media_state;
    if (cb) cb(c->id);
}

void call_set_state(call_obj* c, inv_state s) {
    // An ended call stays DISCONNECTED: late responses or timers cannot move it to another state.
    if (c->ended) return;
    c->state = s;
    // Set only on the first CONFIRMED, so a later confirmation keeps the start that call_get_info
    // measures the connect duration from.
    if (s == INV_STATE_CONFIRMED && c->connect_time == clock::time_point{}) c->connect_time = clock::now();
    call_report_state(c);
}

// Transactions still under way keep the object alive through their context.
void call_end(call_obj* c) {
    if (c->ended) return;
    endpoint_state& e = ep();
    if (c->ok_timer) e.timers.cancel(c->ok_timer);
    c->ok_timer = 0;
    media_stop(c);
    c->state = INV_STATE_DISCONNECTED;
    c->end_time = clock::now();
    // The report goes out while the slot still holds the call, so on_call_state can read it
    // through call_get_info; call_is_active is already false because of the state.
    call_report_state(c);
    c->ended = true;
    c->ist = nullptr;
    // Reset only when the slot still holds this very object, so ending a call that never took its
    // slot leaves the slot untouched.
    if (c->id >= 0 && calls[c->id].get() == c) calls[c->id].reset();
}

std::shared_ptr<call_obj> call_owning(osip_transaction_t* tr) {
    tx_context* ctx = context_of(tr);
    if (!ctx || !ctx->owner || ctx->kind == tx_context::KIND_SERVER || ctx->kind == tx_context::KIND_REGISTER)
        return nullptr;
    return std::static_pointer_cast<call_obj>(ctx->owner);
}

std::shared_ptr<call_obj> call_of_dialog(const osip_message_t* req) {
    // A request from the peer carries our tag in To and its own in From, whichever side placed the
    // call.
    const std::string cid = call_id_of(req), ttag = to_tag(req), ftag = from_tag(req);
    for (auto& c : calls)
        if (c && c->sip_call_id == cid && c->local_tag == ttag && c->remote_tag == ftag) return c;
    return nullptr;
}

std::shared_ptr<call_obj> call_cancelled_by(const osip_message_t* cancel) {
    const std::string branch = top_via_branch(cancel), cid = call_id_of(cancel);
    // Only incoming calls match, by Call-ID and by the INVITE's top Via branch, which a CANCEL
    // repeats from the INVITE it cancels.
    for (auto& c : calls)
        if (c && c->role == call_role::callee && c->sip_call_id == cid && c->invite_branch == branch) return c;
    return nullptr;
}

// ---- dispatcher entry points --------------------------------------------------------------------

void call_forget_transaction(osip_transaction_t* tr) {
    // The owner is cleared even if it has already left the table; the scan then catches calls in
    // the table still holding the pointer without owning the transaction.
    auto owner = call_owning(tr);
    if (owner) {
        if (owner->ict == tr) owner->ict = nullptr;
        if (owner->ist == tr) owner->ist = nullptr;
    }
    for (auto& c : calls) {
        if (!c) continue;
        if (c->ict == tr) c->ict = nullptr;
        if (c->ist == tr) c->ist = nullptr;
    }
}

bool call_slot_free() { return call_free_slot() >= 0; }

// Code 0 lets each call pick its default: 200 with a BYE once answered, 603 for an unanswered
// incoming call, 487 for an outgoing one.
void calls_shutdown() {
    for (int i = 0; i < MAX_CALLS; ++i)
        if (calls[i]) call_hangup(i, 0);
}

}  // namespace detail

using namespace detail;

namespace {

// Hanging up an incoming call before it is answered: its final answer (603 unless the code is
// one of refusal).
void refuse_incoming(call_obj* c, unsigned code, const char* reason) {
    // Codes below 300, such as a hangup with 180, become 603.
    if (code < 300) code = 603;
    if (c->ist) respond_in_tx(c->ist, build_response(c->invite, static_cast<int>(code), c->local_tag, reason));
    c->ist = nullptr;
    call_set_status(c, static_cast<int>(code), reason);
}

}  // namespace

status_t call_hangup(call_id id, unsigned code, const char* reason, const msg_data*) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    auto c = call_at(id);
    // An unknown or already ended id gives PJ_EINVAL; past this check the call always ends before
    // the return.
    if (!c || c->ended) return PJ_EINVAL;
    bool answered = c->state == INV_STATE_CONNECTING || c->state == INV_STATE_CONFIRMED;
    bool ringing_in = c->role == call_role::callee && !answered;
    // E.g. code 0 gives 487 on an outgoing call in EARLY, 603 on an incoming one in INCOMING, and
    // 200 on either in CONFIRMED.
    if (code == 0) code = answered ? 200 : (ringing_in ? 603 : 487);
    if (ringing_in) {
        refuse_incoming(c.get(), code, reason);
    } else if (answered) {
        dialog_send_bye(c);
    } else {
        // Caller before the final answer: CANCEL once a provisional answer has come.
        if (c->got_provisional) caller_send_cancel(c);
        else c->cancel_pending = true;
        call_set_status(c.get(), 487, "Request Terminated");
    }
    drain();
    wake_worker();
    // Once ended, a 2xx that still arrives for an outgoing call is ACKed and answered with a BYE
    // by on_invite_response.
    call_end(c.get());
    return SUCCESS;
}

void call_hangup_all() {
    // calls_shutdown reaches call_hangup, which takes the same lock again; the mutex is recursive,
    // so this does not deadlock.
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    calls_shutdown();
}

status_t call_get_info(call_id id, call_info* info) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    if (!c || !info) return PJ_EINVAL;
    *info = call_info{};
    info->id = id;
    info->role = c->role == call_role::callee ? 1 : 0;
    info->acc = c->acc;
    info->local_info = dialog_tagged(c->local_uri, c->local_tag);
    info->local_contact = c->contact;
    info->remote_info = dialog_tagged(c->remote_uri, c->remote_tag);
    info->remote_contact = c->remote_contact_text;
    info->call_id_text = c->sip_call_id;
    info->state = c->state;
    info->state_text = call_state_name(c->state);
    info->last_status = c->last_status;
    info->last_status_text = c->last_status_text;
    info->media_status = c->media_status;
    info->conf_slot = c->conf_slot;
    // A disconnected call measures up to end_time, so durations stop growing: started at 10 s,
    // connected at 14 s and ended at 74 s gives 64 s in total and 60 s connected.
    auto now = c->state == INV_STATE_DISCONNECTED ? c->end_time : clock::now();
    if (c->connect_time != clock::time_point{})
        info->connect_duration_sec = std::chrono::duration_cast<std::chrono::seconds>(now - c->connect_time).count();
    info->total_duration_sec = std::chrono::duration_cast<std::chrono::seconds>(now - c->start_time).count();
    return SUCCESS;
}

status_t call_set_user_data(call_id id, void* user_data) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    if (!c) return PJ_EINVAL;
    c->user_data = user_data;
    return SUCCESS;
}

void* call_get_user_data(call_id id) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    return c ? c->user_data : nullptr;
}

bool call_is_active(call_id id) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    return c && !c->ended && c->state != INV_STATE_DISCONNECTED;
}

bool call_has_media(call_id id) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    return c && c->media_status == CALL_MEDIA_ACTIVE;
}

conf_port_id call_get_conf_port(call_id id) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    return c ? c->conf_slot : INVALID_ID;
}

unsigned call_get_count() {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    return call_count_active();
}

status_t call_dial_dtmf(call_id id, const std::string& digits) {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    auto c = call_at(id);
    if (!c) return PJ_EINVAL;
    // Each character must be 0-9, *, # or A-D in either case; an empty string is refused too.
    if (digits.empty() || digits.find_first_not_of("0123456789*#ABCDabcd") != std::string::npos) return PJ_EINVAL;
    if (!c->stream_running || c->media_status != CALL_MEDIA_ACTIVE) return PJ_EINVALIDOP;
    return ep().media->stream_send_dtmf(c->id, digits);
}

}  // namespace sipua
