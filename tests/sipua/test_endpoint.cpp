// One endpoint in this process against raw UDP sockets on 127.0.0.1 that play the far side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "endpoint_fixture.h"
#include "message_text.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "stack_protect/stack_protect.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using bxp_test::status_of;

namespace {

using namespace endpoint_test;

TEST_F(Endpoint, PortInUseGivesTheAddressInUseStatus) {
    // The endpoint's own port is taken by the endpoint itself: a second stack is not needed.
    bxp_test::udp_socket taken;
    ASSERT_TRUE(taken.ok());
    sipua::destroy();
    ASSERT_EQ(sipua::create(0), sipua::SUCCESS);
    ASSERT_EQ(sipua::init(nullptr, nullptr, nullptr), sipua::SUCCESS);
    sipua::transport_config tc;
    tc.port = taken.port();
    tc.bound_addr = "127.0.0.1";
    EXPECT_EQ(sipua::transport_create(sipua::TRANSPORT_UDP, &tc, nullptr), 130048);
    EXPECT_EQ(sipua::strerror(130048), "Address already in use");
    tc.port = 0;
    EXPECT_EQ(sipua::transport_create(sipua::TRANSPORT_UDP, &tc, nullptr), sipua::SUCCESS);
}

TEST_F(Endpoint, RegisterRetransmitsTheSameBytesAndReframesAfterAChallenge) {
    stack_protect::get_scramble_cfg().set_modes(2);
    stack_protect::get_scramble_cfg().set_identity("alice", "framekey");
    add_account("sip:127.0.0.1:" + std::to_string(far.port()));
    std::string first = far.receive(2s);
    ASSERT_GT(first.size(), 10u);
    EXPECT_EQ(first.substr(0, 2), "KS");
    std::string again = far.receive(2s);  // timer E: the same datagram
    EXPECT_EQ(again, first);

    auto unframe = [](std::string d) {
        std::vector<char> buf(d.begin(), d.end());
        buf.push_back('\0');
        size_t len = d.size();
        EXPECT_EQ(stack_protect::sip_unframe(buf.data(), &len, "framekey"), 0);
        return std::string(buf.data(), len);
    };
    std::string reg1 = unframe(first);
    ASSERT_EQ(reg1.rfind("REGISTER sip:127.0.0.1:", 0), 0u) << reg1;
    EXPECT_NE(header(reg1, "Via").find("SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";rport;branch=z9hG4bK"), std::string::npos);
    EXPECT_EQ(header(reg1, "Contact"), "<sip:alice@127.0.0.1:" + std::to_string(port) + ">");
    EXPECT_EQ(header(reg1, "Expires"), "300");
    EXPECT_EQ(header(reg1, "User-Agent"), "endpoint-test");

    far.send(respond(reg1, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"far\", nonce=\"abc\", qop=\"auth\"\r\n"), port);
    std::string second;
    do second = far.receive(2s);
    while (second == first);
    ASSERT_FALSE(second.empty());
    std::string reg2 = unframe(second);
    EXPECT_NE(header(reg2, "Authorization").find("Digest username=\"alice\", realm=\"far\", nonce=\"abc\""), std::string::npos);
    EXPECT_NE(header(reg2, "CSeq"), header(reg1, "CSeq"));
    EXPECT_NE(header(reg2, "Via"), header(reg1, "Via"));
    EXPECT_EQ(header(reg2, "Call-ID"), header(reg1, "Call-ID"));

    far.send(respond(reg2, "200 OK", "Contact: <sip:alice@127.0.0.1:" + std::to_string(port) + ">;expires=60\r\n"), port);
    EXPECT_TRUE(ev.wait("reg 0 200"));
    sipua::acc_info info;
    ASSERT_EQ(sipua::acc_get_info(0, &info), sipua::SUCCESS);
    EXPECT_EQ(info.status_text, "OK");
    EXPECT_GT(info.expires, 50);
    EXPECT_LE(info.expires, 60);

    std::string log = read_log();
    EXPECT_NE(log.find("TX "), std::string::npos);
    EXPECT_NE(log.find(":\nKS\n--end msg--"), std::string::npos) << "a framed message logs as its tag";
    EXPECT_EQ(log.find("secret"), std::string::npos) << "the password is never logged";
}

TEST_F(Endpoint, RegistrationIsRefreshedBeforeExpiryAndKeptAliveWithRawCrLf) {
    stack_protect::get_scramble_cfg().set_modes(2);
    stack_protect::get_scramble_cfg().set_identity("alice", "k");
    add_account("sip:127.0.0.1:" + std::to_string(far.port()), "secret", 1);
    auto unframe = [](std::string d) {
        std::vector<char> buf(d.begin(), d.end());
        buf.push_back('\0');
        size_t len = d.size();
        stack_protect::sip_unframe(buf.data(), &len, "k");
        return std::string(buf.data(), len);
    };
    std::string reg1 = unframe(far.receive(2s));
    ASSERT_EQ(reg1.rfind("REGISTER", 0), 0u);
    far.send(respond(reg1, "200 OK", "Expires: 3\r\n"), port);
    ASSERT_TRUE(ev.wait("reg 0 200"));
    bool keepalive = false;
    std::string reg2;
    auto until = std::chrono::steady_clock::now() + 3s;
    while ((!keepalive || reg2.empty()) && std::chrono::steady_clock::now() < until) {
        std::string d = far.receive(500ms);
        if (d == "\r\n") keepalive = true;
        else if (!d.empty()) reg2 = unframe(d);
    }
    EXPECT_TRUE(keepalive) << "a bare CR LF, not framed";
    ASSERT_EQ(reg2.rfind("REGISTER", 0), 0u) << "refreshed before the 3 s expiry";
    EXPECT_NE(header(reg2, "CSeq"), header(reg1, "CSeq"));
    ev.clear();
    far.send(respond(reg2, "200 OK", "Expires: 300\r\n"), port);
    EXPECT_TRUE(ev.wait("reg 0 200")) << "every refresh is reported";
}

TEST_F(Endpoint, RegistrarsViewOfTheAddressIsHonouredOnce) {
    add_account("sip:127.0.0.1:" + std::to_string(far.port()));
    std::string reg1 = far.receive_containing("REGISTER", 2s);
    ASSERT_FALSE(reg1.empty());
    std::string answer = respond(reg1, "200 OK", "Expires: 300\r\n");
    size_t via = answer.find(";rport");
    ASSERT_NE(via, std::string::npos);
    answer.replace(via, 6, ";received=127.0.0.2;rport=5555");
    far.send(answer, port);
    std::string reg2 = far.receive_containing("REGISTER", 2s);
    EXPECT_EQ(header(reg2, "Contact"), "<sip:alice@127.0.0.2:5555>") << "registered again under the address the registrar sees";
    far.send(respond(reg2, "200 OK", "Expires: 300\r\n"), port);
    EXPECT_TRUE(ev.wait("reg 0 200"));
    EXPECT_EQ(ev.count("reg 0 200"), 1);
}

TEST_F(Endpoint, DestroyEndsCallsAndUnregisters) {
    sipua::acc_id acc = add_account("sip:127.0.0.1:" + std::to_string(far.port()));
    std::string reg = far.receive_containing("REGISTER", 2s);
    far.send(respond(reg, "200 OK", "Expires: 300\r\n"), port);
    ASSERT_TRUE(ev.wait("reg 0 200"));
    sipua::call_id call;
    ASSERT_EQ(sipua::call_make_call(acc, "sip:bob@127.0.0.1:" + std::to_string(far.port()), 0, nullptr, nullptr, &call),
              sipua::SUCCESS);
    std::string invite = far.receive_containing("INVITE", 2s);
    far.send(respond(invite, "180 Ringing"), port);
    ASSERT_TRUE(ev.wait("state 0 3 180"));
    std::thread answerer([&] {
        // The far side answers the CANCEL and the un-REGISTER so that destroy need not wait.
        for (int i = 0; i < 2; ++i) {
            std::string m = far.receive(2s);
            if (m.rfind("CANCEL", 0) == 0) {
                far.send(respond(m, "200 OK"), port);
                far.send(respond(invite, "487 Request Terminated"), port);
                ev.add("far got CANCEL");
            } else if (m.rfind("REGISTER", 0) == 0) {
                far.send(respond(m, "200 OK"), port);
                ev.add("far got REGISTER expires " + header(m, "Expires"));
            }
        }
    });
    EXPECT_EQ(sipua::destroy(), sipua::SUCCESS);
    answerer.join();
    EXPECT_TRUE(ev.wait("state 0 6 487", 0ms)) << "the end of the call is reported";
    EXPECT_TRUE(ev.wait("far got CANCEL", 0ms));
    EXPECT_TRUE(ev.wait("far got REGISTER expires 0", 0ms));
    EXPECT_FALSE(sipua::is_created());
}

TEST_F(Endpoint, RegistrationResultsReachTheHandler) {
    struct row {
        const char* answer;
        int status;
    } rows[] = {{"403 Forbidden", 403}, {"404 Not Found", 404}, {"503 Service Unavailable", 503}};
    for (const auto& r : rows) {
        ev.clear();
        sipua::acc_id id = add_account("sip:127.0.0.1:" + std::to_string(far.port()));
        std::string reg = far.receive(2s);
        ASSERT_FALSE(reg.empty());
        far.send(respond(reg, r.answer), port);
        EXPECT_TRUE(ev.wait("reg " + std::to_string(id) + " " + std::to_string(r.status))) << r.answer;
        EXPECT_EQ(sipua::acc_del(id), sipua::SUCCESS);
        EXPECT_NE(sipua::acc_del(id), sipua::SUCCESS) << "a stale id is refused";
    }
    // A challenge answered once and challenged again is a failure, not a loop.
    ev.clear();
    sipua::acc_id id = add_account("sip:127.0.0.1:" + std::to_string(far.port()));
    std::string reg = far.receive_containing("REGISTER", 2s);
    far.send(respond(reg, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\"\r\n"), port);
    reg = far.receive_containing("Authorization", 2s);
    ASSERT_FALSE(reg.empty());
    far.send(respond(reg, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"x\", nonce=\"n2\"\r\n"), port);
    EXPECT_TRUE(ev.wait("reg " + std::to_string(id) + " 401"));
}

TEST_F(Endpoint, AccountTableHoldsEightAndValidatesInput) {
    sipua::acc_config cfg;
    sipua::acc_config_default(&cfg);
    for (int i = 0; i < sipua::MAX_ACC; ++i) {
        cfg.id = "sip:user" + std::to_string(i) + "@127.0.0.1";
        sipua::acc_id id;
        ASSERT_EQ(sipua::acc_add(&cfg, false, &id), sipua::SUCCESS);
        EXPECT_EQ(id, i);
    }
    sipua::acc_id id = -5;
    EXPECT_EQ(sipua::acc_add(&cfg, false, &id), sipua::PJ_ETOOMANY);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(sipua::acc_get_count(), 8u);
    sipua::acc_info info;
    ASSERT_EQ(sipua::acc_get_info(3, &info), sipua::SUCCESS);
    EXPECT_EQ(info.acc_uri, "sip:user3@127.0.0.1");
    EXPECT_FALSE(info.has_registration);
    EXPECT_EQ(info.expires, -1);
    ASSERT_EQ(sipua::acc_del(3), sipua::SUCCESS);
    cfg.id = "not a uri";
    EXPECT_EQ(sipua::acc_add(&cfg, false, &id), sipua::PJ_EINVAL);
    cfg.id = "sip:x@127.0.0.1";
    cfg.reg_uri = "sip:127.0.0.1:77777";
    EXPECT_EQ(sipua::acc_add(&cfg, false, &id), sipua::PJ_EINVAL);
    EXPECT_FALSE(sipua::acc_is_valid(3));
    EXPECT_FALSE(sipua::acc_is_valid(99));
}

TEST_F(Endpoint, InviteRetransmissionsAreByteIdenticalAndABusyAnswerEndsTheCall) {
    sipua::acc_id acc = add_account("");
    ASSERT_NE(acc, sipua::INVALID_ID);
    sipua::call_id call = sipua::INVALID_ID;
    int row_id = 42;
    ASSERT_EQ(sipua::call_make_call(acc, "sip:bob@127.0.0.1:" + std::to_string(far.port()), 0, &row_id, nullptr, &call),
              sipua::SUCCESS);
    EXPECT_TRUE(ev.wait("state 0 1 0", 0ms)) << "CALLING is reported before make_call returns";
    EXPECT_EQ(sipua::call_get_user_data(call), &row_id);
    int other = 7;
    EXPECT_EQ(sipua::call_set_user_data(call, &other), sipua::SUCCESS);
    EXPECT_EQ(sipua::call_get_user_data(call), &other);
    EXPECT_NE(sipua::call_set_user_data(3, &other), sipua::SUCCESS) << "no call 3";
    std::string first = far.receive_containing("INVITE", 2s);
    std::string again = far.receive(2s);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(again, first);
    EXPECT_NE(first.find("Content-Type: application/sdp"), std::string::npos);
    EXPECT_NE(first.find("a=rtpmap:96 telephone-event/8000"), std::string::npos);
    far.send(respond(first, "180 Ringing"), port);
    EXPECT_TRUE(ev.wait("state 0 3 180"));
    far.send(respond(first, "486 Busy Here"), port);
    EXPECT_TRUE(ev.wait("state 0 6 486"));
    std::string ack = far.receive_containing("ACK", 2s);
    EXPECT_EQ(ack.rfind("ACK sip:bob@127.0.0.1:", 0), 0u) << ack;
    EXPECT_FALSE(sipua::call_is_active(call));
}


TEST_F(Endpoint, AnsweredCallRetransmitsItsOkUntilTheAckAndAnswersReInvites) {
    std::string cid_invite;
    std::string invite = request("INVITE", "Contact: <sip:far@127.0.0.1:" + std::to_string(far.port()) + ">\r\nContent-Type: application/sdp\r\n",
                                 sdp_body(far_rtp_port(), "sendrecv"));
    far.send(invite, port);
    EXPECT_EQ(status_of(far.receive(1s)), 100);
    ASSERT_TRUE(ev.wait("incoming 0"));
    EXPECT_EQ(std::string(stack_protect::get_scramble_cfg().snapshot().last_call_id), header(invite, "Call-ID"))
        << "the server dialog's Call-ID keys the RTP frame";
    sipua::call_info info;
    ASSERT_EQ(sipua::call_get_info(0, &info), sipua::SUCCESS);
    EXPECT_EQ(info.remote_contact, "<sip:far@127.0.0.1:" + std::to_string(far.port()) + ">");
    EXPECT_EQ(info.state, sipua::INV_STATE_INCOMING);

    ASSERT_EQ(sipua::call_answer(0, 180), sipua::SUCCESS);
    std::string ringing = far.receive(1s);
    EXPECT_EQ(status_of(ringing), 180);
    EXPECT_NE(header(ringing, "To").find(";tag="), std::string::npos);
    ASSERT_EQ(sipua::call_answer(0, 200), sipua::SUCCESS);
    std::string ok = far.receive(1s);
    ASSERT_EQ(status_of(ok), 200);
    EXPECT_NE(ok.find("m=audio "), std::string::npos);
    EXPECT_NE(ok.find("RTP/AVP 8 101"), std::string::npos) << "the offerer's first codec and its telephone-event type";
    EXPECT_EQ(far.receive(2s), ok) << "the 2xx again, byte for byte, while no ACK comes";
    EXPECT_NE(read_log().find("TX " + std::to_string(ok.size()) +
                              " bytes Response msg 200/INVITE/cseq=1 (retransmission) to UDP 127.0.0.1:" +
                              std::to_string(far.port())),
              std::string::npos)
        << "logged as every retransmission";
    std::string ack = "ACK sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                      std::to_string(far.port()) + ";branch=z9hG4bKack1\r\nFrom: " + header(ok, "From") + "\r\nTo: " +
                      header(ok, "To") + "\r\nCall-ID: " + header(ok, "Call-ID") + "\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n";
    far.send(ack, port);
    EXPECT_TRUE(ev.wait("state 0 5 200"));
    EXPECT_EQ(far.receive(1200ms), "") << "no more 2xx after the ACK";

    // A re-INVITE that puts the call on hold gets the answer for it...
    auto reinvite = [&](int cseq, const std::string& body) {
        std::string m = "INVITE sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                        std::to_string(far.port()) + ";branch=z9hG4bKre" + std::to_string(cseq) + "\r\nFrom: " +
                        header(ok, "From") + "\r\nTo: " + header(ok, "To") + "\r\nCall-ID: " + header(ok, "Call-ID") +
                        "\r\nCSeq: " + std::to_string(cseq) + " INVITE\r\nContact: <sip:far@127.0.0.1:" +
                        std::to_string(far.port()) + ">\r\n" + (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        far.send(m, port);
        std::string answer;
        do answer = far.receive(1s);
        while (!answer.empty() && status_of(answer) < 200);
        far.send("ACK sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                     std::to_string(far.port()) + ";branch=z9hG4bKack" + std::to_string(cseq) + "\r\nFrom: " +
                     header(ok, "From") + "\r\nTo: " + header(ok, "To") + "\r\nCall-ID: " + header(ok, "Call-ID") +
                     "\r\nCSeq: " + std::to_string(cseq) + " ACK\r\nContent-Length: 0\r\n\r\n",
                 port);
        return answer;
    };
    std::string held = reinvite(2, sdp_body(far_rtp_port(), "sendonly"));
    ASSERT_EQ(status_of(held), 200) << held;
    EXPECT_NE(held.find("a=recvonly"), std::string::npos);
    ASSERT_EQ(sipua::call_get_info(0, &info), sipua::SUCCESS);
    EXPECT_EQ(info.media_status, sipua::CALL_MEDIA_REMOTE_HOLD);
    // ... and one without an offer gets the current SDP unchanged.
    std::string current = reinvite(3, "");
    ASSERT_EQ(status_of(current), 200);
    EXPECT_EQ(current.substr(current.find("v=0")), held.substr(held.find("v=0")));
    far.send("BYE sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                 std::to_string(far.port()) + ";branch=z9hG4bKbye\r\nFrom: " + header(ok, "From") + "\r\nTo: " +
                 header(ok, "To") + "\r\nCall-ID: " + header(ok, "Call-ID") + "\r\nCSeq: 4 BYE\r\nContent-Length: 0\r\n\r\n",
             port);
    EXPECT_EQ(status_of(far.receive_containing("BYE", 1s)), 200);
    EXPECT_TRUE(ev.wait("state 0 6 200"));
}

TEST_F(Endpoint, ARetransmittedOkGetsTheSameAckAgain) {
    sipua::acc_id acc = add_account("");
    sipua::call_id call;
    ASSERT_EQ(sipua::call_make_call(acc, "sip:bob@127.0.0.1:" + std::to_string(far.port()), 0, nullptr, nullptr, &call),
              sipua::SUCCESS);
    std::string invite = far.receive_containing("INVITE", 2s);
    ASSERT_FALSE(invite.empty());
    EXPECT_EQ(std::string(stack_protect::get_scramble_cfg().snapshot().last_call_id), header(invite, "Call-ID").substr(0, 31));
    std::string ok = respond(invite, "200 OK", "Contact: <sip:bob@127.0.0.1:" + std::to_string(far.port()) +
                                                   ">\r\nContent-Type: application/sdp\r\n");
    std::string body = sdp_body(far_rtp_port() + 2, "sendrecv");
    ok.replace(ok.find("Content-Length: 0"), 17, "Content-Length: " + std::to_string(body.size()));
    ok += body;
    far.send(ok, port);
    std::string ack1 = far.receive_containing("ACK", 2s);
    ASSERT_EQ(ack1.rfind("ACK sip:bob@127.0.0.1:", 0), 0u);
    EXPECT_TRUE(ev.wait("state 0 5 200"));
    far.send(ok, port);
    EXPECT_EQ(far.receive_containing("ACK", 2s), ack1);
    const std::string cseq = header(invite, "CSeq");
    EXPECT_NE(read_log().find("bytes Request msg ACK/cseq=" + cseq.substr(0, cseq.find(' ')) + " (retransmission)"),
              std::string::npos)
        << "logged as every retransmission";
    EXPECT_TRUE(sipua::call_has_media(call));
    ASSERT_EQ(sipua::call_hangup(call, 0), sipua::SUCCESS);
    EXPECT_TRUE(ev.wait("state 0 6 200", 0ms)) << "DISCONNECTED is reported inside call_hangup";
    EXPECT_FALSE(far.receive_containing("BYE", 2s).empty());
}

TEST_F(Endpoint, OutOfDialogRequestsGetTheirAnswers) {
    struct row {
        const char* method;
        int code;
    } rows[] = {{"OPTIONS", 200}, {"SUBSCRIBE", 489}, {"BYE", 481}, {"MESSAGE", 405}, {"FOO", 501}};
    for (const auto& r : rows) {
        std::string extra = std::string(r.method) == "SUBSCRIBE" ? "Event: presence\r\n" : "";
        far.send(request(r.method, extra), port);
        std::string answer = far.receive(1s);
        EXPECT_EQ(status_of(answer), r.code) << r.method << ": " << answer;
    }
    EXPECT_EQ(stack_protect::get_scramble_cfg().snapshot().last_call_id[0], '\0')
        << "a refused SUBSCRIBE creates no dialog";
}

// Messages after RFC 4475's torture cases, written from its descriptions. Each row: the
// datagram and the answer expected (0: dropped without an answer).
TEST_F(Endpoint, TortureMessagesAreHandledOrRefused) {
    std::string p = std::to_string(port);
    std::string via = "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(far.port()) + ";branch=z9hG4bKt";
    // The rows laid out by hand: each message broken where its header lines end.
    // clang-format off
    struct row {
        const char* name;
        std::string msg;
        std::vector<int> answers;  // any of these
    } rows[] = {
        {"folded and spaced headers",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "1\r\nTO :\r\n <sip:u@127.0.0.1>\r\n"
         "from   : <sip:far@127.0.0.1>\r\n  ;tag=a1\r\nCall-ID   :   t1\r\nCSeq: 1\r\n  OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n",
         {200}},
        {"compact header names",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\nv: SIP/2.0/UDP 127.0.0.1:" + std::to_string(far.port()) +
         ";branch=z9hG4bKt2\r\nt: <sip:u@127.0.0.1>\r\nf: <sip:far@127.0.0.1>;tag=a2\r\ni: t2\r\nCSeq: 2 OPTIONS\r\nl: 0\r\n\r\n",
         {200}},
        {"escaped user in the request URI",
         "OPTIONS sip:sips%3Au%40h@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "3\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a3\r\nCall-ID: t3\r\nCSeq: 3 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         {200}},
        {"unknown method with unknown headers",
         "NEWMETHOD sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "4\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a4\r\nCall-ID: t4\r\nCSeq: 4 NEWMETHOD\r\nNewFangledHeader: newfangled value\r\n continued\r\nContent-Length: 0\r\n\r\n",
         {501}},
        {"CSeq method differs from the request line",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "5\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a5\r\nCall-ID: t5\r\nCSeq: 5 INVITE\r\nContent-Length: 0\r\n\r\n",
         {400}},
        {"no Call-ID",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "6\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a6\r\nCSeq: 6 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         {400}},
        {"CSeq number beyond 32 bits",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "7\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a7\r\nCall-ID: t7\r\nCSeq: 36893488147419103232 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         {400, 0}},
        {"Content-Length larger than the body",
         "INVITE sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "8\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a8\r\nCall-ID: t8\r\nCSeq: 8 INVITE\r\nContact: <sip:far@127.0.0.1>\r\n"
         "Content-Type: application/sdp\r\nContent-Length: 9999\r\n\r\nv=0\r\n",
         {400, 0}},
        {"negative Content-Length",
         "OPTIONS sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "9\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a9\r\nCall-ID: t9\r\nCSeq: 9 OPTIONS\r\nContent-Length: -999\r\n\r\n",
         {400, 0}},
        {"unknown SIP version", "OPTIONS sip:u@127.0.0.1:" + p + " SIP/7.0\r\n" + via + "10\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a10\r\nCall-ID: t10\r\nCSeq: 10 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         {505}},
        {"INVITE whose SDP is not SDP",
         "INVITE sip:u@127.0.0.1:" + p + " SIP/2.0\r\n" + via + "11\r\nTo: <sip:u@127.0.0.1>\r\n"
         "From: <sip:far@127.0.0.1>;tag=a11\r\nCall-ID: t11\r\nCSeq: 11 INVITE\r\nContact: <sip:far@127.0.0.1>\r\n"
         "Content-Type: application/sdp\r\nContent-Length: 10\r\n\r\nnot an sdp",
         {100, 488}},
        {"request line only", "OPTIONS sip:u@127.0.0.1 SIP/2.0\r\n\r\n", {0}},
        {"no Via", "OPTIONS sip:u@127.0.0.1 SIP/2.0\r\nTo: <sip:u@h>\r\nFrom: <sip:f@h>;tag=1\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\n\r\n", {0}},
        {"status line garbage", "SIP/2.0 9999 Huh\r\n" + via + "12\r\n\r\n", {0}},
        {"keep-alive", "\r\n\r\n", {0}},
        {"binary noise", std::string("\x00\x01\x02\xff\xfe KS\x00\x00\x00\x01", 12), {0}},
    };
    // clang-format on
    for (const auto& r : rows) {
        far.send(r.msg, port);
        bool expects_answer = std::any_of(r.answers.begin(), r.answers.end(), [](int c) { return c != 0; });
        std::string answer = far.receive(expects_answer ? 1500ms : 400ms);
        int code = status_of(answer);
        if (code == 100) {  // an INVITE: its final answer follows
            answer = far.receive(1500ms);
            if (!answer.empty()) code = status_of(answer);
        }
        if (code >= 300 && header(answer, "CSeq").find("INVITE") != std::string::npos) {
            // Acknowledge the final answer so it is not retransmitted into the next rows.
            std::string ack = "ACK sip:u@127.0.0.1:" + p + " SIP/2.0\r\nVia: " + header(answer, "Via") +
                              "\r\nFrom: " + header(answer, "From") + "\r\nTo: " + header(answer, "To") +
                              "\r\nCall-ID: " + header(answer, "Call-ID") + "\r\nCSeq: " +
                              std::to_string(atoi(header(answer, "CSeq").c_str())) + " ACK\r\nContent-Length: 0\r\n\r\n";
            far.send(ack, port);
        }
        bool expected = std::find(r.answers.begin(), r.answers.end(), code) != r.answers.end();
        EXPECT_TRUE(expected) << r.name << " got " << code << ": " << answer;
        // The endpoint still answers after each one.
        far.send(request("OPTIONS"), port);
        std::string alive;
        do alive = far.receive(1s);
        while (!alive.empty() && status_of(alive) != 200);
        EXPECT_EQ(status_of(alive), 200) << "after " << r.name;
    }
}

TEST_F(Endpoint, RandomDatagramsNeitherCrashNorStopTheEndpoint) {
    std::mt19937 rng(4475);
    std::vector<std::string> seeds = {request("OPTIONS"), request("INVITE", "Contact: <sip:far@127.0.0.1>\r\n"),
                                      respond(request("REGISTER"), "200 OK"), request("BYE")};
    for (int i = 0; i < 1500; ++i) {
        std::string d = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !d.empty(); ++e) {
            size_t at = rng() % d.size();
            switch (rng() % 4) {
                case 0: d[at] = static_cast<char>(rng()); break;
                case 1: d.erase(at, rng() % 16); break;
                case 2: d.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
                case 3: d = d.substr(0, at); break;
            }
        }
        if (i % 10 == 0) {
            d.resize(rng() % 1400);
            for (auto& c : d) c = static_cast<char>(rng());
        }
        far.send(d, port);
        if (i % 100 == 0) std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(200ms);
    while (!far.receive(50ms).empty()) {
    }
    far.send(request("OPTIONS"), port);
    std::string alive;
    do alive = far.receive(2s);
    while (!alive.empty() && status_of(alive) != 200);
    EXPECT_EQ(status_of(alive), 200);
}

TEST(EndpointCreate, LogsTheCipherModuleAndItsResult) {
    bxp_test::temp_dir dir("sipua-create");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        std::ofstream conf("ruvizi_crypto.conf");
        conf << "# test\n1 c0 1a2b\n";
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(sipua::create(0x1234), sipua::SUCCESS);
    std::string out = testing::internal::GetCapturedStdout();
    sipua::destroy();
    EXPECT_EQ(chdir(old), 0);
    EXPECT_NE(out.find("kastrel crypto"), std::string::npos) << out;
    EXPECT_NE(out.find("parse 2 line, ok"), std::string::npos) << out;
    EXPECT_NE(out.find("pjsua_core.c"), std::string::npos) << out;
    EXPECT_NE(out.find("init kastrel crypto return: Success [status=0]"), std::string::npos) << out;
    EXPECT_EQ(stack_protect::get_cipher_table().count, 2);
}

TEST(EndpointCreate, PerrorWritesTitleTextAndStatus) {
    ASSERT_EQ(sipua::create(0), sipua::SUCCESS);
    static std::string captured;
    sipua::logging_config lc;
    lc.console_level = 0;
    lc.cb = [](int, const char* data, int len) { captured.append(data, static_cast<size_t>(len)); };
    ASSERT_EQ(sipua::init(nullptr, &lc, nullptr), sipua::SUCCESS);
    sipua::perror("bx_login", "Error initializing pjsua", 130048);
    sipua::destroy();
    EXPECT_NE(captured.find("bx_login"), std::string::npos);
    EXPECT_NE(captured.find("Error initializing pjsua: Address already in use [status=130048]"), std::string::npos) << captured;
    EXPECT_EQ(sipua::destroy(), sipua::SUCCESS) << "a second destroy is harmless";
}

}  // namespace
