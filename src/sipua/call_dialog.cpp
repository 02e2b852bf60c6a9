// The dialog of a call: tags, our Contact, the next hop and the route set, the requests we send
// inside it (BYE; the ACK is the caller's).
#include <algorithm>

#include "call_obj.h"
#include "log.h"

namespace sipua::detail {

// An empty tag yields the name-addr alone, never an empty ';tag=' parameter.
std::string dialog_tagged(const std::string& name_addr, const std::string& tag) {
    return tag.empty() ? name_addr : name_addr + ";tag=" + tag;
}

std::string dialog_without_tag(const std::string& value) {
    std::string v = value;
    size_t gt = v.find('>');
    // The search starts after the closing '>' so a ';tag=' inside the bracketed URI is left alone;
    // with no '>' it starts at the beginning.
    size_t pos = v.find(";tag=", gt == std::string::npos ? 0 : gt);
    if (pos == std::string::npos) return v;
    // Parameters after the tag survive: '<sip:a@h>;tag=x;p=1' becomes '<sip:a@h>;p=1'.
    size_t end = v.find(';', pos + 1);
    return v.substr(0, pos) + (end == std::string::npos ? "" : v.substr(end));
}

std::string dialog_contact(const call_obj* c) {
    endpoint_state& e = ep();
    const std::string user = c->contact_user.empty() ? "" : c->contact_user + "@";
    std::string host = e.transport.address_toward(c->toward_ip);
    int port = e.transport.port();
    // May replace the local host and port with the address the account's registrar saw.
    if (c->acc != INVALID_ID) account_public_address(c->acc, &host, &port);
    return "<sip:" + user + host + ":" + std::to_string(port) + ">";
}

void dialog_set_next_hop(const std::shared_ptr<call_obj>& c) {
    // route_set is kept in hop order (reversed from Record-Route), so its front is the first hop.
    std::string hop = c->route_set.empty() ? c->remote_target : addr_spec(c->route_set.front());
    sip_uri_parts parts;
    // An unparsable hop leaves dest_ip and dest_port as they were.
    if (!split_sip_uri(hop, &parts)) return;
    const int port = parts.port ? parts.port : 5060;
    std::string ip;
    if (resolve_now(parts.host, &ip)) {
        c->dest_ip = ip;
        c->dest_port = port;
        return;
    }
    // Set before the lookup so BYE and other callers of dialog_when_routed queue instead of
    // sending to an outdated hop.
    c->hop_pending = true;
    resolve_async(parts.host, [c, port, host = parts.host](bool ok, const std::string& resolved) {
        c->hop_pending = false;
        if (ok) {
            c->dest_ip = resolved;
            c->dest_port = port;
        } else {
            log(2, CALL_LOG_SENDER, "Call %d: %s does not resolve, in-dialog requests go to %s", c->id, host.c_str(),
                c->dest_ip.c_str());
        }
        // The queue is moved out before running, so functions added while it runs land in a fresh
        // list rather than the one being iterated.
        auto waiting = std::move(c->after_hop);
        c->after_hop.clear();
        for (auto& fn : waiting) fn();
    });
}

void dialog_when_routed(const std::shared_ptr<call_obj>& c, void (*fn)(const std::shared_ptr<call_obj>&)) {
    if (!c->hop_pending) {
        fn(c);
        return;
    }
    // A weak pointer, since a shared one stored in the call's own after_hop would keep the call
    // alive through itself.
    std::weak_ptr<call_obj> weak = c;
    c->after_hop.push_back([weak, fn] {
        if (auto call = weak.lock()) {
            fn(call);
            // Processes at once the transaction events fn posted.
            drain();
        }
    });
}

void dialog_take_from_response(const std::shared_ptr<call_obj>& c, const osip_message_t* resp) {
    c->remote_tag = to_tag(resp);
    std::string target = contact_uri(resp);
    if (!target.empty()) {
        c->remote_target = target;
        c->remote_contact_text = "<" + target + ">";
    }
    std::vector<std::string> rr = record_routes(resp);
    // Record-Route lists hops from the peer back toward us; reversed, the first entry is our next
    // hop.
    std::reverse(rr.begin(), rr.end());
    c->route_set = rr;
    dialog_set_next_hop(c);
}

request_spec dialog_request(const call_obj* c, const std::string& method, unsigned cseq) {
    endpoint_state& e = ep();
    request_spec spec;
    spec.method = method;
    spec.uri = c->remote_target;
    spec.from = dialog_tagged(c->local_uri, c->local_tag);
    spec.to = dialog_tagged(c->remote_uri, c->remote_tag);
    spec.call_id = c->sip_call_id;
    spec.cseq = cseq;
    spec.via_host = e.transport.address_toward(c->dest_ip);
    spec.via_port = e.transport.port();
    spec.routes = c->route_set;
    if (!e.ua.user_agent.empty()) spec.headers.emplace_back("User-Agent", e.ua.user_agent);
    return spec;
}

void dialog_send_bye(const std::shared_ptr<call_obj>& c) {
    if (c->hop_pending) {
        dialog_when_routed(c, dialog_send_bye);
        return;
    }
    if (c->dest_ip.empty() || !ep().transport.is_open()) return;
    // Pre-increment: each in-dialog request gets a CSeq one above the previous one.
    request_spec spec = dialog_request(c.get(), "BYE", ++c->local_cseq);
    start_client_tx(spec, c->dest_ip, c->dest_port, tx_context::KIND_BYE, c);
}

}  // namespace sipua::detail
