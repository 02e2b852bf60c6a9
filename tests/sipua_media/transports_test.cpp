// The media transports on real UDP ports of 127.0.0.1: a pair another socket holds is stepped
// over within the port range, also one taken just before its bind, a range without free pairs
// fails and leaves nothing bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core_fixture.h"
#include "rtp.h"
#include "sockets.h"

using namespace sipua;
using namespace sipua::media;
using namespace std::chrono_literals;

namespace {

// Ports of this test's own: a run of `count` from an even port, all held at first.
struct port_run {
    explicit port_run(int count) : held(bxp_test::hold_udp_ports(count, &base, true)) {}
    // Lets go of every port but those in `keep` (offsets from base); the run stays reserved.
    void release_all_but(const std::vector<int>& keep) {
        for (size_t i = 0; i < held.size(); ++i)
            if (std::find(keep.begin(), keep.end(), static_cast<int>(i)) == keep.end()) held[i].reset();
    }
    uint16_t base = 0;
    std::vector<std::unique_ptr<bxp_test::udp_socket>> held;
};

transport_config range_config(uint16_t port, unsigned range) {
    transport_config tc;
    transport_config_default(&tc);
    tc.bound_addr = "127.0.0.1";
    tc.port = port;
    tc.port_range = range;
    return tc;
}

constexpr int kPairPorts = 2 * MAX_CALLS;

// Another program's socket that takes a port of the range just before the transports bind it.
class MediaTransportsRace : public ::testing::Test {
protected:
    void TearDown() override { set_before_bind_hook({}); }

    // Binds each port of `offsets` (from `base`) on 127.0.0.1 when the transports are about to
    // bind it, the first time only.
    void take_before_bind(uint16_t base, const std::vector<int>& offsets) {
        set_before_bind_hook([this, base, offsets](uint16_t port) {
            const int offset = port - base;
            if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end() || taken.count(offset)) return;
            taken[offset] = std::make_unique<bxp_test::udp_socket>(port);
            EXPECT_TRUE(taken[offset]->ok()) << "port " << port << " was not free before its bind";
        });
    }

    std::map<int, std::unique_ptr<bxp_test::udp_socket>> taken;  // by offset from the first port
};

TEST_F(MediaTransportsRace, APortTakenJustBeforeItsBindMovesTheCallToTheNextPair) {
    struct row {
        const char* what;
        std::vector<int> taken;  // offsets taken as the transports come to bind them
        status_t expect;
        std::vector<int> rtp;  // offsets of the calls' RTP ports
        std::vector<int> left_free;  // offsets the transports bound and must have let go
    };
    const row rows[] = {
        {"the first RTP port", {0}, SUCCESS, {2, 4, 6, 8}, {}},
        {"the first RTCP port, its RTP port bound", {1}, SUCCESS, {2, 4, 6, 8}, {0}},
        {"a later call's RTCP port", {5}, SUCCESS, {0, 2, 6, 8}, {4}},
        {"the next pair too, once the first was lost", {0, 3}, SUCCESS, {4, 6, 8, 10}, {2}},
        {"one port of each of four pairs", {1, 2, 5, 6}, SUCCESS, {8, 10, 12, 14}, {0, 4}},
        {"more pairs lost than the range can spare", {0, 3, 4}, STATUS_ADDR_IN_USE, {}, {2, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const int range = r.expect == SUCCESS ? kPairPorts + 8 : kPairPorts + 4;
        port_run run(range);
        run.release_all_but({});
        taken.clear();
        media_test::running_core rc(false);
        take_before_bind(run.base, r.taken);
        transport_config tc = range_config(run.base, static_cast<unsigned>(range));
        ASSERT_EQ(media_transports_create(&tc), r.expect);
        set_before_bind_hook({});
        EXPECT_EQ(taken.size(), r.taken.size()) << "every port to take came up for a bind";
        for (size_t i = 0; i < r.rtp.size(); ++i)
            EXPECT_EQ(rc.ep->local_rtp_port(static_cast<int>(i)), run.base + r.rtp[i]) << "call " << i;
        EXPECT_EQ(rc.ep->has_transports(), r.expect == SUCCESS);
        for (int offset : r.left_free)
            EXPECT_TRUE(bxp_test::udp_socket(static_cast<uint16_t>(run.base + offset)).ok())
                << "port " << run.base + offset << " stayed bound";
    }
}

TEST(MediaTransports, ATakenFirstPairIsSteppedOverAndCarriesTheCall) {
    struct row {
        const char* what;
        std::vector<int> taken;  // offsets from the first port
    };
    const row rows[] = {{"RTP port taken", {0}}, {"RTCP port taken", {1}}, {"both taken", {0, 1}}};
    const codec_desc* pcmu = media_test::desc_of("PCMU/8000/1");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        port_run run(kPairPorts + 2);
        run.release_all_but(r.taken);
        media_test::running_core rc(false);
        transport_config tc = range_config(run.base, kPairPorts + 2);
        ASSERT_EQ(media_transports_create(&tc), SUCCESS);
        for (int i = 0; i < MAX_CALLS; ++i) EXPECT_EQ(rc.ep->local_rtp_port(i), run.base + 2 + 2 * i) << "call " << i;

        // The call on the moved pair: its RTP leaves from it, and what comes to it is played.
        bxp_test::udp_socket far;
        stream_params p;
        p.call_index = 0;
        p.remote_addr = "127.0.0.1";
        p.remote_rtp_port = far.port();
        p.codec = {pcmu->pt, pcmu->encoding, pcmu->rtp_clock, 1, pcmu->fmtp};
        p.call_id = "range@127.0.0.1";
        conf_port_id slot = INVALID_ID;
        ASSERT_EQ(rc.ep->stream_start(p, &slot), SUCCESS);
        sockaddr_in from{};
        ASSERT_FALSE(far.receive(2s, &from).empty()) << "RTP from the call";
        EXPECT_EQ(ntohs(from.sin_port), run.base + 2);
        rtp_packet h;
        h.pt = 0;
        h.ssrc = 0x1234;
        std::vector<uint8_t> payload(160, 0xff), pkt(RTP_HEADER + 160);
        for (uint16_t seq = 1; seq <= 10; ++seq) {
            h.seq = seq;
            h.ts = 160u * seq;
            rtp_build(h, payload.data(), payload.size(), pkt.data(), pkt.size());
            far.send(pkt, static_cast<uint16_t>(run.base + 2));
        }
        EXPECT_TRUE(media_test::wait_for([&] { return rc.core.stream_at(0)->stats().rx_packets >= 10; }));
        rc.ep->stream_stop(0);
    }
}

TEST(MediaTransports, ARangeWithoutFreePairsFailsAndLeavesNothingBound) {
    struct row {
        const char* what;
        int range;
        std::vector<int> taken;
    };
    const row rows[] = {
        {"every port taken", kPairPorts + 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"room for three calls only", kPairPorts + 2, {1, 9}},
        {"only the RTCP ports taken", kPairPorts + 2, {1, 3, 5, 7, 9}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        port_run run(r.range);
        run.release_all_but(r.taken);
        media_test::running_core rc(false);
        transport_config tc = range_config(run.base, static_cast<unsigned>(r.range));
        EXPECT_EQ(media_transports_create(&tc), STATUS_ADDR_IN_USE);
        EXPECT_FALSE(rc.ep->has_transports());
        EXPECT_EQ(rc.ep->local_rtp_port(0), 0);
        run.held.clear();
        for (int i = 0; i < r.range; ++i)
            EXPECT_TRUE(bxp_test::udp_socket(static_cast<uint16_t>(run.base + i)).ok()) << "port " << run.base + i;
    }
}

TEST(MediaTransports, TheRangeIsCountedFromTheFirstPort) {
    struct row {
        const char* what;
        int first;  // offset of cfg.port from an even port of the run
        unsigned range;
        status_t expect;
        int first_rtp;  // offset of call 0's RTP port
    };
    const row rows[] = {
        {"room for every pair", 0, kPairPorts, SUCCESS, 0},
        {"an odd first port starts at the next even one", 1, kPairPorts + 1, SUCCESS, 2},
        {"one port short", 0, kPairPorts - 1, PJ_EINVAL, -1},
        {"an odd first port one short", 1, kPairPorts, PJ_EINVAL, -1},
        {"no range", 0, 0, PJ_EINVAL, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        port_run run(kPairPorts + 2);
        run.release_all_but({});
        media_test::running_core rc(false);
        transport_config tc = range_config(static_cast<uint16_t>(run.base + r.first), r.range);
        ASSERT_EQ(media_transports_create(&tc), r.expect);
        if (r.expect == SUCCESS) {
            EXPECT_EQ(rc.ep->local_rtp_port(0), run.base + r.first_rtp);
        }
    }
    media_test::running_core rc(false);
    transport_config top = range_config(65530, 200);
    EXPECT_EQ(media_transports_create(&top), PJ_EINVAL) << "the range ends at 65535";
}

}  // namespace
