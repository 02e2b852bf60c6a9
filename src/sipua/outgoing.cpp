// Messages the stack sends: printed (or formatted) and framed for the wire, through a client
// or server transaction or without one, and their TX lines in the log.
#include <cstring>

#include "internal.h"
#include "log.h"
#include "message.h"
#include "stack_protect/stack_protect.h"

namespace sipua::detail {

namespace {

constexpr const char* THIS_FILE = "sip_endpoint";

// The transaction of a request whose bytes are printed (and, when `sent`, already on the wire).
osip_transaction_t* file_client_tx(osip_message_t* request, std::string bytes, bool sent, const std::string& dest_ip,
                                   int dest_port, tx_context::kind_t kind, std::shared_ptr<void> owner) {
    endpoint_state& e = ep();
    osip_fsm_type_t type = MSG_IS_INVITE(request) ? ICT : NICT;
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, type, e.osip, request) != 0) {
        osip_message_free(request);
        return nullptr;
    }
    if (type == ICT)
        osip_ict_set_destination(tr->ict_context, osip_strdup(dest_ip.c_str()), dest_port);
    else
        osip_nict_set_destination(tr->nict_context, osip_strdup(dest_ip.c_str()), dest_port);
    auto* ctx = new tx_context;
    ctx->kind = kind;
    ctx->owner = std::move(owner);
    if (!e.transactions.add(e.osip, tr, request, ctx)) {
        osip_remove_transaction(e.osip, tr);
        delete ctx;
        osip_transaction_free2(tr);
        osip_message_free(request);
        return nullptr;
    }
    ctx->printed[request] = {std::move(bytes), false, sent};
    e.transactions.post(tr, osip_new_outgoing_sipmessage(request));
    return tr;
}

}  // namespace

std::string describe(const request_spec& spec) {
    return "Request msg " + spec.method + "/cseq=" + std::to_string(spec.cseq);
}

std::string describe(const osip_message_t* msg) {
    if (MSG_IS_REQUEST(msg))
        return std::string("Request msg ") + (msg->sip_method ? msg->sip_method : "?") +
               "/cseq=" + std::to_string(cseq_number(msg));
    return "Response msg " + std::to_string(msg->status_code) + "/" + cseq_method(msg) +
           "/cseq=" + std::to_string(cseq_number(msg));
}

void log_tx(const std::string& bytes, const std::string& what, const std::string& ip, int port) {
    if (!log_messages_enabled()) return;
    // A framed message shows as its tag: the text stops at the frame's first zero byte.
    std::string text(bytes.c_str());
    log_write(4, "sip_transport", "TX " + std::to_string(bytes.size()) + " bytes " + what +
                                      " to UDP " + ip + ":" + std::to_string(port) + ":\n" + text +
                                      "\n--end msg--");
}

std::string frame_for_wire(const char* text, size_t len, status_t* status) {
    if (len >= stack_protect::SIP_TX_BUF_SIZE) {
        *status = PJ_ETOOBIG;
        return "";
    }
    char buf[stack_protect::SIP_TX_BUF_SIZE];
    memcpy(buf, text, len);
    buf[len] = '\0';
    size_t n = len;
    if (stack_protect::sip_tx_hook(buf, sizeof buf, &n) != 0) {
        *status = PJ_ETOOBIG;
        log_write(2, "sip_transport", "message too long for the transmit buffer, not sent");
        return "";
    }
    *status = SUCCESS;
    return std::string(buf, n);
}

std::string print_for_wire(osip_message_t* msg, status_t* status) {
    char* text = nullptr;
    size_t len = 0;
    if (osip_message_to_str(msg, &text, &len) != 0 || !text) {
        *status = PJ_EINVAL;
        return "";
    }
    std::string bytes = frame_for_wire(text, len, status);
    osip_free(text);
    return bytes;
}

status_t send_printed(const std::string& bytes, const std::string& ip, int port) {
    return ep().transport.send(bytes.data(), bytes.size(), ip, port);
}

status_t send_again(const std::string& bytes, const std::string& what, const std::string& ip, int port) {
    if (get_log_level() >= 5) log_tx(bytes, what + " (retransmission)", ip, port);
    return send_printed(bytes, ip, port);
}

osip_transaction_t* start_client_tx(const request_spec& spec, const std::string& dest_ip, int dest_port,
                                    tx_context::kind_t kind, std::shared_ptr<void> owner,
                                    const osip_message_t** request_out) {
    if (!ep().osip) return nullptr;
    const std::string text = format_request(spec);
    if (text.empty()) return nullptr;
    status_t st = SUCCESS;
    std::string bytes = frame_for_wire(text.data(), text.size(), &st);
    if (bytes.empty()) return nullptr;
    // The request leaves before oSIP2's copy of it is made: its answer cannot be read before
    // this returns (the stack lock is held), and the parse and the bookkeeping stay off the path
    // to the wire. When this send fails, the transaction's own first send tries again and
    // reports the error.
    const bool sent = send_printed(bytes, dest_ip, dest_port) == SUCCESS;
    if (sent) log_tx(bytes, describe(spec), dest_ip, dest_port);
    osip_message_t* request = parse_message(text);
    if (!request) {
        // The API checks what users give it, so this is a fault of the stack itself.
        log(1, THIS_FILE, "a %s of our own does not parse: no transaction for it", spec.method.c_str());
        return nullptr;
    }
    if (request_out) *request_out = request;
    return file_client_tx(request, std::move(bytes), sent, dest_ip, dest_port, kind, std::move(owner));
}

osip_transaction_t* start_client_tx(osip_message_t* request, const std::string& dest_ip, int dest_port,
                                    tx_context::kind_t kind, std::shared_ptr<void> owner) {
    if (!ep().osip || !request) {
        if (request) osip_message_free(request);
        return nullptr;
    }
    status_t st = SUCCESS;
    std::string bytes = print_for_wire(request, &st);
    if (bytes.empty()) {
        osip_message_free(request);
        return nullptr;
    }
    return file_client_tx(request, std::move(bytes), false, dest_ip, dest_port, kind, std::move(owner));
}

status_t send_request_once(const request_spec& spec, const std::string& dest_ip, int dest_port, std::string* bytes) {
    const std::string text = format_request(spec);
    if (text.empty()) return PJ_EINVAL;
    status_t st = SUCCESS;
    *bytes = frame_for_wire(text.data(), text.size(), &st);
    if (bytes->empty()) return st;
    log_tx(*bytes, describe(spec), dest_ip, dest_port);
    return send_printed(*bytes, dest_ip, dest_port);
}

bool respond_in_tx(osip_transaction_t* tr, osip_message_t* response, std::string* printed, bool end_tx_on_failure) {
    endpoint_state& e = ep();
    if (!tr || !response) {
        if (response) osip_message_free(response);
        return false;
    }
    tx_context* ctx = context_of(tr);
    if (!ctx) {  // not one of the table's
        osip_message_free(response);
        return false;
    }
    if (!e.ua.user_agent.empty()) add_header(response, "User-Agent", e.ua.user_agent);
    status_t st = SUCCESS;
    std::string bytes = print_for_wire(response, &st);
    if (bytes.empty()) {
        const bool final_answer = response->status_code >= 200 && end_tx_on_failure;
        log(2, THIS_FILE, "a %d answer could not be printed (%s)%s", response->status_code,
            sipua::strerror(st).c_str(), final_answer ? ": its transaction ends" : "");
        osip_message_free(response);
        if (final_answer) abandon_tx(tr);
        return false;
    }
    if (printed) *printed = bytes;
    ctx->printed[response] = {std::move(bytes), false};
    e.transactions.post(tr, osip_new_outgoing_sipmessage(response));
    return true;
}

void respond_stateless(const osip_message_t* request, int code, const char* reason,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    osip_message_t* resp = build_response(request, code, new_tag(), reason);
    if (!resp) return;
    for (const auto& h : headers) add_header(resp, h.first.c_str(), h.second);
    if (!ep().ua.user_agent.empty()) add_header(resp, "User-Agent", ep().ua.user_agent);
    char* addr = nullptr;
    int port = 0;
    osip_response_get_destination(resp, &addr, &port);
    if (addr && port > 0) {
        status_t st = SUCCESS;
        std::string bytes = print_for_wire(resp, &st);
        if (!bytes.empty()) {
            log_tx(bytes, describe(resp), addr, port);
            send_printed(bytes, addr, port);
        }
    }
    if (addr) osip_free(addr);
    osip_message_free(resp);
}

}  // namespace sipua::detail
