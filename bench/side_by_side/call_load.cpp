// N simultaneous PCMU calls on each side, sipua-agent's and baresip's, up at the same time and
// measured in the same time windows, so that a busy spell of the machine lands on both sides.
// Each side's callers and callees are measured, each against a far end of its own that is the
// same program for both sides (baresip: every call sends with its own timing, as a gateway or a
// phone does; the old method's far end, agents, sends four calls' packets in one burst and so
// wakes a callee four times less often). The agent takes four calls a process, baresip all of
// them in one process: each side's memory is what it needs for N calls.
#include <chrono>
#include <thread>

#include "child_process.h"
#include "figures.h"
#include "parties.h"
#include "stacks.h"

using namespace std::chrono_literals;

namespace bench {

namespace {

constexpr int IDLE_WINDOWS = 3;
constexpr auto IDLE_WINDOW = 2s;
constexpr int BUSY_WINDOWS = 7;
constexpr auto BUSY_WINDOW = 3s;

// One side under test: its callers and callees, and the far ends they call and are called by.
struct side_load {
    std::unique_ptr<party> callers, callees, far_callers, far_callees;
    int callers_up = 0, callees_up = 0;

    side_load(bool agent, bool far_baresip, int calls, const std::string& prefix) {
        auto make = [&](bool is_agent, const std::string& name) {
            return is_agent ? agent_party(calls, prefix + name) : baresip_party(calls, prefix + name);
        };
        callers = make(agent, "caller");
        callees = make(agent, "callee");
        far_callers = make(!far_baresip, "farcaller");
        far_callees = make(!far_baresip, "farcallee");
    }
    bool running() const {
        return callers->running() && callees->running() && far_callers->running() && far_callees->running();
    }
    // Call number `call` into the callees and out of the callers.
    void call(int call) {
        far_callers->dial(call, callees->uri(call));
        if (callers->dial(call, far_callees->uri(call))) ++callers_up;
    }
    void answer(int calls) {
        callees_up = callees->answered(calls);
        far_callees->answered(calls);
    }
};

// CPU seconds a second and thread switches a second of each set of processes over one window,
// all read at the same moments.
struct window_rates {
    std::vector<double> cpu, switches;
};
window_rates rates(const std::vector<std::vector<pid_t>>& sets, std::chrono::milliseconds window) {
    auto read = [&](window_rates* r) {
        for (const auto& s : sets) r->cpu.push_back(cpu_seconds_of(s)), r->switches.push_back(switches_of(s));
    };
    window_rates before, after;
    read(&before);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    read(&after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (size_t i = 0; i < sets.size(); ++i) {
        after.cpu[i] = (after.cpu[i] - before.cpu[i]) / wall;
        after.switches[i] = (after.switches[i] - before.switches[i]) / wall;
    }
    return after;
}

double median_of(const std::vector<double>& v) { return summarize(v).median; }

// The rows of `calls` simultaneous calls on each side.
void load_of(int calls, const method& m, std::vector<row>* rows, std::vector<row>* per_call) {
    const std::string n = std::to_string(calls) + " call" + (calls > 1 ? "s" : "");
    // The side the plan puts first starts first and places each call first in the even rounds.
    std::unique_ptr<side_load> first_started, second_started;
    const bool ours_first = m.turns.first == side::ours;
    first_started = std::make_unique<side_load>(ours_first, m.far_end_baresip, calls, ours_first ? "" : "b");
    second_started = std::make_unique<side_load>(!ours_first, m.far_end_baresip, calls, ours_first ? "b" : "");
    side_load& ours = ours_first ? *first_started : *second_started;
    side_load& theirs = ours_first ? *second_started : *first_started;

    row callee_cpu("CPU per call, PCMU callee, " + n + " (% of a core)", 3, true);
    row caller_cpu("CPU per call, PCMU caller, " + n + " (% of a core)", 3, true);
    row wakes("  callees' threads switched in, " + n + " (a second)", 0, true);
    row once("  memory for " + n + ": the callees' pages, each counted once (MiB)", 1, true);
    row rss("  memory for " + n + ": RSS of the callees (MiB)", 1, true);
    row pss("  memory for " + n + ": PSS of the callees (MiB)", 1, true);
    row uss("  memory for " + n + ": USS of the callees (MiB)", 1, true);
    once.note = std::to_string(ours.callees->pids().size()) + " agent process(es), 1 baresip";
    if (!ours.running() || !theirs.running()) {
        callee_cpu.note = "a caller, callee or far end did not start";
        rows->push_back(callee_cpu);
        per_call->push_back(callee_cpu), per_call->push_back(caller_cpu);
        return;
    }
    const std::vector<std::vector<pid_t>> sets = {ours.callees->pids(), theirs.callees->pids(), ours.callers->pids(),
                                                  theirs.callers->pids()};
    std::this_thread::sleep_for(1s);
    std::vector<std::vector<double>> idle(sets.size());
    for (int w = 0; w < IDLE_WINDOWS; ++w) {
        const auto r = rates(sets, IDLE_WINDOW);
        for (size_t i = 0; i < sets.size(); ++i) idle[i].push_back(r.cpu[i]);
    }
    for (int i = 0; i < calls; ++i)
        for (const auto& t : turns_of_round(m.turns, i)) (t.who == side::ours ? ours : theirs).call(i);
    ours.answer(calls);
    theirs.answer(calls);
    std::this_thread::sleep_for(1500ms);

    auto per_call_cpu = [&](double rate, size_t set) { return (rate - median_of(idle[set])) / calls * 100.0; };
    const bool all_up = ours.callees_up == calls && theirs.callees_up == calls && ours.callers_up == calls &&
        theirs.callers_up == calls;
    for (int w = 0; w < BUSY_WINDOWS; ++w) {
        const auto r = rates(sets, BUSY_WINDOW);
        const auto& cpu = r.cpu;
        const auto& woke = r.switches;
        if (all_up) {
            callee_cpu.ours.push_back(per_call_cpu(cpu[0], 0)), callee_cpu.theirs.push_back(per_call_cpu(cpu[1], 1));
            caller_cpu.ours.push_back(per_call_cpu(cpu[2], 2)), caller_cpu.theirs.push_back(per_call_cpu(cpu[3], 3));
            wakes.ours.push_back(woke[0]), wakes.theirs.push_back(woke[1]);
        }
        const memory mo = memory_of(sets[0]), mt = memory_of(sets[1]);
        once.ours.push_back(mo.once), once.theirs.push_back(mt.once);
        rss.ours.push_back(mo.rss), rss.theirs.push_back(mt.rss);
        pss.ours.push_back(mo.pss), pss.theirs.push_back(mt.pss);
        uss.ours.push_back(mo.uss), uss.theirs.push_back(mt.uss);
    }
    if (!all_up)
        callee_cpu.note = "calls up (callees, callers): ours " + std::to_string(ours.callees_up) + ", " +
            std::to_string(ours.callers_up) + "; theirs " + std::to_string(theirs.callees_up) + ", " +
            std::to_string(theirs.callers_up) + " of " + std::to_string(calls);
    wakes.note = "baresip's echo devices poll every few ms";
    per_call->push_back(callee_cpu);
    per_call->push_back(caller_cpu);
    for (const row& r : {callee_cpu, caller_cpu, wakes, once, rss, pss, uss}) rows->push_back(r);
}

}  // namespace

void call_load(const std::vector<int>& calls, const method& m, std::vector<row>* rows) {
    std::vector<row> per_call;  // callee and caller CPU of each count of calls
    for (int n : calls) load_of(n, m, rows, &per_call);
    if (calls.size() < 2 || per_call.size() != 2 * calls.size()) return;
    // From the medians at the fewest and the most calls: what one more call costs.
    const double first = calls.front(), last = calls.back();
    auto added = [&](const std::vector<double>& few, const std::vector<double>& many) -> std::vector<double> {
        if (few.empty() || many.empty()) return {};
        return {(median_of(many) * last - median_of(few) * first) / (last - first)};
    };
    const std::string span = std::to_string(calls.front()) + " to " + std::to_string(calls.back()) + " calls";
    for (size_t role = 0; role < 2; ++role) {
        const row& few = per_call[role];
        const row& many = per_call[per_call.size() - 2 + role];
        row r(std::string("CPU per added call, ") + (role == 0 ? "callee" : "caller") + ", " + span + " (% of a core)",
              3, false, "from the medians");
        r.ours = added(few.ours, many.ours);
        r.theirs = added(few.theirs, many.theirs);
        rows->push_back(std::move(r));
    }
}

}  // namespace bench
