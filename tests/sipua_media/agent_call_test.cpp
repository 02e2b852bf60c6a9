// Two stack processes (sipua-agent) in a call on 127.0.0.1, plain and scrambled: a tone played
// into each side arrives at the other for every codec, DTMF digits arrive as telephone events,
// and the XOR frame is what travels on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "agent_driver.h"
#include "audio_check.h"
#include "child_process.h"
#include "core_fixture.h"
#include "rtp.h"
#include "sockets.h"
#include "stack_protect.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using bxp_test::agent_process;

namespace {

struct call_of_two {
    bxp_test::temp_dir dir;
    agent_process a{"alice"}, b{"bob"};
    std::string addr_a, addr_b;

    // alice_rtp: the first media port of Alice's range, 0 for any free ones.
    explicit call_of_two(int mode, uint16_t alice_rtp = 0) {
        if (mode == 2) {
            a.request("scramble 2 8613800000001 s3cret", "^scramble");
            b.request("scramble 2 8613800000001 s3cret", "^scramble");
        }
        addr_a = a.start_transport(alice_rtp);
        addr_b = b.start_transport();
        a.request("account sip:alice@" + addr_a, "^account");
        b.request("account sip:bob@" + addr_b, "^account");
        b.request("autoanswer 200", "^autoanswer");
    }
    // Places the call; true when both sides report active media.
    bool connect() {
        a.send("call sip:bob@" + addr_b);
        return !a.wait_for("^media [0-9]+ 1 ", 5s).empty() && !b.wait_for("^media [0-9]+ 1 ", 5s).empty();
    }
    // The Call-ID of the call, from Alice's status line.
    std::string call_id() {
        a.forget_pending();
        std::string line = a.request("status", "^status call ");
        a.wait_for("^status end");
        return line.substr(line.rfind(' ') + 1);
    }
};

// The RTP port of the caller, from the offer as the callee logged it on receipt (in scrambled
// mode the sender's log shows only the frame).
int offered_rtp_port(const agent_process& p) {
    std::smatch m;
    const std::string text = bxp_test::read_file(p.log_file());
    return std::regex_search(text, m, std::regex("m=audio ([0-9]+) RTP/AVP")) ? std::stoi(m[1]) : 0;
}

std::vector<std::vector<uint8_t>> capture_udp_from(int port, int seconds) {
    char tmpl[] = "/tmp/sipua-media-cap-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    std::string file = std::string(tmpl);
    std::string cmd = "timeout " + std::to_string(seconds + 5) + " tshark -q -i lo -f 'udp src port " +
                      std::to_string(port) + "' -a duration:" + std::to_string(seconds) + " -w " + file +
                      " >/dev/null 2>&1 && tshark -r " + file + " -T fields -e udp.payload 2>/dev/null";
    std::vector<std::vector<uint8_t>> out;
    std::istringstream lines(bxp_test::shell_output(cmd));
    for (std::string line; std::getline(lines, line);) {
        std::vector<uint8_t> dg;
        for (const char* c = line.c_str(); c[0] && c[1]; c += 2) {
            if (*c == ':') ++c;
            unsigned v;
            if (sscanf(c, "%2x", &v) == 1) dg.push_back(static_cast<uint8_t>(v));
        }
        if (!dg.empty()) out.push_back(dg);
    }
    unlink(file.c_str());
    return out;
}

// Each side of a connected call plays a 1 kHz tone into it and records what it receives; both
// hear the other's tone.
void expect_tone_both_ways(call_of_two& t, const std::string& codec) {
    // A little noise, as a microphone gives (see the stream tests).
    std::string tone = t.dir.file("tone.wav");
    ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 3.0, 1, 1000, 8000, 300));
    for (auto* p : {&t.a, &t.b}) {
        ASSERT_EQ(p->request("play " + tone, "^play "), "play 0 0");
        std::string rec = t.dir.file(p == &t.a ? "alice.wav" : "bob.wav");
        ASSERT_EQ(p->request("record " + rec, "^record "), "record 0 0");
    }
    std::this_thread::sleep_for(2600ms);
    for (auto* p : {&t.a, &t.b}) ASSERT_EQ(p->request("stoprecord", "^recorded "), "recorded 0");
    std::string stats[2] = {t.a.request("rtpstats", "^rtpstats"), t.b.request("rtpstats", "^rtpstats")};
    t.a.request("hangup", "^hangup");
    for (const char* who : {"alice.wav", "bob.wav"}) {
        const std::string& why = stats[who[0] == 'b'];
        auto w = bxp_test::read_wav(t.dir.file(who));
        ASSERT_TRUE(w.ok) << who;
        ASSERT_GT(w.samples.size(), 36000u) << who;
        std::vector<int16_t> steady(w.samples.end() - 33600, w.samples.end() - 1600);  // 2 s
        auto tone_seen = bxp_test::check_tone(steady, 16000, 1000, 8000);
        EXPECT_GE(tone_seen.pieces_with_tone, 0.6) << codec << " at " << who << ": " << why;
        EXPECT_GT(tone_seen.median_level, 0.5) << codec << " at " << who << ": " << why;
        EXPECT_LT(tone_seen.median_level, 1.5) << codec << " at " << who << ": " << why;
    }
}

}  // namespace

class AgentCall : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(AgentCall, ToneBothWays) {
    const auto& [codec, mode] = GetParam();
    call_of_two t(mode);
    ASSERT_EQ(t.a.request("codec " + codec + " 255", "^codec "), "codec 0") << "Alice offers it first";
    ASSERT_TRUE(t.connect());
    expect_tone_both_ways(t, codec);
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, AgentCall,
                         ::testing::Combine(::testing::Values("PCMU", "PCMA", "GSM", "speex/8000", "speex/16000",
                                                              "G722", "G726-32", "G729", "G723"),
                                            ::testing::Values(0, 2)),
                         [](const auto& test) {
                             return media_test::codec_case_name(std::get<0>(test.param), std::get<1>(test.param));
                         });

// Another program holds Alice's first media port pair, in part or whole: her call takes the
// next even pair, her offer names it, and a tone goes both ways on it.
struct taken_ports {
    const char* name;
    std::vector<int> taken;  // offsets from the first port
};

class AgentPorts : public ::testing::TestWithParam<taken_ports> {};

TEST_P(AgentPorts, ACallRunsOnThePairAfterATakenOne) {
    uint16_t base = 0;
    auto held = bxp_test::hold_udp_ports(2 * sipua::MAX_CALLS + 2, &base, true);
    for (int i = 0; i < static_cast<int>(held.size()); ++i) {
        const auto& taken = GetParam().taken;
        if (std::find(taken.begin(), taken.end(), i) == taken.end()) held[i].reset();
    }
    call_of_two t(0, base);
    ASSERT_FALSE(t.addr_a.empty()) << "Alice's media ports";
    t.a.request("codec PCMA 255", "^codec");
    ASSERT_TRUE(t.connect());
    EXPECT_EQ(offered_rtp_port(t.b), base + 2);
    expect_tone_both_ways(t, "PCMA");
}

INSTANTIATE_TEST_SUITE_P(FirstPair, AgentPorts,
                         ::testing::Values(taken_ports{"RtpTaken", {0}}, taken_ports{"RtcpTaken", {1}},
                                           taken_ports{"BothTaken", {0, 1}}),
                         [](const auto& test) { return std::string(test.param.name); });

// "loopback" sends a call back what it receives: Alice hears her own tone, Bob plays nothing.
TEST(AgentLoopback, CallHearsItself) {
    call_of_two t(0);
    ASSERT_TRUE(t.connect());
    std::string line = t.b.request("status", "^status call ");
    t.b.wait_for("^status end");
    const std::string call = line.substr(12, line.find(' ', 12) - 12);  // "status call <id> ..."
    ASSERT_EQ(t.b.request("loopback " + call, "^loopback "), "loopback 0");
    std::string tone = t.dir.file("tone.wav");
    ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 3.0, 1, 1000, 8000, 300));
    ASSERT_EQ(t.a.request("play " + tone, "^play "), "play 0 0");
    ASSERT_EQ(t.a.request("record " + t.dir.file("back.wav"), "^record "), "record 0 0");
    std::this_thread::sleep_for(2600ms);
    ASSERT_EQ(t.a.request("stoprecord", "^recorded "), "recorded 0");
    t.a.request("hangup", "^hangup");
    auto w = bxp_test::read_wav(t.dir.file("back.wav"));
    ASSERT_TRUE(w.ok);
    ASSERT_GT(w.samples.size(), 36000u);
    std::vector<int16_t> steady(w.samples.end() - 33600, w.samples.end() - 1600);
    auto seen = bxp_test::check_tone(steady, 16000, 1000, 8000);
    EXPECT_GE(seen.pieces_with_tone, 0.6);
    EXPECT_GT(seen.median_level, 0.5);
    EXPECT_LT(seen.median_level, 1.5);
    EXPECT_EQ(t.b.request("loopback 3", "^loopback "), "loopback " + std::to_string(sipua::PJ_EINVAL)) << "no such call";
}

TEST(AgentDtmf, DigitsArriveAsTelephoneEvents) {
    for (int mode : {0, 2}) {
        call_of_two t(mode);
        ASSERT_TRUE(t.connect());
        ASSERT_EQ(t.a.request("dtmf 90*#C", "^dtmf-sent "), "dtmf-sent 0");
        std::string got;
        for (int i = 0; i < 5; ++i) {
            std::string line = t.b.wait_for("^dtmf [0-9]+ ", 5s);
            ASSERT_FALSE(line.empty()) << "mode " << mode << " after " << got;
            got += line.back();
        }
        EXPECT_EQ(got, "90*#C") << "mode " << mode;
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(t.b.has_line("^dtmf [0-9]+ [^90*#C]")) << "each digit once";
        EXPECT_EQ(t.a.request("dtmf 12x", "^dtmf-sent "), "dtmf-sent " + std::to_string(sipua::PJ_EINVAL));
    }
}

// What Alice's RTP port sends: in mode 2 the XOR frame keyed by the call's Call-ID, which
// restores to RTP of the agreed codec; plain RTP otherwise.
TEST(AgentWire, XorFrameOnTheWire) {
    if (system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    for (int mode : {2, 0}) {
        call_of_two t(mode);
        t.a.request("codec PCMA 255", "^codec");
        ASSERT_TRUE(t.connect());
        std::string call_id = t.call_id();
        ASSERT_FALSE(call_id.empty());
        int port = offered_rtp_port(t.b);
        ASSERT_GT(port, 0);
        auto dgs = capture_udp_from(port, 1);
        if (dgs.empty()) GTEST_SKIP() << "no capture on the loopback interface (needs the right to capture)";
        ASSERT_GT(dgs.size(), 20u);
        size_t rtp_seen = 0;
        for (const auto& dg : dgs) {
            const uint8_t* pkt = dg.data();
            size_t len = dg.size();
            uint8_t restored[1024];
            if (mode == 2) {
                ASSERT_EQ(dg[0], 0x00) << "every datagram is a frame";
                ASSERT_EQ(dg[1], (dg.size() - 1) & 0xff);
                ASSERT_EQ(stack_protect::rtp_rx_hook(2, static_cast<uint8_t>(call_id[0]), dg.data(), dg.size(),
                                                     restored, &pkt, &len),
                          stack_protect::RTP_OK);
            } else {
                ASSERT_EQ(dg[0], 0x80);
            }
            sipua::media::rtp_packet h;
            ASSERT_EQ(sipua::media::rtp_parse(pkt, len, &h), sipua::SUCCESS);
            EXPECT_EQ(h.pt, 8) << "PCMA";
            EXPECT_EQ(h.payload_len, 160u);
            ++rtp_seen;
        }
        EXPECT_EQ(rtp_seen, dgs.size());
        if (mode == 2) {
            // Plain RTP sent to Alice is refused and counted; her call goes on.
            bxp_test::udp_socket stranger;
            uint8_t pkt[172] = {0x80, 8};
            for (int i = 0; i < 10; ++i) stranger.send(std::vector<uint8_t>(pkt, pkt + 172), static_cast<uint16_t>(port));
            std::this_thread::sleep_for(300ms);
            std::string stats = t.a.request("rtpstats", "^rtpstats");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(stats, m, std::regex("discarded ([0-9]+)"))) << stats;
            EXPECT_GE(std::stoi(m[1]), 10) << stats;
            EXPECT_FALSE(t.a.request("status", "^status call 0 5 1 ").empty()) << "still confirmed, media active";
        }
    }
}

// A third address sends Alice RTP of the call's own format (framed with the right key in mode 2):
// a burst of 12, then 10 a second. Alice keeps following Bob, who keeps receiving her audio,
// and the third address gets none of it, also when the burst comes before Bob's first packet.
TEST(AgentSource, ForgedRtpFromAThirdAddressDoesNotTakeTheCallOver) {
    for (int mode : {0, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        call_of_two t(mode);
        t.a.request("codec PCMA 255", "^codec");
        ASSERT_TRUE(t.connect());
        const std::string call_id = t.call_id();
        ASSERT_FALSE(call_id.empty());
        const int alice_rtp = offered_rtp_port(t.b);
        ASSERT_GT(alice_rtp, 0);
        std::string tone = t.dir.file("tone.wav");
        ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 3.0, 1, 1000, 8000, 300));
        ASSERT_EQ(t.a.request("play " + tone, "^play "), "play 0 0");
        auto bob_received = [&] {
            std::smatch m;
            std::string stats = t.b.request("rtpstats", "^rtpstats");
            return std::regex_search(stats, m, std::regex("rx ([0-9]+)")) ? std::stol(m[1]) : -1L;
        };

        bxp_test::udp_socket forger;
        auto forged = [&](uint16_t seq) {
            sipua::media::rtp_packet h;
            h.pt = 8;
            h.seq = seq;
            h.ts = 160u * seq;
            h.ssrc = 0x5ca1ab1e;
            uint8_t payload[160];
            memset(payload, 0xd5, sizeof payload);
            uint8_t pkt[sipua::media::RTP_HEADER + 160];
            size_t n = sipua::media::rtp_build(h, payload, sizeof payload, pkt, sizeof pkt);
            std::vector<uint8_t> wire(n + 1);
            size_t len = 0;
            stack_protect::rtp_tx_hook(static_cast<uint8_t>(mode), static_cast<uint8_t>(call_id[0]), pkt, n,
                                       wire.data(), wire.size(), &len);
            wire.resize(len);
            return wire;
        };
        uint16_t seq = 1;
        for (; seq <= 12; ++seq) forger.send(forged(seq), static_cast<uint16_t>(alice_rtp));
        const long before = bob_received();
        size_t stolen = 0;
        for (int i = 0; i < 15; ++i, ++seq) {
            forger.send(forged(seq), static_cast<uint16_t>(alice_rtp));
            for (auto until = std::chrono::steady_clock::now() + 100ms; std::chrono::steady_clock::now() < until;)
                if (!forger.receive(20ms).empty()) ++stolen;
        }
        const long after = bob_received();
        EXPECT_EQ(stolen, 0u) << "the third address receives none of the call";
        EXPECT_GE(after - before, 50) << "Bob goes on receiving Alice (1.5 s of 20 ms packets)";
        EXPECT_FALSE(t.a.request("status", "^status call 0 5 1 ").empty()) << "still confirmed, media active";
    }
}
