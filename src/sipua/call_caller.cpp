// The caller's side of a call: call_make_call, the INVITE (again with credentials after a
// challenge), its answers, the ACK of a 2xx and the CANCEL.
#include <algorithm>

#include "call_obj.h"
#include "digest.h"
#include "log.h"
#include "stack_protect/stack_protect.h"

namespace sipua {
namespace detail {

namespace {

void send_ack(const std::shared_ptr<call_obj>& c) {
    if (c->hop_pending) {
        dialog_when_routed(c, send_ack);
        return;
    }
    request_spec spec = dialog_request(c.get(), "ACK", c->invite_cseq);
    c->ack_what = describe(spec);
    send_request_once(spec, c->dest_ip, c->dest_port, &c->ack_bytes);
}

// Sends an INVITE of the call and keeps a copy of it (for its CANCEL). False when it could not
// be sent.
bool start_invite(const std::shared_ptr<call_obj>& c, const request_spec& spec, const std::string& ip) {
    const osip_message_t* sent = nullptr;
    c->ict = start_client_tx(spec, ip, c->dest_port, tx_context::KIND_INVITE, c, &sent);
    if (!c->ict) return false;
    if (c->invite) osip_message_free(c->invite);
    c->invite = nullptr;
    osip_message_clone(sent, &c->invite);
    return true;
}

// The same INVITE with the next CSeq, a new branch and the answer to the challenge; once per
// call. False when it cannot be answered.
bool resend_invite_with_auth(const std::shared_ptr<call_obj>& c, const osip_message_t* resp) {
    challenge ch;
    if (c->auth_tries > 0 || !c->creds || !parse_challenge(resp, &ch)) return false;
    const credential* cred = c->creds->find(ch.realm);
    if (!cred) return false;
    ++c->auth_tries;
    request_spec spec = c->invite_spec;
    c->invite_cseq = ++c->local_cseq;
    c->invite_branch = new_branch();
    spec.cseq = c->invite_cseq;
    spec.branch = c->invite_branch;
    std::string value = digest_response_header(ch, *cred, "INVITE", spec.uri, 1, random_token(16));
    spec.headers.emplace_back(ch.proxy ? "Proxy-Authorization" : "Authorization", value);
    c->got_provisional = false;
    return start_invite(c, spec, c->dest_ip);
}

void on_provisional(const std::shared_ptr<call_obj>& c, const osip_message_t* resp) {
    if (resp->status_code == 100) return;
    c->got_provisional = true;
    if (!to_tag(resp).empty() && c->remote_tag.empty()) c->remote_tag = to_tag(resp);
    if (c->cancel_pending) {
        c->cancel_pending = false;
        caller_send_cancel(c);
        return;
    }
    call_set_status_of(c.get(), resp);
    call_set_state(c.get(), INV_STATE_EARLY);
}

// The 2xx: ACK it, take the answer's SDP, CONFIRMED; a call hung up meanwhile ends with a BYE.
void on_2xx(const std::shared_ptr<call_obj>& c, const osip_message_t* resp) {
    dialog_take_from_response(c, resp);
    send_ack(c);
    if (c->cancel_pending) {
        dialog_send_bye(c);
        call_end(c.get());
        return;
    }
    call_set_state(c.get(), INV_STATE_CONNECTING);
    if (c->ended) return;
    remote_sdp answer;
    bool present = false;
    if (media_read_sdp(resp, &answer, &present)) {
        media_take_remote_sdp(c, answer);
    } else if (present) {
        c->media_status = CALL_MEDIA_ERROR;
        call_report_media(c.get());
    }
    if (c->ended) return;
    call_set_state(c.get(), INV_STATE_CONFIRMED);
}

void on_invite_response(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, const osip_message_t* resp) {
    const int code = resp->status_code;
    if (c->ended) {
        // A 2xx for a call already hung up: confirm it and end it at once.
        if (code / 100 == 2 && c->ack_bytes.empty()) {
            dialog_take_from_response(c, resp);
            send_ack(c);
            dialog_send_bye(c);
        }
        return;
    }
    if (tr != c->ict) return;
    if (code < 200) {
        on_provisional(c, resp);
        return;
    }
    c->ict = nullptr;
    call_set_status_of(c.get(), resp);
    if (code / 100 == 2) {
        on_2xx(c, resp);
        return;
    }
    if ((code == 401 || code == 407) && !c->cancel_pending && resend_invite_with_auth(c, resp)) return;
    call_end(c.get());
}

// The first INVITE of a call toward `ip` (the request URI's host).
status_t send_invite(const std::shared_ptr<call_obj>& c, const std::string& ip) {
    endpoint_state& e = ep();
    c->dest_ip = ip;
    c->toward_ip = ip;
    c->contact = dialog_contact(c.get());

    request_spec spec;
    spec.method = "INVITE";
    spec.uri = c->remote_target;
    spec.from = dialog_tagged(c->local_uri, c->local_tag);
    spec.to = c->remote_uri;
    spec.call_id = c->sip_call_id;
    spec.cseq = c->invite_cseq;
    spec.via_host = e.transport.address_toward(ip);
    spec.via_port = e.transport.port();
    spec.branch = c->invite_branch;
    spec.contact = c->contact;
    spec.headers.emplace_back("Allow", ALLOWED_METHODS);
    if (!e.ua.user_agent.empty()) spec.headers.emplace_back("User-Agent", e.ua.user_agent);
    spec.content_type = "application/sdp";
    spec.body = media_local_sdp(c.get(), e.media->local_formats(), "sendrecv");
    c->invite_spec = spec;
    return start_invite(c, spec, ip) ? SUCCESS : PJ_ETOOBIG;
}

// A new call object in `slot` toward `dst_uri`, as the account's identity places it.
std::shared_ptr<call_obj> outgoing_call(int slot, acc_id acc, const std::string& dst_uri, const sip_uri_parts& dst,
                                        const std::string& aor, const std::string& display,
                                        const std::string& contact_user) {
    auto c = std::make_shared<call_obj>();
    c->id = slot;
    c->acc = acc;
    c->role = call_role::caller;
    c->sip_call_id = new_call_id();
    // The client dialog gets its Call-ID.
    stack_protect::dialog_call_id_hook(c->sip_call_id.c_str());
    c->local_tag = new_tag();
    c->local_uri = display + "<" + aor + ">";
    c->remote_uri = "<" + addr_spec(dst_uri) + ">";
    c->remote_target = addr_spec(dst_uri);
    c->dest_port = dst.port ? dst.port : 5060;
    c->local_cseq = static_cast<unsigned>(call_random_u32() % 10000) + 1;
    c->invite_cseq = c->local_cseq;
    c->invite_branch = new_branch();
    c->contact_user = contact_user;
    c->creds = account_credentials(acc);
    return c;
}

// The INVITE leaves once the target's host name has resolved; the call exists (CALLING)
// meanwhile and ends with 502 when the name does not resolve.
void invite_after_lookup(const std::shared_ptr<call_obj>& c, const std::string& host) {
    resolve_async(host, [c](bool ok, const std::string& ip) {
        if (c->ended) return;
        status_t st = ok ? send_invite(c, ip) : PJ_ERESOLVE;
        if (st == SUCCESS) {
            drain();
            return;
        }
        call_set_status(c.get(), ok ? 500 : 502, sipua::strerror(st).c_str());
        call_end(c.get());
    });
}

}  // namespace

void caller_send_cancel(const std::shared_ptr<call_obj>& c) {
    if (!c->invite) return;
    osip_message_t* cancel = nullptr;
    if (osip_message_init(&cancel) != 0) return;
    osip_message_set_method(cancel, osip_strdup("CANCEL"));
    osip_message_set_version(cancel, osip_strdup("SIP/2.0"));
    osip_uri_t* uri = nullptr;
    osip_uri_clone(c->invite->req_uri, &uri);
    osip_message_set_uri(cancel, uri);
    osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&c->invite->vias, 0));
    osip_via_t* via_copy = nullptr;
    if (via && osip_via_clone(via, &via_copy) == 0) osip_list_add(&cancel->vias, via_copy, -1);
    osip_from_clone(c->invite->from, &cancel->from);
    osip_to_clone(c->invite->to, &cancel->to);
    osip_call_id_clone(c->invite->call_id, &cancel->call_id);
    osip_message_set_cseq(cancel, (std::to_string(c->invite_cseq) + " CANCEL").c_str());
    for (int pos = 0;; ++pos) {
        auto* r = static_cast<osip_route_t*>(osip_list_get(&c->invite->routes, pos));
        if (!r) break;
        osip_route_t* copy = nullptr;
        if (osip_route_clone(r, &copy) == 0) osip_list_add(&cancel->routes, copy, -1);
    }
    osip_message_set_header(cancel, "Max-Forwards", "70");
    if (!ep().ua.user_agent.empty()) add_header(cancel, "User-Agent", ep().ua.user_agent);
    start_client_tx(cancel, c->dest_ip, c->dest_port, tx_context::KIND_CANCEL, c);
}

// ---- dispatcher entry points --------------------------------------------------------------------

void call_on_response(osip_transaction_t* tr, osip_message_t* resp) {
    auto c = call_owning(tr);
    if (!c) return;
    tx_context* ctx = context_of(tr);
    if (ctx->kind == tx_context::KIND_INVITE) on_invite_response(c, tr, resp);
    // Answers to BYE and CANCEL need no action: the call has already ended or will by the
    // INVITE's own final answer.
}

void call_on_timeout(osip_transaction_t* tr, int code, const char* text) {
    auto c = call_owning(tr);
    if (!c || c->ended) return;
    tx_context* ctx = context_of(tr);
    if (ctx->kind != tx_context::KIND_INVITE || c->ict != tr) return;
    c->ict = nullptr;
    call_set_status(c.get(), code, text);
    call_end(c.get());
}

void call_on_stray_2xx(osip_message_t* resp) {
    // A retransmitted 2xx: the ACK goes again, byte for byte.
    std::string cid = call_id_of(resp);
    std::string ftag = from_tag(resp);
    for (auto& c : calls) {
        if (c && c->role == call_role::caller && c->sip_call_id == cid && c->local_tag == ftag &&
            !c->ack_bytes.empty()) {
            send_again(c->ack_bytes, c->ack_what, c->dest_ip, c->dest_port);
            return;
        }
    }
}

}  // namespace detail

using namespace detail;

status_t call_make_call(acc_id acc, const std::string& dst_uri, unsigned, void* user_data,
                        const msg_data*, call_id* p_call_id) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    if (!e.initialised) return PJ_EINVALIDOP;
    std::string aor, contact_user, display;
    if (!account_identity(acc, &aor, &contact_user, &display)) return PJ_EINVAL;
    if (!e.transport.is_open()) return PJ_EINVALIDOP;
    if (!e.media || !e.media->has_transports()) return PJ_EINVALIDOP;
    sip_uri_parts parts;
    if (!split_sip_uri(dst_uri, &parts) || !name_addr_parses(dst_uri)) return PJ_EINVAL;
    const int slot = call_free_slot();
    if (slot < 0) return PJ_ETOOMANY;

    auto c = outgoing_call(slot, acc, dst_uri, parts, aor, display, contact_user);
    c->user_data = user_data;
    std::string ip;
    if (resolve_now(parts.host, &ip)) {
        status_t st = send_invite(c, ip);
        if (st != SUCCESS) return st;
        calls[slot] = c;
    } else {
        calls[slot] = c;
        invite_after_lookup(c, parts.host);
    }
    c->state = INV_STATE_CALLING;
    log(3, CALL_LOG_SENDER, "Making call %d to %s", slot, dst_uri.c_str());
    drain();
    wake_worker();
    // CALLING is reported before the caller learns the id.
    call_report_state(c.get());
    if (p_call_id) *p_call_id = slot;
    return SUCCESS;
}

}  // namespace sipua
