// The rows of the side-by-side table and the measurements that fill them. Every figure is a set
// of samples (rounds, time windows or program runs); the table prints each set's median and
// quartiles. Where both sides were sampled in the same rounds, the ratio is taken round by round.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
    int decimals = 2;
    std::string note;  // why a figure is missing, or what it holds
};

// Per-round ratios ours[i] / theirs[i] of a paired row (rounds where theirs is 0 left out); the
// ratio of the medians as one sample otherwise; empty when a side has no samples.
std::vector<double> ratios(const row& r);

// sipua-agent and baresip doing the same work on loopback: each adds its rows.
void idle_memory(std::vector<row>* rows);
// The callees of `calls` simultaneous calls on both sides at once: CPU per call and memory.
void call_load(const std::vector<int>& calls, std::vector<row>* rows);
void register_on_wire(std::vector<row>* rows);
void invite_on_wire(std::vector<row>* rows);

// The program (bxphone in `program_dir`) under the X display of the environment, against the
// local service, started `runs` times one after the other.
void program_figures(const std::string& program_dir, int runs, std::vector<row>* rows);

// The table: one line per row, each side's median and quartiles, the ratio, the count.
void print_table(const std::vector<row>& rows, const char* ours, const char* theirs);

}  // namespace bench
