// Codecs: every codec carries a tone, survives bad payloads, and the registry keeps the
// priority rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio_check.h"
#include "codec_registry.h"
#include "core_fixture.h"

using namespace sipua;
using namespace sipua::media;

namespace {

std::vector<std::string> ids_of(const std::vector<codec_info>& v) {
    std::vector<std::string> out;
    for (const auto& c : v) out.push_back(c.codec_id);
    return out;
}

}  // namespace

class CodecRoundTrip : public ::testing::TestWithParam<std::string> {};

// A 1 kHz tone encoded packet by packet and decoded again keeps its frequency and level.
TEST_P(CodecRoundTrip, ToneSurvives) {
    const codec_desc* d = media_test::desc_of(GetParam());
    ASSERT_NE(d, nullptr) << GetParam() << " is not available";
    auto c = d->create(*d, 8);
    ASSERT_NE(c, nullptr);
    const size_t total = d->sample_rate;  // one second
    auto in = bxp_test::sine(d->sample_rate, 1000, 8000, total);
    std::vector<int16_t> out;
    std::vector<int16_t> pcm(MAX_DECODED_SAMPLES);
    const size_t packet = d->packet_samples();
    for (size_t off = 0; off + packet <= total; off += packet) {
        uint8_t payload[1500];
        size_t len = 0;
        for (unsigned f = 0; f < d->frames_per_packet(); ++f) {
            int n = c->encode(in.data() + off + f * d->frame_samples, payload + len, sizeof payload - len);
            ASSERT_GT(n, 0);
            len += n;
        }
        EXPECT_EQ(c->payload_duration(payload, len), d->rtp_units(packet));
        int n = c->decode(payload, len, pcm.data(), pcm.size());
        ASSERT_EQ(n, static_cast<int>(packet));
        out.insert(out.end(), pcm.begin(), pcm.begin() + n);
    }
    // skip the codec's start-up
    std::vector<int16_t> steady(out.begin() + d->sample_rate / 5, out.end());
    EXPECT_GT(bxp_test::tone_share(steady, d->sample_rate, 1000), 0.8) << GetParam();
    double level = bxp_test::rms(steady) / bxp_test::rms(in);
    EXPECT_GT(level, 0.5) << GetParam();
    EXPECT_LT(level, 1.5) << GetParam();
}

// Bad payloads give an error or bounded output, never a crash or an overrun.
TEST_P(CodecRoundTrip, BadPayloadsAreBounded) {
    const codec_desc* d = media_test::desc_of(GetParam());
    ASSERT_NE(d, nullptr);
    auto c = d->create(*d, 8);
    std::mt19937 gen(7);
    std::vector<uint8_t> junk(1500);
    const size_t cap = 400;
    std::vector<int16_t> pcm(cap + 16, 0x5555);
    for (size_t len : {0ul, 1ul, 2ul, 3ul, 7ul, 33ul, 34ul, 99ul, 160ul, 161ul, 1499ul, 1500ul}) {
        for (auto& b : junk) b = static_cast<uint8_t>(gen());
        int n = c->decode(junk.data(), len, pcm.data(), cap);
        EXPECT_LE(n, static_cast<int>(cap)) << GetParam() << " len " << len;
        for (size_t i = cap; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0x5555) << "wrote past the buffer";
    }
    if (d->native_plc) {
        std::vector<int16_t> frame(d->frame_samples);
        EXPECT_TRUE(c->conceal(frame.data()));
    }
}

INSTANTIATE_TEST_SUITE_P(All, CodecRoundTrip,
                         ::testing::Values("PCMU/8000/1", "PCMA/8000/1", "GSM/8000/1", "speex/8000/1", "speex/16000/1",
                                           "G722/16000/1", "G726-32/8000/1", "G729/8000/1", "G723/8000/1"),
                         [](const auto& test) {
                             std::string n = test.param.substr(0, test.param.find('/'));
                             n += "_" +
                                 test.param.substr(test.param.find('/') + 1,
                                                   test.param.rfind('/') - test.param.find('/') - 1);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(CodecRegistry, DefaultPriorities) {
    codec_registry r;
    auto list = r.list();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].codec_id, "speex/16000/1");
    EXPECT_EQ(list[0].priority, 130);
    EXPECT_EQ(list[1].codec_id, "speex/8000/1");
    EXPECT_EQ(list[1].priority, 129);
    for (size_t i = 2; i < list.size(); ++i) EXPECT_EQ(list[i].priority, 128) << list[i].codec_id;
    auto ids = ids_of(list);
    for (const char* id : {"PCMU/8000/1", "PCMA/8000/1", "GSM/8000/1", "G722/16000/1", "G726-32/8000/1",
                           "G729/8000/1", "G723/8000/1"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// The start-up's sequence: seven ids switched off, then the stored order switched on.
TEST(CodecRegistry, StartupSequenceGivesTheStoredOrder) {
    codec_registry r;
    struct step {
        const char* id;
        uint8_t prio;
        status_t expect;
    };
    const step steps[] = {
        {"speex", 0, SUCCESS},   {"GSM", 0, SUCCESS},        {"G7221", 0, PJ_ENOTFOUND},
        {"G728", 0, PJ_ENOTFOUND}, {"G726-32", 0, SUCCESS},  {"G722", 0, SUCCESS},
        {"red", 0, PJ_ENOTFOUND},  {"G729", 255, SUCCESS},   {"iLBC", 254, PJ_ENOTFOUND},
        {"G723", 253, SUCCESS},  {"PCMA", 252, SUCCESS},     {"PCMU", 251, SUCCESS},
    };
    for (const auto& s : steps) EXPECT_EQ(r.set_priority(s.id, s.prio), s.expect) << s.id;
    std::vector<std::string> enabled;
    for (const codec_desc* d : r.enabled()) enabled.push_back(d->id);
    EXPECT_EQ(enabled, (std::vector<std::string>{"G729/8000/1", "G723/8000/1", "PCMA/8000/1", "PCMU/8000/1"}));
    auto list = r.list();
    EXPECT_EQ(list.back().priority, 0);
}

TEST(CodecRegistry, PrefixMatchIsCaseInsensitive) {
    codec_registry r;
    EXPECT_EQ(r.set_priority("SPEEX", 7), SUCCESS);
    EXPECT_EQ(r.set_priority("pcmu/8000", 200), SUCCESS);
    int speex = 0;
    for (const auto& c : r.list()) {
        if (c.codec_id.rfind("speex", 0) == 0) {
            EXPECT_EQ(c.priority, 7);
            ++speex;
        }
    }
    EXPECT_EQ(speex, 2);
    EXPECT_EQ(r.list()[0].codec_id, "PCMU/8000/1");
}

TEST(CodecRegistry, UnknownIdChangesNothing) {
    codec_registry r;
    auto before = r.list();
    for (const char* id : {"red", "iLBC", "G7221", "G728", "PCMU/16000", "opus"})
        EXPECT_EQ(r.set_priority(id, 0), PJ_ENOTFOUND) << id;
    auto after = r.list();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].codec_id, after[i].codec_id);
        EXPECT_EQ(before[i].priority, after[i].priority);
    }
}

// SDP names: G.722 is 8000 in rtpmap; static payload types need no rtpmap; disabled codecs
// and unknown names do not match.
TEST(CodecRegistry, MatchesSdpFormats) {
    codec_registry r;
    struct tc {
        sdp_format f;
        const char* id;  // null: no match
    };
    const tc cases[] = {
        {{9, "G722", 8000, 1, ""}, "G722/16000/1"},
        {{9, "", 0, 1, ""}, "G722/16000/1"},
        {{0, "", 0, 1, ""}, "PCMU/8000/1"},
        {{18, "g729", 8000, 1, "annexb=no"}, "G729/8000/1"},
        {{101, "speex", 16000, 1, ""}, "speex/16000/1"},
        {{102, "SPEEX", 8000, 1, ""}, "speex/8000/1"},
        {{96, "telephone-event", 8000, 1, "0-15"}, nullptr},
        {{0, "PCMU", 16000, 1, ""}, nullptr},
        {{0, "PCMU", 8000, 2, ""}, nullptr},
        {{111, "opus", 48000, 2, ""}, nullptr},
        {{120, "", 0, 1, ""}, nullptr},
    };
    for (const auto& c : cases) {
        const codec_desc* d = r.match(c.f);
        if (c.id) {
            ASSERT_NE(d, nullptr) << c.f.encoding << "/" << c.f.pt;
            EXPECT_EQ(d->id, c.id);
        } else {
            EXPECT_EQ(d, nullptr) << c.f.encoding << "/" << c.f.pt;
        }
    }
    r.set_priority("G722", 0);
    EXPECT_EQ(r.match({9, "G722", 8000, 1, ""}), nullptr);
}
