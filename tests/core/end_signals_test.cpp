// The end signals without windows: the first signal reaches the program's handler on the
// user-interface thread (the test's loop) through the watcher thread, a second one ends the
// process at once with 128 + its number, and an installation after a removal starts afresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/end_signals.h"
#include "test_ui.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

class EndSignalsTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { core::remove_end_signals(); }
    TestUi ui_;
};

TEST_P(EndSignalsTest, TheFirstSignalReachesTheHandlerOnTheUserInterfaceThread) {
    const int signal = GetParam();
    int received = 0;
    int calls = 0;
    std::thread::id thread;
    core::install_end_signals([&](int s) {
        received = s;
        ++calls;
        thread = std::this_thread::get_id();
    });
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ASSERT_TRUE(ui_.run_until([&] { return calls > 0; }, 10s)) << "the handler ran";
    ui_.run_for(200ms);
    EXPECT_EQ(received, signal);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, std::this_thread::get_id()) << "on the user-interface thread";
}

TEST_P(EndSignalsTest, ASecondSignalEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            core::install_end_signals([](int) {});
            ::kill(::getpid(), signal);
            ::kill(::getpid(), signal);
            // Nothing runs the loop, so only the second signal can end the process.
            for (int i = 0; i < 100; ++i) std::this_thread::sleep_for(50ms);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + signal), "");
}

// Removed, the handlers are the defaults again; installed anew (a restarted program), the next
// signal is a first one again and reaches the new handler.
TEST_P(EndSignalsTest, InstalledAnewTheNextSignalIsAFirstOneAgain) {
    const int signal = GetParam();
    int first = 0, second = 0;
    core::install_end_signals([&](int) { ++first; });
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ASSERT_TRUE(ui_.run_until([&] { return first > 0; }, 10s));
    core::remove_end_signals();
    struct sigaction now {};
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);

    core::install_end_signals([&](int) { ++second; });
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    EXPECT_TRUE(ui_.run_until([&] { return second > 0; }, 10s));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalsTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return test.param == SIGTERM ? "TERM" : test.param == SIGHUP ? "HUP" : "INT";
                         });

}  // namespace
}  // namespace coretest
