// The start-up tests' fixture: a program folder, the recording window, the test loop.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/records.h"
#include "core/error_exit.h"
#include "core/login.h"
#include "core_fixture.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "test_ui.h"

namespace coretest {

class StartupTest : public ::testing::Test {
protected:
    explicit StartupTest(double speed = 1) : ui(speed) { view.loop = &ui; }

    void SetUp() override {
        SetUserLocale();
        core::set_exit_hook([this](int code) { exit_code = code; });
    }
    void TearDown() override {
        login.reset();
        sipua::destroy();
        core::set_exit_hook({});
        ResetProgramState();
    }

    // Deployment values pointing at `portal`, the built-in servers on hosts 1 and 2.
    void deploy(const std::string& portal_url) {
        dir.write_deployment({{"portal_url", portal_url},
                              {"sip_host_1", host(1)},
                              {"sip_host_2", host(2)},
                              {"probe_password", "K304519q"}});
    }

    core::StartupResult start(unsigned offset = 0) {
        login = std::make_unique<core::Login>(view);
        core::StartupOptions options;
        options.program_dir = dir.path();
        options.random = [offset] { return offset; };
        return login->start_up(options);
    }

    // A database whose ports are free ones of this test.
    void create_database(const std::string& extra = "") { dir.create_database_on_free_ports(extra, &sip_port, &rtp_port); }

    static std::string closed_portal() { return "http://127.0.0.1:" + std::to_string(bxp_test::free_tcp_port()) + "/"; }

    // Address `n` of this test's own loopback network: the built-in servers are 1 and 2, the
    // servers of a service of the test listen on others.
    std::string host(int n) const { return net + std::to_string(n); }

    const std::string net = bxp_test::reserve_loopback_net();
    TestUi ui;
    RecordingView view;
    ProgramDir dir;
    std::unique_ptr<core::Login> login;
    int exit_code = -1;
    uint16_t sip_port = 0, rtp_port = 0;
};

}  // namespace coretest
