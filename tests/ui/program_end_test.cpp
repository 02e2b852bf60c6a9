// The program's end on a signal, under Xvfb against the local service, where something would
// keep it waiting: a phone-book sync the end cuts off, a database that refuses the end's saves,
// boxes that open one after the other, and the hardware tab's loop-back test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "app/text.h"
#include "core/address_book_texts.h"
#include "core/texts.h"
#include "program_folder.h"
#include "program_run.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// A contact added on this computer that waits for its upload.
constexpr const char* kWaitingContact =
    "insert into address(name,e164,nodeid,memo,addresstype,devicetype) "
    "values('山田太郎','8613900000002','L120000-1','1','1','1');";

std::string text_of(const std::wstring& text) { return WideToAnsi(text); }

// Sends SIGTERM: the program ends with status 0 within `limit`, and the subscriber's own
// un-REGISTER reaches the service after the signal.
void ExpectEndOnSignal(ProgramRun& run, std::chrono::milliseconds limit) {
    const size_t mark = run.service_mark();
    ASSERT_TRUE(run.program().signal(SIGTERM));
    const std::optional<int> status = run.program().wait(limit);
    ASSERT_TRUE(status.has_value()) << "still running after the signal\n" << run.output();
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    EXPECT_TRUE(run.unregistered_since(mark, 2s)) << run.service().log();
}

// The phone book's download answers late; the signal comes at a moment of the sync (the local
// contact's upload, the download after it, or once the service has given up waiting for the
// end's own upload). Each row is a run of its own.
struct SlowSyncCase {
    const char* name;
    int download_delay_ms;
    std::chrono::milliseconds signal_after;  // from the registration
};

void PrintTo(const SlowSyncCase& c, std::ostream* out) { *out << c.name; }

class SlowSyncEndTest : public ::testing::TestWithParam<SlowSyncCase> {};

TEST_P(SlowSyncEndTest, EndsAndKeepsTheWaitingContact) {
    const SlowSyncCase c = GetParam();
    ProgramRun run(kWaitingContact, "en_US.UTF-8", {{501, "张三", "8613900000001", 1, 1, 1}}, [&](ServiceSpec& s) {
        s.users[0].phone_book_faults = "{\"download_delay_ms\":" + std::to_string(c.download_delay_ms) + "}";
    });
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();
    std::this_thread::sleep_for(c.signal_after);
    // The end's own upload waits for the sync at most 10 s; then the sync is cut off.
    ExpectEndOnSignal(run, 25s);

    const std::string output = run.output();
    EXPECT_EQ(output.find(text_of(core::kNetworkError)), std::string::npos) << output;
    // Kept: as a local row waiting for the next upload, or stored under the service's id, once.
    EXPECT_EQ(run.dir().query("select count(*) from address where name='山田太郎' and e164='8613900000002'"), "1");
    int on_service = 0;
    for (const ServiceContact& contact : state_phone_book(run.service().state_path(), kSubscriber))
        on_service += contact.name == "山田太郎";
    EXPECT_LE(on_service, 1);
    const std::string nodeid = run.dir().query("select nodeid from address where name='山田太郎'");
    if (!nodeid.empty() && nodeid[0] != 'L') {
        EXPECT_EQ(on_service, 1) << nodeid;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SlowSyncEndTest,
    ::testing::Values(SlowSyncCase{"AtOnce", 1500, 0ms}, SlowSyncCase{"DuringTheFirstDownload", 1500, 700ms},
                      SlowSyncCase{"AroundTheUpload", 1500, 1600ms},
                      SlowSyncCase{"DuringTheLastDownload", 1500, 2300ms}, SlowSyncCase{"AfterTheSync", 1500, 4000ms},
                      SlowSyncCase{"LongerThanTheEndWaits", 14000, 500ms}),
    [](const ::testing::TestParamInfo<SlowSyncCase>& test) { return std::string(test.param.name); });

// The database refuses every write from the moment of the signal (another process holds its
// write lock): the end's saves fail, no box waits for anyone, and the account un-registers.
TEST(ProgramEnd, EndsAndUnregistersWhenTheDatabaseCannotBeWritten) {
    ProgramRun run("", "en_US.UTF-8", {{501, "张三", "8613900000001", 1, 1, 1}});
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();
    // The sync's writes are done: the service's contact is in the table.
    ASSERT_TRUE(bxp_test::wait_until([&] { return run.dir().query("select count(*) from address") == "1"; }, 20s));

    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(run.dir().file("BXPcfgV2.dat").c_str(), &lock), SQLITE_OK);
    sqlite3_busy_timeout(lock, 10000);
    ASSERT_EQ(sqlite3_exec(lock, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    ExpectEndOnSignal(run, 20s);
    sqlite3_exec(lock, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    // The one message about the refused saves went to the log instead of a box.
    const std::string output = run.output();
    EXPECT_NE(output.find(text_of(core::localized(core::Text::SaveFailed, 0))), std::string::npos) << output;
}

// The login's probes of two servers the stack refuses show one box each, in turn, from one
// place: the end closes the first, and the second waits for nobody either.
TEST(ProgramEnd, EndsBoxesThatOpenInTurnFromOnePlace) {
    ProgramRun run("", "en_US.UTF-8", {}, [](ServiceSpec& s) {
        const std::string good = s.servers[0].host;
        s.sip_listen = {good + ":5070"};
        // No SIP URI can be made of these hosts.
        s.servers = {{"]", "Line X"}, {"[]", "Line Y"}, {good, "Line A"}};
    });
    ASSERT_TRUE(run.started()) << run.service().error();
    const bxp_test::window_id login = run.login_window();
    ASSERT_NE(login, 0u) << "no login window";
    ASSERT_TRUE(TypeLogin(run.program().pid(), "13800000001", "pw"));
    ASSERT_TRUE(bxp_test::wait_until([&] { return bxp_test::visible_windows(run.program().pid()).size() >= 2; }, 20s))
        << "no box over the login window\n"
        << run.output();

    ASSERT_TRUE(run.program().signal(SIGTERM));
    const std::optional<int> status = run.program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal\n" << run.output();
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    EXPECT_NE(run.output().find(text_of(core::kProbeSendFailed)), std::string::npos) << run.output();
}

// The loop-back test of the hardware tab runs when the signal comes: the tab's own stop takes
// slot 0's connection to itself away before the stack goes.
TEST(ProgramEnd, StopsTheLoopBackTestBeforeTheStackGoes) {
    ProgramRun run;
    ASSERT_TRUE(run.started() && run.log_in()) << run.service().log() << run.output();
    const bxp_test::window_id settings = run.open_settings();
    ASSERT_NE(settings, 0u) << "no settings dialog";
    const std::string looped = "Port 0 transmitting to port 0";
    ASSERT_TRUE(bxp_test::wait_until(
        [&] {
            // The Hardware tab, then Alt+T: its Test Hardware button.
            const bxp_test::screen_rect r = bxp_test::window_rect(settings);
            bxp_test::activate(settings);
            bxp_test::click_at({r.x + 170, r.y + 28});
            std::this_thread::sleep_for(300ms);
            bxp_test::press_keys("alt+t");
            return bxp_test::wait_until([&] { return run.output().find(looped) != std::string::npos; }, 2s);
        },
        20s))
        << "the loop-back test did not start\n"
        << run.output();

    ExpectEndOnSignal(run, 15s);
    const std::string output = run.output();
    const size_t stopped = output.find("Port 0 stop transmitting to port 0");
    const size_t destroyed = output.rfind("stack destroyed");
    ASSERT_NE(stopped, std::string::npos) << output;
    ASSERT_NE(destroyed, std::string::npos) << output;
    EXPECT_LT(stopped, destroyed);
}

}  // namespace
