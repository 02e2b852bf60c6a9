// A call with baresip (plain mode): baresip answers and sends back what it receives; audio
// goes both ways with PCMU, G.722 and GSM, and both baresip's recording of what it decoded and
// the echo we get back hold our tone.
#include <gtest/gtest.h>

#include "agent_driver.h"
#include "audio_check.h"
#include "sip_peers.h"
#include "temp_dir.h"

using namespace std::chrono_literals;

class BaresipCall : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(BaresipCall, ToneGoesThereAndComesBack) {
    const auto& [ours, theirs] = GetParam();
    bxp_test::baresip_peer bob({.codecs = theirs, .record = true});
    ASSERT_TRUE(bob.running()) << bob.output();
    bxp_test::temp_dir dir;
    bxp_test::agent_process alice("alice");
    std::string addr = alice.start_transport();
    alice.request("account sip:alice@" + addr, "^account");
    ASSERT_EQ(alice.request("codec " + ours + " 255", "^codec "), "codec 0");
    alice.send("call " + bob.uri());
    ASSERT_FALSE(alice.wait_for("^media [0-9]+ 1 ", 5s).empty()) << bob.output();
    std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(bxp_test::write_tone(tone, 8000, 4.0, 1, 1000, 8000, 300));
    ASSERT_EQ(alice.request("play " + tone, "^play "), "play 0 0");
    ASSERT_EQ(alice.request("record " + dir.file("echo.wav"), "^record "), "record 0 0");
    std::this_thread::sleep_for(3000ms);
    ASSERT_EQ(alice.request("stoprecord", "^recorded "), "recorded 0");
    std::string stats = alice.request("rtpstats", "^rtpstats");
    alice.request("hangup", "^hangup");
    alice.wait_for("^state [0-9]+ 6 ", 3s);

    auto echo = bxp_test::read_wav(dir.file("echo.wav"));
    ASSERT_TRUE(echo.ok);
    ASSERT_GT(echo.samples.size(), 40000u);
    std::vector<int16_t> steady(echo.samples.end() - 33600, echo.samples.end() - 1600);
    auto back = bxp_test::check_tone(steady, 16000, 1000, 8000);
    EXPECT_GE(back.pieces_with_tone, 0.6) << ours << ": " << stats;
    EXPECT_GT(back.median_level, 0.5) << ours << ": " << stats;
    EXPECT_LT(back.median_level, 1.5) << ours << ": " << stats;

    std::string dump = bob.decoded_file();
    ASSERT_FALSE(dump.empty()) << bob.output();
    auto there = bxp_test::read_wav(dump);
    ASSERT_TRUE(there.ok);
    ASSERT_GT(there.samples.size(), size_t(there.rate) * 2);
    std::vector<int16_t> mono;
    for (size_t i = 0; i < there.samples.size(); i += there.channels) mono.push_back(there.samples[i]);
    std::vector<int16_t> mid(mono.end() - there.rate * 2, mono.end() - there.rate / 10);
    auto got = bxp_test::check_tone(mid, there.rate, 1000, 8000);
    EXPECT_GE(got.pieces_with_tone, 0.6) << ours << " at baresip";
    EXPECT_GT(got.median_level, 0.5) << ours << " at baresip";
    EXPECT_LT(got.median_level, 1.5) << ours << " at baresip";
}

INSTANTIATE_TEST_SUITE_P(Codecs, BaresipCall,
                         ::testing::Values(std::make_pair("PCMU", "PCMU"), std::make_pair("G722", "G722/16000/1"),
                                           std::make_pair("GSM", "GSM")),
                         [](const auto& test) { return test.param.first; });
