/*
 * Starts a local service for kSubscriber, then writes a program folder (a database on free ports,
 * deployment values pointing at that service, and the program) and starts the program under env
 * with its output logged to output.log. The login, menu and settings helpers drive its windows by
 * keys and clicks. They read the service's log to see what reached it.
 */
#include "program_run.h"

#include <signal.h>

#include <sstream>
#include <thread>

#include "program_folder.h"
#include "sockets.h"
#include "temp_dir.h"

using namespace std::chrono_literals;

namespace {

coretest::ServiceSpec spec(const std::string& host, std::vector<coretest::ServiceContact> book,
                           const std::function<void(coretest::ServiceSpec&)>& adjust) {
    // The test's `adjust` runs last, so it can replace the phone book or anything else in the
    // spec.
    coretest::ServiceSpec spec = coretest::ServiceSpec::one_line(host, {kSubscriber, "pw"});
    spec.users[0].phone_book = std::move(book);
    if (adjust) adjust(spec);
    return spec;
}

}  // namespace

ProgramRun::ProgramRun(const std::string& sql, const std::string& locale, std::vector<coretest::ServiceContact> book,
                       const std::function<void(coretest::ServiceSpec&)>& adjust, const std::vector<std::string>& env)
    : host_(bxp_test::free_loopback_hosts(5070).front()), service_(spec(host_, std::move(book), adjust)) {
    // When the service did not come up, no folder is written and no program is started.
    if (!service_.running()) return;
    dir_.create_database_on_free_ports(sql);
    dir_.write_deployment(service_.deployment(host_));
    FillProgramFolder(dir_);
    // The locale variables that would override LANG are unset first. The caller's entries come
    // next, and LANG is appended after them.
    std::vector<std::string> argv = {"env", "-u", "LC_ALL", "-u", "LC_CTYPE", "-u", "LC_MESSAGES", "-u", "LANGUAGE"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back("LANG=" + locale);
    argv.push_back(dir_.file("bxphone"));
    started_ = program_.start_logged(argv, dir_.file("output.log"));
}

ProgramRun::~ProgramRun() {
    // Resumes the local service's process in case it was left stopped, before the members are
    // destroyed.
    if (service_.local().running() && service_.local().pid() > 0) ::kill(service_.local().pid(), SIGCONT);
}

bxp_test::window_id ProgramRun::login_window() { return bxp_test::wait_for_window(program_.pid(), "", 30s); }

bool ProgramRun::log_in() {
    // Login counts as done once the service log shows the subscriber's registration and a
    // phone-book line with "1 contact(s)", both within 60 s.
    const std::string registered = std::string(kSubscriber) + " from";
    return TypeLogin(program_.pid(), "13800000001", "pw") &&
        bxp_test::wait_until(
               [&] {
                   const std::string log = service_.log();
                   return log.find(registered) != std::string::npos && log.find("1 contact(s)") != std::string::npos;
               },
               60s);
}

void ChooseFromMenu(bxp_test::window_id main, const std::vector<std::string>& keys) {
    bxp_test::activate(main);
    const bxp_test::screen_rect r = bxp_test::window_rect(main);
    // The click 20 px left of the right edge and 12 px below the top opens the menu. Each key
    // waits 500 ms before it is pressed.
    bxp_test::click_at({r.x + r.width - 20, r.y + 12});
    for (const std::string& key : keys) {
        std::this_thread::sleep_for(500ms);
        bxp_test::press_keys(key);
    }
}

bxp_test::window_id ProgramRun::open_settings() {
    const bxp_test::window_id main = bxp_test::wait_for_window(program_.pid(), kMainTitle, 10s);
    if (main == 0) return 0;
    // MENU, then &Configure.
    const bool opened = bxp_test::wait_until(
        [&] {
            ChooseFromMenu(main, {"c"});
            // Configure counts as open once the program shows a second visible window. Click and
            // key repeat every 3 s for up to 30 s, and the first window other than main is
            // returned.
            return bxp_test::wait_until([&] { return bxp_test::visible_windows(program_.pid()).size() >= 2; }, 3s);
        },
        30s);
    if (!opened) return 0;
    for (bxp_test::window_id w : bxp_test::visible_windows(program_.pid()))
        if (w != main) return w;
    return 0;
}

bool ProgramRun::unregistered_since(size_t mark, std::chrono::milliseconds timeout) const {
    const std::string head = "REGISTER " + std::string(kSubscriber) + " from ";
    const std::string tail = ": 200, unregistered";
    return bxp_test::wait_until(
        [&] {
            const std::string log = service_.log();
            // Only log text after `mark` is searched, so a mark taken just before SIGTERM skips
            // the login's own REGISTER. A mark past the log's end searches nothing. A line counts
            // when it holds head and ends exactly with tail.
            std::istringstream lines(log.size() > mark ? log.substr(mark) : std::string());
            for (std::string line; std::getline(lines, line);)
                if (line.find(head) != std::string::npos && line.size() >= tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                    return true;
            return false;
        },
        timeout);
}

std::string ProgramRun::output() const { return bxp_test::read_file(dir_.file("output.log")); }
