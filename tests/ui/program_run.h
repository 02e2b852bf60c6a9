// The program as a user runs it, under Xvfb: a program folder of its own with the build's
// program, against a local service of one SIP server and the subscriber 8613800000001 / "pw".
// What the program prints (the stack's log lines up to level 4) goes to a file the test reads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "desktop.h"
#include "phonebook_service.h"
#include "service_process.h"

inline constexpr const char* kSubscriber = "8613800000001";

// Opens the MENU of the main window `main` (its link in the top right corner of the client area)
// and presses `keys` there (an item's mnemonic, and what follows it).
void ChooseFromMenu(bxp_test::window_id main, const std::vector<std::string>& keys);

class ProgramRun {
public:
    // Started under LANG=`locale` with the phone book `book` on the service; `sql` runs on the
    // database first and `adjust` may change the service before it starts. `env` goes to env(1)
    // before LANG: "-u NAME" options first, then "NAME=value" assignments.
    explicit ProgramRun(const std::string& sql = "", const std::string& locale = "en_US.UTF-8",
                        std::vector<coretest::ServiceContact> book = {},
                        const std::function<void(coretest::ServiceSpec&)>& adjust = {},
                        const std::vector<std::string>& env = {});
    ~ProgramRun();  // a service a test stopped goes on again, to end as it should

    bool started() const { return started_; }
    // The login window once it shows (0: none within 30 s).
    bxp_test::window_id login_window();
    // Logs the subscriber in from the login window; true once the account is registered.
    bool log_in();
    // The main window's settings dialog through MENU and &Configure; 0 when it did not open.
    bxp_test::window_id open_settings();

    // Where the service's log stands now: the lines after it are what came later.
    size_t service_mark() const { return service_.log().size(); }
    // True once the service has logged, after `mark`, the subscriber's own un-REGISTER (its
    // number, expiry 0) within `timeout`.
    bool unregistered_since(size_t mark, std::chrono::milliseconds timeout) const;
    // What the program has printed so far.
    std::string output() const;

    bxp_test::child_process& program() { return program_; }
    coretest::ServiceProcess& service() { return service_; }
    const coretest::ProgramDir& dir() const { return dir_; }

private:
    std::string host_;
    coretest::ServiceProcess service_;
    coretest::ProgramDir dir_;
    bxp_test::child_process program_;
    bool started_ = false;
};
