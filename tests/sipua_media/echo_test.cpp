// The echo canceller on the sound device's path, through PortAudio and ALSA in a room that
// echoes (alsa_echo_room.h): what the far end says comes back from the room into the
// microphone, and the far end hears it attenuated while the near-end talker passes. A tail of 0
// leaves the microphone's signal as it is; the null device runs no canceller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "alsa_echo_room.h"
#include "audio_check.h"
#include "core_fixture.h"
#include "temp_dir.h"
#include "test_ports.h"

using namespace sipua;
using bxp_test::alsa_echo_room;

namespace {

constexpr unsigned RATE = 16000;
constexpr int ROOM_HISS = 24;  // the microphone's own noise, about -66 dB

size_t at(double seconds) { return size_t(seconds * RATE); }

// The far end (a bridge port) talks to the near end's sound device, which is the room.
struct far_end_in_a_room {
    bxp_test::temp_dir dir;
    std::unique_ptr<alsa_echo_room> room;
    std::unique_ptr<media_test::script_port> far;
    std::unique_ptr<media_test::running_core> rc;  // stops first, then the port and the room go

    // Runs until the far end has heard `seconds`; false when the set-up failed.
    bool talk(std::vector<alsa_echo_room::reflection> path, std::vector<int16_t> near_says,
              std::vector<int16_t> far_says, unsigned ec_tail_ms, double seconds) {
        room = std::make_unique<alsa_echo_room>(dir, std::move(path), std::move(near_says), ROOM_HISS);
        if (!room->ok()) return false;
        media_config cfg;
        cfg.ec_tail_len = ec_tail_ms;
        rc = std::make_unique<media_test::running_core>(false, false, cfg);
        if (rc->init_status != SUCCESS) return false;
        std::vector<snd_dev_info> devs;
        enum_snd_devs(&devs);
        int mic = -1, speaker = -1;
        for (size_t i = 0; i < devs.size(); ++i) {
            if (devs[i].name == bxp_test::ECHO_ROOM_MICROPHONE) mic = static_cast<int>(i);
            if (devs[i].name == bxp_test::ECHO_ROOM_SPEAKER) speaker = static_cast<int>(i);
        }
        if (mic < 0 || speaker < 0 || set_snd_dev(mic, speaker) != SUCCESS) return false;
        far = std::make_unique<media_test::script_port>(std::move(far_says));
        conf_port_id slot;
        if (conf_add_port(far.get(), &slot) != SUCCESS || conf_connect(slot, 0) != SUCCESS ||
            conf_connect(0, slot) != SUCCESS)
            return false;
        // Real time, with room for a busy machine.
        const int deadline_ms = int(seconds * 3000) + 10000;
        return media_test::wait_for([&] { return far->received_samples() >= at(seconds); }, deadline_ms);
    }
    media::sound_stats stats() { return rc->core.sound().stats(); }
};

// Where `x` lines up best with `y` (y[k] against x[k - lag]) over y's stretch [from, from + n),
// lags from `lo` to `hi` in steps of `step`, and how well: the normalised correlation there.
struct match {
    long lag = 0;
    double correlation = 0;
};
match best_match(const std::vector<int16_t>& y, size_t from, size_t n, const std::vector<int16_t>& x, long lo, long hi,
                 long step = 1) {
    match best;
    double yy = 0;
    for (size_t k = from; k < from + n && k < y.size(); ++k) yy += double(y[k]) * y[k];
    for (long lag = lo; lag <= hi; lag += step) {
        double xy = 0, xx = 0;
        for (size_t k = from; k < from + n && k < y.size(); ++k) {
            long m = long(k) - lag;
            if (m < 0 || m >= long(x.size())) continue;
            xy += double(y[k]) * x[m];
            xx += double(x[m]) * x[m];
        }
        double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

double db(const std::vector<int16_t>& v, double from_s, double to_s) {
    size_t a = std::min(at(from_s), v.size()), b = std::min(at(to_s), v.size());
    return bxp_test::power_db(v.data() + a, b - a);
}

// How the near end's talk `x` comes through in what the far end hears `y` over [from_s, to_s):
// where it lines up (`around` a known lag, else anywhere within two seconds: the room's
// timeline runs on from the card's start, the far end's from the bridge's), then piece by piece
// (a quarter second each, each at its own lag, since a busy machine can make the card skip or
// repeat a little) the median correlation and level change.
struct passage {
    double correlation = 0, gain_db = 0;
    long lag = 0;  // of the whole stretch: y[k] is x[k - lag]
};
passage near_end_passage(const std::vector<int16_t>& y, const std::vector<int16_t>& x, double from_s, double to_s,
                         const long* around = nullptr) {
    passage p;
    const size_t from = at(from_s), n = at(to_s) - from, piece = RATE / 4;
    if (around) {
        p.lag = best_match(y, from, n, x, *around - long(RATE) / 10, *around + long(RATE) / 10).lag;
    } else {
        const long coarse = best_match(y, from, n, x, -2 * long(RATE), 2 * long(RATE), 8).lag;
        p.lag = best_match(y, from, n, x, coarse - 8, coarse + 8).lag;
    }
    std::vector<double> corr, gain;
    for (size_t k = from; k + piece <= from + n; k += piece) {
        match m = best_match(y, k, piece, x, p.lag - long(RATE) / 16, p.lag + long(RATE) / 16);
        corr.push_back(m.correlation);
        if (long(k) - m.lag >= 0 && size_t(long(k) - m.lag) + piece <= x.size())
            gain.push_back(bxp_test::power_db(y.data() + k, piece) - bxp_test::power_db(x.data() + (long(k) - m.lag), piece));
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    p.correlation = median(corr);
    p.gain_db = median(gain);
    return p;
}

}  // namespace

struct room_case {
    const char* name;
    std::vector<alsa_echo_room::reflection> path;
};

class EchoRoom : public ::testing::TestWithParam<room_case> {};

// The far end talks for 7.5 s, pauses while the near end starts talking, then both talk. Once
// the canceller has learnt the room, the far end hears its echo far below what the microphone
// picked up, and the near end nearly as it spoke, also while both talk.
TEST_P(EchoRoom, TheFarEndHearsTheNearEndAndHardlyItsEcho) {
    const room_case& c = GetParam();
    auto far_says = bxp_test::speech_like(RATE, 12.5, 120, 11, 7000);
    std::fill(far_says.begin() + at(7.5), far_says.begin() + at(10.0), 0);
    // The near end talks from 7.7 s of the room's time to beyond the end.
    auto near_says = bxp_test::speech_like(RATE, 16.0, 210, 29, 5000);
    std::fill(near_says.begin(), near_says.begin() + at(7.7), 0);

    far_end_in_a_room t;
    ASSERT_TRUE(t.talk(c.path, near_says, far_says, 200, 12.5)) << "the room, the stack or its devices did not start";
    auto st = t.stats();
    auto heard = t.room->recorded();
    auto got = t.far->received();
    EXPECT_GT(st.echo_frames, 400u) << "the canceller ran";

    // Times are the far end's. The near end alone, then both talking: it arrives as it was said;
    // where it lines up also tells which of the room's samples the far end hears when.
    passage alone = near_end_passage(got, heard.near_end, 8.3, 9.8);
    passage both = near_end_passage(got, heard.near_end, 10.5, 12.5, &alone.lag);
    // The far end alone, the room learnt (the canceller has heard every kind of sound by then).
    const double room_behind = double(alone.lag) / RATE;
    const double echo_in = db(heard.echo, 5.0 - room_behind, 7.5 - room_behind), echo_out = db(got, 5.0, 7.5);
    const double attenuation = echo_in - echo_out;
    printf("[%s] echo %.1f dB -> %.1f dB: attenuated %.1f dB; near end alone: correlation %.3f, level %+.1f dB; "
           "both talking: correlation %.3f, level %+.1f dB; echo measured at %.1f ms, reference held back %.1f ms; "
           "the far end hears the room %+.0f ms after its samples were made; the card played %lu samples of "
           "silence, %lu captured ones were lost, %u times the room went on without the speaker\n",
           c.name, echo_in, echo_out, attenuation, alone.correlation, alone.gain_db, both.correlation, both.gain_db,
           st.echo_lag / 16.0, st.echo_delay / 16.0, room_behind * 1000, (unsigned long)st.playback_silence,
           (unsigned long)st.capture_lost, t.room->idle_fills());
    EXPECT_GT(echo_in, -40) << "the room echoes";
    EXPECT_GT(attenuation, 15) << "the far end hears its echo well below what the microphone picked up";
    EXPECT_GE(st.echo_lag, 0) << "the echo's lag was measured";
    EXPECT_GT(alone.correlation, 0.95) << "the near end passes";
    EXPECT_NEAR(alone.gain_db, 0, 2) << "at its level";
    EXPECT_GT(both.correlation, 0.85) << "the near end passes while both talk";
    EXPECT_NEAR(both.gain_db, 0, 3) << "at its level";
}

INSTANTIATE_TEST_SUITE_P(Rooms, EchoRoom,
                         ::testing::Values(room_case{"close", {{20, 0.5}, {27, -0.25}, {41, 0.12}}},
                                           room_case{"far", {{110, 0.35}, {124, -0.18}, {150, 0.08}}}),
                         [](const auto& test) { return std::string(test.param.name); });

// With a tail of 0 no canceller runs: the far end hears exactly what the microphone picked up.
TEST(EchoCanceller, TailZeroLeavesTheMicrophoneAlone) {
    auto far_says = bxp_test::speech_like(RATE, 4.0, 120, 11, 7000);
    auto near_says = bxp_test::speech_like(RATE, 4.0, 210, 29, 5000);
    far_end_in_a_room t;
    ASSERT_TRUE(t.talk({{20, 0.5}, {27, -0.25}}, near_says, far_says, 0, 4.0));
    EXPECT_EQ(t.stats().echo_frames, 0u);
    auto heard = t.room->recorded();
    auto got = t.far->received();
    // Frame by frame from the second second on, each is found unchanged in the microphone's signal.
    size_t frames = 0, same = 0;
    long lag = -1;
    for (size_t k = at(1.0); k + 320 <= std::min(got.size(), at(3.5)); k += 320, ++frames) {
        auto equal_at = [&](long l) {
            if (l < 0 || long(k) - l < 0 || size_t(long(k) - l) + 320 > heard.microphone.size()) return false;
            return std::equal(got.begin() + long(k), got.begin() + long(k) + 320, heard.microphone.begin() + (long(k) - l));
        };
        if (lag >= 0 && equal_at(lag)) {
            ++same;
            continue;
        }
        for (long l = 0; l < long(at(0.5)); ++l)
            if (equal_at(l)) {
                lag = l;
                ++same;
                break;
            }
    }
    ASSERT_GT(frames, 100u);
    EXPECT_GE(double(same) / double(frames), 0.9) << same << " of " << frames << " frames unchanged";
    EXPECT_NEAR(db(got, 1.0, 3.5), db(heard.microphone, 1.0, 3.5), 1.0);
}

// The null device: no card, no canceller at work; the bridge runs and slot 0 stays silent.
TEST(EchoCanceller, NullDeviceRunsNoCanceller) {
    media_test::script_port far(bxp_test::speech_like(RATE, 1.0, 120, 11, 7000));  // outlives the bridge
    media_config cfg;
    cfg.ec_tail_len = 200;
    media_test::running_core rc(false, true, cfg);
    ASSERT_EQ(rc.init_status, SUCCESS);
    conf_port_id slot;
    ASSERT_EQ(conf_add_port(&far, &slot), SUCCESS);
    ASSERT_EQ(conf_connect(slot, 0), SUCCESS);
    ASSERT_EQ(conf_connect(0, slot), SUCCESS);
    ASSERT_TRUE(media_test::wait_for([&] { return far.received_samples() >= at(1.0); }, 10000));
    auto got = far.received();
    EXPECT_EQ(bxp_test::peak(got), 0) << "a null microphone is silent";
    EXPECT_EQ(rc.core.sound().stats().echo_frames, 0u);
}

// A tail longer than a second is refused at start.
TEST(EchoCanceller, TailOverASecondIsRefused) {
    for (unsigned tail : {1000u, 1001u, 60000u}) {
        SCOPED_TRACE("tail " + std::to_string(tail));
        media_config cfg;
        cfg.ec_tail_len = tail;
        media_test::running_core rc(false, true, cfg);
        EXPECT_EQ(rc.init_status, tail <= 1000 ? SUCCESS : PJ_EINVAL);
    }
}
