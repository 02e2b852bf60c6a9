// Two programs on the same ports started together, each in a process of its own through the real
// start-up sequence: both pick the same SIP port and one of them says so once, and both bind
// their media ports in the same instant. Each must end with RTP/RTCP pairs of its own that carry
// a call, round after round.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent_driver.h"
#include "app/text.h"
#include "core/texts.h"
#include "core_fixture.h"
#include "local_service.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "temp_dir.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

const char* const kState = R"({
  "realm": "race.bxp",
  "probe_password": "K304519q",
  "servers": [{"host": "127.0.0.1", "label": "Local"}],
  "users": [
    {"number": "8613800000001", "password": "first-pw1", "balance": 10.0, "rate": 0.10},
    {"number": "8613800000002", "password": "second-pw2", "balance": 10.0, "rate": 0.10}
  ]
})";

struct Program {
    const char* number;
    const char* password;
    const char* locale;  // the system language: its port-in-use box is in it
    int lang;
};
const Program kPrograms[2] = {{"8613800000001", "first-pw1", "zh_CN.UTF-8", 1},
                              {"8613800000002", "second-pw2", "ja_JP.UTF-8", 3}};

// The same SIP port offset for both, as two programs started in the same second draw.
constexpr unsigned kSipOffset = 42;
constexpr int kRounds = 5;

// A box text as the child prints it: UTF-8, a line break as "\n".
std::string BoxLine(core::Text text, int lang) {
    std::string utf8 = WideToUtf8(core::localized(text, lang));
    for (size_t at = utf8.find('\n'); at != std::string::npos; at = utf8.find('\n', at)) utf8.replace(at, 1, "\\n");
    return "box " + utf8;
}

// How many of the program's lines so far are `line`.
int Count(const bxp_test::agent_process& p, const std::string& line) {
    const std::vector<std::string> lines = p.lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::vector<unsigned> Numbers(const std::string& line) {
    std::istringstream in(line.substr(line.find(' ') + 1));
    std::vector<unsigned> out;
    for (unsigned n; in >> n;) out.push_back(n);
    return out;
}

class TwoProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserLocale();
        bxp_test::write_file(service_dir.file("state.json"), kState);
        service = std::make_unique<bxp_test::local_service>(service_dir.file("state.json"));
        service->start({"--sip", "127.0.0.1:0"});
        ASSERT_TRUE(service->running());
        sip_base = free_program_sip_ports();
        rtp_base = bxp_test::free_udp_ports(sipua::DEFAULT_MEDIA_PORT_RANGE);
        for (ProgramDir& dir : dirs) {
            dir.create_database("update system set local_sip_port=" + std::to_string(sip_base) +
                                ", local_rtp_port_start=" + std::to_string(rtp_base) + ";");
            dir.write_deployment_for(*service);
        }
    }

    std::unique_ptr<bxp_test::agent_process> start_program(int i) {
        return std::make_unique<bxp_test::agent_process>(
            bxp_test::line_program{{BXP_RACE_CHILD, dirs[i].path(), std::to_string(kSipOffset), kPrograms[i].locale}});
    }

    std::string uri_of(const Program& p) const {
        return "sip:" + std::string(p.number) + "@" + service->sip_address(0);
    }

    bxp_test::temp_dir service_dir{"bxp-race-service"};
    std::unique_ptr<bxp_test::local_service> service;
    ProgramDir dirs[2];
    uint16_t sip_base = 0, rtp_base = 0;
};

TEST_F(TwoProgramsTest, BothStartOnTheSamePortsAndCarryACall) {
    const std::string rtp_error = "box " + WideToUtf8(core::kRtpPortError);
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<bxp_test::agent_process> programs[2] = {start_program(0), start_program(1)};
        for (auto& p : programs) p->send("go");
        // Both hold their SIP port (or have found it taken) and come to their first media port:
        // they bind the range together.
        for (auto& p : programs) ASSERT_EQ(p->wait_for("^(binding|exit|startup)", 30s), "binding");
        for (auto& p : programs) p->send("bind");

        int port_boxes = 0;
        std::set<unsigned> sip_ports, rtp_ports;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(kPrograms[i].number);
            bxp_test::agent_process& p = *programs[i];
            const std::string started = p.wait_for("^(startup|exit)", 30s);
            EXPECT_EQ(Count(p, rtp_error), 0) << ::testing::PrintToString(p.lines());
            ASSERT_EQ(started, "startup ready") << ::testing::PrintToString(p.lines());
            port_boxes += Count(p, BoxLine(core::Text::PortInUse, kPrograms[i].lang));

            const std::string sip = p.wait_for("^sip ", 5s);
            ASSERT_FALSE(sip.empty());
            sip_ports.insert(static_cast<unsigned>(std::stoul(sip.substr(sip.rfind(':') + 1))));
            // Four RTP/RTCP pairs of its own in the range.
            const std::vector<unsigned> rtp = Numbers(p.wait_for("^rtp", 5s));
            ASSERT_EQ(rtp.size(), 2u * sipua::MAX_CALLS);
            for (size_t k = 0; k < rtp.size(); k += 2) {
                EXPECT_EQ(rtp[k] % 2, 0u) << rtp[k];
                EXPECT_EQ(rtp[k + 1], rtp[k] + 1);
            }
            for (unsigned port : rtp) EXPECT_TRUE(rtp_ports.insert(port).second) << "both programs hold " << port;
        }
        EXPECT_EQ(port_boxes, 1) << "one program finds the SIP port taken, and says so once";
        EXPECT_EQ(sip_ports, (std::set<unsigned>{sip_base + kSipOffset, sip_base + kSipOffset + 1u}));

        // A call from one to the other: each hears the other's tone through its pairs.
        for (int i = 0; i < 2; ++i) {
            programs[i]->send("register " + service->sip_address(0) + " " + kPrograms[i].number + " " +
                              kPrograms[i].password);
        }
        for (auto& p : programs) ASSERT_EQ(p->wait_for("^online", 15s), "online") << service->log();
        const std::string placed = programs[0]->request("call " + uri_of(kPrograms[1]), "^call ");
        EXPECT_EQ(placed.substr(placed.rfind(' ')), " 0") << placed;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(kPrograms[i].number);
            EXPECT_FALSE(programs[i]->wait_for("^media ", 15s).empty()) << service->log();
            EXPECT_FALSE(programs[i]->wait_for("^heard ", 10s).empty()) << "no tone came through the call";
        }
        for (auto& p : programs) {
            p->quit();
            EXPECT_EQ(p->exit_status(), 0);
        }
    }
}

}  // namespace
}  // namespace coretest
