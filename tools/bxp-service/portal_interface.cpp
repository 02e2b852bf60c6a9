// The portal's interface requests. Field order, separators and the JSON shape are what the
// client reads: "0|..." for success of the "|" replies, " 0," for call-back, a phone book
// object with "records".
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "accounts.h"
#include "log.h"
#include "query.h"
#include "web.h"

namespace bxp_service {

namespace {

const char* const LOGIN_FAILED = "1|wrong account or password";

std::string server_fields(const std::vector<SipServerEntry>& servers) {
    std::string out;
    for (const auto& s : servers) {
        out += "|" + s.host;
        if (!s.label.empty()) out += "," + s.label;
    }
    return out;
}

// Login servers: "0|<count>|host,label|host,label..." or a failure whose field 0 is not "0".
void login_servers(const httplib::Request& req, httplib::Response& res, State& state, const PortalConfig& cfg) {
    QueryFields q(query_of(req.target), {{"phoneNumber", Coding::Raw}, {"pwd", Coding::Raw}});
    if (q.get("phoneNumber").empty() || q.get("pwd").empty()) return reply_text(res, "1|phone number and password are needed");
    auto lock = state.lock();
    User* u = authenticate(state, q.get("phoneNumber"), q.get("pwd"));
    if (!u) {
        log_line("login refused for " + q.get("phoneNumber").substr(0, 40));
        return reply_text(res, LOGIN_FAILED);
    }
    log_line("login servers for " + u->number);
    reply_text(res, "0|" + std::to_string(cfg.listed_servers.size()) + server_fields(cfg.listed_servers));
}

// Version: "0|<latest>|<download address>|host,label...". An empty field 0 is the failure.
void version(const httplib::Request& req, httplib::Response& res, State& state, const PortalConfig& cfg) {
    QueryFields q(query_of(req.target), {{"type", Coding::Raw}});
    if (q.get("type") != "pc") {
        res.status = 400;
        return reply_text(res, "|unknown client type");  // an empty field 0 is the failure
    }
    auto lock = state.lock();
    const ServiceData& d = state.data();
    const std::string url = d.download_url.find("://") != std::string::npos ? d.download_url : cfg.base_url + d.download_url;
    reply_text(res, "0|" + d.latest_version + "|" + url + server_fields(cfg.listed_servers));
}

// Balance: "0|<amount>".
void balance(const httplib::Request& req, httplib::Response& res, State& state) {
    QueryFields q(query_of(req.target), {{"name", Coding::Raw}, {"pwd", Coding::Raw}});
    auto lock = state.lock();
    User* u = authenticate(state, q.get("name"), q.get("pwd"));
    if (!u) return reply_text(res, LOGIN_FAILED);
    reply_text(res, "0|" + cents_text(u->balance_cents));
}

// Phone book: {"records":[{name, e164, nodeid, memo, addresstype, devicetype}...]}; a refusal
// carries a numeric "status" next to an empty list. The subscriber's faults may hold the reply
// back or spoil it.
void phone_book(const httplib::Request& req, httplib::Response& res, State& state) {
    QueryFields q(query_of(req.target), {{"loginName", Coding::Raw}, {"loginPassword", Coding::Raw}});
    nlohmann::json reply;
    PhoneBookFaults faults;
    {
        auto lock = state.lock();
        User* u = authenticate(state, q.get("loginName"), q.get("loginPassword"));
        if (!u) {
            reply = {{"status", 1}, {"message", "wrong account or password"}, {"records", nlohmann::json::array()}};
        } else {
            nlohmann::json records = nlohmann::json::array();
            for (const Contact& c : u->phone_book)
                records.push_back({{"name", c.name}, {"e164", c.e164}, {"nodeid", c.nodeid},
                                   {"memo", std::to_string(c.memo)}, {"addresstype", c.addresstype},
                                   {"devicetype", c.devicetype}});
            reply = {{"records", records}};
            faults = u->phone_book_faults;
        }
    }
    if (faults.download_delay_ms > 0) state.pause(std::chrono::milliseconds(faults.download_delay_ms));
    reply_phone_book(res, reply, faults);
}

std::vector<Contact>::iterator find_contact(User& u, int64_t nodeid) {
    return std::find_if(u.phone_book.begin(), u.phone_book.end(), [&](const Contact& c) { return c.nodeid == nodeid; });
}

// Carries out an add (id -1), change (type 1) or delete (type -1) of `u`'s phone book: the reply
// text, "0|<node id>" on success.
std::string change_phone_book(const QueryFields& q, State& state, User& u) {
    long type = 0, id = 0;
    if (!parse_small_int(q.get("type"), &type) || (type != 1 && type != -1)) return "1|type must be 1 or -1";
    if (!parse_small_int(q.get("id"), &id) || (id < 1 && !(type == 1 && id == -1))) return "1|bad contact id";

    if (type == -1) {
        auto it = find_contact(u, id);
        if (it == u.phone_book.end()) return "1|no such contact";
        u.phone_book.erase(it);
        state.commit();
        log_line("phone book of " + u.number + ": deleted " + std::to_string(id));
        return "0|" + std::to_string(id);
    }

    long address_type = 0, device_type = 0, memo = 0;
    if (!parse_small_int(q.get("addressType"), &address_type) || address_type < 1 || address_type > 3)
        return "1|addressType must be 1 to 3";
    if (!parse_small_int(q.get("deviceType"), &device_type) || device_type < 1 || device_type > 4)
        return "1|deviceType must be 1 to 4";
    if (!parse_small_int(q.get("memo"), &memo) || memo < 1 || memo > 7) return "1|memo must be 1 to 7";
    const std::string e164 = q.get("e164");
    const std::string name = q.get("name");
    if (e164.empty() || e164.size() > 64 || !is_clean_utf8(e164, false)) return "1|bad number";
    if (name.size() > 128 || !is_clean_utf8(name, false)) return "1|bad name";

    Contact c;
    c.name = name;
    c.e164 = e164;
    c.memo = static_cast<int>(memo);
    c.addresstype = static_cast<int>(address_type);
    c.devicetype = static_cast<int>(device_type);
    if (id == -1) {
        if (u.phone_book.size() >= u.phone_book_limit) return "1|phone book full";
        c.nodeid = state.data().next_node_id++;
        u.phone_book.push_back(c);
    } else {
        auto it = find_contact(u, id);
        if (it == u.phone_book.end()) return "1|no such contact";
        c.nodeid = id;
        *it = c;
    }
    state.commit();
    log_line("phone book of " + u.number + ": stored " + std::to_string(c.nodeid));
    return "0|" + std::to_string(c.nodeid);
}

// The changes of one contact. The number comes URL-encoded like the name (a blank as "+"), the
// login and the id as they are. The subscriber's faults may hold the reply back or lose it.
void phone_book_operation(const httplib::Request& req, httplib::Response& res, State& state) {
    QueryFields q(query_of(req.target),
                  {{"loginName", Coding::Raw}, {"loginPassword", Coding::Raw}, {"addressType", Coding::Raw},
                   {"deviceType", Coding::Raw}, {"e164", Coding::Form}, {"id", Coding::Raw}, {"name", Coding::Form},
                   {"memo", Coding::Raw}, {"type", Coding::Raw}});
    std::string text;
    int delay_ms = 0;
    bool lose = false;
    {
        auto lock = state.lock();
        User* u = authenticate(state, q.get("loginName"), q.get("loginPassword"));
        if (!u) return reply_text(res, LOGIN_FAILED);
        text = change_phone_book(q, state, *u);
        PhoneBookFaults& faults = u->phone_book_faults;
        delay_ms = faults.change_delay_ms;
        if (faults.lose_replies > 0) {
            --faults.lose_replies;
            state.commit();
            lose = true;
            log_line("phone book of " + u->number + ": the reply \"" + text.substr(0, 40) + "\" is lost");
        }
    }
    if (delay_ms > 0) state.pause(std::chrono::milliseconds(delay_ms));
    if (lose) return lose_reply(res, text);
    reply_text(res, text);
}

// Call-back without login: " 0,..." when accepted. The request names no account, so only a
// caller who is a subscriber of the service is accepted.
void callback(const httplib::Request& req, httplib::Response& res, State& state) {
    QueryFields q(query_of(req.target), {{"caller", Coding::Raw}, {"callee", Coding::Raw}});
    const std::string caller = q.get("caller"), callee = q.get("callee");
    if (caller.empty() || callee.empty()) return reply_text(res, " 1,Caller and callee are both needed.");
    if (!is_phone_number(callee)) {
        log_line("call-back refused: callee '" + callee.substr(0, 40) + "' is not a phone number");
        return reply_text(res, " 3,The callee is not a valid phone number.");
    }
    auto lock = state.lock();
    User* u = is_phone_number(caller) ? state.find_user(caller) : nullptr;
    if (!u) return reply_text(res, " 2,The caller is not a subscriber of this service.");
    if (state.find_user(callee) == u) return reply_text(res, " 3,Caller and callee are the same number.");
    state.data().callbacks.push_back({u->number, callee, local_time_text()});
    state.commit();
    log_line("call-back request " + u->number + " -> " + callee);
    reply_text(res, " 0,Call-back request accepted, your phone rings shortly.");
}

}  // namespace

void install_portal_interface(httplib::Server& svr, State& state, const PortalConfig& cfg) {
    svr.Get("/interface/dynamicSip.jsp",
            [&state, cfg](const httplib::Request& req, httplib::Response& res) { login_servers(req, res, state, cfg); });
    svr.Get("/interface/sipVersion.jsp",
            [&state, cfg](const httplib::Request& req, httplib::Response& res) { version(req, res, state, cfg); });
    svr.Get("/interface/balance.jsp",
            [&state](const httplib::Request& req, httplib::Response& res) { balance(req, res, state); });
    svr.Get("/interface/phoneBook.jsp",
            [&state](const httplib::Request& req, httplib::Response& res) { phone_book(req, res, state); });
    svr.Get("/interface/phoneBook_operation.jsp",
            [&state](const httplib::Request& req, httplib::Response& res) { phone_book_operation(req, res, state); });
    svr.Get("/interface/callbackNoLogin.jsp",
            [&state](const httplib::Request& req, httplib::Response& res) { callback(req, res, state); });
}

}  // namespace bxp_service
