// The program itself under Xvfb: a program folder of its own (the binary, the skin, the pages,
// the database), the local service behind it, keys sent with xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "program_folder.h"
#include "program_run.h"
#include "service_process.h"
#include "sockets.h"

namespace fs = std::filesystem;
using namespace coretest;
using namespace std::chrono_literals;

namespace {

TEST(ProgramTest, CancelledLoginEndsAtOnce) {
    ProgramRun run;
    ASSERT_TRUE(run.started()) << run.service().error();
    // The login window appears once the start-up has run (slowly on a loaded machine).
    const bxp_test::window_id window = run.login_window();
    ASSERT_NE(window, 0u) << "no login window";
    // Esc, pressed again while the window may still be on its way to taking keys.
    std::optional<int> status;
    bxp_test::wait_until(
        [&] {
            bxp_test::activate(window);
            bxp_test::press_keys("Escape");
            status = run.program().wait(1s);
            return status.has_value();
        },
        30s);
    ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    // Nothing of the session was written back.
    EXPECT_EQ(run.dir().query("select count(*) from account"), "0");
    EXPECT_TRUE(fs::exists(run.dir().file("bxp.dat"))) << "the start-up ran in the program's own folder";
}

// The signals that ask a program to end (kill, the end of the session, a closed terminal,
// Ctrl-C) end it as Exit does, without its question: the account un-registers and the account,
// the settings and the local contacts are kept.
class ProgramSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignalTest, EndsAsExitDoes) {
    // Empty settings, which the start-up fills and the end writes back.
    ProgramRun run("update system set snd_tx_level='0';");
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();

    const size_t mark = run.service_mark();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.program().signal(GetParam()));
    const std::optional<int> status = run.program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    RecordProperty("end_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - sent).count()));
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    EXPECT_TRUE(run.unregistered_since(mark, 2s)) << run.service().log();
    EXPECT_EQ(run.dir().query("select reg_user from account"), "8613800000001");
    EXPECT_EQ(run.dir().query("select snd_tx_level from system"), "30");
}

// With the settings dialog open over the main window and its folder chooser over that, the
// dialogs end first, the innermost first (the settings dialog as Esc ends it), then the program
// as Exit does.
TEST(ProgramSignals, EndsWithDialogsOpenOverTheWindow) {
    ProgramRun run;
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();
    const bxp_test::window_id settings = run.open_settings();
    ASSERT_NE(settings, 0u) << "no settings dialog";
    // Over it, the folder chooser of its Advance tab: a dialog of GTK's own.
    const bxp_test::screen_rect r = bxp_test::window_rect(settings);
    bxp_test::click_at({r.x + 274, r.y + 28});
    std::this_thread::sleep_for(500ms);
    bxp_test::click_at({r.x + 612, r.y + 262});
    ASSERT_TRUE(bxp_test::wait_until([&] { return bxp_test::visible_windows(run.program().pid()).size() >= 3; }, 10s))
        << "no folder chooser";

    const size_t mark = run.service_mark();
    ASSERT_TRUE(run.program().signal(SIGTERM));
    const std::optional<int> status = run.program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    EXPECT_TRUE(run.unregistered_since(mark, 2s)) << run.service().log();
    EXPECT_EQ(run.dir().query("select reg_user from account"), "8613800000001");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return std::string(sigabbrev_np(test.param));
                         });

// While the end waits for a silent service (the last upload of a contact added here), a second
// signal ends the program at once.
TEST(ProgramSignals, ASecondSignalEndsAtOnce) {
    ProgramRun run;
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();
    ASSERT_GT(run.service().local().pid(), 0);
    ::kill(run.service().local().pid(), SIGSTOP);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(run.dir().file("BXPcfgV2.dat").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    EXPECT_EQ(sqlite3_exec(db,
                           "insert into address(name,e164,nodeid,memo,addresstype,devicetype) "
                           "values('山田太郎','8613900000002','L120000-1','1','1','1')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(run.program().signal(SIGTERM));
    ASSERT_FALSE(run.program().wait(1500ms).has_value()) << "the end did not wait for the service";
    ASSERT_TRUE(run.program().signal(SIGTERM));
    const std::optional<int> status = run.program().wait(2s);
    ASSERT_TRUE(status.has_value()) << "the second signal did not end it";
    EXPECT_EQ(bxp_test::exit_code(*status), 128 + SIGTERM);
}

// At the login window a signal ends the program as its close box does.
TEST(ProgramSignals, EndsTheLoginWindow) {
    ProgramRun run;
    ASSERT_TRUE(run.started()) << run.service().error();
    ASSERT_NE(run.login_window(), 0u) << "no login window";
    ASSERT_TRUE(run.program().signal(SIGTERM));
    const std::optional<int> status = run.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the login window stayed";
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    EXPECT_EQ(run.dir().query("select count(*) from account"), "0");
}

// The subscribers' names go down from the service into the database, and up from the database
// to the service, whole, whatever locale the program runs under: a UTF-8 locale of each
// language, C.UTF-8, and a locale that is not installed (the process then has "C").
class ProgramLocaleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramLocaleTest, NamesSurviveTheSyncBothWays) {
    // Two contacts added on this computer wait for their upload; three are on the service.
    ProgramRun run(
        "insert into address(name,e164,nodeid,memo,addresstype,devicetype) values"
        "('Ελένη','8613900000004','L100000-1','4','1','2'),"
        "('😀 smile','8613900000005','L100000-2','5','3','4');",
        GetParam(),
        {{501, "张三", "8613900000001", 1, 1, 1},
         {502, "山田太郎", "8613900000002", 2, 2, 2},
         {503, "José Müller", "8613900000003", 3, 3, 3}});
    ASSERT_TRUE(run.started()) << run.service().error();
    ASSERT_TRUE(run.log_in()) << run.service().log() << run.output();

    // The main window's address book uploads the local contacts and loads the service's book.
    const std::string expected = "José Müller|Ελένη|山田太郎|张三|😀 smile";  // in byte order
    std::string names;
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            names = run.dir().query(
                "select group_concat(name,'|') from (select name from address "
                "where substr(nodeid,1,1)<>'L' order by name)");
            return names == expected;
        },
        60s))
        << names;
    std::vector<std::string> on_service;
    for (const ServiceContact& c : service_phone_book(run.service().local(), "8613800000001", "pw"))
        on_service.push_back(c.name);
    std::sort(on_service.begin(), on_service.end());
    EXPECT_EQ(on_service, (std::vector<std::string>{"José Müller", "Ελένη", "山田太郎", "张三", "😀 smile"}));
    EXPECT_EQ(run.dir().query("select count(*) from address"), "5");
}

// The main window under each locale, its focused Hangup button drawn whole: a run of its red
// face across nearly the button's width (GTK's X input method, its default for Chinese and
// Japanese, would make the button a native window and leave part of it undrawn).
TEST_P(ProgramLocaleTest, TheFocusedHangupIsDrawnWhole) {
    ProgramRun run("", GetParam());
    ASSERT_TRUE(run.started()) << run.service().error();
    ASSERT_TRUE(run.log_in()) << run.service().log() << run.output();
    const auto red_face = [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; };
    bxp_test::window_id main = 0;
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            main = bxp_test::wait_for_window(run.program().pid(), "", 1s);
            return main != 0 && bxp_test::find_colour_run(main, red_face, 100).has_value();
        },
        20s))
        << "no whole Hangup face";
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramLocaleTest,
                         ::testing::Values("en_US.UTF-8", "zh_CN.UTF-8", "ja_JP.UTF-8", "C.UTF-8", "de_AT.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             std::string name = test.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
