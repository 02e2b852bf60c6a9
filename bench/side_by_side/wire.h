// What the wire timings share: the turns of both sides on the clock of the capture's stamps,
// the datagrams of a port, and the rows made from both sides' rounds.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "figures.h"
#include "loopback_capture.h"

namespace bench {

int port_of(const std::string& addr);  // of "ip:port"

// When each side's turns began, per round: seconds of the realtime clock, the clock of the
// capture's stamps.
struct turn_starts {
    std::vector<double> ours, theirs;
    const std::vector<double>& of(side s) const { return s == side::ours ? ours : theirs; }
};
// Runs `rounds` rounds of `plan`: before each turn its pause, then `turn(who, round)`.
turn_starts take_turns(const turn_plan& plan, int rounds, const std::function<void(side, int)>& turn);

// What `work` sends to or from `ports`; `note` says why nothing was captured.
std::vector<bxp_test::datagram> captured(const std::set<int>& ports, const std::function<void()>& work,
                                         std::string* note);
// The datagrams from or to `port`.
std::vector<bxp_test::datagram> of_port(const std::vector<bxp_test::datagram>& dgs, int port);

// Per round, a side's figures; empty where the round was not timed.
using round_figures = std::vector<std::vector<double>>;
round_figures figures_by_round(const std::vector<exchange>& exchanges, const std::vector<double>& starts);

// One row per name, figure i of each round in row i: the rounds where both sides were timed,
// each marked with the side that opened it. `note` (why nothing was captured) goes on every row.
void add_turn_rows(const std::vector<std::string>& names, const round_figures& ours, const round_figures& theirs,
                   const turn_plan& plan, const std::string& note, std::vector<row>* rows);

}  // namespace bench
