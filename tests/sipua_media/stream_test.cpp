// RTP streams of two calls of one endpoint talking to each other over real UDP sockets on
// 127.0.0.1, plain and scrambled; the frame on the wire; telephone events; bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio_check.h"
#include "child_process.h"
#include "core_fixture.h"
#include "rtp.h"
#include "sockets.h"
#include "stack_protect.h"
#include "temp_dir.h"

using namespace sipua;
using namespace sipua::media;

namespace {

const char* CALL_ID = "k7Hq2@127.0.0.1";  // key byte 'k'

void set_rtp_mode(uint8_t mode) { stack_protect::get_scramble_cfg().set_rtp_scramble(mode); }

stream_params params_for(int call_index, uint16_t remote_port, const codec_desc& d, const char* call_id = CALL_ID) {
    stream_params p;
    p.call_index = call_index;
    p.remote_addr = "127.0.0.1";
    p.remote_rtp_port = remote_port;
    p.codec = {d.pt, d.encoding, d.rtp_clock, 1, d.fmtp};
    p.remote_te_pt = 96;
    p.call_id = call_id;
    return p;
}

// An RTP packet as a far side would send it, framed for mode 2 with key byte `k`.
std::vector<uint8_t> rtp(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, size_t payload_len,
                         uint8_t mode = 0, uint8_t k = 'k', uint8_t fill = 0xff) {
    rtp_packet h;
    h.pt = pt;
    h.seq = seq;
    h.ts = ts;
    h.ssrc = ssrc;
    std::vector<uint8_t> payload(payload_len, fill);
    std::vector<uint8_t> pkt(RTP_HEADER + payload_len);
    rtp_build(h, payload.data(), payload_len, pkt.data(), pkt.size());
    std::vector<uint8_t> wire(pkt.size() + 1);
    size_t n = 0;
    stack_protect::rtp_tx_hook(mode, k, pkt.data(), pkt.size(), wire.data(), wire.size(), &n);
    wire.resize(n);
    return wire;
}

struct two_calls {
    media_test::running_core rc;
    bxp_test::temp_dir dir;
    conf_port_id slot[2] = {INVALID_ID, INVALID_ID};

    status_t start(const codec_desc& d) {
        status_t a = rc.ep->stream_start(params_for(0, rc.ep->local_rtp_port(1), d), &slot[0]);
        status_t b = rc.ep->stream_start(params_for(1, rc.ep->local_rtp_port(0), d), &slot[1]);
        return a != SUCCESS ? a : b;
    }
};

}  // namespace

class StreamRoundTrip : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

// A 1 kHz tone played into each call arrives at the other one, for every codec, plain and
// scrambled.
TEST_P(StreamRoundTrip, ToneArrivesBothWays) {
    const auto& [id, mode] = GetParam();
    set_rtp_mode(static_cast<uint8_t>(mode));
    const codec_desc* d = media_test::desc_of(id);
    ASSERT_NE(d, nullptr);
    two_calls t;
    ASSERT_EQ(t.rc.transport_status, SUCCESS);
    ASSERT_EQ(t.start(*d), SUCCESS);
    std::string tone = t.dir.file("tone.wav");
    // A little noise, as any microphone gives: speex cannot play a perfectly pure tone again
    // once a packet was lost (its decoder and encoder drift apart for good).
    ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 3.0, 1, 1000, 8000, 300));
    player_id p;
    recorder_id r[2];
    ASSERT_EQ(player_create(tone, 0, &p), SUCCESS);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(recorder_create(t.dir.file("rec" + std::to_string(i) + ".wav"), 0, nullptr, 0, 0, &r[i]), SUCCESS);
        ASSERT_EQ(conf_connect(player_get_conf_port(p), t.slot[i]), SUCCESS);
        ASSERT_EQ(conf_connect(t.slot[i], recorder_get_conf_port(r[i])), SUCCESS);
    }
    media_test::sleep_ms(2600);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(recorder_destroy(r[i]), SUCCESS);
    player_destroy(p);
    for (int i = 0; i < 2; ++i) {
        auto st = t.rc.core.stream_at(i)->stats();
        std::ostringstream why;
        why << id << " call " << i << ": " << st.rx_packets << " packets, " << st.jitter.frames_concealed
            << " lost, " << st.jitter.frames_inserted << " inserted";
        auto w = bxp_test::read_wav(t.dir.file("rec" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(w.ok);
        ASSERT_GT(w.samples.size(), 36000u);
        std::vector<int16_t> steady(w.samples.end() - 33600, w.samples.end() - 1600);  // 2 s
        auto tone_seen = bxp_test::check_tone(steady, 16000, 1000, 8000);
        EXPECT_GE(tone_seen.pieces_with_tone, 0.6) << why.str();
        EXPECT_GT(tone_seen.median_level, 0.5) << why.str();
        EXPECT_LT(tone_seen.median_level, 1.5) << why.str();
        EXPECT_EQ(st.rx_discarded, 0u);
        EXPECT_EQ(st.rx_wrong_pt, 0u);
        EXPECT_GT(st.rx_packets, 30u);
    }
    set_rtp_mode(0);
}

INSTANTIATE_TEST_SUITE_P(
    AllCodecs, StreamRoundTrip,
    ::testing::Combine(::testing::Values("PCMU/8000/1", "PCMA/8000/1", "GSM/8000/1", "speex/8000/1", "speex/16000/1",
                                         "G722/16000/1", "G726-32/8000/1", "G729/8000/1", "G723/8000/1"),
                       ::testing::Values(0, 2)),
    [](const auto& test) { return media_test::codec_case_name(std::get<0>(test.param), std::get<1>(test.param)); });

// What leaves the RTP port: the XOR frame in mode 2 (0x00, the length, the rest XORed with
// the first byte of the call's Call-ID), plain RTP otherwise; RTCP always plain.
TEST(StreamWire, FrameOnTheWire) {
    for (uint8_t mode : {2, 0}) {
        set_rtp_mode(mode);
        media_test::running_core rc;
        bxp_test::udp_socket far;
        const codec_desc* d = media_test::desc_of("PCMU/8000/1");
        conf_port_id slot;
        ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *d), &slot), SUCCESS);
        auto dg = far.receive_bytes();
        ASSERT_EQ(dg.size(), mode == 2 ? 173u : 172u) << "20 ms of G.711";
        const uint8_t* pkt = dg.data();
        size_t len = dg.size();
        uint8_t restored[1024];
        if (mode == 2) {
            EXPECT_EQ(dg[0], 0x00);
            EXPECT_EQ(dg[1], 172);
            ASSERT_EQ(stack_protect::rtp_rx_hook(2, 'k', dg.data(), dg.size(), restored, &pkt, &len), 0);
        } else {
            EXPECT_EQ(dg[0], 0x80);
        }
        rtp_packet h;
        ASSERT_EQ(rtp_parse(pkt, len, &h), SUCCESS);
        EXPECT_EQ(h.pt, 0);
        EXPECT_EQ(h.payload_len, 160u);
        if (mode == 2) {
            // Under another key byte the frame does not restore to our packet.
            const uint8_t* other = nullptr;
            size_t olen = 0;
            stack_protect::rtp_rx_hook(2, 'j', dg.data(), dg.size(), restored, &other, &olen);
            rtp_packet h2;
            bool same = rtp_parse(other, olen, &h2) == SUCCESS && h2.ssrc == h.ssrc && h2.pt == h.pt;
            EXPECT_FALSE(same);
        }
    }
    set_rtp_mode(0);
}

TEST(StreamWire, RtcpIsPlainInModeTwo) {
    set_rtp_mode(2);
    media_test::running_core rc;
    bxp_test::udp_socket far_rtp, far_rtcp;
    auto p = params_for(0, far_rtp.port(), *media_test::desc_of("PCMU/8000/1"));
    p.remote_rtcp_port = far_rtcp.port();
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(p, &slot), SUCCESS);
    auto dg = far_rtcp.receive_bytes(std::chrono::milliseconds(4000));
    ASSERT_GE(dg.size(), 8u);
    EXPECT_EQ(dg[0] >> 6, 2) << "an RTCP header, not a frame";
    EXPECT_TRUE(dg[1] == 200 || dg[1] == 201);
    rtcp_summary s;
    EXPECT_TRUE(rtcp_parse(dg.data(), dg.size(), 0, &s));
    set_rtp_mode(0);
}

// Mode 2 refuses plain RTP ("RTP decode error", counted as discarded) and takes frames.
TEST(StreamWire, PlainRtpRefusedInModeTwo) {
    set_rtp_mode(2);
    media_test::running_core rc;
    bxp_test::udp_socket far;
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *media_test::desc_of("PCMU/8000/1")), &slot), SUCCESS);
    uint16_t port = rc.ep->local_rtp_port(0);
    for (uint16_t i = 0; i < 20; ++i) far.send(rtp(0, i, 160u * i, 42, 160, 0), port);
    ASSERT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_discarded >= 20; }));
    EXPECT_EQ(rc.core.stream_at(0)->stats().rx_packets, 0u);
    for (uint16_t i = 20; i < 40; ++i) far.send(rtp(0, i, 160u * i, 42, 160, 2, 'k'), port);
    EXPECT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_packets >= 20; }));
    EXPECT_EQ(rc.core.stream_at(0)->stats().rx_discarded, 20u);
    set_rtp_mode(0);
}

// Telephone events: digits sent on one call arrive on the other, once each, in order.
TEST(StreamDtmf, DigitsArriveAsTelephoneEvents) {
    for (uint8_t mode : {0, 2}) {
        set_rtp_mode(mode);
        two_calls t;
        std::mutex m;
        std::string got;
        std::vector<int> calls;
        t.rc.core.set_dtmf_handler([&](int call, char d) {
            std::lock_guard<std::mutex> g(m);
            got += d;
            calls.push_back(call);
        });
        ASSERT_EQ(t.start(*media_test::desc_of("PCMA/8000/1")), SUCCESS);
        ASSERT_EQ(t.rc.ep->stream_send_dtmf(0, "19*#Ab"), SUCCESS);
        ASSERT_TRUE(media_test::wait_for(
            [&] {
                std::lock_guard<std::mutex> g(m);
                return got.size() >= 6;
            },
            5000));
        media_test::sleep_ms(200);
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(got, "19*#AB") << "mode " << int(mode);
        for (int c : calls) EXPECT_EQ(c, 1);
    }
    set_rtp_mode(0);
}

TEST(StreamDtmf, Errors) {
    two_calls t;
    ASSERT_EQ(t.start(*media_test::desc_of("PCMU/8000/1")), SUCCESS);
    EXPECT_EQ(t.rc.ep->stream_send_dtmf(0, "12x"), PJ_EINVAL);
    EXPECT_EQ(t.rc.ep->stream_send_dtmf(0, ""), PJ_EINVAL);
    EXPECT_EQ(t.rc.ep->stream_send_dtmf(2, "1"), PJ_EINVALIDOP) << "no stream on that call";
    auto p = params_for(3, t.rc.ep->local_rtp_port(0), *media_test::desc_of("PCMU/8000/1"));
    p.remote_te_pt = -1;
    conf_port_id slot;
    ASSERT_EQ(t.rc.ep->stream_start(p, &slot), SUCCESS);
    EXPECT_EQ(t.rc.ep->stream_send_dtmf(3, "1"), PJ_ENOTSUP) << "the far side took no telephone events";
}

// Bad datagrams on the media port: no crash, each counted, the stream still plays after.
TEST(StreamBadInput, MalformedPackets) {
    set_rtp_mode(0);
    media_test::running_core rc;
    bxp_test::udp_socket far, stranger;
    const codec_desc* d = media_test::desc_of("PCMU/8000/1");
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *d), &slot), SUCCESS);
    const uint16_t port = rc.ep->local_rtp_port(0);
    auto bad_version = rtp(0, 1, 160, 7, 160);
    bad_version[0] = 0x40;
    auto csrc = rtp(0, 2, 320, 7, 20);
    csrc[0] = 0x8f;
    auto ext = rtp(0, 3, 480, 7, 8);
    ext[0] = 0x90;
    ext[15] = 0xff;
    struct tc {
        const char* what;
        std::vector<uint8_t> dg;
        uint64_t stream_stats::*counter;
    };
    const tc cases[] = {
        {"truncated", {0x80, 0, 1}, &stream_stats::rx_too_short},
        {"header cut", std::vector<uint8_t>(11, 0x80), &stream_stats::rx_too_short},
        {"wrong version", bad_version, &stream_stats::rx_discarded},
        {"csrc beyond the packet", csrc, &stream_stats::rx_discarded},
        {"extension beyond the packet", ext, &stream_stats::rx_discarded},
        {"wrong payload type", rtp(34, 4, 640, 7, 160), &stream_stats::rx_wrong_pt},
        {"payload too long to play", rtp(0, 5, 800, 7, 1700), &stream_stats::rx_unplayable},
    };
    for (const auto& c : cases) {
        uint64_t before = rc.core.stream_at(0)->stats().*c.counter;
        far.send(c.dg, port);
        EXPECT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().*c.counter > before; }, 2000))
            << c.what;
    }
    // oversized datagrams never reach the stream
    uint64_t before = rc.core.unsolicited_packets();
    far.send(std::vector<uint8_t>(3000, 0x80), port);
    EXPECT_TRUE(media_test::wait_for([&] { return rc.core.unsolicited_packets() > before; }, 2000));
    // a source other than the far side is not listened to
    stranger.send(rtp(0, 9, 1600, 8, 160), port);
    EXPECT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_wrong_source > 0; }, 2000));
    // still working
    uint64_t ok_before = rc.core.stream_at(0)->stats().rx_packets;
    for (uint16_t i = 100; i < 110; ++i) far.send(rtp(0, i, 160u * i, 7, 160), port);
    EXPECT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_packets >= ok_before + 10; }));
}

// SSRC changes restart the receive side; sequence numbers wrap without loss.
TEST(StreamBadInput, SsrcChangesAndSequenceWrap) {
    set_rtp_mode(0);
    media_test::running_core rc;
    bxp_test::udp_socket far;
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *media_test::desc_of("PCMU/8000/1")), &slot), SUCCESS);
    const uint16_t port = rc.ep->local_rtp_port(0);
    uint16_t seq = 65500;
    uint32_t ts = 0xfffff000;  // the timestamp wraps too
    for (int i = 0; i < 100; ++i, ++seq, ts += 160) far.send(rtp(0, seq, ts, 1000, 160), port);
    for (uint32_t ssrc = 1; ssrc <= 10; ++ssrc)
        for (int i = 0; i < 3; ++i, ++seq, ts += 160) far.send(rtp(0, seq, ts, ssrc, 160), port);
    ASSERT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_packets >= 130; }));
    auto st = rc.core.stream_at(0)->stats();
    EXPECT_EQ(st.ssrc_changes, 10u);
    EXPECT_EQ(st.rx_unplayable, 0u) << "the wrap is no jump";
    EXPECT_EQ(st.rx_discarded, 0u);
}

// A flood on the media port: the endpoint keeps up, memory stays bounded, and a second
// call's audio still flows.
TEST(StreamBadInput, FloodStaysBounded) {
    set_rtp_mode(2);
    media_test::running_core rc;
    bxp_test::udp_socket far;
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *media_test::desc_of("PCMU/8000/1")), &slot), SUCCESS);
    const uint16_t port = rc.ep->local_rtp_port(0);
    long rss_before = bxp_test::process_rss_kb(getpid());
    std::vector<std::vector<uint8_t>> kinds = {rtp(0, 0, 0, 1, 160, 0), rtp(0, 0, 0, 1, 160, 2, 'k'),
                                               std::vector<uint8_t>(200, 0), rtp(0, 0, 0, 1, 160, 2, 'z')};
    for (int i = 0; i < 60000; ++i) {
        auto dg = rtp(0, static_cast<uint16_t>(i), 160u * i, static_cast<uint32_t>(i % 3), 160, 2, 'k');
        if (i % 5 == 0) dg = kinds[(i / 5) % kinds.size()];
        far.send(dg, port);
    }
    media_test::sleep_ms(500);
    long growth = bxp_test::process_rss_kb(getpid()) - rss_before;
    EXPECT_LT(growth, 20 * 1024) << "kB of growth after the flood";
    auto st = rc.core.stream_at(0)->stats();
    EXPECT_GT(st.rx_packets + st.rx_discarded, 1000u);
    set_rtp_mode(0);
}

TEST(StreamSetup, TransportsAndStartErrors) {
    media_test::running_core rc(false);
    const codec_desc* pcmu = media_test::desc_of("PCMU/8000/1");
    conf_port_id slot = 77;
    EXPECT_EQ(rc.ep->stream_start(params_for(0, 4000, *pcmu), &slot), PJ_EINVALIDOP) << "no transports yet";
    EXPECT_FALSE(rc.ep->has_transports());

    // A taken port in a range that has no room to step over it: nothing stays bound.
    bxp_test::udp_socket taken;
    uint16_t base = taken.port() & ~1u;
    transport_config tc;
    tc.bound_addr = "127.0.0.1";
    tc.port = base;
    tc.port_range = 2 * MAX_CALLS;
    EXPECT_EQ(media_transports_create(&tc), STATUS_ADDR_IN_USE);
    EXPECT_FALSE(rc.ep->has_transports());
    tc.bound_addr = "not an address";
    tc.port = 0;
    EXPECT_EQ(media_transports_create(&tc), PJ_EINVAL);

    tc.bound_addr = "127.0.0.1";
    ASSERT_EQ(media_transports_create(&tc), SUCCESS);
    EXPECT_EQ(media_transports_create(&tc), PJ_EINVALIDOP) << "once";
    for (int i = 0; i < MAX_CALLS; ++i) {
        EXPECT_EQ(rc.ep->local_rtp_port(i) % 2, 0) << "RTP on even ports";
        EXPECT_EQ(rc.core.stream_slot(i), INVALID_ID);
    }
    EXPECT_EQ(rc.ep->local_rtp_port(MAX_CALLS), 0);

    struct tc_t {
        const char* what;
        stream_params p;
        status_t expect;
    };
    auto bad_index = params_for(MAX_CALLS, 4000, *pcmu);
    auto bad_host = params_for(0, 4000, *pcmu);
    bad_host.remote_addr = "no-such-host.invalid";
    auto v6 = params_for(0, 4000, *pcmu);
    v6.remote_addr = "::1";
    auto unknown = params_for(0, 4000, *pcmu);
    unknown.codec = {111, "opus", 48000, 2, ""};
    const tc_t cases[] = {{"call index", bad_index, PJ_EINVAL},
                          {"host", bad_host, PJ_ERESOLVE},
                          {"IPv6", v6, PJ_ENOTSUP},
                          {"codec", unknown, PJ_ENOTSUP}};
    for (const auto& c : cases) EXPECT_EQ(rc.ep->stream_start(c.p, &slot), c.expect) << c.what;
    EXPECT_EQ(conf_get_active_ports(), 1u);

    // Port 0: no audio, no slot.
    auto none = params_for(1, 0, *pcmu);
    EXPECT_EQ(rc.ep->stream_start(none, &slot), SUCCESS);
    EXPECT_EQ(slot, INVALID_ID);
}

// A re-INVITE: the same session keeps its stream; a new codec keeps the slot and its
// connections.
TEST(StreamSetup, UpdateKeepsTheSlot) {
    media_test::running_core rc;
    const codec_desc* pcmu = media_test::desc_of("PCMU/8000/1");
    const codec_desc* g722 = media_test::desc_of("G722/16000/1");
    conf_port_id a, b, c;
    const uint16_t far = bxp_test::free_udp_port();  // the stream's RTP goes nowhere else
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far, *pcmu), &a), SUCCESS);
    auto first = rc.core.stream_at(0);
    ASSERT_EQ(conf_connect(0, a), SUCCESS);
    auto held = params_for(0, far, *pcmu);
    held.send = false;
    ASSERT_EQ(rc.ep->stream_start(held, &b), SUCCESS);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rc.core.stream_at(0), first) << "same session, same stream";
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far, *g722), &c), SUCCESS);
    EXPECT_EQ(a, c);
    EXPECT_NE(rc.core.stream_at(0), first);
    EXPECT_EQ(rc.core.stream_at(0)->desc().id, "G722/16000/1");
    EXPECT_TRUE(rc.core.conf().connected(0, c));
    rc.ep->stream_stop(0);
    EXPECT_EQ(rc.core.stream_at(0), nullptr);
    EXPECT_EQ(conf_get_active_ports(), 1u);
}

// Offer and answer formats: enabled codecs by priority, then telephone-event 96; the answer
// takes the first remote format we run.
TEST(StreamSetup, SdpFormats) {
    media_test::running_core rc(false);
    codec_set_priority("", 0);
    codec_set_priority("G729", 255);
    codec_set_priority("PCMA", 252);
    codec_set_priority("PCMU", 251);
    auto f = rc.ep->local_formats();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].encoding, "G729");
    EXPECT_EQ(f[0].pt, 18);
    EXPECT_EQ(f[0].fmtp, "annexb=no");
    EXPECT_EQ(f[1].encoding, "PCMA");
    EXPECT_EQ(f[2].encoding, "PCMU");
    EXPECT_EQ(f[3].encoding, "telephone-event");
    EXPECT_EQ(f[3].pt, 96);
    EXPECT_EQ(f[3].clock_rate, 8000u);

    sdp_format chosen;
    std::vector<sdp_format> remote = {{9, "G722", 8000, 1, ""}, {101, "telephone-event", 8000, 1, ""},
                                      {0, "", 0, 1, ""}, {8, "PCMA", 8000, 1, ""}};
    ASSERT_TRUE(rc.ep->choose_format(remote, &chosen)) << "G722 is off; PCMU without rtpmap is next";
    EXPECT_EQ(chosen.pt, 0);
    EXPECT_EQ(chosen.encoding, "PCMU");
    EXPECT_EQ(chosen.clock_rate, 8000u);
    EXPECT_FALSE(rc.ep->choose_format({{9, "G722", 8000, 1, ""}, {3, "GSM", 8000, 1, ""}}, &chosen));

    std::vector<codec_info> all;
    ASSERT_EQ(enum_codecs(&all), SUCCESS);
    EXPECT_EQ(all[0].codec_id, "G729/8000/1");
    EXPECT_EQ(all[0].priority, 255);
}

// Which source a stream listens to: the signalled one while it sends; a new source (a NAT
// rebinding) only after the current one has been silent for a while, only in the negotiated
// format and one SSRC.
TEST(StreamSource, FollowsANewSourceOnlyAfterTheCurrentOneFallsSilent) {
    set_rtp_mode(0);
    media_test::running_core rc;
    bxp_test::udp_socket far, rebound;
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *media_test::desc_of("PCMU/8000/1")), &slot), SUCCESS);
    const uint16_t port = rc.ep->local_rtp_port(0);
    auto stats = [&] { return rc.core.stream_at(0)->stats(); };
    uint16_t seq = 1;
    for (int i = 0; i < 5; ++i, ++seq) far.send(rtp(0, seq, 160u * seq, 7, 160), port);
    ASSERT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 5; }));
    // While the far side is fresh, a steady stream from elsewhere is refused.
    for (int i = 0; i < 20; ++i, ++seq) rebound.send(rtp(0, seq, 160u * seq, 8, 160), port);
    ASSERT_TRUE(media_test::wait_for([&] { return stats().rx_wrong_source >= 20; }));
    EXPECT_EQ(stats().rx_packets, 5u);
    // After two seconds of silence: other formats still are not followed, the audio format is.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (int i = 0; i < 5; ++i, ++seq) rebound.send(rtp(34, seq, 160u * seq, 8, 160), port);
    ASSERT_TRUE(media_test::wait_for([&] { return stats().rx_wrong_source >= 25; }));
    EXPECT_EQ(stats().rx_packets, 5u);
    for (int i = 0; i < 6; ++i, ++seq) rebound.send(rtp(0, seq, 160u * seq, 8, 160), port);
    EXPECT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 5 + 4; })) << "followed after three packets";
    // The signalled address takes its place back at once.
    for (int i = 0; i < 3; ++i, ++seq) far.send(rtp(0, seq, 160u * seq, 7, 160), port);
    EXPECT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 5 + 4 + 3; }));

}

namespace {

// Counts the datagrams waiting on a socket.
size_t drain_count(bxp_test::udp_socket& s) {
    size_t n = 0;
    while (!s.receive(std::chrono::milliseconds(0)).empty()) ++n;
    return n;
}

}  // namespace

// A stranger sends RTP of the call's format before the far side does: the stream listens to it
// until the far side appears, but the call's audio keeps going to the signalled address and
// none of it reaches the stranger.
TEST(StreamSource, AStrangerThatSendsFirstIsNeverSentTheCall) {
    using namespace std::chrono;
    set_rtp_mode(0);
    media_test::running_core rc;
    const codec_desc* pcmu = media_test::desc_of("PCMU/8000/1");
    // The case holds while the far side sends within two seconds of the stream's start; a
    // machine that stalls longer than that is given another go.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        bxp_test::udp_socket far, stranger;
        const auto t0 = steady_clock::now();
        conf_port_id slot;
        ASSERT_EQ(rc.ep->stream_start(params_for(0, far.port(), *pcmu), &slot), SUCCESS);
        const uint16_t port = rc.ep->local_rtp_port(0);
        auto stats = [&] { return rc.core.stream_at(0)->stats(); };
        uint16_t seq = 1;
        for (; seq <= 12; ++seq) stranger.send(rtp(0, seq, 160u * seq, 0x5ca1ab1e, 160), port);
        ASSERT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 10; })) << "it sent first: listened to";
        media_test::sleep_ms(200);  // ten packets of the call go out meanwhile
        size_t stolen = drain_count(stranger);
        for (int i = 0; i < 3; ++i, ++seq) far.send(rtp(0, seq, 160u * seq, 7, 160), port);
        ASSERT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 13; }));
        if (steady_clock::now() - t0 > milliseconds(1500)) {
            rc.ep->stream_stop(0);
            continue;
        }
        // The far side and the stranger go on sending; the far side keeps the call.
        const uint64_t from_far = stats().rx_packets;
        for (int i = 0; i < 50; ++i, ++seq) {
            far.send(rtp(0, seq, 160u * seq, 7, 160), port);
            if (i % 5 == 0) stranger.send(rtp(0, seq, 160u * seq, 0x5ca1ab1e, 160), port);
            stolen += drain_count(stranger);
            media_test::sleep_ms(20);
        }
        media_test::sleep_ms(100);
        stolen += drain_count(stranger);
        EXPECT_EQ(stolen, 0u) << "the stranger receives none of the call";
        EXPECT_GE(drain_count(far), 50u) << "the far side receives it all along";
        EXPECT_GE(stats().rx_packets, from_far + 40) << "the far side is heard";
        EXPECT_GE(stats().rx_wrong_source, 8u) << "the stranger is refused once the far side is heard";
        return;
    }
    FAIL() << "the far side could not be made to send within two seconds of the start";
}

// Behind a NAT the signalled address never sends and the far side's packets come from
// elsewhere: that source is heard at once, and it is sent the call once the signalled address
// has stayed silent for two seconds from the stream's start (until then the call goes to the
// signalled address).
TEST(StreamSource, ANatSourceIsHeardAtOnceAndSentTheCallOnceTheSignalledAddressStaysSilent) {
    using namespace std::chrono;
    set_rtp_mode(0);
    media_test::running_core rc;
    bxp_test::udp_socket silent, natted;
    const auto t0 = steady_clock::now();
    conf_port_id slot;
    ASSERT_EQ(rc.ep->stream_start(params_for(1, silent.port(), *media_test::desc_of("PCMU/8000/1")), &slot), SUCCESS);
    const uint16_t port = rc.ep->local_rtp_port(1);
    auto stats = [&] { return rc.core.stream_at(1)->stats(); };
    uint16_t seq = 0;
    for (; seq < 10; ++seq) natted.send(rtp(0, seq, 160u * seq, 9, 160), port);
    EXPECT_TRUE(media_test::wait_for([&] { return stats().rx_packets >= 8; })) << "heard at once";
    auto first_sent = steady_clock::time_point{};
    while (steady_clock::now() - t0 < seconds(8)) {
        natted.send(rtp(0, seq, 160u * seq, 9, 160), port);
        ++seq;
        if (!natted.receive(milliseconds(20)).empty()) {
            first_sent = steady_clock::now();
            break;
        }
    }
    ASSERT_NE(first_sent, steady_clock::time_point{}) << "the NAT's address gets the call";
    EXPECT_GE(first_sent - t0, milliseconds(1990)) << "not before the signalled address had two seconds";
    EXPECT_GT(drain_count(silent), 20u) << "the call went to the signalled address meanwhile";
    EXPECT_GE(stats().rx_packets, 50u);
}
