// The call object, the call table and the helpers the call modules share: the table and the
// public call API (call_api.cpp), the dialog (call_dialog.cpp), placing a call (call_caller.cpp),
// answering one (call_callee.cpp), requests inside a dialog (call_in_dialog.cpp) and the SDP
// offer/answer with the media stream (call_media.cpp). Internal to sipua.
//
// Thread: every function here runs with the stack lock held (API thread or SIP worker).
// Ownership: the table holds each live call; transactions and background lookups keep a call
// object alive through their own shared_ptr after it has left the table (ended).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "message.h"
#include "sdp.h"

namespace sipua::detail {

inline constexpr const char* CALL_LOG_SENDER = "pjsua_call.c";
// 2xx retransmission of the callee (RFC 3261 17.2.1 timers).
inline constexpr int T1_MS = 500;
inline constexpr int T2_MS = 4000;

enum class call_role { caller, callee };

struct call_obj {
    call_id id = INVALID_ID;
    acc_id acc = INVALID_ID;
    call_role role = call_role::caller;
    void* user_data = nullptr;
    bool ended = false;

    inv_state state = INV_STATE_NULL;
    int last_status = 0;
    std::string last_status_text;
    clock::time_point start_time = clock::now();
    clock::time_point connect_time{};
    clock::time_point end_time{};

    // Dialog.
    std::string sip_call_id;
    std::string local_tag, remote_tag;
    std::string local_uri;   // our name-addr without tag
    std::string remote_uri;  // the peer's name-addr without tag
    std::string remote_target;
    std::vector<std::string> route_set;
    std::string dest_ip;  // next hop of in-dialog requests
    int dest_port = 5060;
    bool hop_pending = false;                     // the next hop's name is being looked up
    std::vector<std::function<void()>> after_hop;  // requests waiting for it
    std::string toward_ip;  // the peer's address that picks our local address (Contact, SDP)
    unsigned local_cseq = 0;
    unsigned remote_cseq = 0;
    std::string contact;  // our Contact header value
    std::string contact_user;
    std::string remote_contact_text;

    // INVITE transaction state.
    osip_transaction_t* ict = nullptr;
    osip_transaction_t* ist = nullptr;
    osip_message_t* invite = nullptr;  // our INVITE (caller) or the received one (callee), a copy
    request_spec invite_spec;          // caller: what the INVITE was made from
    std::string invite_branch;
    unsigned invite_cseq = 0;
    bool got_provisional = false;
    bool cancel_pending = false;
    int auth_tries = 0;
    std::shared_ptr<const credential_set> creds;

    // 2xx reliability.
    std::string ack_bytes;  // caller: the ACK of the 2xx, re-sent when the 2xx is
    std::string ack_what;   // ... and its description in the log
    std::string ok_bytes;   // callee: the 2xx, re-sent until the ACK
    std::string ok_what;
    std::string ok_ip;
    int ok_port = 0;
    bool awaiting_ack = false;  // callee: a 2xx went out (or was attempted) and no ACK came yet
    timer_list::timer_id ok_timer = 0;
    int ok_interval = T1_MS;
    int ok_elapsed = 0;
    bool offer_in_ok = false;  // the INVITE had no SDP: the 2xx offers, the ACK answers

    // Media.
    remote_sdp offer;  // the remote offer (callee) or answer (caller)
    bool have_remote_sdp = false;
    uint64_t sdp_session = 0;
    uint64_t sdp_version = 0;
    std::string local_sdp;
    call_media_status media_status = CALL_MEDIA_NONE;
    conf_port_id conf_slot = INVALID_ID;
    bool stream_running = false;
    unsigned media_lookup = 0;  // moves on with every remote description: older lookups are stale

    call_obj() = default;
    call_obj(const call_obj&) = delete;
    call_obj& operator=(const call_obj&) = delete;
    ~call_obj() {
        if (invite) osip_message_free(invite);
    }
};

// ---- the call table and the call's state (call_api.cpp) ----
// Slot i holds call id i; empty slots are null.
extern std::shared_ptr<call_obj> calls[MAX_CALLS];
// The live call of an id, null for an id out of range or a free slot.
std::shared_ptr<call_obj> call_at(call_id id);
// The first free slot within the configured max_calls, -1 when every one is taken.
int call_free_slot();
unsigned call_count_active();
// A random number below 2^31 (SDP session ids, first CSeq numbers).
uint64_t call_random_u32();
// "CONFIRMED", "DISCONNCTD" ...: the state as the log and call_info show it.
const char* call_state_name(inv_state state);
// Sets last_status and its text; `reason` null gives the standard phrase of the code
// ("Unknown" for a code without one).
void call_set_status(call_obj* c, int code, const char* reason);
// The status line of an answer the call received.
void call_set_status_of(call_obj* c, const osip_message_t* response);
// Moves the call to `state` and reports it (nothing once the call has ended). CONFIRMED starts
// the connect time.
void call_set_state(call_obj* c, inv_state state);
void call_report_state(call_obj* c);  // on_call_state, with a log line
void call_report_media(call_obj* c);  // on_call_media_state
// DISCONNECTED: stops the 2xx timer and the media, reports, frees the slot. Once only.
void call_end(call_obj* c);
// The call that started a client transaction, null for other transactions.
std::shared_ptr<call_obj> call_owning(osip_transaction_t* tr);
// The live call of a request's dialog (Call-ID, To tag ours, From tag the peer's), or null.
std::shared_ptr<call_obj> call_of_dialog(const osip_message_t* request);
// The incoming call whose INVITE a CANCEL names (Call-ID and top Via branch), or null.
std::shared_ptr<call_obj> call_cancelled_by(const osip_message_t* cancel);

// ---- the dialog (call_dialog.cpp) ----
// "name-addr;tag=x", or the name-addr alone when the tag is empty.
std::string dialog_tagged(const std::string& name_addr, const std::string& tag);
// A From/To value without its tag parameter.
std::string dialog_without_tag(const std::string& value);
// Our Contact for the call: its contact user at the local address toward c->toward_ip, or the
// address the account's registrar saw.
std::string dialog_contact(const call_obj* c);
// Next hop of in-dialog requests: the first route (loose routing) or the remote target. A name
// is looked up in the background; requests wait for it (dialog_when_routed) and, should it not
// resolve, go to the next hop known before.
void dialog_set_next_hop(const std::shared_ptr<call_obj>& c);
// Runs `fn` now, or once the next hop is known.
void dialog_when_routed(const std::shared_ptr<call_obj>& c, void (*fn)(const std::shared_ptr<call_obj>&));
// Takes the peer's tag, target and route set from a 2xx (caller side).
void dialog_take_from_response(const std::shared_ptr<call_obj>& c, const osip_message_t* response);
// A request of the dialog (From, To with tags, Call-ID, routes, Via toward the next hop).
request_spec dialog_request(const call_obj* c, const std::string& method, unsigned cseq);
// BYE through its own transaction, once the next hop is known.
void dialog_send_bye(const std::shared_ptr<call_obj>& c);

// ---- SDP offer/answer and the stream (call_media.cpp) ----
// Our SDP with these formats and direction; the o= version moves on only when the text changes.
std::string media_local_sdp(call_obj* c, const std::vector<media::sdp_format>& formats, const char* direction);
// The SDP answer to a remote offer, or empty when no format matches.
std::string media_answer_for(call_obj* c, const remote_sdp& offer);
// Reads the SDP body of a message. *present tells whether there was a body at all; false when
// it is absent, not SDP, or has no audio stream.
bool media_read_sdp(const osip_message_t* msg, remote_sdp* out, bool* present);
// Keeps `r` as the call's remote description and starts or updates the stream from it; reports
// the media state. A c= name is looked up first, without holding anything up.
void media_take_remote_sdp(const std::shared_ptr<call_obj>& c, const remote_sdp& r);
// Starts or updates the stream from `r` without keeping it (a re-INVITE's offer is kept by its
// caller once answered).
void media_apply_remote_sdp(const std::shared_ptr<call_obj>& c, const remote_sdp& r);
// Stops the stream and marks the media NONE (no report).
void media_stop(call_obj* c);
// Stops the stream, marks the media ERROR and reports it.
void media_fail(call_obj* c);

// ---- answering (call_callee.cpp) ----
// Sends the 2xx of an INVITE and keeps it for retransmission until the ACK. False when it cannot
// be printed (too long): the response is freed and the transaction waits for another answer.
bool callee_send_2xx(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, osip_message_t* response);
// A 2xx that could not be sent: the peer gets a 500 instead (when that fits) and the call ends,
// so it holds no slot and sends no media.
void callee_fail_2xx(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, const osip_message_t* request);
// The 2xx of a (re-)INVITE: our Contact, Allow and the SDP body.
osip_message_t* callee_2xx(const call_obj* c, const osip_message_t* request, int code, const char* reason,
                           const std::string& sdp);

// ---- placing a call (call_caller.cpp) ----
// CANCEL of the call's INVITE (caller, before its final answer).
void caller_send_cancel(const std::shared_ptr<call_obj>& c);

}  // namespace sipua::detail
