// The start-up sequence against a real database file, the real stack on real UDP ports and the
// local service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/records.h"
#include "core/error_exit.h"
#include "core/login.h"
#include "core/recording.h"
#include "core/ringtone.h"
#include "core/texts.h"

#include <httplib.h>

#include <thread>
#include "core_fixture.h"
#include "startup_fixture.h"
#include "service_process.h"
#include "sipua/sipua.h"
#include "slow_http_server.h"
#include "sockets.h"
#include "stack_protect/stack_protect.h"
#include "test_ui.h"
#include "webclient/http_get.h"

namespace coretest {
namespace {

TEST_F(StartupTest, RowWithoutEncryptColumnKeepsPlainSip) {
    deploy(closed_portal());
    rtp_port = free_rtp_port();
    sip_port = bxp_test::free_udp_port();
    dir.create_database_from(
        "create table system(local_sip_port, local_rtp_port_start, snd_tx_level, snd_rx_level, log_level,"
        " microphone_dev, speaker_dev, rtp_red, first_run, lang, rcd_path);"
        "insert into system values(" + std::to_string(sip_port) + "," + std::to_string(rtp_port) +
        ", 55, 44, 3, 0, 0, 0, 1, 0, '/tmp/recordings/');"
        "create table codec(name, value, pri); create table account(reg_srv, reg_user, reg_pwd, reg_timeout, is_enable, is_default);");

    ASSERT_EQ(start(), core::StartupResult::Ready);
    EXPECT_EQ(system_settings.encrypt, 0);
    const auto cfg = stack_protect::get_scramble_cfg().snapshot();
    EXPECT_EQ(cfg.sip_scramble, 0);
    EXPECT_EQ(cfg.rtp_scramble, 0);
    EXPECT_FALSE(view.encrypt);
    EXPECT_EQ(system_settings.snd_tx_level, 55);
    EXPECT_EQ(system_settings.snd_rx_level, 44);
    EXPECT_STREQ(system_settings.rcd_path, "/tmp/recordings/");
    const std::string local = sipua::transport_local_address();
    EXPECT_EQ(local.substr(local.rfind(':') + 1), std::to_string(sip_port));
    // No account stored: empty fields.
    EXPECT_TRUE(view.number_.empty());
}

// The database cannot be opened: the English box (the language is not chosen yet), nothing
// of the stack, and Login does nothing.
TEST_F(StartupTest, UnopenableDatabase) {
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const struct {
        const char* what;
        bool as_directory;
    } cases[] = {{"missing file", false}, {"a folder in its place", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.boxes.clear();
        std::filesystem::remove_all(dir.file("BXPcfgV2.dat"));
        if (c.as_directory) std::filesystem::create_directory(dir.file("BXPcfgV2.dat"));
        view = RecordingView{};
        view.number_ = L"13800000001";
        view.password_ = L"pw";
        ASSERT_EQ(start(), core::StartupResult::NoDatabase);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_FALSE(ui.boxes[0].question);
        EXPECT_EQ(ui.boxes[0].text, L"Missing config, Please reinstall!");
        EXPECT_FALSE(sipua::is_created());
        EXPECT_EQ(view.texts_applied, 0);
        EXPECT_TRUE(view.languages.empty());
        login->on_login();
        EXPECT_TRUE(view.statuses.empty());
        EXPECT_FALSE(sipua::is_created());
    }
}

// Ports in use: the box once, then the next ten ports; with all of them taken the start-up
// goes on without a SIP transport and without a further box.
struct PortCase {
    const char* name;
    int busy;         // ports taken from the base port on
    int port_offset;  // where the transport ends up; -1: none
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class SipPortTest : public StartupTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SipPortTest, BoxOnceThenTheNextPorts) {
    const PortCase& c = GetParam();
    deploy(closed_portal());
    // The base port and the ten after it are this test's own; the first `busy` of them are taken.
    const uint16_t base = bxp_test::free_udp_ports(11);
    std::vector<std::unique_ptr<bxp_test::udp_socket>> held;
    for (int i = 0; i < c.busy; ++i) {
        held.push_back(std::make_unique<bxp_test::udp_socket>(static_cast<uint16_t>(base + i), "0.0.0.0"));
        ASSERT_TRUE(held.back()->ok()) << base + i;
    }
    rtp_port = free_rtp_port();
    dir.create_database("update system set local_sip_port=" + std::to_string(base) +
                        ", local_rtp_port_start=" + std::to_string(rtp_port) + ";");
    ASSERT_EQ(start(), core::StartupResult::Ready);
    EXPECT_EQ(login->state(), core::Login::State::Ready);
    int port_boxes = 0;
    for (const auto& b : ui.boxes) port_boxes += b.text == core::localized(core::Text::PortInUse, 0);
    EXPECT_EQ(port_boxes, 1);
    EXPECT_EQ(ui.boxes.size(), 2u);  // and the box of the failed version request
    const std::string local = sipua::transport_local_address();
    if (c.port_offset < 0)
        EXPECT_EQ(local, "");
    else
        EXPECT_EQ(local.substr(local.rfind(':') + 1), std::to_string(base + c.port_offset)) << local;
}

INSTANTIATE_TEST_SUITE_P(Ports, SipPortTest,
                         ::testing::Values(PortCase{"BasePortTaken", 1, 1}, PortCase{"FivePortsTaken", 5, 5},
                                           PortCase{"TenthRetryFree", 10, 10}, PortCase{"ElevenPortsTaken", 11, -1}),
                         [](const auto& test) { return std::string(test.param.name); });

// The first media port pair held by another program: the media transports step over it, and
// the start-up goes on without a box.
TEST_F(StartupTest, RtpBasePortInUseMovesToTheNextPair) {
    deploy(closed_portal());
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    uint16_t base = 0;
    auto held = bxp_test::hold_udp_ports(2 * sipua::MAX_CALLS + 2, &base, true);
    held.resize(1);  // the RTP port stays taken; the run after it is this test's, free
    create_database("update system set local_rtp_port_start=" + std::to_string(base) + ";");

    ASSERT_EQ(start(), core::StartupResult::Ready);
    EXPECT_EQ(exit_code, -1);
    for (const auto& b : ui.boxes) EXPECT_NE(b.text, L"SYSTEM ERROR: rtp port error!");
    for (int port = base + 2; port < base + 2 + 2 * sipua::MAX_CALLS; ++port)
        EXPECT_FALSE(bxp_test::udp_socket(static_cast<uint16_t>(port), "0.0.0.0").ok()) << port << " is the stack's";
    EXPECT_TRUE(bxp_test::udp_socket(static_cast<uint16_t>(base + 1), "0.0.0.0").ok()) << "the RTCP port of the taken pair is left";
}

// The whole media port range in use is fatal: the English box, then the localized exit box,
// exit code 1.
TEST_F(StartupTest, RtpPortRangeInUseEndsTheProgram) {
    deploy(closed_portal());
    setenv("LC_ALL", "zh_TW.UTF-8", 1);
    uint16_t base = 0;
    auto busy = bxp_test::hold_udp_ports(sipua::DEFAULT_MEDIA_PORT_RANGE, &base, true);
    create_database("update system set local_rtp_port_start=" + std::to_string(base) + ";");

    EXPECT_EQ(start(), core::StartupResult::Fatal);
    EXPECT_EQ(exit_code, 1);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, L"SYSTEM ERROR: rtp port error!");
    EXPECT_EQ(ui.boxes[1].text.rfind(L"嚴重錯誤：Error creating rtp transport ", 0), 0u) << std::string(ui.boxes[1].text.begin(), ui.boxes[1].text.end());
    EXPECT_FALSE(sipua::is_created());
}

// The version request fails: the English box and the two built-in servers.
TEST_F(StartupTest, DefaultServersWhenTheVersionRequestFails) {
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    deploy(closed_portal());
    create_database();
    ASSERT_EQ(start(), core::StartupResult::Ready);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"Failed load webservers, using default..");
    EXPECT_EQ(std::string(server_list[0].host), host(1));
    EXPECT_EQ(std::wstring(server_list[0].name), L"中国電信");
    EXPECT_EQ(std::string(server_list[1].host), host(2));
    EXPECT_EQ(std::wstring(server_list[1].name), L"中国网通");
    EXPECT_STREQ(server_list[2].host, "");
    EXPECT_EQ(std::string(cur_server_host), host(1));
}

// A portal that trickles its replies: the start-up shows the window before it asks, the loop
// keeps running while it waits (a timer of the window goes on ticking), and the request fails
// within its limit, so the built-in servers follow. The login's request waits the same way and
// ends in the refusal.
TEST_F(StartupTest, TricklingPortalKeepsTheLoopRunningAndFailsWithinItsLimit) {
    using namespace std::chrono_literals;
    bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::trickle, 250ms);  // 4 bytes a second
    ASSERT_TRUE(portal.ok());
    deploy(portal.url("/"));
    create_database();
    InetLimits limits;
    limits.low_speed_seconds = 2;
    SetInetLimits(EnsureInetSession(), limits);
    int ticks = 0;
    ui.start_timer(100ms, true, [&] { ++ticks; });

    int64_t begin = ui.now_ms();
    ASSERT_EQ(start(), core::StartupResult::Ready);
    int64_t took = ui.now_ms() - begin;
    EXPECT_EQ(view.shown_early, 1);
    EXPECT_EQ(ui.busy_waits, 1);
    EXPECT_GE(ticks, 10) << "the loop stood still while the service was asked";
    EXPECT_GE(took, 1800);
    EXPECT_LT(took, 6000);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"Failed load webservers, using default..");
    EXPECT_EQ(std::string(server_list[0].host), host(1));
    EXPECT_TRUE(view.login_enabled);

    ticks = 0;
    view.number_ = L"13800000001";
    view.password_ = L"pw";
    begin = ui.now_ms();
    login->on_login();
    took = ui.now_ms() - begin;
    EXPECT_EQ(ui.busy_waits, 2);
    EXPECT_GE(ticks, 10);
    EXPECT_GE(took, 1800);
    EXPECT_LT(took, 6000);
    const std::vector<std::wstring> statuses = {L"Account Login..", L"Account or password error.."};
    EXPECT_EQ(view.statuses, statuses);
    EXPECT_TRUE(view.login_enabled);
    EXPECT_EQ(login->state(), core::Login::State::Ready);
    const std::vector<std::string> asked = portal.targets();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "/interface/sipVersion.jsp?type=pc");
    EXPECT_EQ(asked[1].rfind("/interface/dynamicSip.jsp?", 0), 0u);
}

// The database (it may hold the remembered password), the log and the call recordings are
// readable by their owner alone: files left readable by all are made so, new ones created so.
TEST_F(StartupTest, FilesOfTheProgramAreTheOwnersAlone) {
    deploy(closed_portal());
    create_database();
    const std::string database = dir.file("BXPcfgV2.dat");
    const std::string log = dir.file("bxp_log.dat");
    std::ofstream(log) << "an earlier run\n";
    ASSERT_EQ(::chmod(database.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);

    ASSERT_EQ(start(), core::StartupResult::Ready);
    core::Recording recording;
    ASSERT_TRUE(recording.start(dir.path()));
    const std::string wav = recording.path();
    recording.stop(sipua::INVALID_ID);
    const struct {
        std::string path;
        mode_t mode;
    } files[] = {{database, 0600}, {log, 0600}, {wav, 0600}, {dir.file("bxp.dat"), 0600}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        struct stat st {};
        ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, f.mode);
    }
}

struct UpdateCase {
    const char* name;
    const char* latest;
    const char* download;  // as the service states it (relative: below the portal)
    bool asked;
    bool answer;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateQuestionTest : public StartupTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateQuestionTest, AsksOnlyForANewerVersion) {
    const UpdateCase& c = GetParam();
    ServiceSpec spec;
    spec.servers = {{host(10), "Alpha"}};
    spec.latest_version = c.latest;
    spec.download_url = c.download;
    ServiceProcess service(spec);
    ASSERT_TRUE(service.running()) << service.error();
    deploy(service.portal_url());
    create_database();
    ui.answers.push_back(c.answer);

    ASSERT_EQ(start(), core::StartupResult::Ready);
    const bool asked = !ui.boxes.empty() && ui.boxes[0].question;
    EXPECT_EQ(asked, c.asked);
    if (asked) {
        const std::wstring expected = core::fill_text(core::localized(core::Text::UpdateQuestion, 0),
                                                      {std::wstring(c.latest, c.latest + std::strlen(c.latest))});
        EXPECT_EQ(ui.boxes[0].text, expected);
    }
    if (c.asked && c.answer) {
        ASSERT_EQ(view.opened.size(), 1u);
        EXPECT_NE(view.opened[0].find(c.download), std::string::npos) << view.opened[0];
        EXPECT_EQ(view.opened[0].rfind("http", 0), 0u);
    } else {
        EXPECT_TRUE(view.opened.empty());
    }
    EXPECT_EQ(std::string(cur_server_host), host(10));
}

INSTANTIATE_TEST_SUITE_P(Versions, UpdateQuestionTest,
                         ::testing::Values(UpdateCase{"Newer_Yes", "1.0.5", "download.action", true, true},
                                           UpdateCase{"Newer_No", "1.0.5", "download.action", true, false},
                                           UpdateCase{"Same", "1.0.4", "download.action", false, true},
                                           UpdateCase{"Older", "1.0.3", "download.action", false, true},
                                           UpdateCase{"MajorTwoBuildZero", "2.0", "download.action", true, true},
                                           UpdateCase{"OneDotMeansBuild", "1.1", "download.action", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Version replies the service does not give: the update question needs a download address
// that the browser may open (a web address); anything else is never offered.
struct DownloadCase {
    const char* name;
    const char* reply;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class DownloadAddressTest : public StartupTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadAddressTest, NoQuestionWithoutAWebAddress) {
    httplib::Server portal;
    portal.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
    const std::string reply = GetParam().reply;
    portal.Get("/interface/sipVersion.jsp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "text/html; charset=UTF-8");
    });
    const int port = portal.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serve([&] { portal.listen_after_bind(); });
    deploy("http://127.0.0.1:" + std::to_string(port) + "/");
    create_database();
    ui.answers.push_back(true);

    ASSERT_EQ(start(), core::StartupResult::Ready);
    portal.stop();
    serve.join();
    for (const auto& b : ui.boxes) EXPECT_FALSE(b.question) << std::string(b.text.begin(), b.text.end());
    EXPECT_TRUE(view.opened.empty());
    EXPECT_STREQ(server_list[0].host, "127.0.63.1");  // the reply was read all the same
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadAddressTest,
    ::testing::Values(DownloadCase{"EmptyAddress", "0|1.0.5||127.0.63.1,Alpha"},
                      DownloadCase{"FileAddress", "0|1.0.5|file:///bin/sh|127.0.63.1,Alpha"},
                      DownloadCase{"CommandLikeAddress", "0|1.0.5|xdg-open /etc/passwd|127.0.63.1,Alpha"},
                      DownloadCase{"EmptyVersion", "0||http://127.0.0.1/download.action|127.0.63.1,Alpha"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace coretest
