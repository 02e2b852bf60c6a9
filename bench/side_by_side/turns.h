// The order in which the two sides take their turns, and the rounds that timed exchanges belong
// to. A side that always went first, or that alone got a pause before its turn, would meet
// another machine than the other side (a warm or a cold registrar, a busy or an idle CPU): the
// turns alternate and each is preceded by the same pause, unless the old method is asked for to
// show what it gave. Plain logic, no clock.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

enum class side { ours, theirs };

side other(side s);

struct turn_plan {
    side first = side::ours;  // the side that opens round 0
    // The rounds open with either side in turn, `first` in the even ones: the turns run ABBA
    // ABBA..., each side goes first in as many rounds and follows itself as often as the
    // other. false (the old method): `first` opens every round.
    bool alternate = true;
    // The same pause before every turn. false (the old method): only before the second turn of
    // a round, the first following the previous round at once.
    bool equal_pause = true;
    // Long enough for a side to settle after its turn (baresip still works for over 50 ms after
    // it removed an account).
    std::chrono::milliseconds pause{200};
};

struct turn {
    side who;
    std::chrono::milliseconds pause_before;
};

// The side that opens `round` (from 0).
side opener(const turn_plan& plan, int round);
// The two turns of `round`, in the order they are taken.
std::array<turn, 2> turns_of_round(const turn_plan& plan, int round);
// "turns ABBA, agent opening, 50 ms before each turn" and the like, with `ours` and
// `theirs` naming the sides.
std::string describe(const turn_plan& plan, const char* ours, const char* theirs);

// One timed exchange of a side: when it began (seconds, the clock of the turn starts) and its
// figures.
struct exchange {
    double start = 0;
    std::vector<double> figures;
};

// The exchange of each round: the first one that began within that side's turn of the round
// (at or after `turn_starts[round]`, before the side's next turn), nullptr where none did.
// `turn_starts` ascend; exchanges that began before the first turn are left out.
std::vector<const exchange*> by_round(const std::vector<exchange>& exchanges, const std::vector<double>& turn_starts);

}  // namespace bench
