// The stateless proxy between registered subscribers: INVITE, ACK, CANCEL, BYE and every
// in-dialog request, and their responses. It adds its Via (branch derived from the incoming one,
// so retransmissions, CANCEL and ACK take the same branch) and Record-Route (two entries when
// caller and callee use different service sockets), so that in-dialog requests come back
// through it. Only registered subscribers may send through it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "bindings.h"
#include "call_ledger.h"
#include "sip_message.h"
#include "state.h"

namespace bxp_service {

struct Forward {
    size_t endpoint = 0;  // the service socket to send from
    Address destination;
    std::string text;
};

struct ProxyDecision {
    int reply_code = 0;  // answer the request here with this status
    std::optional<Forward> forward;
    std::string log;     // one line worth logging, or empty
};

class Proxy {
public:
    Proxy(State& state, Bindings& bindings, CallLedger& ledger, std::vector<Address> endpoints)
        : state_(state), bindings_(bindings), ledger_(ledger), endpoints_(std::move(endpoints)) {}

    // A request other than REGISTER, received through `endpoint` from `source`.
    ProxyDecision on_request(osip_message_t* req, size_t endpoint, const Address& source, std::time_t now);
    ProxyDecision on_response(osip_message_t* res, std::time_t now);

    // The endpoint whose address this is (host and port), or -1.
    int endpoint_at(const std::string& host, int port) const;

private:
    void drop_own_routes(osip_message_t* req);
    std::string branch_for(const osip_message_t* req, size_t in_endpoint) const;
    void push_via(osip_message_t* req, size_t out_endpoint, const std::string& branch);
    void push_record_route(osip_message_t* req, size_t endpoint);
    void end_of_call(const std::string& call_id, std::time_t now, std::string* log);
    // The subscriber's number as the state spells it ("" for none).
    std::string subscriber(const std::string& number);
    // Where a request goes: the latest contact of the subscriber its Request-URI names (the URI
    // rewritten to it), else the registered contact it names. Nothing, with the refusal in `d`,
    // when there is none.
    const Binding* find_target(osip_message_t* req, bool ruri_is_ours, std::time_t now, std::string* callee,
                               ProxyDecision* d);
    // The caller has a rate and less balance than one minute of it.
    bool balance_too_low(const std::string& caller);

    State& state_;
    Bindings& bindings_;
    CallLedger& ledger_;
    std::vector<Address> endpoints_;
};

}  // namespace bxp_service
