#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stack_protect.h"

using namespace stack_protect;

namespace {

bool terminated(const char (&field)[TEXT_SIZE]) { return memchr(field, 0, TEXT_SIZE) != nullptr; }

// The block is the process's own: each case leaves it off and empty.
class ScrambleSettings : public ::testing::Test {
protected:
    void TearDown() override {
        get_scramble_cfg().set_modes(0);
        get_scramble_cfg().set_identity("", "");
        get_scramble_cfg().set_last_call_id("");
    }
};

}  // namespace

TEST_F(ScrambleSettings, StartsOffAndEmpty) {
    // A fresh process, in which nothing has written the block yet: this case alone, run anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const scramble_cfg cfg = get_scramble_cfg().snapshot();
            std::fprintf(stderr, "modes %d %d, user '%s', key '%s', call '%s'\n", cfg.sip_scramble, cfg.rtp_scramble,
                         cfg.scramble_user, cfg.scramble_key, cfg.last_call_id);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^modes 0 0, user '', key '', call ''\n$");
    EXPECT_EQ(&get_scramble_cfg(), &get_scramble_cfg());
}

TEST_F(ScrambleSettings, TextsAreCutAt31Bytes) {
    const std::string s31(31, 'u'), s32 = std::string(31, 'v') + "w", pw40(40, 'p');
    struct Case {
        const char* name;
        const char* in;
        std::string expect;
    } cases[] = {
        {"empty", "", ""},
        {"null", nullptr, ""},
        {"31 whole", s31.c_str(), s31},
        {"32 loses last", s32.c_str(), s32.substr(0, 31)},
        {"40-character password", pw40.c_str(), pw40.substr(0, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        get_scramble_cfg().set_identity(c.in, c.in);
        get_scramble_cfg().set_last_call_id(c.in);
        scramble_cfg cfg = get_scramble_cfg().snapshot();
        EXPECT_EQ(std::string(cfg.scramble_user), c.expect);
        EXPECT_EQ(std::string(cfg.scramble_key), c.expect);
        EXPECT_EQ(std::string(cfg.last_call_id), c.expect);
        EXPECT_EQ(cfg.scramble_user[TEXT_SIZE - 1], '\0');
    }
    // A shorter text leaves nothing of the longer one behind.
    get_scramble_cfg().set_identity("ab", "cd");
    scramble_cfg cfg = get_scramble_cfg().snapshot();
    for (size_t i = 2; i < TEXT_SIZE; ++i) ASSERT_EQ(cfg.scramble_key[i], '\0');
}

TEST_F(ScrambleSettings, ModesAreSetAloneOrTogether) {
    get_scramble_cfg().set_sip_scramble(MODE_ON);
    EXPECT_EQ(get_scramble_cfg().sip_mode(), MODE_ON);
    EXPECT_EQ(get_scramble_cfg().rtp_mode(), 0);
    get_scramble_cfg().set_rtp_scramble(MODE_ON);
    get_scramble_cfg().set_sip_scramble(0);
    EXPECT_EQ(get_scramble_cfg().snapshot().rtp_scramble, MODE_ON);
    EXPECT_EQ(get_scramble_cfg().snapshot().sip_scramble, 0);
    get_scramble_cfg().set_modes(MODE_ON);
    EXPECT_EQ(get_scramble_cfg().sip_mode(), MODE_ON);
    EXPECT_EQ(get_scramble_cfg().rtp_mode(), MODE_ON);
}

// One writer switches between a long and a short identity (as a probe and a registration do)
// and rewrites the Call-ID; readers must only ever see one whole pair and a whole Call-ID.
TEST_F(ScrambleSettings, ConcurrentReadersNeverSeeTornTexts) {
    const std::string user_a(31, 'A'), key_a(31, 'a');
    const std::string user_b = "3426822615", key_b = "K304519q";
    const std::string call_a(31, 'x'), call_b = "y";
    get_scramble_cfg().set_identity(user_b.c_str(), key_b.c_str());
    get_scramble_cfg().set_last_call_id(call_b.c_str());
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};

    std::thread writer([&] {
        for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            if (i % 2) {
                get_scramble_cfg().set_identity(user_a.c_str(), key_a.c_str());
                get_scramble_cfg().set_last_call_id(call_a.c_str());
            } else {
                get_scramble_cfg().set_identity(user_b.c_str(), key_b.c_str());
                get_scramble_cfg().set_last_call_id(call_b.c_str());
            }
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                scramble_cfg c = get_scramble_cfg().snapshot();
                bool ok = terminated(c.scramble_user) && terminated(c.scramble_key) && terminated(c.last_call_id);
                if (ok) {
                    const std::string u = c.scramble_user, k = c.scramble_key, id = c.last_call_id;
                    ok = ((u == user_a && k == key_a) || (u == user_b && k == key_b)) &&
                         (id == call_a || id == call_b);
                }
                if (!ok && torn.fetch_add(1) == 0)
                    ADD_FAILURE() << "torn: " << std::string(c.scramble_user, TEXT_SIZE) << " / "
                                  << std::string(c.scramble_key, TEXT_SIZE) << " / " << c.last_call_id;
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}
