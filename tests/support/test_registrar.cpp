#include "test_registrar.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "md5.h"
#include "stack_protect/stack_protect.h"

namespace bxp_test {

namespace {

std::string unq(const char* s) {
    std::string v = s ? s : "";
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

std::string to_text(osip_message_t* m) {
    char* s = nullptr;
    size_t n = 0;
    osip_message_to_str(m, &s, &n);
    std::string r(s ? s : "", n);
    osip_free(s);
    return r;
}

std::string param(osip_list_t* l, const char* name) {
    osip_uri_param_t* p = nullptr;
    if (osip_uri_param_get_byname(l, const_cast<char*>(name), &p) == 0 && p && p->gvalue) return p->gvalue;
    return "";
}

osip_message_t* response_to(osip_message_t* req, int code) {
    osip_message_t* r = nullptr;
    osip_message_init(&r);
    osip_message_set_version(r, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r, code);
    osip_message_set_reason_phrase(r, osip_strdup(osip_message_get_reason(code)));
    for (int i = 0;; ++i) {
        auto* v = static_cast<osip_via_t*>(osip_list_get(&req->vias, i));
        if (!v) break;
        osip_via_t* c = nullptr;
        osip_via_clone(v, &c);
        osip_list_add(&r->vias, c, -1);
    }
    osip_from_clone(req->from, &r->from);
    osip_to_clone(req->to, &r->to);
    osip_uri_param_t* tag = nullptr;
    if (osip_uri_param_get_byname(&r->to->gen_params, const_cast<char*>("tag"), &tag) != 0) osip_to_set_tag(r->to, osip_strdup("registrar"));
    osip_call_id_clone(req->call_id, &r->call_id);
    osip_cseq_clone(req->cseq, &r->cseq);
    return r;
}

// Where a response goes: received/rport of its top Via, else its sent-by.
void via_destination(osip_via_t* v, std::string* ip, int* port) {
    *ip = param(&v->via_params, "received");
    if (ip->empty()) *ip = v->host ? v->host : "";
    std::string rport = param(&v->via_params, "rport");
    *port = !rport.empty() ? atoi(rport.c_str()) : (v->port ? atoi(v->port) : 5060);
}

}  // namespace

test_registrar::test_registrar(options opts) : opts_(std::move(opts)) {
    parser_init();
    if (!socket_.ok()) throw std::runtime_error("bind");
    thread_ = std::thread([this] { loop(); });
}

test_registrar::~test_registrar() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void test_registrar::expire_nonces() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [nonce, state] : nonces_) state.stale = true;
}

void test_registrar::set_password(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> g(lock_);
    opts_.passwords[user] = password;
}

bool test_registrar::is_bound(const std::string& user) const {
    std::lock_guard<std::mutex> g(lock_);
    return bindings_.count(user) > 0;
}

void test_registrar::loop() {
    std::vector<char> buf;
    while (!stop_) {
        sockaddr_in from{};
        const std::string d = socket_.receive(std::chrono::milliseconds(50), &from);
        if (d.empty()) continue;
        buf.assign(d.begin(), d.end());
        buf.push_back('\0');  // room for the parser's terminator
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        handle(buf.data(), d.size(), ip, ntohs(from.sin_port));
    }
}

void test_registrar::send_to(const std::string& text, const std::string& ip, int port, const std::string& user) {
    std::string out = text;
    if (opts_.scrambled) {
        char buf[stack_protect::SIP_TX_BUF_SIZE];
        if (text.size() >= sizeof buf) return;
        memcpy(buf, text.data(), text.size());
        size_t len = text.size();
        auto it = opts_.passwords.find(user);
        std::string key = it == opts_.passwords.end() ? "" : it->second;
        if (stack_protect::sip_frame(buf, sizeof buf, &len, user.c_str(), key.c_str()) != 0) return;
        out.assign(buf, len);
    }
    socket_.send(out, static_cast<uint16_t>(port), ip);
}

void test_registrar::handle(char* buf, size_t len, const std::string& ip, int port) {
    if (len <= 4 && (buf[0] == '\r' || buf[0] == '\n')) return;
    std::lock_guard<std::mutex> g(lock_);
    std::string sender_user;
    if (opts_.scrambled) {
        const char* u = nullptr;
        size_t ul = 0;
        if (stack_protect::sip_frame_user(buf, len, &u, &ul)) {
            sender_user.assign(u, ul);
            auto it = opts_.passwords.find(sender_user);
            if (it == opts_.passwords.end()) return;
            if (stack_protect::sip_unframe(buf, &len, it->second.c_str()) != 0) return;
            ++frames_;
        }
    }
    buf[len] = '\0';
    osip_message_t* m = nullptr;
    osip_message_init(&m);
    if (osip_message_parse(m, buf, len) != 0 || !m->cseq || !m->call_id || !m->from || !m->to ||
        osip_list_size(&m->vias) == 0) {
        osip_message_free(m);
        return;
    }
    std::string addr = ip + ":" + std::to_string(port);
    if (!sender_user.empty()) addr_users_[addr] = sender_user;
    auto reply = [&](osip_message_t* r) {
        std::string rip;
        int rport;
        via_destination(static_cast<osip_via_t*>(osip_list_get(&r->vias, 0)), &rip, &rport);
        if (rip != ip || rport != port) { rip = ip; rport = port; }
        send_to(to_text(r), rip, rport, addr_users_[rip + ":" + std::to_string(rport)]);
        osip_message_free(r);
    };
    if (MSG_IS_RESPONSE(m)) {
        // Ours on top: drop it and pass the response to the next Via.
        auto* top = static_cast<osip_via_t*>(osip_list_get(&m->vias, 0));
        if (param(&top->via_params, "branch").rfind("z9hG4bKproxy", 0) != 0) {
            osip_message_free(m);
            return;
        }
        osip_list_remove(&m->vias, 0);
        osip_via_free(top);
        auto* next = static_cast<osip_via_t*>(osip_list_get(&m->vias, 0));
        if (next) {
            std::string nip;
            int nport;
            via_destination(next, &nip, &nport);
            osip_message_force_update(m);
            send_to(to_text(m), nip, nport, addr_users_[nip + ":" + std::to_string(nport)]);
        }
        osip_message_free(m);
        return;
    }
    std::string method = m->sip_method;
    bool is_register = method == "REGISTER";
    bool want_auth = is_register || (opts_.challenge_invite && method == "INVITE");
    if (want_auth) {
        std::string user = m->from->url && m->from->url->username ? m->from->url->username : "";
        bool proxy = !is_register || opts_.proxy_challenge;
        osip_authorization_t* auth = nullptr;
        if (proxy) osip_message_get_proxy_authorization(m, 0, &auth);
        else osip_message_get_authorization(m, 0, &auth);
        bool ok = false;
        bool stale = false;
        auto pw = opts_.passwords.find(user);
        auto known = auth ? nonces_.find(unq(auth->nonce)) : nonces_.end();
        if (known != nonces_.end() && known->second.stale) {
            stale = true;
        } else if (known != nonces_.end() && pw != opts_.passwords.end() && unq(auth->username) == user) {
            const std::string& nonce = known->first;
            std::string ha1 = md5_hex(user + ":sipua-test:" + pw->second);
            std::string ha2 = md5_hex(method + ":" + unq(auth->uri));
            std::string nc = unq(auth->nonce_count);
            std::string expect = opts_.qop ? md5_hex(ha1 + ":" + nonce + ":" + nc + ":" + unq(auth->cnonce) + ":auth:" + ha2)
                                           : md5_hex(ha1 + ":" + nonce + ":" + ha2);
            ok = unq(auth->response) == expect;
            if (ok && opts_.qop) {
                const unsigned long count = strtoul(nc.c_str(), nullptr, 16);
                ok = count > known->second.last_nc;
                if (ok) known->second.last_nc = count;
            }
        }
        if (!ok) {
            ++challenges_;
            if (stale) ++stale_challenges_;
            const std::string nonce = md5_hex(std::to_string(socket_.port()) + ":" + std::to_string(++nonce_serial_) + ":" +
                                              std::to_string(time(nullptr)));
            nonces_[nonce] = {};
            osip_message_t* r = response_to(m, proxy ? 407 : 401);
            std::string ch = "Digest realm=\"sipua-test\", nonce=\"" + nonce + "\"" + (opts_.qop ? ", qop=\"auth\"" : "") +
                             (stale ? ", stale=true" : "");
            osip_message_set_header(r, proxy ? "Proxy-Authenticate" : "WWW-Authenticate", ch.c_str());
            reply(r);
            osip_message_free(m);
            return;
        }
    }
    if (is_register) {
        ++registers_;
        std::string user = m->from->url->username;
        auto* c = static_cast<osip_contact_t*>(osip_list_get(&m->contacts, 0));
        std::string expires = "300";
        osip_header_t* h = nullptr;
        if (osip_message_header_get_byname(m, "expires", 0, &h) >= 0 && h && h->hvalue) expires = h->hvalue;
        osip_message_t* r = response_to(m, 200);
        if (c && c->url) {
            binding b;
            b.ip = c->url->host;
            b.port = c->url->port ? atoi(c->url->port) : 5060;
            char* cs = nullptr;
            osip_contact_to_str(c, &cs);
            b.contact = cs ? cs : "";
            osip_free(cs);
            if (atoi(expires.c_str()) == 0) bindings_.erase(user);
            else bindings_[user] = b;
            addr_users_[b.ip + ":" + std::to_string(b.port)] = user;
            osip_message_set_contact(r, (b.contact + ";expires=" + expires).c_str());
        }
        reply(r);
        osip_message_free(m);
        return;
    }
    std::string target = m->req_uri && m->req_uri->username ? m->req_uri->username : "";
    auto it = bindings_.find(target);
    if (it == bindings_.end() || !m->req_uri) {
        if (method != "ACK") reply(response_to(m, 404));
        osip_message_free(m);
        return;
    }
    // Forward: our Via on top (branch derived from the incoming one, so CANCEL and ACK of a
    // non-2xx follow their INVITE), Request-URI to the binding.
    auto* top = static_cast<osip_via_t*>(osip_list_get(&m->vias, 0));
    std::string branch = "z9hG4bKproxy" + md5_hex(param(&top->via_params, "branch")).substr(0, 16);
    osip_free(m->req_uri->host);
    m->req_uri->host = osip_strdup(it->second.ip.c_str());
    osip_free(m->req_uri->port);
    m->req_uri->port = osip_strdup(std::to_string(it->second.port).c_str());
    std::string via = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(socket_.port()) + ";branch=" + branch;
    osip_via_t* v = nullptr;
    osip_via_init(&v);
    osip_via_parse(v, via.c_str());
    osip_list_add(&m->vias, v, 0);
    osip_message_force_update(m);
    send_to(to_text(m), it->second.ip, it->second.port, target);
    osip_message_free(m);
}

}  // namespace bxp_test
