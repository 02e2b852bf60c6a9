// The endpoint: lifecycle, the SIP worker thread, the transaction layer on oSIP2 and the
// dispatch of received messages to accounts and calls.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "log.h"
#include "message.h"
#include "stack_protect/stack_protect.h"

namespace sipua {
namespace detail {

namespace {

constexpr const char* THIS_FILE = "sip_endpoint";
// The worker's buffer is one byte longer so handle_datagram can NUL-terminate even a full-size
// datagram.
constexpr size_t RX_BUF_SIZE = 65536;
// After this many datagrams, memory is handed back to the system when the worker next idles
// (a flood leaves glibc's arena large otherwise).
constexpr unsigned TRIM_AFTER_DATAGRAMS = 1000;
constexpr int TRIM_IDLE_MS = 200;  // this long without a datagram is idle
// The longest wait of the worker when no timer is pending: everything that arms a timer from
// another thread wakes it (wake_worker), so this is only a safety net.
constexpr int IDLE_WAIT_MS = 30000;

// Set only by worker_main; wake_worker checks it so the worker never signals its own eventfd.
thread_local bool on_worker = false;

// The cipher-table module logs through the stack's logging.
struct cipher_log_sink : stack_protect::log_sink {
    int current_level() const override { return get_log_level(); }
    void write(int level, const char* sender, const char* text) override {
        // A null text from the module is logged as an empty string.
        log_write(level, sender, text ? text : "");
    }
};
cipher_log_sink the_cipher_sink;

void log_rx(const char* buf, size_t len, const osip_message_t* msg, const std::string& ip, int port) {
    // Returns before building the large log string when message logging is off.
    if (!log_messages_enabled()) return;
    log_write(4, "sip_transport", "RX " + std::to_string(len) + " bytes " + describe(msg) +
                                      " from UDP " + ip + ":" + std::to_string(port) + ":\n" +
                                      std::string(buf, len) + "\n--end msg--");
}

// ---- osip callbacks -----------------------------------------------------------------------

int cb_send(osip_transaction_t* tr, osip_message_t* msg, char* host, int port, int) {
    // A missing host or non-positive port is reported to oSIP as a send failure.
    if (!host || port <= 0) return -1;
    tx_context* ctx = context_of(tr);
    std::string bytes;
    bool first = true;
    if (ctx) {
        // Each message's wire bytes are kept per transaction so a retransmission sends exactly the
        // bytes of the first sending.
        auto it = ctx->printed.find(msg);
        if (it != ctx->printed.end()) {
            tx_context::printed_msg& p = it->second;
            // A message already sent early is only marked sent on oSIP's first request, so it does
            // not go out twice.
            if (p.sent_early) {
                p.sent_early = false;
                p.sent = true;
                return 0;
            }
            bytes = p.bytes;
            // Every call after the first for the same message is a retransmission.
            first = !p.sent;
            p.sent = true;
        }
    }
    if (bytes.empty()) {
        status_t st = SUCCESS;
        bytes = print_for_wire(msg, &st);
        if (bytes.empty()) return -1;
        // Cached as already sent: the next call for this message takes the retransmission path.
        if (ctx) ctx->printed[msg] = {bytes, true};
    }
    const std::string ip = host;
    // Retransmissions go through send_again; only the first sending is logged through log_tx.
    if (!first) return send_again(bytes, describe(msg), ip, port) == SUCCESS ? 0 : -1;
    log_tx(bytes, describe(msg), ip, port);
    return send_printed(bytes, ip, port) == SUCCESS ? 0 : -1;
}

void cb_kill(int, osip_transaction_t* tr) { abandon_tx(tr); }

void cb_ict_response(int type, osip_transaction_t* tr, osip_message_t* msg) {
    // A repeated 2xx to our INVITE goes to the stray-2xx handler; repeated error answers are
    // dropped.
    if (type == OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN) {
        call_on_stray_2xx(msg);
        return;
    }
    if (type == OSIP_ICT_STATUS_3456XX_RECEIVED_AGAIN) return;
    call_on_response(tr, msg);
}

void cb_nict_response(int type, osip_transaction_t* tr, osip_message_t* msg) {
    // Repeated answers of non-INVITE transactions are ignored; REGISTER answers go to accounts,
    // all others to calls.
    if (type == OSIP_NICT_STATUS_2XX_RECEIVED_AGAIN || type == OSIP_NICT_STATUS_3456XX_RECEIVED_AGAIN)
        return;
    tx_context* ctx = context_of(tr);
    if (ctx && ctx->kind == tx_context::KIND_REGISTER)
        account_on_response(tr, msg);
    else
        call_on_response(tr, msg);
}

void report_failure(osip_transaction_t* tr, int code, const char* text) {
    tx_context* ctx = context_of(tr);
    // Server transactions and transactions without a context report nothing.
    if (ctx && ctx->kind == tx_context::KIND_REGISTER)
        account_on_timeout(tr, code, text);
    else if (ctx && ctx->kind != tx_context::KIND_SERVER)
        call_on_timeout(tr, code, text);
}

void cb_ict_timeout(int, osip_transaction_t* tr, osip_message_t*) {
    report_failure(tr, 408, "Request Timeout");
}

void cb_transport_error(int, osip_transaction_t* tr, int) {
    report_failure(tr, 503, "Service Unavailable");
}

void cb_ist_invite(int, osip_transaction_t* tr, osip_message_t* msg) {
    // An INVITE with a To tag is a re-INVITE; one for an unknown dialog gets 481.
    if (!to_tag(msg).empty()) {
        if (call_matches_dialog(msg)) call_on_request_in_dialog(tr, msg);
        else respond_in_tx(tr, build_response(msg, 481, new_tag()));
        return;
    }
    call_on_invite(tr, msg);
}

void cb_nist_request(int type, osip_transaction_t* tr, osip_message_t* msg) {
    // A retransmitted request is ignored; CANCEL is handed to the calls whatever its tags.
    if (type == OSIP_NIST_REQUEST_RECEIVED_AGAIN) return;
    if (MSG_IS_CANCEL(msg)) {
        call_on_cancel(tr, msg);
        return;
    }
    // Out-of-dialog requests were answered without a transaction (gate_request).
    if (!to_tag(msg).empty() && call_matches_dialog(msg)) call_on_request_in_dialog(tr, msg);
    else respond_in_tx(tr, build_response(msg, 481, new_tag()));
}

// oSIP2's own diagnostics go to the stack's log at level 5.
void osip_trace_to_log(const char* file, int line, osip_trace_level_t, const char* fmt, va_list ap) {
    // Skips formatting below level 5; longer text is cut to the 511 characters vsnprintf fits in
    // the buffer.
    if (get_log_level() < 5) return;
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    log_write(5, "osip", std::string(file ? file : "") + ":" + std::to_string(line) + " " + text);
}

void install_callbacks(osip_t* o) {
    osip_set_cb_send_message(o, cb_send);
    for (int t : {OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED,
                  OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN, OSIP_ICT_STATUS_3XX_RECEIVED,
                  OSIP_ICT_STATUS_4XX_RECEIVED, OSIP_ICT_STATUS_5XX_RECEIVED,
                  OSIP_ICT_STATUS_6XX_RECEIVED, OSIP_ICT_STATUS_3456XX_RECEIVED_AGAIN})
        osip_set_message_callback(o, t, cb_ict_response);
    for (int t : {OSIP_NICT_STATUS_1XX_RECEIVED, OSIP_NICT_STATUS_2XX_RECEIVED,
                  OSIP_NICT_STATUS_2XX_RECEIVED_AGAIN, OSIP_NICT_STATUS_3XX_RECEIVED,
                  OSIP_NICT_STATUS_4XX_RECEIVED, OSIP_NICT_STATUS_5XX_RECEIVED,
                  OSIP_NICT_STATUS_6XX_RECEIVED, OSIP_NICT_STATUS_3456XX_RECEIVED_AGAIN})
        osip_set_message_callback(o, t, cb_nict_response);
    osip_set_message_callback(o, OSIP_ICT_STATUS_TIMEOUT, cb_ict_timeout);
    // Non-INVITE timeouts share cb_ict_timeout, so both kinds report 408 through report_failure.
    osip_set_message_callback(o, OSIP_NICT_STATUS_TIMEOUT, cb_ict_timeout);
    osip_set_message_callback(o, OSIP_IST_INVITE_RECEIVED, cb_ist_invite);
    for (int t : {OSIP_NIST_REGISTER_RECEIVED, OSIP_NIST_BYE_RECEIVED, OSIP_NIST_OPTIONS_RECEIVED,
                  OSIP_NIST_INFO_RECEIVED, OSIP_NIST_CANCEL_RECEIVED, OSIP_NIST_NOTIFY_RECEIVED,
                  OSIP_NIST_SUBSCRIBE_RECEIVED, OSIP_NIST_UNKNOWN_REQUEST_RECEIVED,
                  OSIP_NIST_REQUEST_RECEIVED_AGAIN})
        osip_set_message_callback(o, t, cb_nist_request);
    for (int t : {OSIP_ICT_KILL_TRANSACTION, OSIP_IST_KILL_TRANSACTION, OSIP_NICT_KILL_TRANSACTION,
                  OSIP_NIST_KILL_TRANSACTION})
        osip_set_kill_transaction_callback(o, t, cb_kill);
    for (int t : {OSIP_ICT_TRANSPORT_ERROR, OSIP_IST_TRANSPORT_ERROR, OSIP_NICT_TRANSPORT_ERROR,
                  OSIP_NIST_TRANSPORT_ERROR})
        osip_set_transport_error_callback(o, t, cb_transport_error);
}

osip_event_t* incoming_event(osip_message_t* msg) {
    // Built by hand from a parsed message; memset leaves every field but sip and type zero. A null
    // return leaves freeing msg to the caller.
    auto* ev = static_cast<osip_event_t*>(osip_malloc(sizeof(osip_event_t)));
    if (!ev) return nullptr;
    memset(ev, 0, sizeof *ev);
    ev->sip = msg;
    if (MSG_IS_REQUEST(msg)) {
        // The type picks the input of the transaction state machines: INVITE, ACK or other
        // request, and 1xx, 2xx or later status.
        ev->type = MSG_IS_INVITE(msg) ? RCV_REQINVITE : MSG_IS_ACK(msg) ? RCV_REQACK : RCV_REQUEST;
    } else {
        ev->type = MSG_IS_STATUS_1XX(msg) ? RCV_STATUS_1XX
                   : MSG_IS_STATUS_2XX(msg) ? RCV_STATUS_2XX
                                            : RCV_STATUS_3456XX;
    }
    return ev;
}

void run_timers() {
    endpoint_state& e = ep();
    const auto now = clock::now();
    // Transaction timers run before the stack's own timers, and only once oSIP exists.
    if (e.osip) e.transactions.post_due(now);
    e.timers.run_due(now);
}

// Until the next timer of a transaction or of the stack, rounded up to whole milliseconds so
// that the worker never wakes before it.
int next_timeout_ms() {
    endpoint_state& e = ep();
    const auto due = std::min(e.transactions.next_due(), e.timers.next_due());
    if (due == clock::time_point::max()) return IDLE_WAIT_MS;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - clock::now()).count();
    if (left <= 0) return 0;
    // Rounded up: 2300 microseconds left gives (2300 + 999) / 1000 = 3 ms; the wait is capped at
    // IDLE_WAIT_MS.
    return static_cast<int>(std::min<long long>((left + 999) / 1000, IDLE_WAIT_MS));
}

// Host-name answers, and what waited for them.
void deliver_lookups() {
    // Delivering answers runs their callbacks, which can post transaction events; drain processes
    // those.
    ep().dns.deliver();
    drain();
}

void worker_main() {
    on_worker = true;
    endpoint_state& e = ep();
    std::vector<char> buf(RX_BUF_SIZE + 1);
    std::vector<pollfd> fds;
    unsigned since_trim = 0;
    while (!e.stopping.load()) {
        int timeout = 0;
        int sock = -1;
        fds.clear();
        {
            // All work under the lock happens before poll; the lock is released while waiting so
            // API threads can use the stack.
            std::lock_guard<std::recursive_mutex> g(e.lock);
            run_timers();
            drain();
            deliver_lookups();
            // The resolver may shorten the wait to its own next deadline.
            timeout = e.dns.timeout_ms(next_timeout_ms());
            // After TRIM_AFTER_DATAGRAMS datagrams the wait is capped at TRIM_IDLE_MS, so a quiet
            // spell shows up as a poll timeout.
            if (since_trim >= TRIM_AFTER_DATAGRAMS) timeout = std::min(timeout, TRIM_IDLE_MS);
            sock = e.transport.fd();
            // fds[0] is the wake eventfd, fds[1] the SIP socket, and the resolver's descriptors
            // follow from index 2.
            fds.push_back({e.wake_fd, POLLIN, 0});
            fds.push_back({sock, POLLIN, 0});  // poll skips a negative descriptor
            e.dns.add_poll_fds(&fds);
        }
        int n = poll(fds.data(), fds.size(), timeout);
        // A poll error, such as an interrupted wait, just starts the loop over.
        if (n < 0) continue;
        // n == 0 means the whole wait passed with nothing ready, which is the idle spell that
        // triggers the trim.
        if (n == 0 && since_trim >= TRIM_AFTER_DATAGRAMS) {
            malloc_trim(0);
            since_trim = 0;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            // Reading resets the eventfd counter so it stops reporting readable; a failed read
            // changes nothing.
            if (read(e.wake_fd, &v, sizeof v) < 0) {
            }
        }
        {
            std::lock_guard<std::recursive_mutex> g(e.lock);
            if (e.dns.busy() || fds.size() > 2) {
                e.dns.process(fds.data() + 2, fds.size() - 2);
                deliver_lookups();
            }
        }
        if (sock >= 0 && (fds[1].revents & POLLIN)) {
            // At most 64 datagrams per round, so timers and wake-ups still get their turn during a
            // flood.
            for (int i = 0; i < 64 && !e.stopping.load(); ++i) {
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t len = recvfrom(sock, buf.data(), RX_BUF_SIZE, 0,
                                       reinterpret_cast<sockaddr*>(&from), &flen);
                if (len < 0) break;
                char ip[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                // The lock is taken per datagram, and the socket is checked again because the
                // transport may have been closed or replaced while unlocked.
                std::lock_guard<std::recursive_mutex> g(e.lock);
                if (e.transport.fd() != sock) break;
                ++since_trim;
                handle_datagram(buf.data(), static_cast<size_t>(len), ip, ntohs(from.sin_port));
                // Each datagram's transaction events are processed before the next one is read.
                drain();
            }
        }
    }
}

void stop_worker() {
    endpoint_state& e = ep();
    if (!e.worker.joinable()) return;
    e.stopping = true;
    // Wakes the poll so the loop sees stopping and exits.
    wake_worker();
    e.worker.join();  // destroy() never runs on the worker itself
}

}  // namespace

endpoint_state::~endpoint_state() {
    // Joins a worker still running when the static endpoint state is destroyed at exit.
    if (worker.joinable()) {
        stopping = true;
        wake_worker();
        worker.join();
    }
}

endpoint_state& ep() {
    // A function-local static: built on first use, with initialisation the language makes
    // thread-safe.
    static endpoint_state state;
    return state;
}

void wake_worker() {
    endpoint_state& e = ep();
    // The worker recomputes its wait before each poll, so it needs no signal.
    if (on_worker) return;
    if (e.wake_fd >= 0) {
        uint64_t one = 1;
        // Adds one to the eventfd counter; a failed write is ignored, since a pending non-zero
        // count already wakes the worker.
        if (write(e.wake_fd, &one, sizeof one) < 0) {
        }
    }
}

void run_on_worker(std::function<void()> fn) {
    // A zero-delay timer makes fn run on the worker at its next run_timers; the timer list's
    // on_earlier hook, set in create, wakes it.
    ep().timers.add(std::chrono::milliseconds(0), [fn = std::move(fn)] {
        fn();
        drain();
    });
}

int client_requests_waiting() { return ep().osip ? ep().transactions.client_waiting() : 0; }

tx_context* context_of(osip_transaction_t* tr) {
    // The tx_context is the transaction's user instance pointer; a null transaction gives null.
    return tr ? static_cast<tx_context*>(osip_transaction_get_your_instance(tr)) : nullptr;
}

bool resolve_now(const std::string& host, std::string* ip) { return ep().dns.lookup_now(host, ip); }

void resolve_async(const std::string& host, resolver::done_fn done) {
    ep().dns.lookup(host, std::move(done));
    // Wakes the worker so its next poll includes the resolver's descriptors.
    wake_worker();
}

void abandon_tx(osip_transaction_t* tr) {
    if (tr) ep().transactions.end(tr);
}

void drain() {
    endpoint_state& e = ep();
    // Does nothing before create and after destroy, when there is no oSIP instance.
    if (e.osip) e.transactions.run_events();
}

void handle_datagram(char* buf, size_t len, const std::string& ip, int port) {
    endpoint_state& e = ep();
    if (!e.osip || len == 0) return;
    // Keep-alives (bare CR LF) are consumed before the receive hook.
    bool only_crlf = true;
    // A datagram of only CR and LF bytes is a keep-alive and is dropped.
    for (size_t i = 0; i < len && only_crlf; ++i) only_crlf = buf[i] == '\r' || buf[i] == '\n';
    if (only_crlf) return;
    // Writes one past the data; the caller's buffer must hold len + 1 bytes.
    buf[len] = '\0';
    // A non-zero hook result drops the datagram; the hook may also change len.
    if (stack_protect::sip_rx_hook(buf, &len) != 0) return;
    osip_message_t* msg = nullptr;
    if (osip_message_init(&msg) != 0) return;
    if (osip_message_parse(msg, buf, len) != 0) {
        log_write(3, THIS_FILE, "dropped an unparsable datagram of " + std::to_string(len) +
                                    " bytes from " + ip + ":" + std::to_string(port));
        osip_message_free(msg);
        return;
    }
    log_rx(buf, len, msg, ip, port);
    if (MSG_IS_REQUEST(msg)) {
        if (!request_is_well_formed(msg)) {
            // A 400 goes out only when a Via and a method exist to answer to, and never for an
            // ACK.
            if (osip_list_size(&msg->vias) > 0 && msg->sip_method && !MSG_IS_ACK(msg)) {
                osip_message_fix_last_via_header(msg, ip.c_str(), port);
                respond_stateless(msg, 400);
            }
            osip_message_free(msg);
            return;
        }
        // Adds the source address and port to the Via so answers go back to where the request came
        // from.
        osip_message_fix_last_via_header(msg, ip.c_str(), port);
        if (screen_request(msg, ip, port)) {
            osip_message_free(msg);
            return;
        }
    } else if (!response_is_well_formed(msg)) {
        osip_message_free(msg);
        return;
    }
    osip_event_t* ev = incoming_event(msg);
    if (!ev) {
        osip_message_free(msg);
        return;
    }
    // A message that matches a transaction is fed to it.
    if (osip_transaction_t* tr = e.transactions.find(msg)) {
        e.transactions.post(tr, ev);
        return;
    }
    // A response with no transaction: only a 2xx to an INVITE is passed on, to the calls'
    // stray-2xx handler; others are dropped.
    if (MSG_IS_RESPONSE(msg)) {
        if (MSG_IS_STATUS_2XX(msg) && cseq_method(msg) == "INVITE") call_on_stray_2xx(msg);
        osip_event_free(ev);
        return;
    }
    // An ACK outside any transaction goes to the calls directly.
    if (MSG_IS_ACK(msg)) {
        call_on_ack(msg);
        osip_event_free(ev);
        return;
    }
    // A repeated INVITE of a known call is dropped rather than opening a second server
    // transaction.
    if (MSG_IS_INVITE(msg) && call_is_invite_retransmission(msg)) {
        osip_event_free(ev);
        return;
    }
    // Requests that gate_request answers or refuses never get a transaction.
    if (gate_request(msg, ip, port)) {
        osip_event_free(ev);
        return;
    }
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, MSG_IS_INVITE(msg) ? IST : NIST, e.osip, msg) != 0) {
        osip_event_free(ev);
        return;
    }
    // KIND_SERVER keeps report_failure from reporting this transaction's failures to accounts or
    // calls.
    auto* ctx = new tx_context;
    ctx->kind = tx_context::KIND_SERVER;
    if (!e.transactions.add(e.osip, tr, msg, ctx)) {
        // On failure everything created so far is undone in reverse order.
        osip_remove_transaction(e.osip, tr);
        delete ctx;
        osip_transaction_free2(tr);
        osip_event_free(ev);
        return;
    }
    e.transactions.post(tr, ev);
}

}  // namespace detail

using namespace detail;

// An atomic load, readable without the stack lock.
media::endpoint* media::active_endpoint() { return ep().media_ptr.load(); }

// ---- configuration defaults -------------------------------------------------------------------

void config_default(config* cfg) { *cfg = config{}; }
void logging_config_default(logging_config* cfg) { *cfg = logging_config{}; }
void media_config_default(media_config* cfg) { *cfg = media_config{}; }
void transport_config_default(transport_config* cfg) { *cfg = transport_config{}; }
void acc_config_default(acc_config* cfg) { *cfg = acc_config{}; }

// ---- lifecycle -----------------------------------------------------------------------------------

status_t create(uint32_t cipher_slot0) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    // A second create fails until destroy has run.
    if (e.created) return PJ_EINVALIDOP;
    log_reset();
    int rc = stack_protect::cipher_init("./ruvizi_crypto.conf", cipher_slot0, &the_cipher_sink);
    // The result of the cipher setup is only logged; it does not stop create.
    perror("pjsua_core.c", "init kastrel crypto return", rc);
    if (osip_init(&e.osip) != 0) {
        // On failure the endpoint stays not created.
        e.osip = nullptr;
        return PJ_ENOMEM;
    }
    install_callbacks(e.osip);
    osip_trace_initialize_func(OSIP_ERROR, osip_trace_to_log);
    // A timer armed from an API caller's thread may be due before the worker's next wake-up.
    e.timers.set_on_earlier(wake_worker);
    e.transactions.set_on_earlier(wake_worker);
    e.created = true;
    e.stopping = false;
    return SUCCESS;
}

bool is_created() {
    std::lock_guard<std::recursive_mutex> g(ep().lock);
    return ep().created;
}

status_t init(const config* ua_cfg, const logging_config* log_cfg, const media_config* media_cfg) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    if (!e.created || e.initialised) return PJ_EINVALIDOP;
    if (ua_cfg) e.ua = *ua_cfg;
    // A max_calls of 0 or above MAX_CALLS is clamped to MAX_CALLS.
    if (e.ua.max_calls == 0 || e.ua.max_calls > static_cast<unsigned>(MAX_CALLS)) e.ua.max_calls = MAX_CALLS;
    logging_config lc;
    if (log_cfg) lc = *log_cfg;
    status_t st = log_configure(lc);
    if (st != SUCCESS) return st;
    if (media_cfg) e.media_cfg = *media_cfg;
    e.media = media::make_endpoint();
    if (!e.media) return PJ_ENOMEM;
    st = e.media->init(e.media_cfg);
    if (st != SUCCESS) {
        // A failed media init or resolver open undoes the earlier steps before returning.
        e.media.reset();
        return st;
    }
    e.media_ptr = e.media.get();
    st = e.dns.open(e.ua.nameserver);
    if (st != SUCCESS) {
        e.media->shutdown();
        e.media_ptr = nullptr;
        e.media.reset();
        return st;
    }
    e.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (e.wake_fd < 0) return ERRNO_START_SYS + errno;
    e.stopping = false;
    // The worker starts only after the eventfd exists, since it polls it.
    e.worker = std::thread(worker_main);
    e.initialised = true;
    return SUCCESS;
}

status_t start() {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    if (!e.initialised) return PJ_EINVALIDOP;
    // A second start succeeds without starting the media again.
    if (e.started) return SUCCESS;
    status_t st = e.media->start();
    if (st != SUCCESS) return st;
    e.started = true;
    return SUCCESS;
}

status_t destroy() {
    endpoint_state& e = ep();
    // Not from a callback on the worker: the worker cannot stop itself mid-callback.
    if (e.worker.joinable() && e.worker.get_id() == std::this_thread::get_id()) return PJ_EINVALIDOP;
    std::unique_lock<std::recursive_mutex> g(e.lock);
    // Destroying an endpoint never created succeeds.
    if (!e.created) return SUCCESS;
    if (e.initialised) {
        // Shutting down calls and accounts queues BYEs and un-REGISTERs; drain hands them to their
        // transactions.
        calls_shutdown();
        accounts_shutdown();
        drain();
        // Give the un-REGISTERs and BYEs a moment to be answered (the worker keeps running).
        auto until = clock::now() + std::chrono::milliseconds(1500);
        // Waits at most 1500 ms, releasing the lock for each 10 ms step so the worker can receive
        // answers.
        while (clock::now() < until && e.transport.is_open() && client_requests_waiting() > 0) {
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g.lock();
        }
        // The lock is released around the join because the worker takes it each round and would
        // otherwise never finish.
        g.unlock();
        stop_worker();
        g.lock();
        // Cleared before shutdown so active_endpoint stops returning the endpoint first.
        e.media_ptr = nullptr;
        if (e.media) e.media->shutdown();
        e.media.reset();
    }
    e.timers.clear();
    e.dns.close();
    e.allowed_sources.clear();
    e.transport.close();
    if (e.osip) {
        // A last drain runs the queued events before the transactions are cleared.
        drain();
        e.transactions.clear();
        osip_release(e.osip);
        e.osip = nullptr;
    }
    if (e.wake_fd >= 0) close(e.wake_fd);
    e.wake_fd = -1;
    // Every flag is reset, so create can run again.
    e.created = e.initialised = e.started = false;
    e.ua = config{};
    log_write(4, "pjsua_core.c", "stack destroyed");
    return SUCCESS;
}

// ---- transport -------------------------------------------------------------------------------------

status_t transport_create(transport_type type, const transport_config* cfg, transport_id* p_id) {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    if (!e.created) return PJ_EINVALIDOP;
    if (type != TRANSPORT_UDP) return PJ_ENOTSUP;
    // Only one UDP transport: a second gets PJ_ETOOMANY, and the id handed out is always 0.
    if (e.transport.is_open()) return PJ_ETOOMANY;
    transport_config c;
    if (cfg) c = *cfg;
    status_t st = e.transport.open(c);
    if (st != SUCCESS) return st;
    if (p_id) *p_id = 0;
    log_write(4, "pjsua_core.c", "SIP UDP transport started, published address is " + e.transport.local_address());
    // Wakes the worker so its next poll includes the new socket.
    wake_worker();
    return SUCCESS;
}

std::string transport_local_address() {
    endpoint_state& e = ep();
    std::lock_guard<std::recursive_mutex> g(e.lock);
    return e.transport.local_address();
}

}  // namespace sipua
