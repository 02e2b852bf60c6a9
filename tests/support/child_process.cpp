#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace bxp_test {

child_process::~child_process() { stop(); }

bool child_process::start(const std::vector<std::string>& argv, const child_io& io) {
    // Everything the child needs is made here: after fork it only redirects and execs.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (io.in >= 0) ::dup2(io.in, STDIN_FILENO);
        if (io.out >= 0) ::dup2(io.out, STDOUT_FILENO);
        if (io.err >= 0) ::dup2(io.err, STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid_ > 0;
}

bool child_process::start_logged(const std::vector<std::string>& argv, const std::string& log_file) {
    child_io io;
    io.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    io.out = io.err = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool started = start(argv, io);
    if (io.in >= 0) ::close(io.in);
    if (io.out >= 0) ::close(io.out);
    return started;
}

std::optional<int> child_process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int child_process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    if (auto status = wait(grace)) return *status;
    return kill();
}

int child_process::kill() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

bool child_process::signal(int signal) { return pid_ > 0 && ::kill(pid_, signal) == 0; }

int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

double process_cpu_seconds(pid_t pid) {
    // The process's CPU clock counts in nanoseconds; /proc's figures only in clock ticks.
    clockid_t clock;
    timespec ts;
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close_paren + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

long field_kb(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    return 0;
}

}  // namespace

long process_rss_kb(pid_t pid) { return field_kb(read_file("/proc/" + std::to_string(pid) + "/status"), "VmRSS:"); }

long process_pss_kb(pid_t pid) {
    return field_kb(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"), "Pss:");
}

long process_private_kb(pid_t pid) {
    const std::string rollup = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    return field_kb(rollup, "Private_Clean:") + field_kb(rollup, "Private_Dirty:");
}

std::vector<pid_t> process_descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            const size_t paren = stat.rfind(')');
            if (paren == std::string::npos) continue;
            std::istringstream rest(stat.substr(paren + 2));
            std::string state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            children.emplace(ppid, pid);
        }
        ::closedir(d);
    }
    std::vector<pid_t> out, todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        auto [from, to] = children.equal_range(p);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

std::string process_name(pid_t pid) {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

int processes_named_below(pid_t pid, const std::string& name) {
    int n = 0;
    for (pid_t p : process_descendants(pid))
        if (process_name(p) == name) ++n;
    return n;
}

}  // namespace bxp_test
