// The program itself under Xvfb: a program folder of its own (the binary, the skin, the pages,
// the database), the local service behind it, keys sent with xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>

#include "child_process.h"
#include "core_fixture.h"
#include "phonebook_service.h"
#include "desktop.h"
#include "program_folder.h"
#include "service_process.h"
#include "sockets.h"

namespace fs = std::filesystem;
using namespace coretest;
using namespace std::chrono_literals;

namespace {

TEST(ProgramTest, CancelledLoginEndsAtOnce) {
    const std::string host = bxp_test::free_loopback_hosts(5070).front();
    ServiceProcess service(ServiceSpec::one_line(host, {"8613800000001", "pw"}));
    ASSERT_TRUE(service.running()) << service.error();

    ProgramDir dir;
    dir.create_database_on_free_ports();
    dir.write_deployment(service.deployment(host));
    FillProgramFolder(dir);

    bxp_test::child_process program;
    ASSERT_TRUE(program.start({dir.file("bxphone")}));

    // The login window appears once the start-up has run (slowly on a loaded machine).
    const bxp_test::window_id window = bxp_test::wait_for_window(program.pid(), "", 30s);
    ASSERT_NE(window, 0u) << "no login window";
    // Esc, pressed again while the window may still be on its way to taking keys.
    std::optional<int> status;
    bxp_test::wait_until(
        [&] {
            bxp_test::activate(window);
            bxp_test::press_keys("Escape");
            status = program.wait(1s);
            return status.has_value();
        },
        30s);
    ASSERT_TRUE(status.has_value()) << "Esc did not end the program";
    EXPECT_EQ(bxp_test::exit_code(*status), 0);
    // Nothing of the session was written back.
    EXPECT_EQ(dir.query("select count(*) from account"), "0");
    EXPECT_TRUE(fs::exists(dir.file("bxp.dat"))) << "the start-up ran in the program's own folder";
}

// The subscribers' names go down from the service into the database, and up from the database
// to the service, whole, whatever locale the program runs under: a UTF-8 locale of each
// language, C.UTF-8, and a locale that is not installed (the process then has "C").
class ProgramLocaleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramLocaleTest, NamesSurviveTheSyncBothWays) {
    const std::string number = "8613800000001", password = "pw";
    const std::string host = bxp_test::free_loopback_hosts(5070).front();
    ServiceSpec spec = ServiceSpec::one_line(host, {number, password});
    spec.users[0].phone_book = {{501, "张三", "8613900000001", 1, 1, 1},
                                {502, "山田太郎", "8613900000002", 2, 2, 2},
                                {503, "José Müller", "8613900000003", 3, 3, 3}};
    ServiceProcess service(spec);
    ASSERT_TRUE(service.running()) << service.error();

    ProgramDir dir;
    // Two contacts added on this computer, waiting for their upload.
    dir.create_database_on_free_ports(
        "insert into address(name,e164,nodeid,memo,addresstype,devicetype) values"
        "('Ελένη','8613900000004','L100000-1','4','1','2'),"
        "('😀 smile','8613900000005','L100000-2','5','3','4');");
    dir.write_deployment(service.deployment(host));
    FillProgramFolder(dir);

    bxp_test::child_process program;
    ASSERT_TRUE(program.start({"env", "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LC_MESSAGES", "-u", "LANGUAGE",
                               std::string("LANG=") + GetParam(), dir.file("bxphone")}));
    const bxp_test::window_id login = bxp_test::wait_for_window(program.pid(), "", 30s);
    ASSERT_NE(login, 0u) << "no login window";
    bxp_test::activate(login);
    bxp_test::press_keys("ctrl+a");
    bxp_test::type_text("13800000001");
    bxp_test::press_keys("Tab ctrl+a");
    bxp_test::type_text(password);
    bxp_test::press_keys("Return");

    // The main window's address book uploads the local contacts and loads the service's book.
    const std::string expected = "José Müller|Ελένη|山田太郎|张三|😀 smile";  // in byte order
    std::string names;
    EXPECT_TRUE(bxp_test::wait_until(
        [&] {
            names = dir.query("select group_concat(name,'|') from (select name from address "
                              "where substr(nodeid,1,1)<>'L' order by name)");
            return names == expected;
        },
        60s))
        << names;
    std::vector<std::string> on_service;
    for (const ServiceContact& c : service_phone_book(service.local(), number, password)) on_service.push_back(c.name);
    std::sort(on_service.begin(), on_service.end());
    EXPECT_EQ(on_service, (std::vector<std::string>{"José Müller", "Ελένη", "山田太郎", "张三", "😀 smile"}));
    EXPECT_EQ(dir.query("select count(*) from address"), "5");
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramLocaleTest,
                         ::testing::Values("en_US.UTF-8", "zh_CN.UTF-8", "ja_JP.UTF-8", "C.UTF-8", "de_AT.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
