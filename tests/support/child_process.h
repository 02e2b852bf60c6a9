// A child process of a test: started with its standard streams where the test wants them,
// stopped with SIGTERM and, when it does not end in time, SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bxp_test {

// File descriptors for the child's standard streams; -1 keeps the test's own.
struct child_io {
    int in = -1;
    int out = -1;
    int err = -1;
};

class child_process {
public:
    child_process() = default;
    ~child_process();  // stops a child that still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Runs `argv` (argv[0] is looked up in PATH when it holds no '/'); false when it cannot fork.
    bool start(const std::vector<std::string>& argv, const child_io& io = {});
    // The same with standard input from /dev/null and both outputs appended to `log_file`.
    bool start_logged(const std::vector<std::string>& argv, const std::string& log_file);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Waits up to `timeout` for the child to end: its wait status, nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within `grace`: its wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // SIGKILL at once: its wait status (-1 when none ran).
    int kill();
    // Sends `signal` to the child; false (nothing sent) once it has ended and been waited for.
    bool signal(int signal);

private:
    pid_t pid_ = -1;
};

// The exit code of a wait status, -1 when the process was ended by a signal.
int exit_code(int wait_status);

// Runs `command` with /bin/sh and returns its standard output.
std::string shell_output(const std::string& command);

// CPU time (user + system) a process has used so far, in seconds.
double process_cpu_seconds(pid_t pid);
// Resident size of a process, in KiB (0 when it cannot be read).
long process_rss_kb(pid_t pid);
// Proportional set size (shared pages divided among the processes that map them), in KiB (0
// when it cannot be read).
long process_pss_kb(pid_t pid);
// Pages of the process that no other process maps (its unique set size), in KiB (0 when it
// cannot be read).
long process_private_kb(pid_t pid);

// The processes below `pid`: its children, their children and so on.
std::vector<pid_t> process_descendants(pid_t pid);
// The name of the process's program as the kernel keeps it (at most 15 characters: the web
// engine's processes are "WebKitWebProces" and "WebKitNetworkPr"); "" when it has ended.
std::string process_name(pid_t pid);
// How many processes below `pid` run a program of that name.
int processes_named_below(pid_t pid, const std::string& name);

}  // namespace bxp_test
