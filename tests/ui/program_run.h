// The program in a program folder of its own, started as a user starts it against a local
// service of one SIP server and the subscriber 8613800000001 / "pw".
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "desktop.h"
#include "program_folder.h"
#include "service_process.h"
#include "sockets.h"

// Started under LANG=`lang` with the phone book `book`; `sql` runs on its database first. `env`
// goes to env(1) before LANG: "-u NAME" options first, then "NAME=value" assignments.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& sql = "", const std::string& lang = "en_US.UTF-8",
                        std::vector<coretest::ServiceContact> book = {}, const std::vector<std::string>& env = {})
        : host_(bxp_test::free_loopback_hosts(5070).front()), service_(spec(host_, std::move(book))) {
        if (!service_.running()) return;
        dir_.create_database_on_free_ports(sql);
        dir_.write_deployment(service_.deployment(host_));
        FillProgramFolder(dir_);
        std::vector<std::string> argv = {"env", "-u",          "LC_ALL", "-u",      "LC_CTYPE",
                                         "-u",  "LC_MESSAGES", "-u",     "LANGUAGE"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back("LANG=" + lang);
        argv.push_back(dir_.file("bxphone"));
        started_ = program_.start(argv);
    }
    ~ProgramRun() {
        // A service a test stopped goes on again, to end as it should.
        if (service_.local().running() && service_.local().pid() > 0) ::kill(service_.local().pid(), SIGCONT);
    }

    bool started() const { return started_; }
    // The login window once it shows (0: none within 30 s).
    bxp_test::window_id login_window() {
        return bxp_test::wait_for_window(program_.pid(), "", std::chrono::seconds(30));
    }
    // Logs the subscriber in from the login window; true once the account is registered.
    bool log_in() {
        return TypeLogin(program_.pid(), "13800000001", "pw") &&
            bxp_test::wait_until(
                   [&] {
                       return service_.log().find("8613800000001 from") != std::string::npos &&
                           service_.log().find("1 contact(s)") != std::string::npos;
                   },
                   std::chrono::seconds(60));
    }

    bxp_test::child_process& program() { return program_; }
    coretest::ServiceProcess& service() { return service_; }
    const coretest::ProgramDir& dir() const { return dir_; }

private:
    static coretest::ServiceSpec spec(const std::string& host, std::vector<coretest::ServiceContact> book) {
        coretest::ServiceSpec spec = coretest::ServiceSpec::one_line(host, {"8613800000001", "pw"});
        spec.users[0].phone_book = std::move(book);
        return spec;
    }

    std::string host_;
    coretest::ServiceProcess service_;
    coretest::ProgramDir dir_;
    bxp_test::child_process program_;
    bool started_ = false;
};
