// One endpoint against far sides that a hostile or unlucky network gives it: answers too long to
// print, strangers calling straight in, floods of INVITEs, unknown SIP versions, and names that
// a silent resolver never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "endpoint_fixture.h"
#include "internal.h"
#include "message_text.h"
#include "sockets.h"

using namespace std::chrono_literals;
using bxp_test::status_of;
using namespace endpoint_test;

namespace {

using steady = std::chrono::steady_clock;

// An INVITE from `from` (its own address and port in Via and Contact, unless `contact_host`
// names another host), offering PCMA/PCMU with the media address `media_host`.
std::string invite_from(const bxp_test::udp_socket& from, const std::string& from_addr, int to_port,
                        const std::string& call_id, const std::string& contact_host = "",
                        const std::string& media_host = "127.0.0.1", const std::string& version = "SIP/2.0") {
    static int n = 0;
    ++n;
    std::string body = sdp_body(far_rtp_port(), "sendrecv");
    if (media_host != "127.0.0.1") body.replace(body.find("c=IN IP4 127.0.0.1"), 18, "c=IN IP4 " + media_host);
    const std::string contact = (contact_host.empty() ? from_addr : contact_host) + ":" + std::to_string(from.port());
    return "INVITE sip:u@127.0.0.1:" + std::to_string(to_port) + " " + version + "\r\nVia: SIP/2.0/UDP " + from_addr +
           ":" + std::to_string(from.port()) + ";rport;branch=z9hG4bKhostile" + std::to_string(n) +
           "\r\nFrom: <sip:far@" + from_addr + ">;tag=h" + std::to_string(n) + "\r\nTo: <sip:u@127.0.0.1>\r\nCall-ID: " +
           call_id + "\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:far@" + contact +
           ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The next answer with this status code within `timeout` ("" when none came).
std::string answer_with(bxp_test::udp_socket& s, int code, std::chrono::milliseconds timeout = 2s) {
    auto until = steady::now() + timeout;
    while (steady::now() < until) {
        std::string m = s.receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()));
        if (status_of(m) == code) return m;
    }
    return "";
}

bool has_event_with_prefix(const std::string& prefix) {
    std::lock_guard<std::mutex> g(ev.lock);
    return std::any_of(ev.lines.begin(), ev.lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

int server_transactions() {
    std::lock_guard<std::recursive_mutex> g(sipua::detail::stack_lock());
    return static_cast<int>(sipua::detail::ep().transactions.server_count());
}

// A 2xx that cannot be printed (a Call-ID of thousands of bytes) ends its call: the caller gets
// a 500 when that fits, the slot is free again, and nothing reads the freed answer (this test
// also runs in the sanitizer build).
TEST_F(Endpoint, AnAnswerTooLongToSendEndsTheCallAndFreesItsSlot) {
    add_account("");
    struct row {
        size_t call_id_bytes;
        bool error_answer_fits;
    } rows[] = {{3600, true}, {3900, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE("Call-ID of " + std::to_string(r.call_id_bytes) + " bytes");
        ev.clear();
        far.drain();
        std::string call_id = "big-" + std::to_string(r.call_id_bytes) + "-" + std::string(r.call_id_bytes - 9, 'c');
        far.send(invite_from(far, "127.0.0.1", port, call_id), port);
        ASSERT_TRUE(ev.wait("incoming 0"));
        EXPECT_EQ(sipua::call_answer(0, 200), sipua::PJ_ETOOBIG);
        EXPECT_TRUE(ev.wait("state 0 6 500", 0ms)) << "DISCONNECTED inside call_answer";
        EXPECT_EQ(sipua::call_get_count(), 0u);
        EXPECT_FALSE(sipua::call_is_active(0));
        std::string error = answer_with(far, 500, 1s);
        while (!error.empty() && bxp_test::header(error, "Call-ID") != call_id) error = answer_with(far, 500, 1s);
        EXPECT_EQ(!error.empty(), r.error_answer_fits);
        EXPECT_EQ(answer_with(far, 200, 600ms), "") << "no 2xx goes out";
    }
    // Four such calls in a row leave every slot free for the next real caller.
    for (int i = 0; i < 4; ++i) {
        ev.clear();
        far.send(invite_from(far, "127.0.0.1", port, "again-" + std::to_string(i) + std::string(3900, 'x')), port);
        ASSERT_TRUE(ev.wait("incoming 0"));
        sipua::call_answer(0, 200);
    }
    ev.clear();
    far.send(invite_from(far, "127.0.0.1", port, "a-real-caller"), port);
    EXPECT_TRUE(ev.wait("incoming 0"));
    EXPECT_EQ(answer_with(far, 486, 300ms), "");
}

// Once the allowed sources are set, a request from anywhere else is refused 403 and logged,
// before any call exists; the servers themselves still get through, names once they resolve.
TEST_F(Endpoint, OnlyTheAllowedSourcesMayCall) {
    add_account("");
    bxp_test::udp_socket server(0, "127.0.0.2");
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(sipua::set_allowed_sources({"127.0.0.2"}), sipua::SUCCESS);

    far.send(invite_from(far, "127.0.0.1", port, "direct-call"), port);
    EXPECT_FALSE(answer_with(far, 403).empty());
    far.send(request("OPTIONS"), port);
    EXPECT_FALSE(answer_with(far, 403).empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(has_event_with_prefix("incoming")) << "a stranger never rings the phone";
    EXPECT_NE(read_log().find("refused INVITE from 127.0.0.1:" + std::to_string(far.port())), std::string::npos);

    server.send(invite_from(server, "127.0.0.2", port, "via-the-server"), port);
    EXPECT_TRUE(ev.wait("incoming 0"));
    ASSERT_EQ(sipua::call_hangup(0, 486), sipua::SUCCESS);
    EXPECT_FALSE(answer_with(server, 486).empty());

    // A name joins once it has resolved (localhost, from the hosts file).
    ASSERT_EQ(sipua::set_allowed_sources({"localhost"}), sipua::SUCCESS);
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        far.send(request("OPTIONS"), port);
        answered = !answer_with(far, 200, 200ms).empty();
    }
    EXPECT_TRUE(answered);
    ASSERT_EQ(sipua::set_allowed_sources({}), sipua::SUCCESS);
    server.send(request("OPTIONS"), port);
    far.send(request("OPTIONS"), port);
    EXPECT_FALSE(answer_with(far, 200).empty()) << "an empty list takes requests from anywhere";
}

// With every call slot busy, further INVITEs get 486 without a transaction each, so a flood
// leaves nothing behind; an unknown SIP version is answered 505.
TEST_F(Endpoint, FloodsAreRefusedBeforeTransactionsAndUnknownVersionsGet505) {
    add_account("");
    for (int i = 0; i < sipua::MAX_CALLS; ++i) {
        far.send(invite_from(far, "127.0.0.1", port, "ringing-" + std::to_string(i)), port);
        ASSERT_TRUE(ev.wait("incoming " + std::to_string(i)));
    }
    const int before = server_transactions();
    far.drain();
    for (int i = 0; i < 300; ++i) far.send(invite_from(far, "127.0.0.1", port, "flood-" + std::to_string(i)), port);
    int busy = 0;
    while (busy < 300) {
        std::string m = far.receive(2s);
        if (m.empty()) break;
        if (status_of(m) == 486) ++busy;
    }
    EXPECT_EQ(busy, 300);
    EXPECT_EQ(server_transactions(), before) << "no transaction per refused INVITE";
    EXPECT_EQ(sipua::call_get_count(), 4u);

    for (const char* method : {"OPTIONS", "INVITE"}) {
        SCOPED_TRACE(method);
        std::string m = std::string(method) == "INVITE"
                            ? invite_from(far, "127.0.0.1", port, "future", "", "127.0.0.1", "SIP/9.9")
                            : request("OPTIONS");
        if (std::string(method) == "OPTIONS") m.replace(m.find("SIP/2.0"), 7, "SIP/9.9");
        far.send(m, port);
        EXPECT_FALSE(answer_with(far, 505).empty());
    }
}

// A CANCEL of no call gets its 481 without a transaction. Requests of a live call's dialog are all
// answered, however many come, and the transactions they leave behind (each absorbs
// retransmissions of its request for 32 s) stay bounded.
TEST_F(Endpoint, CancelsOfNoCallAndFloodsInADialogLeaveLittleBehind) {
    add_account("");
    const int before = server_transactions();
    far.drain();
    for (int i = 0; i < 300; ++i) far.send(request("CANCEL"), port);
    int unknown = 0;
    while (unknown < 300) {
        std::string m = far.receive(2s);
        if (m.empty()) break;
        if (status_of(m) == 481) ++unknown;
    }
    EXPECT_EQ(unknown, 300);
    EXPECT_EQ(server_transactions(), before) << "no transaction per CANCEL of no call";

    far.send(invite_from(far, "127.0.0.1", port, "a-busy-dialog"), port);
    ASSERT_TRUE(ev.wait("incoming 0"));
    ASSERT_EQ(sipua::call_answer(0, 200), sipua::SUCCESS);
    const std::string ok = answer_with(far, 200);
    ASSERT_FALSE(ok.empty());
    auto in_dialog = [&](const std::string& method, int cseq) {
        return method + " sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(far.port()) + ";branch=z9hG4bKdialog" + std::to_string(cseq) + "\r\nFrom: " +
               bxp_test::header(ok, "From") + "\r\nTo: " + bxp_test::header(ok, "To") + "\r\nCall-ID: " +
               bxp_test::header(ok, "Call-ID") + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
               "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    };
    far.send(in_dialog("ACK", 1), port);
    ASSERT_TRUE(ev.wait("state 0 5 200"));

    const int flood = static_cast<int>(sipua::detail::transaction_table::kMaxAbsorbing) + 200;
    int answered = 0;
    for (int cseq = 2; cseq < 2 + flood; ++cseq) {
        far.send(in_dialog("INFO", cseq), port);
        const std::string answer = answer_with(far, 200);
        answered += bxp_test::header(answer, "CSeq") == std::to_string(cseq) + " INFO";
    }
    EXPECT_EQ(answered, flood);
    EXPECT_LE(server_transactions(), before + static_cast<int>(sipua::detail::transaction_table::kMaxAbsorbing));
    EXPECT_TRUE(sipua::call_is_active(0));

    far.send(in_dialog("BYE", 2 + flood), port);
    EXPECT_EQ(bxp_test::header(answer_with(far, 200), "CSeq"), std::to_string(2 + flood) + " BYE");
    EXPECT_TRUE(ev.wait("state 0 6 200"));
}

// A name server that never answers holds nothing up: SIP is answered at once while a
// registrar, a call target, a Contact and an SDP address wait for their names.
class SilentResolver : public Endpoint {
protected:
    void configure(sipua::config& cfg) override { cfg.nameserver = {"127.0.0.1:" + std::to_string(dns.port())}; }
    // The longest time an OPTIONS waits for its 200 over `rounds` tries.
    std::chrono::milliseconds slowest_options(int rounds) {
        std::chrono::milliseconds worst{0};
        for (int i = 0; i < rounds; ++i) {
            auto t0 = steady::now();
            far.send(request("OPTIONS"), port);
            if (answer_with(far, 200, 2s).empty()) return 2s;
            worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0));
        }
        return worst;
    }
    bxp_test::udp_socket dns;  // takes the queries and answers none
};

TEST_F(SilentResolver, SipIsAnsweredWhileNamesWait) {
    auto t0 = steady::now();
    sipua::acc_config cfg;
    sipua::acc_config_default(&cfg);
    cfg.id = "sip:alice@registrar.example";
    cfg.reg_uri = "sip:registrar.example";
    sipua::acc_id acc = sipua::INVALID_ID;
    ASSERT_EQ(sipua::acc_add(&cfg, true, &acc), sipua::SUCCESS);
    sipua::call_id call = sipua::INVALID_ID;
    ASSERT_EQ(sipua::call_make_call(acc, "sip:bob@phone.example", 0, nullptr, nullptr, &call), sipua::SUCCESS);
    EXPECT_LT(steady::now() - t0, 100ms) << "acc_add and call_make_call do not wait for a name";
    EXPECT_TRUE(ev.wait("state 0 1 0", 0ms)) << "the call is CALLING while its target resolves";
    EXPECT_FALSE(dns.receive(2s).empty()) << "the names are asked of the silent server";

    far.send(invite_from(far, "127.0.0.1", port, "named-peer", "contact.example", "media.example"), port);
    EXPECT_FALSE(answer_with(far, 100, 100ms).empty());
    EXPECT_TRUE(ev.wait("incoming 1", 100ms));
    auto worst = slowest_options(20);
    printf("slowest OPTIONS answer with lookups hanging: %lld ms\n", static_cast<long long>(worst.count()));
    EXPECT_LT(worst, 100ms);
    ASSERT_EQ(sipua::call_answer(1, 200), sipua::SUCCESS);
    EXPECT_FALSE(answer_with(far, 200, 100ms).empty()) << "the answer does not wait for the media address";
    EXPECT_LT(slowest_options(5), 100ms);
}

// A name that cannot resolve is reported from the worker, not inside acc_add. The name server
// keeps quiet while the test holds its socket, so nothing can be reported before the test looks,
// and refuses (its port closed) once the test lets it go.
class RefusingResolver : public Endpoint {
protected:
    void configure(sipua::config& cfg) override { cfg.nameserver = {"127.0.0.1:" + std::to_string(dns_->port())}; }

    std::unique_ptr<bxp_test::udp_socket> dns_ = std::make_unique<bxp_test::udp_socket>(bxp_test::free_udp_port());
};

TEST_F(RefusingResolver, AnUnresolvableRegistrarIsReportedLater) {
    ASSERT_TRUE(dns_->ok());
    sipua::acc_config cfg;
    sipua::acc_config_default(&cfg);
    cfg.id = "sip:alice@nowhere.invalid";
    cfg.reg_uri = "sip:nowhere.invalid";
    sipua::acc_id id = sipua::INVALID_ID;
    ASSERT_EQ(sipua::acc_add(&cfg, false, &id), sipua::SUCCESS);
    EXPECT_FALSE(has_event_with_prefix("reg ")) << "acc_add does not wait for the answer";
    EXPECT_FALSE(dns_->receive(5s).empty()) << "the worker asks the name server";
    dns_.reset();
    ASSERT_TRUE(ev.wait("reg " + std::to_string(id) + " 502", 15s));
    EXPECT_NE(ev.reg_thread.load(), std::this_thread::get_id());
    sipua::acc_info info;
    ASSERT_EQ(sipua::acc_get_info(id, &info), sipua::SUCCESS);
    EXPECT_EQ(info.status_text, "Registrar host does not resolve");
}

}  // namespace
