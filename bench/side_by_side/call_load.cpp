// The callees of N simultaneous PCMU calls, sipua-agent's and baresip's, up at the same time and
// measured in the same time windows, so that a busy spell of the machine lands on both sides.
// Each callee sends back what it receives (the agent's "loopback", baresip's aubridge "echo");
// the callers are agents on both sides. The agent takes four calls a process, baresip all of
// them in one process: each side's memory is what it needs for N calls.
#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <thread>

#include "child_process.h"
#include "figures.h"
#include "sip_peers.h"
#include "stacks.h"

using namespace std::chrono_literals;
using bxp_test::agent_process;

namespace bench {

namespace {

constexpr int IDLE_WINDOWS = 3;
constexpr auto IDLE_WINDOW = 2s;
constexpr int BUSY_WINDOWS = 7;
constexpr auto BUSY_WINDOW = 3s;

// The callees of one side.
class callees {
public:
    virtual ~callees() = default;
    virtual bool running() const = 0;
    virtual std::vector<pid_t> pids() const = 0;
    virtual std::string uri(int call) const = 0;  // where call number `call` (from 0) goes
    virtual void calls_up(int /*calls*/) {}        // after the calls are up: what they need then
};

class agent_callees : public callees {
public:
    explicit agent_callees(int calls) {
        for (int i = 0; i * AGENT_CALLS_PER_PROCESS < calls; ++i) {
            std::string addr;
            agents_.push_back(ready_agent("callee" + std::to_string(i), &addr));
            agents_.back()->request("autoanswer 200", "^autoanswer ");
            uris_.push_back("sip:callee@" + addr);
        }
    }
    bool running() const override {
        for (const auto& a : agents_)
            if (!a->running()) return false;
        return true;
    }
    std::vector<pid_t> pids() const override {
        std::vector<pid_t> out;
        for (const auto& a : agents_) out.push_back(a->pid());
        return out;
    }
    std::string uri(int call) const override { return uris_[static_cast<size_t>(call / AGENT_CALLS_PER_PROCESS)]; }
    // Each call's audio goes back where it came from.
    void calls_up(int calls) override {
        static const std::regex media("^media ([0-9]+) 1 ");
        for (int i = 0; i < calls; ++i) {
            agent_process& a = *agents_[static_cast<size_t>(i / AGENT_CALLS_PER_PROCESS)];
            std::smatch m;
            const std::string line = a.wait_for("^media [0-9]+ 1 ", 5s);
            if (std::regex_search(line, m, media)) a.request("loopback " + m[1].str(), "^loopback ");
        }
    }

private:
    std::vector<std::unique_ptr<agent_process>> agents_;
    std::vector<std::string> uris_;
};

class baresip_callees : public callees {
public:
    // A line (account) of its own for each call: one echo device each.
    explicit baresip_callees(int calls) : peer_({.user = "callee", .codecs = "PCMU", .lines = calls}) {}
    bool running() const override { return peer_.running(); }
    std::vector<pid_t> pids() const override { return {peer_.pid()}; }
    std::string uri(int call) const override { return peer_.line_uri(call); }

private:
    bxp_test::baresip_peer peer_;
};

// One side: its callees and the agents that call them.
struct side {
    std::unique_ptr<callees> callee;
    std::vector<std::unique_ptr<agent_process>> callers;
    int up = 0;  // calls that came up

    side(std::unique_ptr<callees> c, int calls, const std::string& prefix) : callee(std::move(c)) {
        for (int i = 0; i * AGENT_CALLS_PER_PROCESS < calls; ++i) {
            std::string addr;
            callers.push_back(ready_agent(prefix + std::to_string(i), &addr));
        }
    }
    // Places call number `call` and waits for its media.
    void call(int call) {
        agent_process& caller = *callers[static_cast<size_t>(call / AGENT_CALLS_PER_PROCESS)];
        caller.send("call " + callee->uri(call));
        if (!caller.wait_for("^media [0-9]+ 1 ", 5s).empty()) ++up;
    }
    double cpu_seconds() const {
        double s = 0;
        for (pid_t p : callee->pids()) s += bxp_test::process_cpu_seconds(p);
        return s;
    }
};

// CPU seconds per second of each side's callees over one window, both read at the same moments.
std::pair<double, double> cpu_rates(const side& a, const side& b, std::chrono::milliseconds window) {
    const double a0 = a.cpu_seconds(), b0 = b.cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const double a1 = a.cpu_seconds(), b1 = b.cpu_seconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {(a1 - a0) / wall, (b1 - b0) / wall};
}

double median_of(const std::vector<double>& v) { return summarize(v).median; }

// The rows of `calls` simultaneous calls on each side.
void load_of(int calls, std::vector<row>* rows, std::vector<row>* per_call) {
    const std::string n = std::to_string(calls) + " call" + (calls > 1 ? "s" : "");
    side ours(std::make_unique<agent_callees>(calls), calls, "caller");
    side theirs(std::make_unique<baresip_callees>(calls), calls, "bcaller");
    row cpu("CPU per call, PCMU callee, " + n + " (% of a core)", 3, true);
    row rss("  memory for " + n + ": RSS of the callees (MiB)", 1, true);
    row pss("  memory for " + n + ": PSS of the callees (MiB)", 1, true);
    row uss("  memory for " + n + ": USS of the callees (MiB)", 1, true);
    rss.note = std::to_string(ours.callee->pids().size()) + " agent process(es), 1 baresip";
    if (!ours.callee->running() || !theirs.callee->running()) {
        cpu.note = "a callee did not start";
        rows->push_back(cpu);
        per_call->push_back(cpu);
        return;
    }
    std::this_thread::sleep_for(1s);
    std::vector<double> idle_ours, idle_theirs;
    for (int w = 0; w < IDLE_WINDOWS; ++w) {
        const auto [a, b] = cpu_rates(ours, theirs, IDLE_WINDOW);
        idle_ours.push_back(a);
        idle_theirs.push_back(b);
    }
    for (int i = 0; i < calls; ++i) {  // the two sides' calls one after the other
        ours.call(i);
        theirs.call(i);
    }
    ours.callee->calls_up(calls);
    std::this_thread::sleep_for(1500ms);
    for (int w = 0; w < BUSY_WINDOWS; ++w) {
        const auto [a, b] = cpu_rates(ours, theirs, BUSY_WINDOW);
        if (ours.up == calls) cpu.ours.push_back((a - median_of(idle_ours)) / calls * 100.0);
        if (theirs.up == calls) cpu.theirs.push_back((b - median_of(idle_theirs)) / calls * 100.0);
        const memory mo = memory_of(ours.callee->pids()), mt = memory_of(theirs.callee->pids());
        rss.ours.push_back(mo.rss), rss.theirs.push_back(mt.rss);
        pss.ours.push_back(mo.pss), pss.theirs.push_back(mt.pss);
        uss.ours.push_back(mo.uss), uss.theirs.push_back(mt.uss);
    }
    if (ours.up != calls || theirs.up != calls) {
        cpu.paired = false;
        cpu.note = "calls up: " + std::to_string(ours.up) + "/" + std::to_string(theirs.up) + " of " +
                   std::to_string(calls);
    }
    per_call->push_back(cpu);
    for (const row& r : {cpu, rss, pss, uss}) rows->push_back(r);
}

}  // namespace

void call_load(const std::vector<int>& calls, std::vector<row>* rows) {
    std::vector<row> per_call;
    for (int n : calls) load_of(n, rows, &per_call);
    if (per_call.size() < 2 || calls.size() != per_call.size()) return;
    // From the medians at the fewest and the most calls: what one more call costs.
    const double first = calls.front(), last = calls.back();
    auto added = [&](const std::vector<double>& few, const std::vector<double>& many) -> std::vector<double> {
        if (few.empty() || many.empty()) return {};
        return {(median_of(many) * last - median_of(few) * first) / (last - first)};
    };
    row r("CPU per added call, " + std::to_string(calls.front()) + " to " + std::to_string(calls.back()) +
              " calls (% of a core)",
          3, false, "from the medians");
    r.ours = added(per_call.front().ours, per_call.back().ours);
    r.theirs = added(per_call.front().theirs, per_call.back().theirs);
    rows->push_back(std::move(r));
}

}  // namespace bench
