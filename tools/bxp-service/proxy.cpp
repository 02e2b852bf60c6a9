#include "proxy.h"

#include <cstdlib>
#include <cstring>

#include "digest.h"

namespace bxp_service {

namespace {

constexpr const char* BRANCH_PREFIX = "z9hG4bKbxp";

std::string via_branch(osip_via_t* via) {
    osip_generic_param_t* b = via ? find_param(&via->via_params, "branch") : nullptr;
    return b && b->gvalue ? b->gvalue : "";
}

// Max-Forwards of the request, or -1 when absent or not a number.
int max_forwards(const osip_message_t* req) {
    const std::string v = header_text(req, "max-forwards");
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 5) return -1;
    return std::atoi(v.c_str());
}

void set_max_forwards(osip_message_t* req, int value) {
    osip_message_replace_header(req, "Max-Forwards", std::to_string(value).c_str());
}

bool set_request_uri(osip_message_t* req, const std::string& uri_text) {
    osip_uri_t* uri = nullptr;
    if (osip_uri_init(&uri) != 0) return false;
    if (osip_uri_parse(uri, uri_text.c_str()) != 0) {
        osip_uri_free(uri);
        return false;
    }
    osip_uri_free(req->req_uri);
    req->req_uri = uri;
    return true;
}

std::string from_user(const osip_message_t* msg) { return uri_user(msg->from ? msg->from->url : nullptr); }

}  // namespace

int Proxy::endpoint_at(const std::string& host, int port) const {
    Address a;
    if (!Address::parse(host, port, &a)) return -1;
    for (size_t i = 0; i < endpoints_.size(); ++i)
        if (endpoints_[i] == a) return static_cast<int>(i);
    return -1;
}

void Proxy::drop_own_routes(osip_message_t* req) {
    while (osip_list_size(&req->routes) > 0) {
        auto* r = static_cast<osip_route_t*>(osip_list_get(&req->routes, 0));
        if (!r || !r->url || endpoint_at(uri_host(r->url), uri_port(r->url)) < 0) break;
        osip_list_remove(&req->routes, 0);
        osip_route_free(r);
    }
}

std::string Proxy::branch_for(const osip_message_t* req, size_t in_endpoint) const {
    // Equal for an INVITE, its retransmissions, its CANCEL and the ACK of its error response.
    const std::string seed = via_branch(top_via(req)) + "|" + call_id_text(req) + "|" +
                             text_or_empty(req->cseq->number) + "|" +
                             (std::strcmp(req->sip_method, "ACK") == 0 || std::strcmp(req->sip_method, "CANCEL") == 0
                                  ? std::string("INVITE")
                                  : text_or_empty(req->sip_method));
    return std::string(BRANCH_PREFIX) + md5_hex(seed).substr(0, 16) + "-" + std::to_string(in_endpoint);
}

void Proxy::push_via(osip_message_t* req, size_t out_endpoint, const std::string& branch) {
    osip_via_t* via = nullptr;
    if (osip_via_init(&via) != 0) return;
    const std::string text = "SIP/2.0/UDP " + endpoints_[out_endpoint].text() + ";branch=" + branch;
    if (osip_via_parse(via, text.c_str()) != 0) {
        osip_via_free(via);
        return;
    }
    osip_list_add(&req->vias, via, 0);
}

void Proxy::push_record_route(osip_message_t* req, size_t endpoint) {
    osip_record_route_t* rr = nullptr;
    if (osip_record_route_init(&rr) != 0) return;
    const std::string text = "<sip:" + endpoints_[endpoint].text() + ";lr>";
    if (osip_record_route_parse(rr, text.c_str()) != 0) {
        osip_record_route_free(rr);
        return;
    }
    osip_list_add(&req->record_routes, rr, 0);
}

void Proxy::end_of_call(const std::string& call_id, std::time_t now, std::string* log) {
    std::optional<CallRecord> rec = ledger_.ended(call_id, now);
    if (!rec) return;
    auto lock = state_.lock();
    charge_call(state_, *rec);
    *log += ", call of " + std::to_string(rec->seconds) + " s charged " + cents_text(rec->cost_cents) + " to " + rec->caller;
}

std::string Proxy::subscriber(const std::string& number) {
    auto lock = state_.lock();
    User* u = state_.find_user(number);
    return u ? u->number : std::string();
}

const Binding* Proxy::find_target(osip_message_t* req, bool ruri_is_ours, std::time_t now, std::string* callee,
                                  ProxyDecision* d) {
    const std::string method = req->sip_method;
    const bool is_ack = method == "ACK";
    const osip_uri_t* ruri = req->req_uri;
    if (!ruri_is_ours || osip_list_size(&req->routes)) {
        const Binding* target = bindings_.by_target(uri_host(ruri), uri_port(ruri), now);
        if (!target) {
            d->reply_code = is_ack ? 0 : 404;
            d->log = method + " to " + uri_host(ruri).substr(0, 64) + ": no such registered contact";
            return nullptr;
        }
        *callee = target->user;
        return target;
    }
    const std::string user = uri_user(ruri);
    *callee = subscriber(user);
    if (callee->empty()) {
        d->reply_code = is_ack ? 0 : 404;
        d->log = method + " to unknown " + user.substr(0, 40);
        return nullptr;
    }
    const Binding* target = bindings_.latest(*callee, now);
    if (!target) {
        d->reply_code = is_ack ? 0 : 480;
        d->log = method + " to " + *callee + ": not registered";
        return nullptr;
    }
    if (!set_request_uri(req, target->contact)) {
        d->reply_code = is_ack ? 0 : 500;
        return nullptr;
    }
    return target;
}

bool Proxy::balance_too_low(const std::string& caller) {
    auto lock = state_.lock();
    const User* u = state_.find_user(caller);
    return u && u->rate_millis > 0 && u->balance_cents * 10 < u->rate_millis;
}

ProxyDecision Proxy::on_request(osip_message_t* req, size_t endpoint, const Address& source, std::time_t now) {
    ProxyDecision d;
    const std::string method = req->sip_method;
    const bool is_ack = method == "ACK";
    const bool in_dialog = !to_tag(req).empty();

    const int hops = max_forwards(req);
    if (hops == 0) {
        d.reply_code = is_ack ? 0 : 483;
        return d;
    }
    drop_own_routes(req);

    const osip_uri_t* ruri = req->req_uri;
    const bool ruri_is_ours = endpoint_at(uri_host(ruri), uri_port(ruri)) >= 0;
    if (ruri_is_ours && !osip_list_size(&req->routes) && uri_user(ruri).empty()) {
        d.reply_code = method == "OPTIONS" ? 200 : (is_ack ? 0 : 404);  // a request to the server itself
        return d;
    }

    // Who sends: a subscriber registered at this address, or (in a dialog) any registered peer.
    const std::string caller_number = from_user(req);
    const std::string caller = subscriber(caller_number);
    const bool sender_known = in_dialog || method == "CANCEL" || is_ack
                                  ? bindings_.any_at(source, now)
                                  : !caller.empty() && bindings_.registered_at(caller, source, now);
    if (!sender_known) {
        d.reply_code = is_ack ? 0 : 403;
        d.log = method + " from unregistered " + source.text() + " refused";
        return d;
    }

    // Where to: a subscriber named in a Request-URI of ours, or a registered contact.
    std::string callee;
    const Binding* target = find_target(req, ruri_is_ours, now, &callee, &d);
    if (!target) return d;
    if (method == "INVITE" && !in_dialog && balance_too_low(caller)) {
        d.reply_code = 402;
        d.log = "INVITE " + caller + " -> " + callee + ": balance too low";
        return d;
    }

    set_max_forwards(req, hops < 0 ? 70 : hops - 1);
    const size_t out = target->endpoint;
    if (!in_dialog && !is_ack && method != "CANCEL") {
        push_record_route(req, endpoint);
        if (out != endpoint) push_record_route(req, out);
    }
    push_via(req, out, branch_for(req, endpoint));

    const std::string call_id = call_id_text(req);
    if (method == "INVITE" && !in_dialog) {
        ledger_.invited(call_id, caller, callee, now);
        d.log = "INVITE " + caller + " -> " + callee + " via " + endpoints_[out].text();
    } else if (method == "BYE") {
        d.log = "BYE " + caller_number.substr(0, 40) + " -> " + callee;
        end_of_call(call_id, now, &d.log);
    }
    d.forward = Forward{out, target->source, message_text(req)};
    return d;
}

ProxyDecision Proxy::on_response(osip_message_t* res, std::time_t now) {
    ProxyDecision d;
    osip_via_t* ours = top_via(res);
    const std::string branch = via_branch(ours);
    if (branch.rfind(BRANCH_PREFIX, 0) != 0 || endpoint_at(text_or_empty(via_get_host(ours)),
                                                           via_get_port(ours) ? std::atoi(via_get_port(ours)) : 5060) < 0)
        return d;  // not a response to anything this proxy sent
    const size_t dash = branch.rfind('-');
    const long in = dash == std::string::npos ? -1 : std::strtol(branch.c_str() + dash + 1, nullptr, 10);
    if (in < 0 || static_cast<size_t>(in) >= endpoints_.size()) return d;

    osip_list_remove(&res->vias, 0);
    osip_via_free(ours);
    osip_via_t* next = top_via(res);
    if (!next) return d;
    osip_generic_param_t* received = find_param(&next->via_params, "received");
    osip_generic_param_t* rport = find_param(&next->via_params, "rport");
    const std::string host = received && received->gvalue ? received->gvalue : text_or_empty(via_get_host(next));
    int port = 5060;
    if (rport && rport->gvalue && std::atoi(rport->gvalue) > 0) port = std::atoi(rport->gvalue);
    else if (via_get_port(next)) port = std::atoi(via_get_port(next));
    Address dest;
    if (!Address::parse(host, port, &dest)) return d;

    const std::string call_id = call_id_text(res);
    if (method_of(res) == "INVITE") {
        if (MSG_IS_STATUS_2XX(res)) {
            ledger_.answered(call_id, now);
        } else if (res->status_code >= 300) {
            ledger_.failed(call_id);
        }
    }
    if (res->status_code >= 200 && method_of(res) != "ACK")
        d.log = std::to_string(res->status_code) + " for " + method_of(res) + " to " + dest.text();
    d.forward = Forward{static_cast<size_t>(in), dest, message_text(res)};
    return d;
}

}  // namespace bxp_service
