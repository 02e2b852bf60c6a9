// The rows of the side-by-side table and the measurements that fill them. Every figure is a set
// of samples (rounds, time windows or program runs); the table prints each set's median and
// quartiles. Where both sides were sampled in the same rounds, the ratio is taken round by round.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "turns.h"

namespace bench {

// Median and quartiles of a set of samples (linear between ranks); n = 0 for an empty set.
struct summary {
    double median = 0, q1 = 0, q3 = 0;
    size_t n = 0;
};
summary summarize(std::vector<double> samples);

struct row {
    explicit row(std::string what_, int decimals_ = 2, bool paired_ = false, std::string note_ = "")
        : what(std::move(what_)), paired(paired_), decimals(decimals_), note(std::move(note_)) {}

    std::string what;
    std::vector<double> ours;    // sipua-agent, or the program
    std::vector<double> theirs;  // baresip; empty where there is no counterpart
    // ours[i] and theirs[i] come from the same round (the same time window): the ratio is taken
    // per round. Otherwise the table divides the medians.
    bool paired = false;
    // Of a paired row taken in turns: the side that opened each round (one per sample pair).
    std::vector<side> opened_by;
    int decimals = 2;
    std::string note;  // why a figure is missing, or what it holds
};

// Per-round ratios ours[i] / theirs[i] of a paired row (rounds where theirs is 0 left out); the
// ratio of the medians as one sample otherwise; empty when a side has no samples.
std::vector<double> ratios(const row& r);
// The per-round ratios of the rounds that `who` opened (empty without `opened_by`).
std::vector<double> ratios_when_opening(const row& r, side who);

// How the two sides are set against each other.
struct method {
    turn_plan turns;  // wire timings: the order of the turns; the other figures: which side starts first
    // The far end of the calls under load: baresip (each call with its own timing, as a gateway
    // or a phone sends); false (the old method): sipua-agents, four calls' packets in one burst.
    bool far_end_baresip = true;
    // REGISTER: baresip keeps each account it registered (the old method) rather than removing
    // it again as the agent does.
    bool keep_accounts = false;

    // The old method, to show what it gave: `first` always first, 50 ms before the other side's
    // turn only, agents as the far end, baresip's accounts kept.
    static method old(side first);
};

// sipua-agent and baresip doing the same work on loopback: each adds its rows.
void idle_memory(const method& m, std::vector<row>* rows);
// `calls` simultaneous calls on both sides at once, callers and callees each against a far end
// of their own: CPU per call, wake-ups, memory.
void call_load(const std::vector<int>& calls, const method& m, std::vector<row>* rows);
void register_on_wire(const method& m, std::vector<row>* rows);
// Calls direct and through the local service's proxy, the steps of each.
void invite_on_wire(const method& m, std::vector<row>* rows);

// The program (bxphone in `program_dir`) under the X display of the environment, against the
// local service, started `runs` times one after the other.
void program_figures(const std::string& program_dir, int runs, std::vector<row>* rows);

// The table: one line per row, each side's median and quartiles, the ratio, the count; then the
// ratios of the rows taken in turns split by the side that opened the round.
void print_table(const std::vector<row>& rows, const char* ours, const char* theirs);

}  // namespace bench
