// Calls between two processes of the same stack timed on the wire, the sides in turns: direct,
// and through the local service's proxy as the program calls (both registered there as
// subscribers, plain SIP on both sides). Each call set-up is split into the same steps: the
// callee's part (INVITE in to 200 out, at the callee), the caller's (200 in to ACK out, at the
// caller) and, through the proxy, the proxy's (the rest of INVITE to 200 at the caller).
#include <chrono>
#include <memory>
#include <stdexcept>

#include "local_service.h"
#include "sip_peers.h"
#include "stacks.h"
#include "wire.h"

using namespace std::chrono_literals;
using bxp_test::agent_process;
using bxp_test::baresip_peer;

namespace bench {

namespace {

constexpr int ROUNDS = 60;
const char* const PASSWORD = "bench1234";

// A caller and a callee of one stack, and where the caller calls.
class phones {
public:
    virtual ~phones() = default;
    virtual bool ready() const = 0;
    virtual int caller_port() const = 0;
    virtual int callee_port() const = 0;
    virtual void call() = 0;  // one call set up, hung up, ended on both sides
};

class agent_phones : public phones {
public:
    // Direct: `service` empty; else both register at `service` ("host:port") as `caller`, `callee`.
    agent_phones(const std::string& service, const std::string& caller, const std::string& callee) {
        std::string addr_a, addr_b;
        a_ = ready_agent("a", &addr_a);
        b_ = ready_agent("b", &addr_b);
        b_->request("autoanswer 200", "^autoanswer ");
        a_port_ = port_of(addr_a), b_port_ = port_of(addr_b);
        if (service.empty()) {
            target_ = "sip:b@" + addr_b;
            ready_ = true;
            return;
        }
        ready_ = join(*a_, service, caller) && join(*b_, service, callee);
        target_ = "sip:" + callee + "@" + service;
    }
    bool ready() const override { return ready_; }
    int caller_port() const override { return a_port_; }
    int callee_port() const override { return b_port_; }
    void call() override {
        a_->send("call " + target_);
        if (a_->wait_for("^(media [0-9]+ 1|state [0-9]+ 6) ", 3s).rfind("media", 0) == 0) {
            a_->request("hangup", "^hangup ");
            a_->wait_for("^state [0-9]+ 6 ", 3s);
            b_->wait_for("^state [0-9]+ 6 ", 3s);
        }
    }

private:
    static bool join(agent_process& a, const std::string& service, const std::string& number) {
        a.send("register sip:" + number + "@" + service + " sip:" + service + " " + number + " " + PASSWORD + " 600");
        return !a.wait_for("^reg [0-9]+ 200 ", 5s).empty();
    }
    std::unique_ptr<agent_process> a_, b_;
    int a_port_ = 0, b_port_ = 0;
    std::string target_;
    bool ready_ = false;
};

class baresip_phones : public phones {
public:
    baresip_phones(const std::string& service, const std::string& caller, const std::string& callee)
        : a_(options(service, service.empty() ? "a" : caller)), b_(options(service, service.empty() ? "b" : callee)) {
        ready_ =
            a_.running() && b_.running() && (service.empty() || (a_.wait_registered(5s) && b_.wait_registered(5s)));
        target_ = service.empty() ? b_.uri() : "sip:" + callee + "@" + service;
    }
    bool ready() const override { return ready_; }
    int caller_port() const override { return a_.sip_port(); }
    int callee_port() const override { return b_.sip_port(); }
    void call() override {
        a_.command("dial", target_);
        a_.wait_event("CALL_ESTABLISHED", 3s);
        a_.command("hangup");
        a_.wait_event("CALL_CLOSED", 3s);
        b_.wait_event("CALL_CLOSED", 3s);
    }

private:
    static baresip_peer::options options(const std::string& service, const std::string& user) {
        baresip_peer::options o{.user = user, .codecs = "PCMU"};
        if (!service.empty()) o.registrar_port = port_of(service), o.password = PASSWORD;
        return o;
    }
    baresip_peer a_, b_;
    std::string target_;
    bool ready_ = false;
};

// Each round's figures of one side: {INVITE to ACK, callee, caller[, proxy]} (ms).
round_figures steps(const std::vector<bxp_test::datagram>& dgs, const phones& p, const std::vector<double>& starts,
                    bool proxied) {
    const auto at_caller = bxp_test::time_invites(of_port(dgs, p.caller_port()));
    const auto at_callee = bxp_test::time_invites(of_port(dgs, p.callee_port()));
    auto exchanges = [](const bxp_test::invite_times& t, bool caller) {
        std::vector<exchange> out;
        for (size_t i = 0; i < t.whole.size(); ++i)
            out.push_back(
                {t.start[i],
                 caller ? std::vector<double>{t.whole[i], t.answered[i]} : std::vector<double>{t.answered[i]}});
        return out;
    };
    const round_figures caller = figures_by_round(exchanges(at_caller, true), starts);
    const round_figures callee = figures_by_round(exchanges(at_callee, false), starts);
    round_figures out(starts.size());
    for (size_t r = 0; r < starts.size(); ++r) {
        if (caller[r].empty() || callee[r].empty()) continue;
        const double whole = caller[r][0], answered = caller[r][1], callee_part = callee[r][0];
        out[r] = {whole, callee_part, whole - answered};
        if (proxied) out[r].push_back(answered - callee_part);
    }
    return out;
}

void timed_calls(const std::string& path, phones& ours, phones& theirs, bool proxied, const method& m,
                 std::vector<row>* rows) {
    if (!ours.ready() || !theirs.ready())
        return rows->push_back(row("INVITE " + path, 0, false, "the phones did not start or register"));
    std::string note;
    turn_starts starts;
    const auto dgs = captured(
        {ours.caller_port(), ours.callee_port(), theirs.caller_port(), theirs.callee_port()},
        [&] {
            starts = take_turns(m.turns, ROUNDS, [&](side who, int) { (who == side::ours ? ours : theirs).call(); });
        },
        &note);
    std::vector<std::string> names = {"INVITE to ACK at the caller, " + path + " (ms)",
                                      "  callee: INVITE in to 200 out (ms)", "  caller: 200 in to ACK out (ms)"};
    if (proxied) names.push_back("  proxy: INVITE to 200 at the caller less the callee's part (ms)");
    add_turn_rows(names, steps(dgs, ours, starts.ours, proxied), steps(dgs, theirs, starts.theirs, proxied), m.turns,
                  note, rows);
}

}  // namespace

void invite_on_wire(const method& m, std::vector<row>* rows) {
    {
        agent_phones ours("", "", "");
        baresip_phones theirs("", "", "");
        timed_calls("direct", ours, theirs, false, m, rows);
    }
    // Four subscribers, a caller and a callee of each side, whose calls cost nothing.
    const std::vector<std::string> numbers = {"8613900000001", "8613900000002", "8613900000003", "8613900000004"};
    std::string users;
    for (const auto& n : numbers)
        users += std::string(users.empty() ? "" : ",") + R"({"number": ")" + n + R"(", "password": ")" + PASSWORD +
            R"(", "balance": 100, "rate": 0})";
    bxp_test::temp_dir dir("bench-service");
    bxp_test::local_service service(dir.write("state.json", R"({"users": [)" + users + "]}"));
    try {
        service.start();
    } catch (const std::exception& e) {
        return rows->push_back(row("INVITE through the proxy", 0, false, std::string("no local service: ") + e.what()));
    }
    const std::string at = service.sip_address();
    agent_phones ours(at, numbers[0], numbers[1]);
    baresip_phones theirs(at, numbers[2], numbers[3]);
    timed_calls("through the local service's proxy", ours, theirs, true, m, rows);
}

}  // namespace bench
