// A start-up failure of the program shows its box above every window, also above another
// program's window that stays on top (the login window of a program already running): on a
// desktop under Xvfb with openbox, the program started as a user starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "child_process.h"
#include "core_fixture.h"
#include "desktop.h"
#include "program_folder.h"
#include "service_process.h"
#include "sipua/sipua.h"
#include "sockets.h"

using namespace coretest;
using namespace std::chrono_literals;
using bxp_test::window_id;

namespace {

// Where the window is in the window manager's stacking order (higher is nearer the top), -1
// when it is not there.
int StackPlace(window_id window) {
    const std::vector<window_id> order = bxp_test::stacking_order();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : int(it - order.begin());
}

TEST(StartupBoxTest, RtpPortRangeInUseBoxShowsAboveAWindowThatStaysOnTop) {
    const std::string host = bxp_test::free_loopback_hosts(5070).front();
    ServiceProcess service(ServiceSpec::one_line(host, {"8613800000001", "pw"}));
    ASSERT_TRUE(service.running()) << service.error();
    auto deploy = [&](ProgramDir& dir) {
        dir.write_deployment(service.deployment(host));
        FillProgramFolder(dir);
    };

    // A media port range of this test's own: the first program takes the pairs at its start,
    // the test holds the rest.
    uint16_t rtp = 0;
    auto held = bxp_test::hold_udp_ports(sipua::DEFAULT_MEDIA_PORT_RANGE, &rtp, true);
    held.erase(held.begin(), held.begin() + 2 * sipua::MAX_CALLS);

    // A program at its login window, which stays on top of other windows.
    ProgramDir first_dir;
    first_dir.create_database_on_free_ports("update system set local_rtp_port_start=" + std::to_string(rtp) + ";");
    deploy(first_dir);
    bxp_test::child_process first;
    ASSERT_TRUE(first.start({first_dir.file("bxphone")}));
    const window_id login = bxp_test::wait_for_window(first.pid(), "", 30s);
    ASSERT_NE(login, 0u);

    // A second program whose whole RTP port range the first one and the test hold.
    ProgramDir second_dir;
    const uint16_t sip = free_program_sip_ports();
    second_dir.create_database("update system set local_sip_port=" + std::to_string(sip) +
                               ", local_rtp_port_start=" + std::to_string(rtp) + ";");
    deploy(second_dir);
    bxp_test::child_process second;
    ASSERT_TRUE(second.start({second_dir.file("bxphone")}));

    // Its two boxes, one after the other: the English port error, then the closing one.
    for (const char* box_name : {"rtp port error", "closing error"}) {
        SCOPED_TRACE(box_name);
        const window_id box = bxp_test::wait_for_window(second.pid(), "^Brellix$", 30s);
        ASSERT_NE(box, 0u);
        ASSERT_TRUE(bxp_test::wait_until([&] { return StackPlace(box) >= 0 && StackPlace(login) >= 0; }, 5s));
        EXPECT_TRUE(bxp_test::wait_until([&] { return StackPlace(box) > StackPlace(login); }, 5s))
            << "the box is behind the other program's window: "
            << bxp_test::shell_output("xprop -id " + std::to_string(box) + " _NET_WM_STATE WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE");
        bxp_test::activate(box);
        bxp_test::press_keys("Return");
        bxp_test::wait_until([&] { return !bxp_test::viewable(box); }, 10s);
    }
    const std::optional<int> status = second.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its boxes";
    EXPECT_EQ(bxp_test::exit_code(*status), 1);
}

}  // namespace
