#include "message.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace sipua::detail {

namespace {

std::string take(char* s) {
    std::string r = s ? s : "";
    if (s) osip_free(s);
    return r;
}

osip_list_t* mutable_list(const osip_list_t* l) { return const_cast<osip_list_t*>(l); }

std::string param_value(const osip_list_t* params, const char* name) {
    osip_uri_param_t* p = nullptr;
    if (osip_uri_param_get_byname(mutable_list(params), const_cast<char*>(name), &p) == 0 && p &&
        p->gvalue)
        return p->gvalue;
    return "";
}

}  // namespace

std::string random_token(size_t len) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<size_t> pick(0, sizeof chars - 2);
    std::string s(len, ' ');
    for (auto& c : s) c = chars[pick(rng)];
    return s;
}

std::string new_branch() { return "z9hG4bK" + random_token(20); }
std::string new_tag() { return random_token(16); }
std::string new_call_id() { return random_token(24); }

void add_header(osip_message_t* msg, const char* name, const std::string& value) {
    osip_message_set_header(msg, name, value.c_str());
}

void set_body(osip_message_t* msg, const std::string& content_type, const std::string& body) {
    if (body.empty()) return;
    osip_message_set_body(msg, body.data(), body.size());
    osip_message_set_content_type(msg, content_type.c_str());
}

namespace {

bool single_line(const std::string& v) {
    for (char c : v)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

void add_line(std::string& t, const char* name, const std::string& value) {
    t.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string format_request(const request_spec& spec) {
    if (spec.method.empty() || spec.uri.empty() || spec.from.empty() || spec.to.empty() || spec.call_id.empty() ||
        spec.via_host.empty())
        return "";
    for (const std::string* v : {&spec.method, &spec.uri, &spec.from, &spec.to, &spec.call_id, &spec.via_host,
                                 &spec.branch, &spec.contact, &spec.content_type})
        if (!single_line(*v)) return "";
    for (const auto& r : spec.routes)
        if (!single_line(r)) return "";
    for (const auto& h : spec.headers)
        if (h.first.empty() || !single_line(h.first) || !single_line(h.second)) return "";
    std::string t;
    t.reserve(640 + spec.body.size());
    t.append(spec.method).append(" ").append(spec.uri).append(" SIP/2.0\r\n");
    t.append("Via: SIP/2.0/UDP ").append(spec.via_host).append(":").append(std::to_string(spec.via_port));
    t.append(";rport;branch=").append(spec.branch.empty() ? new_branch() : spec.branch).append("\r\n");
    for (const auto& r : spec.routes) add_line(t, "Route", r);
    add_line(t, "From", spec.from);
    add_line(t, "To", spec.to);
    add_line(t, "Call-ID", spec.call_id);
    t.append("CSeq: ").append(std::to_string(spec.cseq)).append(" ").append(spec.method).append("\r\n");
    if (!spec.contact.empty()) add_line(t, "Contact", spec.contact);
    t.append("Max-Forwards: 70\r\n");
    for (const auto& h : spec.headers) add_line(t, h.first.c_str(), h.second);
    if (!spec.body.empty() && !spec.content_type.empty()) add_line(t, "Content-Type", spec.content_type);
    t.append("Content-Length: ").append(std::to_string(spec.body.size())).append("\r\n\r\n");
    t.append(spec.body);
    return t;
}

osip_message_t* parse_message(const std::string& text) {
    osip_message_t* msg = nullptr;
    if (osip_message_init(&msg) != 0) return nullptr;
    if (osip_message_parse(msg, text.c_str(), text.size()) != 0) {
        osip_message_free(msg);
        return nullptr;
    }
    return msg;
}

bool name_addr_parses(const std::string& text) {
    if (text.empty() || !single_line(text)) return false;
    osip_from_t* from = nullptr;
    if (osip_from_init(&from) != 0) return false;
    const bool ok = osip_from_parse(from, text.c_str()) == 0 && from->url && from->url->host;
    osip_from_free(from);
    return ok;
}

const char* reason_phrase(int code, const char* reason) {
    if (reason) return reason;
    const char* standard = osip_message_get_reason(code);
    return standard ? standard : "Unknown";
}

osip_message_t* build_response(const osip_message_t* request, int code, const std::string& to_tag,
                               const char* reason) {
    osip_message_t* msg = nullptr;
    if (osip_message_init(&msg) != 0) return nullptr;
    osip_message_set_version(msg, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(msg, code);
    osip_message_set_reason_phrase(msg, osip_strdup(reason_phrase(code, reason)));
    for (int pos = 0;; ++pos) {
        osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&request->vias, pos));
        if (!via) break;
        osip_via_t* copy = nullptr;
        if (osip_via_clone(via, &copy) == 0) osip_list_add(&msg->vias, copy, -1);
    }
    if (request->from) osip_from_clone(request->from, &msg->from);
    if (request->to) {
        osip_to_clone(request->to, &msg->to);
        if (code > 100 && !to_tag.empty() && param_value(&msg->to->gen_params, "tag").empty())
            osip_to_set_tag(msg->to, osip_strdup(to_tag.c_str()));
    }
    if (request->call_id) osip_call_id_clone(request->call_id, &msg->call_id);
    if (request->cseq) osip_cseq_clone(request->cseq, &msg->cseq);
    if (code > 100 && code < 300 && request->sip_method &&
        (strcmp(request->sip_method, "INVITE") == 0 || strcmp(request->sip_method, "SUBSCRIBE") == 0)) {
        for (int pos = 0;; ++pos) {
            osip_record_route_t* rr =
                static_cast<osip_record_route_t*>(osip_list_get(&request->record_routes, pos));
            if (!rr) break;
            osip_record_route_t* copy = nullptr;
            if (osip_record_route_clone(rr, &copy) == 0) osip_list_add(&msg->record_routes, copy, -1);
        }
    }
    osip_message_force_update(msg);
    return msg;
}

std::string header_value(const osip_message_t* msg, const char* name) {
    osip_header_t* h = nullptr;
    if (osip_message_header_get_byname(msg, name, 0, &h) >= 0 && h && h->hvalue) return h->hvalue;
    return "";
}

std::string top_via_branch(const osip_message_t* msg) {
    osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&msg->vias, 0));
    if (!via) return "";
    return param_value(&via->via_params, "branch");
}

bool top_via_source(const osip_message_t* msg, std::string* ip, int* port) {
    osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&msg->vias, 0));
    if (!via || !via->host) return false;
    std::string received = param_value(&via->via_params, "received");
    std::string rport = param_value(&via->via_params, "rport");
    *ip = received.empty() ? via->host : received;
    int p = atoi(!rport.empty() ? rport.c_str() : via->port ? via->port : "5060");
    *port = p > 0 && p <= 65535 ? p : 5060;
    return true;
}

std::string from_tag(const osip_message_t* msg) {
    return msg->from ? param_value(&msg->from->gen_params, "tag") : "";
}

std::string to_tag(const osip_message_t* msg) {
    return msg->to ? param_value(&msg->to->gen_params, "tag") : "";
}

std::string call_id_of(const osip_message_t* msg) {
    if (!msg->call_id) return "";
    char* s = nullptr;
    osip_call_id_to_str(msg->call_id, &s);
    return take(s);
}

unsigned cseq_number(const osip_message_t* msg) {
    if (!msg->cseq || !msg->cseq->number) return 0;
    return static_cast<unsigned>(strtoul(msg->cseq->number, nullptr, 10));
}

std::string cseq_method(const osip_message_t* msg) {
    return msg->cseq && msg->cseq->method ? msg->cseq->method : "";
}

std::string from_text(const osip_message_t* msg) {
    if (!msg->from) return "";
    char* s = nullptr;
    osip_from_to_str(msg->from, &s);
    return take(s);
}

std::string to_text(const osip_message_t* msg) {
    if (!msg->to) return "";
    char* s = nullptr;
    osip_to_to_str(msg->to, &s);
    return take(s);
}

std::string uri_text(const osip_uri_t* uri) {
    if (!uri) return "";
    char* s = nullptr;
    osip_uri_to_str(uri, &s);
    return take(s);
}

std::string contact_uri(const osip_message_t* msg, int pos) {
    osip_contact_t* c = static_cast<osip_contact_t*>(osip_list_get(&msg->contacts, pos));
    if (!c || !c->url) return "";
    return uri_text(c->url);
}

std::string body_of(const osip_message_t* msg) {
    osip_body_t* b = static_cast<osip_body_t*>(osip_list_get(&msg->bodies, 0));
    if (!b || !b->body) return "";
    return std::string(b->body, b->length);
}

std::string content_type_of(const osip_message_t* msg) {
    if (!msg->content_type || !msg->content_type->type) return "";
    std::string t = msg->content_type->type;
    if (msg->content_type->subtype) t += "/" + std::string(msg->content_type->subtype);
    for (auto& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return t;
}

std::vector<std::string> record_routes(const osip_message_t* msg) {
    std::vector<std::string> out;
    for (int pos = 0;; ++pos) {
        osip_record_route_t* rr =
            static_cast<osip_record_route_t*>(osip_list_get(&msg->record_routes, pos));
        if (!rr) break;
        char* s = nullptr;
        if (osip_record_route_to_str(rr, &s) == 0) out.push_back(take(s));
    }
    return out;
}

bool request_is_well_formed(const osip_message_t* msg) {
    if (!msg || !MSG_IS_REQUEST(msg) || !msg->sip_method || !msg->req_uri) return false;
    if (osip_list_size(&msg->vias) <= 0 || !msg->from || !msg->to || !msg->call_id ||
        !msg->call_id->number || !msg->cseq || !msg->cseq->method || !msg->cseq->number)
        return false;
    if (strcmp(msg->cseq->method, msg->sip_method) != 0) return false;
    if (msg->content_length && msg->content_length->value) {
        const char* cl = msg->content_length->value;
        if (!*cl || strlen(cl) > 9 || strspn(cl, "0123456789") != strlen(cl)) return false;
    }
    const char* n = msg->cseq->number;
    if (!*n || strlen(n) > 10) return false;
    for (const char* p = n; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return msg->from->url != nullptr && msg->to->url != nullptr;
}

bool response_is_well_formed(const osip_message_t* msg) {
    if (!msg || !MSG_IS_RESPONSE(msg) || msg->status_code < 100 || msg->status_code > 699)
        return false;
    return osip_list_size(&msg->vias) > 0 && msg->from && msg->to && msg->call_id &&
           msg->call_id->number && msg->cseq && msg->cseq->method && msg->cseq->number;
}

bool split_sip_uri(const std::string& uri_in, sip_uri_parts* out) {
    std::string uri = addr_spec(uri_in);
    size_t colon = uri.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = uri.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (scheme != "sip") return false;
    std::string rest = uri.substr(colon + 1);
    size_t end = rest.find_first_of(";?>");
    if (end != std::string::npos) rest = rest.substr(0, end);
    size_t at = rest.rfind('@');
    out->user = at == std::string::npos ? "" : rest.substr(0, at);
    std::string hostport = at == std::string::npos ? rest : rest.substr(at + 1);
    size_t pc = hostport.rfind(':');
    out->port = 0;
    if (pc != std::string::npos) {
        std::string p = hostport.substr(pc + 1);
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out->port = atoi(p.c_str());
        if (out->port <= 0 || out->port > 65535) return false;
        hostport = hostport.substr(0, pc);
    }
    out->host = hostport;
    return !out->host.empty();
}

std::string addr_spec(const std::string& name_addr) {
    size_t lt = name_addr.find('<');
    if (lt != std::string::npos) {
        size_t gt = name_addr.find('>', lt);
        return name_addr.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    }
    std::string s = name_addr;
    size_t semi = s.find(';');
    if (semi != std::string::npos) s = s.substr(0, semi);
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace sipua::detail
