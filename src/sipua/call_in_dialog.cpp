// Requests the peer sends inside a call's dialog: BYE, re-INVITE (a new offer, or none for our
// current SDP), OPTIONS and INFO.
#include "call_obj.h"

namespace sipua::detail {

namespace {

// A re-INVITE: 491 while another INVITE is under way, 488 for an offer we cannot answer,
// otherwise a 2xx with the answer (or our current SDP when it offers nothing), kept until its
// ACK like the first one.
void answer_reinvite(const std::shared_ptr<call_obj>& c, osip_transaction_t* tr, const osip_message_t* req,
                     unsigned cseq) {
    if (c->state != INV_STATE_CONFIRMED || c->ist || c->ict || c->awaiting_ack) {
        respond_in_tx(tr, build_response(req, 491, ""));
        return;
    }
    std::string target = contact_uri(req);
    if (!target.empty()) {
        c->remote_target = target;
        c->remote_contact_text = "<" + target + ">";
    }
    remote_sdp offer;
    bool present = false;
    std::string body;
    if (media_read_sdp(req, &offer, &present)) {
        body = media_answer_for(c.get(), offer);
        if (body.empty()) {
            respond_in_tx(tr, build_response(req, 488, ""));
            return;
        }
        media_take_remote_sdp(c, offer);
    } else if (present) {
        respond_in_tx(tr, build_response(req, 488, ""));
        return;
    } else {
        body = c->local_sdp;
    }
    osip_message_t* resp = callee_2xx(c.get(), req, 200, nullptr, body);
    c->invite_cseq = cseq;
    if (!callee_send_2xx(c, tr, resp)) callee_fail_2xx(c, tr, req);
}

}  // namespace

void call_on_request_in_dialog(osip_transaction_t* tr, osip_message_t* req) {
    auto c = call_of_dialog(req);
    if (!c) {
        respond_in_tx(tr, build_response(req, 481, ""));
        return;
    }
    unsigned cseq = cseq_number(req);
    if (cseq <= c->remote_cseq && c->remote_cseq != 0) {
        respond_in_tx(tr, build_response(req, 500, "", "Out of order CSeq"));
        return;
    }
    c->remote_cseq = cseq;
    const std::string method = req->sip_method;
    if (method == "BYE") {
        respond_in_tx(tr, build_response(req, 200, ""));
        call_end(c.get());
    } else if (method == "INVITE") {
        answer_reinvite(c, tr, req, cseq);
    } else if (method == "OPTIONS" || method == "INFO") {
        respond_in_tx(tr, build_response(req, 200, ""));
    } else {
        respond_in_tx(tr, build_response(req, 501, ""));
    }
}

bool call_matches_dialog(const osip_message_t* req) { return call_of_dialog(req) != nullptr; }

}  // namespace sipua::detail
