// The callee's side of a call: an incoming INVITE, call_answer, the 2xx kept and re-sent until
// its ACK, and a CANCEL of a call not yet answered.
#include <algorithm>

#include "call_obj.h"
#include "log.h"
#include "stack_protect/stack_protect.h"

namespace sipua {

// Handles the callee's side of a call. call_on_invite builds a call object from an incoming
// INVITE, keeps its SDP offer, stores it in the call table and tells the application through
// on_incoming_call, passing the INVITE in an rx_data. call_answer then sends a 1xx, a 2xx or a
// refusal through the INVITE server transaction held in ist. Once a 2xx leaves, the call drops the
// transaction, keeps the sent bytes and re-sends them on a doubling timer until call_on_ack
// matches the ACK, or ends the call with a BYE after 64*T1. call_on_cancel and
// call_is_invite_retransmission find the call again from a CANCEL or a repeated INVITE.
struct rx_data {
    // Valid only during the on_incoming_call callback, since rd lives on call_on_invite's stack.
    const osip_message_t* msg = nullptr;
};

namespace detail {

namespace {

// Re-sends the 2xx, doubling the interval up to T2, until the ACK comes; after 64*T1 without
// one the call ends (BYE, 408).
void ok_retransmit(std::weak_ptr<call_obj> weak) {
    // The timer holds only a weak_ptr, so a pending retransmission does not keep an ended call
    // alive; a gone, ended or acknowledged call stops the chain.
    auto c = weak.lock();
    if (!c || c->ended || !c->awaiting_ack) return;
    // The fired timer is no longer pending, so its id is cleared before call_end could try to
    // cancel it.
    c->ok_timer = 0;
    c->ok_elapsed += c->ok_interval;
    // ok_elapsed sums the waits so far: were T1 500 ms and T2 4000 ms, waits of 500, 1000, 2000,
    // 4000, 4000 and so on give sums of 500, 1500, 3500, 7500 and onward, and the call ends at
    // 35500, the first sum at or past 32000.
    if (c->ok_elapsed >= 64 * T1_MS) {
        log(2, CALL_LOG_SENDER, "Call %d: no ACK for the 2xx, ending the call", c->id);
        c->awaiting_ack = false;
        c->ok_bytes.clear();
        dialog_send_bye(c);
        call_set_status(c.get(), 408, "ACK Timeout");
        call_end(c.get());
        drain();
        return;
    }
    if (!c->ok_bytes.empty()) send_again(c->ok_bytes, c->ok_what, c->ok_ip, c->ok_port);
    c->ok_interval = std::min(c->ok_interval * 2, T2_MS);
    c->ok_timer = ep().timers.add(std::chrono::milliseconds(c->ok_interval), [weak] { ok_retransmit(weak); });
}

// A new call object for an incoming INVITE: its dialog as the INVITE sets it up. The next hop
// starts as the INVITE's source until the Contact's host is known.
std::shared_ptr<call_obj> incoming_call(int slot, osip_transaction_t* tr, const osip_message_t* invite) {
    auto c = std::make_shared<call_obj>();
    c->id = slot;
    c->role = call_role::callee;
    c->acc = account_for_request(invite);
    c->sip_call_id = call_id_of(invite);
    c->local_tag = new_tag();
    c->remote_tag = from_tag(invite);
    c->local_uri = dialog_without_tag(to_text(invite));
    c->remote_uri = dialog_without_tag(from_text(invite));
    c->remote_target = contact_uri(invite);
    c->remote_contact_text = c->remote_target.empty() ? "" : "<" + c->remote_target + ">";
    c->route_set = record_routes(invite);
    c->remote_cseq = cseq_number(invite);
    c->invite_cseq = c->remote_cseq;
    c->invite_branch = top_via_branch(invite);
    c->local_cseq = static_cast<unsigned>(call_random_u32() % 10000) + 1;
    osip_message_clone(invite, &c->invite);
    c->ist = tr;
    top_via_source(invite, &c->dest_ip, &c->dest_port);
    c->toward_ip = c->dest_ip;
    std::string aor, display;
    if (c->acc != INVALID_ID) account_identity(c->acc, &aor, &c->contact_user, &display);
    c->contact = dialog_contact(c.get());
    return c;
}

// Keeps the INVITE's offer, or notes that the 2xx must offer. False when the offer is refused
// (488 sent): no format of ours, or a body that is no usable SDP.
bool take_invite_offer(call_obj* c, osip_transaction_t* tr, const osip_message_t* invite) {
    bool present = false;
    if (media_read_sdp(invite, &c->offer, &present)) {
        media::sdp_format chosen;
        endpoint_state& e = ep();
        if (!e.media || !e.media->choose_format(c->offer.formats, &chosen)) {
            respond_in_tx(tr, build_response(invite, 488, c->local_tag));
            return false;
        }
        c->have_remote_sdp = true;
    } else if (present) {
        respond_in_tx(tr, build_response(invite, 488, c->local_tag));
        return false;
    } else {
        // No body: our offer goes in the 2xx and the peer's answer is expected in the ACK, where
        // call_on_ack reads it.
        c->offer_in_ok = true;
    }
    return true;
}

status_t answer_provisional(call_obj* c, int code, const char* reason) {
    osip_message_t* resp = build_response(c->invite, code, c->local_tag, reason);
    osip_message_set_contact(resp, c->contact.c_str());
    // The 1xx goes inside the still-open server transaction, so ist stays for the final answer.
    respond_in_tx(c->ist, resp);
    drain();
    call_set_status(c, code, reason);
    call_set_state(c, INV_STATE_EARLY);
    return SUCCESS;
}

status_t answer_2xx(const std::shared_ptr<call_obj>& c, int code, const char* reason) {
    std::string body;
    if (c->have_remote_sdp) {
        body = media_answer_for(c.get(), c->offer);
        // An offer that cannot be answered gives PJ_EINVALIDOP with ist kept, so another answer
        // can still be given.
        if (body.empty()) return PJ_EINVALIDOP;
    } else {
        body = media_local_sdp(c.get(), ep().media->local_formats(), "sendrecv");
    }
    osip_message_t* resp = callee_2xx(c.get(), c->invite, code, reason, body);
    osip_transaction_t* tr = c->ist;
    // From here on the call, not the transaction, re-sends the 2xx until the ACK comes or 64*T1
    // passes.
    c->ist = nullptr;
    if (!callee_send_2xx(c, tr, resp)) {
        callee_fail_2xx(c, tr, c->invite);
        return PJ_ETOOBIG;
    }
    drain();
    call_set_status(c.get(), code, reason);
    call_set_state(c.get(), INV_STATE_CONNECTING);
    // Skipped when the on_call_state callback ended the call during the CONNECTING report.
    if (!c->ended && c->have_remote_sdp) media_apply_remote_sdp(c, c->offer);
    return SUCCESS;
}

status_t answer_refusal(call_obj* c, int code, const char* reason) {
    respond_in_tx(c->ist, build_response(c->invite, code, c->local_tag, reason));
    c->ist = nullptr;
    drain();
    call_set_status(c, code, reason);
    call_end(c);
    return SUCCESS;
}

}  // namespace

osip_message_t* callee_2xx(const call_obj* c, const osip_message_t* request, int code, const char* reason,
                           const std::string& sdp) {
    osip_message_t* resp = build_response(request, code, c->local_tag, reason);
    osip_message_set_contact(resp, c->contact.c_str());
    add_header(resp, "Allow", ALLOWED_METHODS);
    set_body(resp, "application/sdp", sdp);
    return resp;
}

bool callee_send_2xx(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, osip_message_t* resp) {
    char* addr = nullptr;
    int port = 0;
    // The destination is taken from the response before it is sent, and osip's copy of the address
    // freed.
    osip_response_get_destination(resp, &addr, &port);
    std::string ip = addr ? addr : "";
    if (addr) osip_free(addr);
    std::string what = describe(resp);
    std::string bytes;
    if (!respond_in_tx(tr, resp, &bytes, false)) return false;
    c->ok_bytes = std::move(bytes);
    c->ok_what = std::move(what);
    c->ok_ip = ip;
    c->ok_port = port;
    c->awaiting_ack = true;
    c->ok_interval = T1_MS;
    c->ok_elapsed = 0;
    std::weak_ptr<call_obj> weak = c;
    endpoint_state& e = ep();
    // A timer left from an earlier 2xx is cancelled so only one retransmission chain runs.
    if (c->ok_timer) e.timers.cancel(c->ok_timer);
    c->ok_timer = e.timers.add(std::chrono::milliseconds(T1_MS), [weak] { ok_retransmit(weak); });
    wake_worker();
    return true;
}

void callee_fail_2xx(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, const osip_message_t* request) {
    log(2, CALL_LOG_SENDER, "Call %d: the 2xx is too long to send, ending the call", c->id);
    respond_in_tx(tr, build_response(request, 500, c->local_tag, "Answer Too Long"));
    call_set_status(c.get(), 500, "Answer Too Long");
    // From answer_2xx the call is INCOMING or EARLY, so no BYE goes out there.
    if (c->state == INV_STATE_CONFIRMED) dialog_send_bye(c);
    drain();
    call_end(c.get());
}

// ---- dispatcher entry points --------------------------------------------------------------------

void call_on_invite(osip_transaction_t* tr, osip_message_t* invite) {
    endpoint_state& e = ep();
    const int slot = call_free_slot();
    // A full table gets 486 with a fresh tag, since no call exists to own one.
    if (slot < 0 || call_count_active() >= std::min<unsigned>(e.ua.max_calls, MAX_CALLS)) {
        respond_in_tx(tr, build_response(invite, 486, new_tag()));
        return;
    }
    // The server dialog gets its Call-ID.
    stack_protect::dialog_call_id_hook(call_id_of(invite).c_str());

    auto c = incoming_call(slot, tr, invite);
    // Refused with 400 before taking a slot; the new object is simply dropped.
    if (c->remote_target.empty()) {
        respond_in_tx(tr, build_response(invite, 400, c->local_tag, "Missing Contact"));
        return;
    }
    if (!take_invite_offer(c.get(), tr, invite)) return;
    dialog_set_next_hop(c);
    // Set directly, not through call_set_state, so no on_call_state report goes out; the
    // application learns of the call from on_incoming_call.
    c->state = INV_STATE_INCOMING;
    calls[slot] = c;
    respond_in_tx(tr, build_response(invite, 100, ""));
    log(3, CALL_LOG_SENDER, "Incoming call %d from %s", slot, c->remote_uri.c_str());
    rx_data rd;
    rd.msg = invite;
    if (e.ua.cb.on_incoming_call) e.ua.cb.on_incoming_call(c->acc, slot, &rd);
}

void call_on_ack(osip_message_t* ack) {
    auto c = call_of_dialog(ack);
    if (!c || !c->awaiting_ack) return;
    // Only the ACK with the INVITE's CSeq stops the re-sending: an INVITE with CSeq 7 needs an ACK
    // with CSeq 7.
    if (cseq_number(ack) != c->invite_cseq) return;
    if (c->ok_timer) ep().timers.cancel(c->ok_timer);
    c->ok_timer = 0;
    c->awaiting_ack = false;
    c->ok_bytes.clear();
    // When the 2xx carried our offer, the ACK brings the answer; a missing or unusable body is not
    // taken.
    if (c->offer_in_ok) {
        c->offer_in_ok = false;
        remote_sdp answer;
        bool present = false;
        if (media_read_sdp(ack, &answer, &present)) media_take_remote_sdp(c, answer);
    }
    if (c->state == INV_STATE_CONNECTING) call_set_state(c.get(), INV_STATE_CONFIRMED);
}

// The gate answered a CANCEL of no call statelessly; the call may have ended since.
void call_on_cancel(osip_transaction_t* tr, osip_message_t* cancel) {
    auto c = call_cancelled_by(cancel);
    if (!c) {
        respond_in_tx(tr, build_response(cancel, 481, new_tag()));
        return;
    }
    // Any matched CANCEL is answered 200, even for a call already answered, whose INVITE is then
    // left as it is.
    respond_in_tx(tr, build_response(cancel, 200, c->local_tag));
    // Only a call still INCOMING or EARLY with its server transaction open gets 487 to its INVITE
    // and ends.
    if (c->ist && (c->state == INV_STATE_INCOMING || c->state == INV_STATE_EARLY)) {
        respond_in_tx(c->ist, build_response(c->invite, 487, c->local_tag));
        c->ist = nullptr;
        call_set_status(c.get(), 487, "Request Terminated");
        call_end(c.get());
    }
}

bool call_matches_cancel(const osip_message_t* cancel) { return call_cancelled_by(cancel) != nullptr; }

bool call_is_invite_retransmission(const osip_message_t* invite) {
    std::string cid = call_id_of(invite), ftag = from_tag(invite);
    unsigned cseq = cseq_number(invite);
    for (auto& c : calls) {
        // Matched by Call-ID, From tag and CSeq; true is returned even when no 2xx is held yet to
        // re-send.
        if (c && c->role == call_role::callee && c->sip_call_id == cid && c->remote_tag == ftag &&
            c->invite_cseq == cseq) {
            if (!c->ok_bytes.empty()) send_again(c->ok_bytes, c->ok_what, c->ok_ip, c->ok_port);
            return true;
        }
    }
    return false;
}

}  // namespace detail

using namespace detail;

status_t call_answer(call_id id, unsigned code, const char* reason, const msg_data*) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    auto c = call_at(id);
    if (!c) return PJ_EINVAL;
    if (code < 100 || code > 699) return PJ_EINVAL;
    // A second 2xx, for instance, gets PJ_EINVALIDOP because answer_2xx cleared ist.
    if (c->role != call_role::callee || !c->ist || (c->state != INV_STATE_INCOMING && c->state != INV_STATE_EARLY))
        return PJ_EINVALIDOP;
    const int status = static_cast<int>(code);
    if (code < 200) return answer_provisional(c.get(), status, reason);
    if (code < 300) return answer_2xx(c, status, reason);
    return answer_refusal(c.get(), status, reason);
}

}  // namespace sipua
