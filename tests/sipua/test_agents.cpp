// Two agent processes register to the tests' registrar and call each other through it.
#include <gtest/gtest.h>

#include <memory>

#include "agent_driver.h"
#include "test_registrar.h"

using namespace std::chrono_literals;
using bxp_test::agent_process;
using bxp_test::test_registrar;

namespace {

struct mode {
    const char* name;
    bool scrambled;
};

class Agents : public ::testing::TestWithParam<mode> {
protected:
    void SetUp() override { start(test_registrar::options{}); }
    void start(test_registrar::options opts) {
        bool scrambled = GetParam().scrambled;
        // Mode 2 with one key for both, so the agents' direct in-dialog messages decode too.
        opts.passwords = scrambled ? std::map<std::string, std::string>{{"alice", "samekey"}, {"bob", "samekey"}}
                                   : std::map<std::string, std::string>{{"alice", "alicepw"}, {"bob", "bobpw"}};
        opts.scrambled = scrambled;
        registrar = std::make_unique<test_registrar>(opts);
        alice = std::make_unique<agent_process>("alice");
        bob = std::make_unique<agent_process>("bob");
        for (auto* a : {alice.get(), bob.get()}) {
            std::string user = a == alice.get() ? "alice" : "bob";
            if (scrambled) a->request("scramble 2 " + user + " samekey", "^scramble");
            ASSERT_FALSE(a->start_transport().empty());
            a->send("register sip:" + user + "@127.0.0.1:" + std::to_string(registrar->port()) + " " +
                    registrar->uri() + " " + user + " " + opts.passwords[user] + " 120");
            ASSERT_FALSE(a->wait_for("^reg 0 200").empty()) << user;
        }
    }
    void TearDown() override {
        // Both agents shut their stack down cleanly: exit code 0, no signal.
        for (auto* a : {alice.get(), bob.get()}) {
            if (!a) continue;
            a->quit();
            EXPECT_EQ(a->exit_status(), 0);
        }
    }
    std::string uri(const std::string& user) {
        return "sip:" + user + "@127.0.0.1:" + std::to_string(registrar->port());
    }
    std::unique_ptr<test_registrar> registrar;
    std::unique_ptr<agent_process> alice, bob;
};

TEST_P(Agents, RegisterAndCallEachOtherBothWays) {
    for (int round = 0; round < 2; ++round) {
        agent_process& caller = round == 0 ? *alice : *bob;
        agent_process& callee = round == 0 ? *bob : *alice;
        caller.forget_pending();
        callee.forget_pending();
        callee.request("autoanswer 180 200", "^autoanswer");
        ASSERT_EQ(caller.request("call " + uri(round == 0 ? "bob" : "alice"), "^call "), "call 0 0");
        EXPECT_FALSE(callee.wait_for("^incoming 0 <sip:" + std::string(round == 0 ? "alice" : "bob") + "@127\\.0\\.0\\.1:").empty());
        EXPECT_FALSE(caller.wait_for("^state 0 3 EARLY 180").empty());
        EXPECT_FALSE(caller.wait_for("^state 0 5 CONFIRMED 200").empty());
        EXPECT_FALSE(callee.wait_for("^state 0 5 CONFIRMED 200").empty());
        EXPECT_FALSE(caller.wait_for("^media 0 1").empty());
        EXPECT_FALSE(callee.wait_for("^media 0 1").empty());
        // Both sides know the call by the same Call-ID.
        std::string a = caller.request("status", "^status call 0 ");
        std::string b = callee.request("status", "^status call 0 ");
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.substr(a.rfind(' ')), b.substr(b.rfind(' ')));
        caller.request("hangup", "^hangup 0");
        EXPECT_FALSE(caller.wait_for("^state 0 6 DISCONNCTD 200").empty());
        EXPECT_FALSE(callee.wait_for("^state 0 6 DISCONNCTD").empty());
        caller.wait_for("^status end");
        callee.wait_for("^status end");
    }
    if (GetParam().scrambled) EXPECT_GT(registrar->frames_received(), 4);
    else EXPECT_EQ(registrar->frames_received(), 0);
    EXPECT_GE(registrar->challenges_sent(), 2);
}

// A callee that takes calls quickly: a hundred calls in a row, each ended by the caller's BYE,
// are all answered. Each BYE leaves a transaction behind that absorbs its retransmissions for
// 32 s; those never turn the calls after it away.
TEST_P(Agents, AHundredCallsInARowAreAllAnswered) {
    bob->request("autoanswer 200", "^autoanswer");
    for (int i = 1; i <= 100; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        alice->forget_pending();
        bob->forget_pending();
        const std::string placed = alice->request("call " + uri("bob"), "^call ");
        ASSERT_EQ(placed.rfind("call 0 ", 0), 0u) << placed;
        const std::string call = placed.substr(7);
        ASSERT_FALSE(alice->wait_for("^state " + call + " 5 CONFIRMED 200").empty());
        ASSERT_FALSE(bob->wait_for("^state [0-9]+ 5 CONFIRMED 200").empty());
        alice->request("hangup 0 " + call, "^hangup 0");
        ASSERT_FALSE(alice->wait_for("^state " + call + " 6 DISCONNCTD 200").empty()) << "the BYE was answered";
        ASSERT_FALSE(bob->wait_for("^state [0-9]+ 6 DISCONNCTD").empty());
    }
}

TEST_P(Agents, BusyAgentRefusesWith486) {
    bob->request("autoanswer 486", "^autoanswer");
    alice->request("call " + uri("bob"), "^call 0 0");
    EXPECT_FALSE(alice->wait_for("^state 0 6 DISCONNCTD 486").empty());
    EXPECT_FALSE(bob->wait_for("^state 0 6 DISCONNCTD 486").empty());
}

TEST_P(Agents, CancelOfARingingCallGives487) {
    bob->request("autoanswer 180", "^autoanswer");
    alice->request("call " + uri("bob"), "^call 0 0");
    ASSERT_FALSE(alice->wait_for("^state 0 3 EARLY 180").empty());
    ASSERT_FALSE(bob->wait_for("^state 0 3 EARLY 180").empty());
    alice->request("hangup", "^hangup 0");
    EXPECT_FALSE(alice->wait_for("^state 0 6 DISCONNCTD 487").empty());
    EXPECT_FALSE(bob->wait_for("^state 0 6 DISCONNCTD 487").empty());
}

// Hang-up with code 0: 200 (BYE) for a confirmed call, 603 for an incoming call not answered.
TEST_P(Agents, HangupChoosesItsCode) {
    struct row {
        const char* name;
        bool answer;         // the callee answers before the hang-up
        bool callee_hangs;   // who hangs up
        const char* caller_sees;
        const char* callee_sees;
    } rows[] = {
        {"confirmed, caller hangs up", true, false, "^state 0 6 DISCONNCTD 200", "^state 0 6 DISCONNCTD 200"},
        {"confirmed, callee hangs up", true, true, "^state 0 6 DISCONNCTD 200", "^state 0 6 DISCONNCTD 200"},
        {"ringing, callee declines", false, true, "^state 0 6 DISCONNCTD 603", "^state 0 6 DISCONNCTD 603"},
    };
    for (const auto& r : rows) {
        alice->forget_pending();
        bob->forget_pending();
        bob->request(r.answer ? "autoanswer 180 200" : "autoanswer 180", "^autoanswer");
        alice->request("call " + uri("bob"), "^call 0 0");
        ASSERT_FALSE(bob->wait_for(r.answer ? "^state 0 5 CONFIRMED" : "^state 0 3 EARLY").empty()) << r.name;
        ASSERT_FALSE(alice->wait_for(r.answer ? "^state 0 5 CONFIRMED" : "^state 0 3 EARLY").empty()) << r.name;
        (r.callee_hangs ? bob : alice)->request("hangup", "^hangup 0");
        EXPECT_FALSE(alice->wait_for(r.caller_sees).empty()) << r.name;
        EXPECT_FALSE(bob->wait_for(r.callee_sees).empty()) << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Agents, ::testing::Values(mode{"plain", false}, mode{"scrambled", true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AgentsAuth, ProxyChallengesOnRegisterAndInviteAreAnswered) {
    test_registrar::options opts;
    opts.passwords = {{"alice", "alicepw"}, {"bob", "bobpw"}};
    opts.challenge_invite = true;
    opts.proxy_challenge = true;  // 407 for REGISTER too
    opts.qop = true;
    test_registrar registrar(opts);
    agent_process alice("alice"), bob("bob");
    for (auto* a : {&alice, &bob}) {
        std::string user = a == &alice ? "alice" : "bob";
        a->start_transport();
        a->send("register sip:" + user + "@127.0.0.1:" + std::to_string(registrar.port()) + " " + registrar.uri() +
                " " + user + " " + opts.passwords[user]);
        ASSERT_FALSE(a->wait_for("^reg 0 200").empty());
    }
    bob.request("autoanswer 200", "^autoanswer");
    alice.request("call sip:bob@127.0.0.1:" + std::to_string(registrar.port()), "^call 0 0");
    EXPECT_FALSE(alice.wait_for("^state 0 5 CONFIRMED 200").empty());
    EXPECT_FALSE(bob.wait_for("^state 0 5 CONFIRMED 200").empty());
    EXPECT_GE(registrar.challenges_sent(), 3);  // two REGISTERs and the INVITE
}

}  // namespace
