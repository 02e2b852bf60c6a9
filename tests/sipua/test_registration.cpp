// Registrations of one endpoint: the realm's credentials reused by refreshes and the
// un-REGISTER, a nonce gone stale, reused credentials refused, the timers of a registration
// when nothing else happens, and answers matched to their transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "endpoint_fixture.h"
#include "internal.h"
#include "test_registrar.h"

using namespace std::chrono_literals;
using namespace endpoint_test;
using bxp_test::test_registrar;

namespace {

using steady = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = steady::now() + timeout;
    while (!done()) {
        if (steady::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

size_t transactions() {
    std::lock_guard<std::recursive_mutex> g(sipua::detail::stack_lock());
    return sipua::detail::ep().transactions.size();
}

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

std::string reg_line(sipua::acc_id id, int status) { return "reg " + std::to_string(id) + " " + std::to_string(status); }

// Against the registrar of the tests, which checks every answer (and with qop, that the nonce
// count grows): one challenge for the registration, none for its refreshes and its
// un-REGISTER, one more when the nonce has gone stale.
TEST_F(Endpoint, RefreshesAndTheUnregistrationReuseTheCredentialsOfTheRealm) {
    struct row {
        const char* name;
        bool qop;
        bool proxy;  // 407 rather than 401
    } rows[] = {{"401 without qop", false, false}, {"407 with qop", true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ev.clear();
        test_registrar::options opts;
        opts.passwords = {{"alice", "secret"}};
        opts.qop = r.qop;
        opts.proxy_challenge = r.proxy;
        test_registrar registrar(opts);
        // Two seconds granted: refreshed every second.
        sipua::acc_id id = add_account(registrar.uri(), "secret", 0, 2);
        ASSERT_TRUE(ev.wait(reg_line(id, 200)));
        EXPECT_EQ(registrar.challenges_sent(), 1);
        ASSERT_TRUE(wait_until([&] { return registrar.registers_seen() >= 3; }, 5s));
        EXPECT_EQ(registrar.challenges_sent(), 1) << "the refreshes carried the credentials";

        registrar.expire_nonces();
        ASSERT_TRUE(wait_until([&] { return registrar.registers_seen() >= 4; }, 5s));
        EXPECT_EQ(registrar.stale_challenges_sent(), 1);
        EXPECT_EQ(registrar.challenges_sent(), 2) << "one answer to the stale nonce";
        EXPECT_EQ(ev.count(reg_line(id, 401)) + ev.count(reg_line(id, 407)), 0) << "no failure was reported";

        ASSERT_EQ(sipua::acc_del(id), sipua::SUCCESS);
        EXPECT_TRUE(wait_until([&] { return !registrar.is_bound("alice"); }, 3s));
        EXPECT_EQ(registrar.challenges_sent(), 2) << "the un-REGISTER carried the credentials";
    }
}

// What a challenge to reused credentials gets: the same nonce again means they were refused
// (reported, and no loop); the same nonce stale, or a new one, gets a fresh answer. With qop the
// nonce count goes on with its nonce and starts again with a new one.
TEST_F(Endpoint, AChallengeToReusedCredentialsIsAnsweredOnlyWhenItAsksAfresh) {
    const std::string first = "WWW-Authenticate: Digest realm=\"far\", nonce=\"n1\", qop=\"auth\"\r\n";
    struct row {
        const char* name;
        const char* challenge;
        const char* answered_with;  // null: refused, the registration fails
        const char* nonce;          // of the answer
    } rows[] = {
        {"the same nonce again", "WWW-Authenticate: Digest realm=\"far\", nonce=\"n1\", qop=\"auth\"\r\n", nullptr, ""},
        {"the same nonce, stale",
         "WWW-Authenticate: Digest realm=\"far\", nonce=\"n1\", qop=\"auth\", stale=true\r\n",
         "nonce=\"n1\", uri=\"sip:127.0.0.1:@PORT@\", response=*, qop=auth, nc=00000003", "n1"},
        {"a new nonce", "WWW-Authenticate: Digest realm=\"far\", nonce=\"n2\", qop=\"auth\"\r\n",
         "nonce=\"n2\", uri=\"sip:127.0.0.1:@PORT@\", response=*, qop=auth, nc=00000001", "n2"},
    };
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(far.port());
    // The Authorization of `msg` matches `pattern` (its response value left out).
    const auto authorized = [&](const std::string& msg, std::string pattern) {
        pattern.replace(pattern.find("@PORT@"), 6, std::to_string(far.port()));
        const std::string auth = header(msg, "Authorization");
        const size_t star = pattern.find('*');
        const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
        return auth.find(head) != std::string::npos && auth.find(tail) != std::string::npos;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ev.clear();
        far.drain();
        sipua::acc_id id = add_account(registrar, "secret", 0, 2);
        std::string reg = far.receive_containing("REGISTER", 2s);
        ASSERT_FALSE(reg.empty());
        EXPECT_EQ(header(reg, "Authorization"), "");
        far.send(respond(reg, "401 Unauthorized", first), port);
        reg = far.receive_containing("REGISTER", 2s);
        EXPECT_TRUE(authorized(reg, "nonce=\"n1\", uri=\"sip:127.0.0.1:@PORT@\", response=*, qop=auth, nc=00000001"))
            << reg;
        far.send(respond(reg, "200 OK", "Expires: 2\r\n"), port);
        ASSERT_TRUE(ev.wait(reg_line(id, 200)));

        // The refresh carries the credentials at once, the nonce count moved on.
        reg = far.receive_containing("REGISTER", 3s);
        EXPECT_TRUE(authorized(reg, "nonce=\"n1\", uri=\"sip:127.0.0.1:@PORT@\", response=*, qop=auth, nc=00000002"))
            << reg;
        far.send(respond(reg, "401 Unauthorized", r.challenge), port);
        if (!r.answered_with) {
            EXPECT_TRUE(ev.wait(reg_line(id, 401)));
            EXPECT_EQ(far.receive_containing("REGISTER", 1500ms), "") << "no answer to a refusal";
            sipua::acc_del(id);
            continue;
        }
        reg = far.receive_containing("REGISTER", 2s);
        EXPECT_TRUE(authorized(reg, r.answered_with)) << reg;
        far.send(respond(reg, "200 OK", "Expires: 300\r\n"), port);
        EXPECT_TRUE(wait_until([&] { return ev.count(reg_line(id, 200)) == 2; }, 3s));
        EXPECT_EQ(ev.count(reg_line(id, 401)), 0);
        // The un-REGISTER carries the credentials of the last challenge.
        ASSERT_EQ(sipua::acc_del(id), sipua::SUCCESS);
        reg = far.receive_containing("REGISTER", 2s);
        EXPECT_EQ(header(reg, "Expires"), "0");
        EXPECT_NE(header(reg, "Authorization").find(std::string("nonce=\"") + r.nonce + "\""), std::string::npos) << reg;
        far.send(respond(reg, "200 OK"), port);
    }
}

// Nothing but the stack's own timers: the REGISTER is sent again after 0.5, 1 and 2 s, the
// registration is refreshed before it expires, the un-REGISTER (sent from this thread) is
// sent again after 0.5 s, and finished transactions go after timer K (5 s). The worker sleeps
// until its next deadline, so each of these must wake it on time.
TEST_F(Endpoint, TimersFireOnTimeWithoutTraffic) {
    sipua::acc_id id = add_account("sip:127.0.0.1:" + std::to_string(far.port()), "secret", 0, 2);
    std::string reg = far.receive_containing("REGISTER", 2s);
    ASSERT_FALSE(reg.empty());
    const auto first = steady::now();
    for (double expected : {0.5, 1.5, 3.5}) {
        SCOPED_TRACE("retransmission expected at " + std::to_string(expected) + " s");
        EXPECT_EQ(far.receive_containing("REGISTER", 3s), reg);
        const double at = seconds_since(first);
        EXPECT_GE(at, expected - 0.25);  // the first arrival may have been read late
        EXPECT_LE(at, expected + 0.5);
    }
    far.send(respond(reg, "200 OK", "Expires: 2\r\n"), port);
    const auto answered = steady::now();
    ASSERT_TRUE(ev.wait(reg_line(id, 200)));
    std::string refresh = far.receive_containing("REGISTER", 3s);
    ASSERT_FALSE(refresh.empty());
    EXPECT_GE(seconds_since(answered), 0.9) << "refreshed half way through its 2 s";
    EXPECT_LE(seconds_since(answered), 1.6);
    far.send(respond(refresh, "200 OK", "Expires: 300\r\n"), port);
    ASSERT_TRUE(wait_until([&] { return ev.count(reg_line(id, 200)) == 2; }, 3s));

    ASSERT_EQ(sipua::acc_del(id), sipua::SUCCESS);
    const std::string unreg = far.receive_containing("REGISTER", 2s);
    const auto deleted = steady::now();
    EXPECT_EQ(header(unreg, "Expires"), "0");
    EXPECT_EQ(far.receive_containing("REGISTER", 2s), unreg) << "sent again";
    EXPECT_GE(seconds_since(deleted), 0.25);
    EXPECT_LE(seconds_since(deleted), 1.0);
    far.send(respond(unreg, "200 OK"), port);

    EXPECT_EQ(transactions(), 3u) << "the three REGISTER transactions wait out timer K";
    ASSERT_TRUE(wait_until([] { return transactions() <= 2; }, 8s));
    EXPECT_GE(seconds_since(answered), 4.9) << "the first one goes 5 s after its answer";
    EXPECT_LE(seconds_since(answered), 6.0);
    EXPECT_TRUE(wait_until([] { return transactions() == 0; }, 4s));
}

// An answer belongs to the transaction of its top Via branch and its CSeq method: another
// branch, or the same branch with another method, is not the REGISTER's answer.
TEST_F(Endpoint, AnswersFindTheirTransactionByBranchAndMethod) {
    sipua::acc_id id = add_account("sip:127.0.0.1:" + std::to_string(far.port()), "secret", 0);
    const std::string reg = far.receive_containing("REGISTER", 2s);
    ASSERT_FALSE(reg.empty());
    const std::string branch = header(reg, "Via").substr(header(reg, "Via").find("branch=") + 7);
    struct row {
        const char* name;
        std::string from, to;
    } rows[] = {
        {"another branch", branch, "z9hG4bKother"},
        {"another method", " REGISTER", " OPTIONS"},
    };
    for (const auto& r : rows) {
        std::string answer = respond(reg, "403 Forbidden");
        answer.replace(answer.find(r.from), r.from.size(), r.to);
        far.send(answer, port);
    }
    far.send(respond(reg, "200 OK", "Expires: 300\r\n"), port);
    EXPECT_TRUE(ev.wait(reg_line(id, 200)));
    EXPECT_EQ(ev.count(reg_line(id, 403)), 0);
}

}  // namespace
