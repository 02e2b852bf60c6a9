// The program as a user starts it: its own program folder, the local service as the service,
// the login typed with xdotool under the X display of the environment. Timed: start to the
// login window, Enter to the registration of the subscriber (the service's log) and to the main
// window; then, after a pause, the memory of the program and of every process it started (the
// web views' processes), which GL libraries they map, and their CPU while nothing happens. The
// program runs several times one after the other; each run is one sample of every figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "core_fixture.h"
#include "figures.h"
#include "mappings.h"
#include "service_process.h"
#include "sockets.h"
#include "stacks.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace bench {

namespace {

const char* const NUMBER = "13800000001";  // as typed; the program adds "86"
const char* const PASSWORD = "bench1234";
constexpr auto IDLE_WINDOW = 10s;

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

std::vector<std::string> visible_windows(pid_t pid) {
    std::istringstream lines(bxp_test::shell_output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                                    " 2>/dev/null"));
    std::vector<std::string> out;
    for (std::string l; std::getline(lines, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// The first visible window of `pid` that is not `other`; "" after `timeout`.
std::string wait_window(pid_t pid, const std::string& other, std::chrono::milliseconds timeout) {
    const auto until = clock_type::now() + timeout;
    while (clock_type::now() < until) {
        for (const auto& w : visible_windows(pid))
            if (w != other) return w;
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

bool wait_log(const coretest::ServiceProcess& service, const std::regex& line, std::chrono::milliseconds timeout) {
    const auto until = clock_type::now() + timeout;
    while (clock_type::now() < until) {
        if (std::regex_search(service.log(), line)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

double cpu_of(const std::vector<pid_t>& pids) {
    double s = 0;
    for (pid_t p : pids) s += bxp_test::process_cpu_seconds(p);
    return s;
}

// One run's figures, in the order of the rows.
struct run_figures {
    double to_login_window = 0, to_registered = 0, to_main = 0;
    memory program, web;
    double gl_mapped = 0;  // MiB resident of GL library mappings, program and web processes
    double resident_once = 0;  // MiB, program and web processes, each physical page counted once
    double web_processes = 0, web_content_processes = 0;
    int other_webkit = 0;  // WebKit processes of other programs running when the memory was read
    double idle_cpu_own = 0, idle_cpu_all = 0;  // % of a core
    std::string web_split;                      // the processes below the program by name
};

// The processes below the program, "name count: PSS MiB" by program name.
std::string split_by_name(const std::vector<pid_t>& pids) {
    std::map<std::string, std::pair<int, double>> by_name;
    for (pid_t p : pids) {
        auto& [count, mib] = by_name[bxp_test::process_name(p)];
        ++count;
        mib += memory_of({p}).pss;
    }
    std::string out;
    for (const auto& [name, figures] : by_name) {
        char part[96];
        snprintf(part, sizeof part, "%s%s %d: %.1f", out.empty() ? "" : ", ", name.c_str(), figures.first, figures.second);
        out += part;
    }
    return out;
}

// WebKit processes on the machine that are not among `own` (other programs' web processes).
int other_webkit_processes(const std::vector<pid_t>& own) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t p = static_cast<pid_t>(std::stol(name));
        if (std::find(own.begin(), own.end(), p) == own.end() && bxp_test::process_name(p).rfind("WebKit", 0) == 0) ++n;
    }
    return n;
}

// The program's program folder: a copy of the build's, the database on free ports, the
// deployment values of `service`.
void make_program_dir(const std::string& program_dir, const coretest::ServiceProcess& service, const std::string& host,
                      coretest::ProgramDir* dir) {
    dir->create_database_on_free_ports();
    dir->write_deployment(service.deployment(host));
    fs::copy_file(program_dir + "/bxphone", dir->file("bxphone"));
    fs::copy(program_dir + "/skin", dir->file("skin"), fs::copy_options::recursive);
    for (const char* page : {"ads.html", "message.html"}) fs::copy_file(program_dir + "/" + page, dir->file(page));
}

// One start of the program, login and idle time; `why` says what went wrong when it returns false.
bool run_program(const std::string& program_dir, run_figures* f, std::string* why) {
    // The program registers on port 5070: a loopback address of the benchmark's own.
    const std::string host = bxp_test::free_loopback_hosts(5070).front();
    coretest::ServiceProcess service(coretest::ServiceSpec::one_line(host, {std::string("86") + NUMBER, PASSWORD}));
    if (!service.running()) return *why = "the local service did not start: " + service.error(), false;
    coretest::ProgramDir dir;
    make_program_dir(program_dir, service, host, &dir);

    bxp_test::child_process program;
    const auto started = clock_type::now();
    if (!program.start_logged({dir.file("bxphone")}, dir.file("program.log")))
        return *why = "the program did not start", false;
    const pid_t pid = program.pid();
    const std::string login = wait_window(pid, "", 30s);
    f->to_login_window = ms_since(started);
    if (login.empty()) return *why = "no login window", false;
    std::this_thread::sleep_for(500ms);  // the number field takes the focus after the window shows

    const std::string x = "xdotool windowfocus --sync " + login + " ";
    bxp_test::shell_output(x + "type --delay 5 " + NUMBER + " 2>/dev/null");
    bxp_test::shell_output(x + "key Tab type --delay 5 " + PASSWORD + " 2>/dev/null");
    const auto pressed = clock_type::now();
    bxp_test::shell_output(x + "key Return 2>/dev/null");
    const std::regex registered("REGISTER 86" + std::string(NUMBER) + " from [^:]+:[0-9]+: 200, [1-9]");
    const bool reg = wait_log(service, registered, 30s);
    f->to_registered = ms_since(pressed);
    const std::string main_window = wait_window(pid, login, 30s);
    f->to_main = ms_since(pressed);
    if (!reg || main_window.empty()) return *why = !reg ? "the login did not register" : "no main window", false;

    std::this_thread::sleep_for(5s);  // the web views load their pages
    const std::vector<pid_t> helpers = bxp_test::process_descendants(pid);
    f->program = memory_of({pid});
    f->web = memory_of(helpers);
    f->gl_mapped = gl_library_rss_mib(pid);
    for (pid_t p : helpers) f->gl_mapped += gl_library_rss_mib(p);
    std::vector<pid_t> group = helpers;
    group.push_back(pid);
    f->resident_once = resident_once_mib(group);
    f->other_webkit = other_webkit_processes(group);
    f->web_processes = static_cast<double>(helpers.size());
    for (pid_t p : helpers) f->web_content_processes += bxp_test::process_name(p) == "WebKitWebProces" ? 1 : 0;
    f->web_split = split_by_name(helpers);

    const double own0 = cpu_of({pid}), all0 = cpu_of(group);
    const auto idle_from = clock_type::now();
    std::this_thread::sleep_for(IDLE_WINDOW);
    const double wall = ms_since(idle_from) / 1000;
    f->idle_cpu_own = (cpu_of({pid}) - own0) / wall * 100;
    f->idle_cpu_all = (cpu_of(group) - all0) / wall * 100;
    program.stop();
    return true;
}

}  // namespace

void program_figures(const std::string& program_dir, int runs, std::vector<row>* rows) {
    auto missing = [&](const std::string& why) { rows->push_back(row("program", 0, false, why)); };
    if (!std::getenv("DISPLAY")) return missing("no X display: program figures not measured");
    if (!fs::exists(program_dir + "/bxphone")) return missing(program_dir + "/bxphone is not built");

    std::vector<run_figures> done;
    std::string failures, split;
    for (int i = 0; i < runs; ++i) {
        run_figures f;
        std::string why;
        if (run_program(program_dir, &f, &why)) done.push_back(f), split = f.web_split;
        else failures += (failures.empty() ? "failed runs: " : "; ") + why;
    }
    auto samples = [&](double run_figures::*field) {
        std::vector<double> v;
        for (const auto& f : done) v.push_back(f.*field);
        return v;
    };
    auto memory_samples = [&](memory run_figures::*part, double memory::*kind, bool both) {
        std::vector<double> v;
        for (const auto& f : done) v.push_back((f.*part).*kind + (both ? f.web.*kind : 0));
        return v;
    };
    auto add = [&](const std::string& what, std::vector<double> v, int decimals, const std::string& note = "") {
        row r("program: " + what, decimals, false, note);
        r.ours = std::move(v);
        rows->push_back(std::move(r));
    };
    add("start to login window (ms)", samples(&run_figures::to_login_window), 0, failures);
    add("login (Enter) to registered (ms)", samples(&run_figures::to_registered), 0);
    add("login (Enter) to main window (ms)", samples(&run_figures::to_main), 0);
    add("memory with its web processes, each page counted once (MiB)", samples(&run_figures::resident_once), 1,
        "after login; the headline (needs the right to read frame numbers)");
    int others = 0;
    for (const auto& f : done) others = std::max(others, f.other_webkit);
    const std::string shared_note =
        others == 0 ? "" : "lowered: up to " + std::to_string(others) + " WebKit processes of other programs ran";
    for (const auto& [kind, name] : {std::pair{&memory::rss, "RSS"}, {&memory::uss, "USS"}, {&memory::pss, "PSS"}}) {
        const std::string note = kind == &memory::rss ? "" : shared_note;
        add(std::string(name) + " after login, its own process (MiB)",
            memory_samples(&run_figures::program, kind, false), 1, note);
        add(std::string(name) + " after login, its web processes (MiB)", memory_samples(&run_figures::web, kind, false),
            1, note);
        add(std::string(name) + " after login, with its web processes (MiB)",
            memory_samples(&run_figures::program, kind, true), 1, note);
    }
    add("GL libraries mapped, RSS, with its web processes (MiB)", samples(&run_figures::gl_mapped), 1,
        "libLLVM, Mesa's drivers, libGL/EGL");
    add("processes below it", samples(&run_figures::web_processes), 0, split + " (PSS MiB, last run)");
    add("web content processes after login (WebKitWebProcess)", samples(&run_figures::web_content_processes), 0);
    add("idle CPU after login, its own process (% of a core)", samples(&run_figures::idle_cpu_own), 2);
    add("idle CPU after login, with its web processes (% of a core)", samples(&run_figures::idle_cpu_all), 2);
}

}  // namespace bench
