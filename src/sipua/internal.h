// Internal state of the signalling half: the one endpoint, its lock, the SIP worker thread and
// the pieces the modules share. Not part of the public API.
//
// Locking: one recursive mutex (`stack_lock()`). Every API function takes it; the worker takes
// it for each datagram and each timer round. Callbacks run with it held, on the worker or on the
// thread whose call caused the event, so a callback may call back into the API on the same
// thread. Another thread calling the API while a callback runs simply waits for it to return.
#pragma once

#include <sys/time.h>

#include <osip2/osip.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_iface.h"
#include "resolver.h"
#include "sipua.h"
#include "timers.h"
#include "transactions.h"
#include "transport.h"

namespace sipua::detail {

inline constexpr const char* ALLOWED_METHODS = "INVITE, ACK, BYE, CANCEL, OPTIONS, INFO";

// What a transaction belongs to; kept in osip's "your instance" pointer.
struct tx_context {
    enum kind_t { KIND_NONE, KIND_REGISTER, KIND_INVITE, KIND_CANCEL, KIND_BYE, KIND_SERVER } kind = KIND_NONE;
    std::shared_ptr<void> owner;  // the registration or call that started it (may outlive its slot)
    // Printed (and framed) bytes of each message sent through this transaction, so that a
    // retransmission repeats the first transmission byte for byte.
    struct printed_msg {
        std::string bytes;
        bool sent = false;
        bool sent_early = false;  // left before the transaction ran: its first send is done
    };
    std::map<const osip_message_t*, printed_msg> printed;
    // Kept by the transaction table.
    std::string key;
    bool server = false;
    bool queued = false;  // has events waiting (or running)
    bool ended = false;
    clock::time_point due = clock::time_point::max();
    bool absorbing = false;  // a server transaction that only absorbs retransmissions
    std::list<osip_transaction_t*>::iterator absorbing_at;  // its place in the table's list
};

struct endpoint_state {
    ~endpoint_state();  // stops a worker the program left running
    std::recursive_mutex lock;
    bool created = false;
    bool initialised = false;
    bool started = false;
    std::atomic<bool> stopping{false};

    config ua;
    media_config media_cfg;
    osip_t* osip = nullptr;
    udp_transport transport;
    resolver dns;
    timer_list timers;
    transaction_table transactions;
    std::unique_ptr<media::endpoint> media;
    std::atomic<media::endpoint*> media_ptr{nullptr};  // media.get(), readable without the lock

    std::thread worker;
    int wake_fd = -1;

    // Requests are taken only from these hosts while the map is not empty: host -> its
    // address ("" while a name has not resolved yet).
    std::map<std::string, std::string> allowed_sources;
    unsigned allowed_generation = 0;
};

endpoint_state& ep();
inline std::recursive_mutex& stack_lock() { return ep().lock; }

// Runs `fn` on the worker at its next turn (stack lock held), then the transaction events it
// posted. A request sent from the worker has its answer read by the same thread, still warm.
void run_on_worker(std::function<void()> fn);

// Wake the worker so it recomputes its timeout (after a timer or transport change). Nothing on
// the worker itself, which recomputes it before it waits again.
void wake_worker();

// ---- messages sent (outgoing.cpp) ----
struct request_spec;
// Start a client transaction for the request `spec` describes, toward dest:port: its text goes
// on the wire at once, then oSIP2's copy of it is parsed from that text for the transaction
// (*request_out, owned by the transaction). Null when the text cannot be made or framed.
osip_transaction_t* start_client_tx(const request_spec& spec, const std::string& dest_ip, int dest_port,
                                    tx_context::kind_t kind, std::shared_ptr<void> owner,
                                    const osip_message_t** request_out = nullptr);
// The same for a request made from another message (a CANCEL from its INVITE): printed, sent
// when its transaction first runs. The request is owned by the transaction afterwards (freed
// on failure).
osip_transaction_t* start_client_tx(osip_message_t* request, const std::string& dest_ip, int dest_port,
                                    tx_context::kind_t kind, std::shared_ptr<void> owner);
// Send a request that has no transaction (an ACK for a 2xx) once; *bytes gets what was sent,
// for sending again.
status_t send_request_once(const request_spec& spec, const std::string& dest_ip, int dest_port, std::string* bytes);
// Send a response through its server transaction (the response is owned by osip afterwards).
// `printed` gets the bytes sent. False when it cannot be printed (too long): the response is
// freed, and for a final one the transaction ends (abandon_tx) unless `end_tx_on_failure` is
// false (the caller answers otherwise).
bool respond_in_tx(osip_transaction_t* tr, osip_message_t* response, std::string* printed = nullptr,
                   bool end_tx_on_failure = true);
// Answer a request statelessly (no transaction): 400 for bad requests and the like.
void respond_stateless(const osip_message_t* request, int code, const char* reason = nullptr,
                       const std::vector<std::pair<std::string, std::string>>& headers = {});
// Print a message into the transmit buffer and run the send hook. Empty on failure.
std::string print_for_wire(osip_message_t* msg, status_t* status);
// The send hook on a text already printed. Empty on failure (too long).
std::string frame_for_wire(const char* text, size_t len, status_t* status);
// "Request msg INVITE/cseq=1", "Response msg 200/INVITE/cseq=1": a message in log lines.
std::string describe(const osip_message_t* msg);
std::string describe(const request_spec& spec);
// The TX line of a message sent (when messages are logged); `what` describes it.
void log_tx(const std::string& bytes, const std::string& what, const std::string& ip, int port);
// Send bytes already printed (and framed) to ip:port.
status_t send_printed(const std::string& bytes, const std::string& ip, int port);
// Send bytes that went out before once more (a retransmission: `what` describes the message);
// its TX line, marked as one, only at log level 5 and up.
status_t send_again(const std::string& bytes, const std::string& what, const std::string& ip, int port);

// ---- requests refused before any transaction (request_gate.cpp) ----
// True when the request was handled (answered statelessly or dropped).
// screen_request, for every request: a source that is not allowed (403, logged), an unknown
// SIP version (505); an ACK is dropped without an answer.
bool screen_request(const osip_message_t* request, const std::string& ip, int port);
// gate_request, for a request no transaction knows (not an ACK): an INVITE while every call
// slot is busy (486), out-of-dialog requests that need no transaction (OPTIONS 200, 481, 405,
// 489, 501), more server transactions at work than the stack takes on (503), unless the
// request is of a live call's dialog.
bool gate_request(const osip_message_t* request, const std::string& ip, int port);

// ---- the worker and the transactions (core.cpp, transactions.cpp) ----
// Client transactions still waiting for a final answer.
int client_requests_waiting();
// Run queued transaction events until none is left, then free finished transactions. Inside a
// callback of a transaction it returns at once: the events run when that callback is done.
void drain();
// Host names without blocking. resolve_now: an IPv4 literal or a name answered recently.
// resolve_async: `done(ok, ip)` runs on the worker with the stack lock held, from the worker's
// next round on (also for a literal), unless the stack is destroyed first.
bool resolve_now(const std::string& host, std::string* ip);
void resolve_async(const std::string& host, resolver::done_fn done);
// A server transaction that can never send its final answer (too long to print) is ended
// here, so that it does not wait for ever.
void abandon_tx(osip_transaction_t* tr);
tx_context* context_of(osip_transaction_t* tr);
// Parse and dispatch one received datagram (buf has room for one more byte). Stack lock held.
void handle_datagram(char* buf, size_t len, const std::string& ip, int port);


// ---- callbacks from the dispatcher into accounts and calls ----
void account_on_response(osip_transaction_t* tr, osip_message_t* response);
void account_on_timeout(osip_transaction_t* tr, int code, const char* text);
void accounts_shutdown();  // unregister and delete every account

void call_on_invite(osip_transaction_t* tr, osip_message_t* invite);
void call_on_request_in_dialog(osip_transaction_t* tr, osip_message_t* request);  // BYE, re-INVITE ...
void call_on_cancel(osip_transaction_t* tr, osip_message_t* cancel);
void call_on_ack(osip_message_t* ack);
void call_on_response(osip_transaction_t* tr, osip_message_t* response);
void call_on_stray_2xx(osip_message_t* response);  // a 2xx for INVITE with no transaction left
void call_on_timeout(osip_transaction_t* tr, int code, const char* text);
void call_forget_transaction(osip_transaction_t* tr);  // a transaction is about to be freed
void account_forget_transaction(osip_transaction_t* tr);
bool call_matches_dialog(const osip_message_t* request);
bool call_matches_cancel(const osip_message_t* cancel);  // a call's INVITE (incoming) it may cancel
bool call_is_invite_retransmission(const osip_message_t* invite);  // answered already: resend 2xx
bool call_slot_free();                                          // a new incoming call would fit
void calls_shutdown();  // hang up every call

// The account an incoming request is for (by user part), the first account otherwise, or -1.
acc_id account_for_request(const osip_message_t* request);
// Identity of an account for calls: From URI, Contact user, credentials.
bool account_identity(acc_id acc, std::string* aor, std::string* contact_user, std::string* display);
// The Contact address an account's registrar reported (received/rport); false when none.
bool account_public_address(acc_id acc, std::string* host, int* port);
struct credential_set;
std::shared_ptr<const credential_set> account_credentials(acc_id acc);

}  // namespace sipua::detail
