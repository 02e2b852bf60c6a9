#include "transactions.h"

#include <osip2/osip_time.h>

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "message.h"

namespace sipua::detail {

namespace {

std::string via_param(const osip_via_t* via, const char* name) {
    osip_generic_param_t* p = nullptr;
    if (osip_via_param_get_byname(const_cast<osip_via_t*>(via), const_cast<char*>(name), &p) == 0 && p &&
        p->gvalue)
        return p->gvalue;
    return "";
}

const osip_via_t* top_via(const osip_message_t* msg) {
    return static_cast<const osip_via_t*>(osip_list_get(&msg->vias, 0));
}

// An ACK belongs to the INVITE server transaction it acknowledges.
std::string server_method(const osip_message_t* req) {
    return strcmp(req->cseq->method, "ACK") == 0 ? "INVITE" : req->cseq->method;
}

std::string client_key(const std::string& branch, const char* method) { return "c " + branch + " " + method; }

// Branch, sent-by and method (17.2.3); a request of an RFC 2543 client, without the magic
// cookie, by its Call-ID, From tag, CSeq and top Via instead.
std::string server_key(const osip_message_t* req) {
    const osip_via_t* via = top_via(req);
    if (!via || !via->host || !req->cseq || !req->cseq->method || !req->cseq->number || !req->call_id) return "";
    const std::string branch = via_param(via, "branch");
    const std::string sent_by = std::string(via->host) + ":" + (via->port ? via->port : "5060");
    if (branch.rfind("z9hG4bK", 0) == 0) return "s " + branch + " " + sent_by + " " + server_method(req);
    return "o " + std::string(req->call_id->number ? req->call_id->number : "") + " " + from_tag(req) + " " +
           req->cseq->number + " " + server_method(req) + " " + sent_by + " " + branch;
}

// The key a transaction is filed under, from the request that made it.
std::string key_of(const osip_message_t* request, bool server) {
    if (server) return server_key(request);
    const osip_via_t* via = top_via(request);
    if (!via || !request->cseq || !request->cseq->method) return "";
    const std::string branch = via_param(via, "branch");
    return branch.empty() ? "" : client_key(branch, request->cseq->method);
}

// The timers oSIP2 keeps running in the transaction's state, in the order its own timer
// round checks them (the time-out before the retransmission).
struct running_timer {
    type_t event;
    const timeval* at;
};
size_t running_timers(const osip_transaction_t* tr, running_timer out[3]) {
    size_t n = 0;
    auto add = [&](type_t event, const timeval& at) {
        if (at.tv_sec != -1) out[n++] = {event, &at};
    };
    switch (tr->ctx_type) {
    case ICT:
        if (!tr->ict_context) break;
        if (tr->state == ICT_CALLING) {
            add(TIMEOUT_B, tr->ict_context->timer_b_start);
            add(TIMEOUT_A, tr->ict_context->timer_a_start);
        } else if (tr->state == ICT_COMPLETED) {
            add(TIMEOUT_D, tr->ict_context->timer_d_start);
        }
        break;
    case IST:
        if (!tr->ist_context) break;
        if (tr->state == IST_CONFIRMED) {
            add(TIMEOUT_I, tr->ist_context->timer_i_start);
        } else if (tr->state == IST_COMPLETED) {
            add(TIMEOUT_H, tr->ist_context->timer_h_start);
            add(TIMEOUT_G, tr->ist_context->timer_g_start);
        }
        break;
    case NICT:
        if (!tr->nict_context) break;
        if (tr->state == NICT_COMPLETED) {
            add(TIMEOUT_K, tr->nict_context->timer_k_start);
        } else if (tr->state == NICT_TRYING || tr->state == NICT_PROCEEDING) {
            add(TIMEOUT_F, tr->nict_context->timer_f_start);
            add(TIMEOUT_E, tr->nict_context->timer_e_start);
        }
        break;
    case NIST:
        if (tr->nist_context && tr->state == NIST_COMPLETED) add(TIMEOUT_J, tr->nist_context->timer_j_start);
        break;
    }
    return n;
}

long long micros_between(const timeval& from, const timeval& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000LL + (to.tv_usec - from.tv_usec);
}

osip_event_t* timer_event(type_t type, int transaction_id) {
    auto* ev = static_cast<osip_event_t*>(osip_malloc(sizeof(osip_event_t)));
    if (!ev) return nullptr;
    memset(ev, 0, sizeof *ev);
    ev->type = type;
    ev->transactionid = transaction_id;
    return ev;
}

}  // namespace

bool transaction_table::add(osip_t* osip, osip_transaction_t* tr, const osip_message_t* request, tx_context* ctx) {
    const bool server = tr->ctx_type == IST || tr->ctx_type == NIST;
    std::string key = key_of(request, server);
    auto& table = server ? server_ : client_;
    if (key.empty() || table.count(key)) return false;
    // oSIP2 filed it in its own list: taken out at once, so that list stays empty.
    osip_remove_transaction(osip, tr);
    ctx->key = key;
    ctx->server = server;
    osip_transaction_set_your_instance(tr, ctx);
    table.emplace(std::move(key), tr);
    return true;
}

osip_transaction_t* transaction_table::find(const osip_message_t* msg) const {
    if (MSG_IS_REQUEST(msg)) {
        auto it = server_.find(server_key(msg));
        return it == server_.end() ? nullptr : it->second;
    }
    const osip_via_t* via = top_via(msg);
    if (!via || !msg->cseq || !msg->cseq->method) return nullptr;
    auto it = client_.find(client_key(via_param(via, "branch"), msg->cseq->method));
    return it == client_.end() ? nullptr : it->second;
}

void transaction_table::post(osip_transaction_t* tr, osip_event_t* ev) {
    osip_transaction_add_event(tr, ev);
    tx_context* ctx = context_of(tr);
    if (ctx->queued) return;
    ctx->queued = true;
    ready_.push_back(tr);
}

void transaction_table::run_events() {
    if (running_) return;
    running_ = true;
    do {
        while (!ready_.empty()) {
            osip_transaction_t* tr = ready_.front();
            ready_.pop_front();
            // Events posted to it meanwhile join this loop (it stays marked as queued).
            while (auto* ev = static_cast<osip_event_t*>(osip_fifo_tryget(tr->transactionff)))
                osip_transaction_execute(tr, ev);
            context_of(tr)->queued = false;
            arm(tr);
        }
        free_ended();
    } while (!ready_.empty());
    running_ = false;
}

void transaction_table::end(osip_transaction_t* tr) {
    tx_context* ctx = context_of(tr);
    if (!ctx || ctx->ended) return;
    ctx->ended = true;
    ended_.push_back(tr);
}

void transaction_table::free_ended() {
    while (!ended_.empty()) {
        std::vector<osip_transaction_t*> ended;
        ended.swap(ended_);
        for (osip_transaction_t* tr : ended) {
            call_forget_transaction(tr);
            account_forget_transaction(tr);
            tx_context* ctx = context_of(tr);
            disarm(tr);
            if (ctx->absorbing) absorbing_.erase(ctx->absorbing_at);
            (ctx->server ? server_ : client_).erase(ctx->key);
            delete ctx;
            osip_transaction_set_your_instance(tr, nullptr);
            osip_transaction_free2(tr);
        }
    }
}

void transaction_table::disarm(osip_transaction_t* tr) {
    tx_context* ctx = context_of(tr);
    if (ctx->due == clock::time_point::max()) return;
    deadlines_.erase({ctx->due, tr});
    ctx->due = clock::time_point::max();
}

void transaction_table::arm(osip_transaction_t* tr) {
    tx_context* ctx = context_of(tr);
    disarm(tr);
    if (ctx->ended) return;
    note_absorbing(tr);
    running_timer timers[3];
    const size_t n = running_timers(tr, timers);
    if (n == 0) return;
    timeval osip_now;
    osip_gettimeofday(&osip_now, nullptr);
    long long soonest = micros_between(osip_now, *timers[0].at);
    for (size_t i = 1; i < n; ++i) soonest = std::min(soonest, micros_between(osip_now, *timers[i].at));
    ctx->due = clock::now() + std::chrono::microseconds(std::max(0LL, soonest));
    const bool earliest = deadlines_.empty() || ctx->due < deadlines_.begin()->first;
    deadlines_.emplace(ctx->due, tr);
    if (earliest && on_earlier_) on_earlier_();
}

void transaction_table::note_absorbing(osip_transaction_t* tr) {
    tx_context* ctx = context_of(tr);
    if (!ctx->server || ctx->absorbing || (tr->state != NIST_COMPLETED && tr->state != IST_CONFIRMED)) return;
    ctx->absorbing = true;
    ctx->absorbing_at = absorbing_.insert(absorbing_.end(), tr);
    if (absorbing_.size() <= kMaxAbsorbing) return;
    osip_transaction_t* oldest = absorbing_.front();
    absorbing_.pop_front();
    context_of(oldest)->absorbing = false;
    disarm(oldest);
    end(oldest);
}

clock::time_point transaction_table::next_due() const {
    return deadlines_.empty() ? clock::time_point::max() : deadlines_.begin()->first;
}

void transaction_table::post_due(clock::time_point now) {
    std::vector<osip_transaction_t*> due;
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        osip_transaction_t* tr = deadlines_.begin()->second;
        deadlines_.erase(deadlines_.begin());
        context_of(tr)->due = clock::time_point::max();
        due.push_back(tr);
    }
    if (due.empty()) return;
    timeval osip_now;
    osip_gettimeofday(&osip_now, nullptr);
    for (osip_transaction_t* tr : due) {
        running_timer timers[3];
        const size_t n = running_timers(tr, timers);
        size_t fired = n;
        for (size_t i = 0; i < n && fired == n; ++i)
            if (micros_between(osip_now, *timers[i].at) <= 0) fired = i;
        osip_event_t* ev = fired < n ? timer_event(timers[fired].event, tr->transactionid) : nullptr;
        if (ev) post(tr, ev);
        else arm(tr);  // not quite due by oSIP2's clock: armed again for the rest
    }
}

int transaction_table::client_waiting() const {
    int n = 0;
    for (const auto& [key, tr] : client_) {
        const state_t s = tr->state;
        if (s == ICT_PRE_CALLING || s == ICT_CALLING || s == ICT_PROCEEDING || s == NICT_PRE_TRYING ||
            s == NICT_TRYING || s == NICT_PROCEEDING)
            ++n;
    }
    return n;
}

void transaction_table::clear() {
    for (auto* table : {&client_, &server_}) {
        for (auto& [key, tr] : *table) {
            delete context_of(tr);
            osip_transaction_set_your_instance(tr, nullptr);
            osip_transaction_free2(tr);
        }
        table->clear();
    }
    deadlines_.clear();
    ready_.clear();
    ended_.clear();
    absorbing_.clear();
    running_ = false;
}

}  // namespace sipua::detail
