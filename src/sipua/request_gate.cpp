// Requests refused or answered before any transaction or call exists for them, so that a
// stranger or a flood costs one parse and one short stateless answer: requests from sources
// that are not allowed, unknown SIP versions, INVITEs while every call slot is busy, CANCELs of
// no call, requests beyond the number of server transactions the stack works on at once (but
// never one of a live call), and out-of-dialog requests that need no transaction at all.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "internal.h"
#include "log.h"
#include "message.h"

namespace sipua {
namespace detail {

namespace {

constexpr const char* THIS_FILE = "sip_endpoint";
constexpr size_t kMaxServerTx = 64;          // server transactions at work on their request at once
constexpr const char* kRetryAfter = "5";   // seconds, with a 503 for too many transactions
constexpr auto kLogInterval = std::chrono::seconds(1);

// One line a second at most, with the number of refusals left unlogged before it.
void log_refusal(const osip_message_t* req, const std::string& ip, int port, const char* why) {
    static clock::time_point last{};
    static unsigned held = 0;
    auto now = clock::now();
    if (now - last < kLogInterval) {
        ++held;
        return;
    }
    last = now;
    log(2, THIS_FILE, "refused %s from %s:%d: %s (%u more refused since the last report)",
        req->sip_method ? req->sip_method : "?", ip.c_str(), port, why, held);
    held = 0;
}

bool source_allowed(const std::string& ip) {
    const auto& allowed = ep().allowed_sources;
    return allowed.empty() ||
           std::any_of(allowed.begin(), allowed.end(), [&](const auto& entry) { return entry.second == ip; });
}

// Those that only absorb retransmissions cost little and are bounded by the table itself.
size_t working_server_transactions() { return ep().transactions.working_server_count(); }

// A request outside any dialog that the stack answers without a transaction.
void answer_out_of_dialog(const osip_message_t* req) {
    std::string method = req->sip_method;
    if (method == "OPTIONS") {
        respond_stateless(req, 200, nullptr, {{"Allow", ALLOWED_METHODS}, {"Accept", "application/sdp"}});
    } else if (!to_tag(req).empty() || method == "BYE") {
        respond_stateless(req, 481);
    } else if (method == "SUBSCRIBE") {
        respond_stateless(req, 489);
    } else if (method == "REGISTER" || method == "MESSAGE" || method == "NOTIFY" || method == "REFER" ||
               method == "INFO" || method == "UPDATE" || method == "PRACK" || method == "PUBLISH") {
        respond_stateless(req, 405, nullptr, {{"Allow", ALLOWED_METHODS}});
    } else {
        respond_stateless(req, 501);
    }
}

}  // namespace

bool screen_request(const osip_message_t* req, const std::string& ip, int port) {
    const bool ack = MSG_IS_ACK(req);
    if (!source_allowed(ip)) {
        log_refusal(req, ip, port, "not a server of the service");
        if (!ack) respond_stateless(req, 403);
        return true;
    }
    if (!req->sip_version || strcmp(req->sip_version, "SIP/2.0") != 0) {
        if (!ack) respond_stateless(req, 505);
        return true;
    }
    return false;
}

bool gate_request(const osip_message_t* req, const std::string& ip, int port) {
    const bool in_dialog = !to_tag(req).empty();
    const bool known_dialog = in_dialog && call_matches_dialog(req);
    bool of_live_call = known_dialog;
    if (MSG_IS_INVITE(req)) {
        if (in_dialog && !known_dialog) {
            respond_stateless(req, 481);
            return true;
        }
        if (!in_dialog && !call_slot_free()) {
            respond_stateless(req, 486);
            return true;
        }
    } else if (MSG_IS_CANCEL(req)) {
        of_live_call = call_matches_cancel(req);
        if (!of_live_call) {  // nothing to cancel (RFC 3261 9.2)
            respond_stateless(req, 481);
            return true;
        }
    } else if (!known_dialog) {
        answer_out_of_dialog(req);
        return true;
    }
    if (!of_live_call && working_server_transactions() >= kMaxServerTx) {
        log_refusal(req, ip, port, "too many requests under way");
        respond_stateless(req, 503, nullptr, {{"Retry-After", kRetryAfter}});
        return true;
    }
    return false;
}

}  // namespace detail

using namespace detail;

status_t set_allowed_sources(const std::vector<std::string>& hosts) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    if (!e.initialised) return PJ_EINVALIDOP;
    for (const auto& h : hosts)
        if (h.empty()) return PJ_EINVAL;
    // A host already in the list keeps its address while its name is looked up again, so its
    // requests are never refused in between.
    std::map<std::string, std::string> sources;
    for (const auto& host : hosts) {
        auto old = e.allowed_sources.find(host);
        sources[host] = old == e.allowed_sources.end() ? "" : old->second;
    }
    e.allowed_sources = std::move(sources);
    const unsigned generation = ++e.allowed_generation;
    for (const auto& host : hosts) {
        std::string ip;
        if (resolve_now(host, &ip)) {
            e.allowed_sources[host] = ip;
            continue;
        }
        resolve_async(host, [host, generation](bool ok, const std::string& resolved) {
            endpoint_state& state = ep();
            if (generation != state.allowed_generation) return;
            if (ok)
                state.allowed_sources[host] = resolved;
            else
                log(2, THIS_FILE, "server %s does not resolve: no requests are taken from it", host.c_str());
        });
    }
    log(4, THIS_FILE, "requests taken from %s", hosts.empty() ? "any address" : "the service's servers only");
    return SUCCESS;
}

}  // namespace sipua
