// scripts/demo as the README tells a user to run it, on a desktop under Xvfb (openbox and a
// notification area): the demo's service and programs in a folder of the test, its two SIP
// servers on loopback addresses of the test; the programs driven with keys and clicks.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "desktop.h"
#include "program_folder.h"
#include "sockets.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using bxp_test::window_id;

namespace {

std::string Query(const std::string& db, const std::string& sql) {
    std::string out = bxp_test::shell_output("sqlite3 -readonly -cmd '.timeout 10000' '" + db + "' \"" + sql + "\" 2>/dev/null");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        demo_ = dir_.path() + "demo";
        const std::vector<std::string> hosts = bxp_test::free_loopback_hosts(5070, 2);
        setenv("BXP_BUILD_DIR", BXP_BINARY_DIR, 1);
        setenv("BXP_DEMO_DIR", demo_.c_str(), 1);
        setenv("BXP_DEMO_SIP_HOSTS", (hosts[0] + " " + hosts[1]).c_str(), 1);
        setenv("BXP_DEMO_NO_BUILD", "1", 1);
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // Programs whose databases name ports of this test's own: the demo's own (SIP from 8060
        // and 9060, RTP from 20000 and 21000) are shared with every other demo on the machine.
        for (const char* folder : {"program-1", "program-2"}) {
            coretest::ProgramDir ports;
            ports.create_database_on_free_ports();
            const std::string path = demo_ + "/" + folder;
            bxp_test::shell_output("mkdir -p '" + path + "' && cp '" + ports.file("BXPcfgV2.dat") + "' '" + path + "/'");
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            // What the screen showed, for the failure's reader.
            const std::string shots = std::string(BXP_BINARY_DIR) + "/screenshots";
            bxp_test::shell_output("mkdir -p '" + shots + "' && import -window root '" + shots + "/" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                   "-failed.png' 2>/dev/null");
        }
        for (const char* folder : {"program-1", "program-2"})
            for (pid_t pid : bxp_test::processes_of(Program(folder))) ::kill(pid, SIGKILL);
        for (auto& script : scripts_) script->stop(std::chrono::seconds(10));
    }

    std::string Program(const std::string& folder) const { return demo_ + "/" + folder + "/bxphone"; }
    std::string Database(const std::string& folder) const { return demo_ + "/" + folder + "/BXPcfgV2.dat"; }

    // Runs scripts/demo with `args`; its output goes to demo-<n>.log in the test's folder.
    bxp_test::child_process& RunDemo(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(BXP_SOURCE_DIR) + "/scripts/demo"};
        argv.insert(argv.end(), args.begin(), args.end());
        scripts_.push_back(std::make_unique<bxp_test::child_process>());
        const std::string log = dir_.file("demo-" + std::to_string(scripts_.size()) + ".log");
        EXPECT_TRUE(scripts_.back()->start_logged(argv, log));
        return *scripts_.back();
    }
    std::string Log(size_t n) const { return bxp_test::read_file(dir_.file("demo-" + std::to_string(n) + ".log")); }

    // The one process of the program folder `folder` other than `not_this`, once it runs.
    pid_t WaitForProgram(const std::string& folder, pid_t not_this = 0) {
        pid_t found = 0;
        bxp_test::wait_until(
            [&] {
                for (pid_t pid : bxp_test::processes_of(Program(folder)))
                    if (pid != not_this) found = pid;
                return found != 0;
            },
            60s);
        return found;
    }

    // Logs the program in from its login window; its main window once it shows.
    window_id LogIn(pid_t program, const std::string& number, const std::string& password) {
        if (!TypeLogin(program, number, password)) return 0;
        return bxp_test::wait_for_window(program, kMainTitle, 60s);
    }

    // Chooses an item of the main window's MENU link by its mnemonic key.
    void ChooseFromMenu(window_id main, const std::string& key) {
        bxp_test::activate(main);
        // The link sits in the top right corner of the client area.
        const bxp_test::screen_rect r = bxp_test::window_rect(main);
        bxp_test::click_at({r.x + r.width - 20, r.y + 12});
        std::this_thread::sleep_for(500ms);
        bxp_test::press_keys(key);
    }

    bool ServiceRunning() const {
        const std::string pid = bxp_test::read_file(demo_ + "/service.pid");
        return !pid.empty() && ::kill(std::atoi(pid.c_str()), 0) == 0;
    }

    bxp_test::temp_dir dir_{"bxp-demo-test"};
    std::string demo_;
    std::vector<std::unique_ptr<bxp_test::child_process>> scripts_;
};

// The README's way to try a call on one machine: scripts/demo, then scripts/demo --second;
// the two subscribers' programs log in and call each other.
TEST_F(DemoTest, TwoProgramsOfTheDemoCallEachOther) {
    RunDemo({});
    const pid_t first = WaitForProgram("program-1");
    ASSERT_NE(first, 0) << Log(1);
    const window_id main1 = LogIn(first, "13800000001", "demo1234");
    ASSERT_NE(main1, 0u) << Log(1);

    RunDemo({"--second"});
    const pid_t second = WaitForProgram("program-2");
    ASSERT_NE(second, 0) << Log(2);
    const window_id main2 = LogIn(second, "13800000002", "demo5678");
    ASSERT_NE(main2, 0u) << Log(2);

    // The first calls the second with the keyboard.
    bxp_test::activate(main1);
    bxp_test::type_text("13800000002");
    bxp_test::press_keys("Return");
    ASSERT_TRUE(bxp_test::wait_until(
        [&] { return Query(Database("program-2"), "select count(*) from history where type=2") == "1"; }, 20s))
        << "the second program rang\n" << Log(1) << Log(2);

    // The second answers with its Dial button (the green one; the ringing call brought its window up).
    bxp_test::activate(main2);
    std::optional<bxp_test::screen_point> dial;
    bxp_test::wait_until(
        [&] {
            dial = bxp_test::find_colour_run(
                main2, [](int r, int g, int b) { return g > 100 && g > r + 40 && g > b + 10; }, 60);
            return dial.has_value();
        },
        10s);
    ASSERT_TRUE(dial.has_value()) << "no Dial button to answer with";
    bxp_test::click_at(*dial);
    for (const char* folder : {"program-1", "program-2"})
        EXPECT_TRUE(bxp_test::wait_until(
            [&] { return Query(Database(folder), "select answered from history order by id desc limit 1") == "1"; },
            20s))
            << folder << " has the call answered";

    // Esc in the first hangs up; both rows then hold the call's length.
    bxp_test::activate(main1);
    bxp_test::press_keys("Escape");
    EXPECT_TRUE(bxp_test::wait_until(
        [&] { return bxp_test::read_file(demo_ + "/service.log").find(" BYE ") != std::string::npos; }, 10s));
    EXPECT_EQ(Query(Database("program-1"), "select type, answered from history"), "1|1");
    EXPECT_EQ(Query(Database("program-2"), "select type, answered from history"), "2|1");
    EXPECT_EQ(Log(2).find("port error"), std::string::npos) << Log(2);
}

// Restart from the menu: the new program logs in again with the demo's service, which ends only
// when the last program of the demo has ended.
TEST_F(DemoTest, RestartFromTheMenuLogsInAgainAndTheServiceEndsWithTheLastProgram) {
    bxp_test::child_process& demo = RunDemo({});
    const pid_t first = WaitForProgram("program-1");
    ASSERT_NE(first, 0) << Log(1);
    const window_id main = LogIn(first, "13800000001", "demo1234");
    ASSERT_NE(main, 0u) << Log(1);

    ChooseFromMenu(main, "r");  // &Restart
    std::this_thread::sleep_for(500ms);
    bxp_test::press_keys("Return");  // Yes to the exit question
    const pid_t again = WaitForProgram("program-1", first);
    ASSERT_NE(again, 0) << "no new program after Restart\n" << Log(1);
    EXPECT_TRUE(bxp_test::wait_until([&] { return bxp_test::processes_of(Program("program-1")).size() == 1; }, 20s))
        << "the first program ended";
    EXPECT_FALSE(demo.wait(0ms).has_value()) << "the demo went on\n" << Log(1);
    EXPECT_TRUE(ServiceRunning());

    // The remembered account logs in again.
    const window_id login = bxp_test::wait_for_window(again, "", 60s);
    ASSERT_NE(login, 0u);
    bxp_test::activate(login);
    bxp_test::press_keys("Return");
    const window_id main_again = bxp_test::wait_for_window(again, kMainTitle, 60s);
    ASSERT_NE(main_again, 0u) << "the restarted program did not log in\n" << Log(1);

    // Exit: the last program ends, and the demo with its service.
    ChooseFromMenu(main_again, "e");  // &Exit
    std::this_thread::sleep_for(500ms);
    bxp_test::press_keys("Return");
    const std::optional<int> status = demo.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the demo still runs\n" << Log(1);
    EXPECT_FALSE(ServiceRunning());
}

}  // namespace
