#include "turns.h"

#include <algorithm>

namespace bench {

side other(side s) { return s == side::ours ? side::theirs : side::ours; }

side opener(const turn_plan& plan, int round) {
    if (!plan.alternate) return plan.first;
    return round % 2 == 0 ? plan.first : other(plan.first);
}

std::array<turn, 2> turns_of_round(const turn_plan& plan, int round) {
    const side a = opener(plan, round);
    const auto none = std::chrono::milliseconds(0);
    return {turn{a, plan.equal_pause ? plan.pause : none}, turn{other(a), plan.pause}};
}

std::string describe(const turn_plan& plan, const char* ours, const char* theirs) {
    const std::string first = plan.first == side::ours ? ours : theirs;
    const std::string pause = std::to_string(plan.pause.count()) + " ms";
    return std::string(plan.alternate ? "turns ABBA, " + first + " opening" : first + " always first") + ", " + pause +
        (plan.equal_pause ? " before each turn" : " before the second turn only");
}

std::vector<const exchange*> by_round(const std::vector<exchange>& exchanges, const std::vector<double>& turn_starts) {
    std::vector<const exchange*> out(turn_starts.size(), nullptr);
    for (const exchange& e : exchanges) {
        // The last turn that started at or before the exchange.
        const auto next = std::upper_bound(turn_starts.begin(), turn_starts.end(), e.start);
        if (next == turn_starts.begin()) continue;
        const size_t round = static_cast<size_t>(next - turn_starts.begin()) - 1;
        if (!out[round] || e.start < out[round]->start) out[round] = &e;
    }
    return out;
}

}  // namespace bench
