// The turn order and the pauses of the side-by-side benchmark: neither side may be favoured by
// going first, by following its own turn or by a pause the other does not get.
#include "turns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace bench {
namespace {

using std::chrono::milliseconds;

struct counts {
    std::map<side, int> opened, after_own;
    std::map<side, milliseconds> paused;
};

template <typename V>
V of(const std::map<side, V>& m, side s) {
    const auto it = m.find(s);
    return it == m.end() ? V{} : it->second;
}

counts count_turns(const turn_plan& plan, int rounds) {
    counts c;
    bool any = false;
    side last = side::ours;
    for (int r = 0; r < rounds; ++r) {
        const auto turns = turns_of_round(plan, r);
        EXPECT_NE(turns[0].who, turns[1].who) << "round " << r;
        ++c.opened[turns[0].who];
        for (const turn& t : turns) {
            if (any && t.who == last) ++c.after_own[t.who];
            c.paused[t.who] += t.pause_before;
            last = t.who;
            any = true;
        }
    }
    return c;
}

TEST(BenchTurns, EachSideOpensHalfTheRoundsFollowsItselfAsOftenAndWaitsAsLong) {
    for (side first : {side::ours, side::theirs}) {
        for (int rounds : {2, 4, 6, 50, 100}) {
            SCOPED_TRACE(testing::Message()
                         << "first " << (first == side::ours ? "ours" : "theirs") << ", " << rounds << " rounds");
            turn_plan plan;
            plan.first = first;
            const counts c = count_turns(plan, rounds);
            EXPECT_EQ(of(c.opened, side::ours), rounds / 2);
            EXPECT_EQ(of(c.opened, side::theirs), rounds / 2);
            EXPECT_EQ(opener(plan, 0), first);
            // Each side follows its own turn as often as the other does, give or take the one
            // pair at the end of the sequence.
            EXPECT_LE(std::abs(of(c.after_own, side::ours) - of(c.after_own, side::theirs)), 1);
            EXPECT_EQ(of(c.paused, side::ours), of(c.paused, side::theirs));
            EXPECT_EQ(of(c.paused, side::ours), plan.pause * rounds);
        }
    }
}

TEST(BenchTurns, TheOldMethodPutsOneSideFirstAndPausesBeforeTheOtherOnly) {
    turn_plan plan;
    plan.alternate = false;
    plan.equal_pause = false;
    const counts c = count_turns(plan, 10);
    EXPECT_EQ(of(c.opened, side::ours), 10);
    EXPECT_EQ(of(c.paused, side::ours), milliseconds(0));
    EXPECT_EQ(of(c.paused, side::theirs), plan.pause * 10);
}

TEST(BenchTurns, AnExchangeBelongsToTheTurnItBeganIn) {
    const std::vector<double> starts = {10.0, 11.0, 12.0, 13.0};
    const std::vector<exchange> timed = {
        {9.5, {1}},  // before the first turn: no round's
        {10.2, {2}},  // round 0
        {11.0, {3}},  // round 1, at its very start
        {11.4, {4}},  // a second one in round 1: the first is kept
        {13.9, {5}},  // round 3; round 2 had none
    };
    const auto rounds = by_round(timed, starts);
    ASSERT_EQ(rounds.size(), 4u);
    struct {
        size_t round;
        double figure;  // 0: none
    } want[] = {{0, 2}, {1, 3}, {2, 0}, {3, 5}};
    for (const auto& w : want) {
        SCOPED_TRACE(testing::Message() << "round " << w.round);
        if (w.figure == 0) {
            EXPECT_EQ(rounds[w.round], nullptr);
        } else {
            ASSERT_NE(rounds[w.round], nullptr);
            EXPECT_EQ(rounds[w.round]->figures.at(0), w.figure);
        }
    }
}

}  // namespace
}  // namespace bench
