// Runs tools/sipua-agent as a child process: one stack endpoint of its own, commands in, one
// line per event out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace bxp_test {

// Another program of the tests driven the same way (commands in, one line per event out, "ready"
// first, "quit" ends it): its command line whole.
struct line_program {
    std::vector<std::string> argv;
};

class agent_process {
public:
    // Starts the agent ("test-<name>" as its user agent, `options` added to its command line,
    // e.g. {"--log-level", "0"}) and waits for its ready line; throws when it does not start.
    explicit agent_process(const std::string& name, const std::vector<std::string>& options = {});
    // The same for another line program.
    explicit agent_process(const line_program& program);
    ~agent_process();
    agent_process(const agent_process&) = delete;
    agent_process& operator=(const agent_process&) = delete;

    bool running() const { return child_.running(); }
    pid_t pid() const { return child_.pid(); }
    void send(const std::string& command);
    // Wait for the next line (after those already taken) matching `pattern`; earlier lines
    // that do not match are kept for later waits. Empty string on time-out.
    std::string wait_for(const std::string& pattern, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Send a command and wait for its reply line.
    std::string request(const std::string& command, const std::string& reply_pattern);
    std::vector<std::string> lines() const;  // every line seen so far
    void forget_pending();                   // later waits see only lines that come after this
    bool has_line(const std::string& pattern) const;
    void quit();
    int exit_status() const { return exit_status_; }  // after quit(): the wait status, -1 before
    const std::string& log_file() const { return log_file_; }
    // Helpers for the usual set-up: transport on 127.0.0.1, the media ports from `rtp_port` (0:
    // any free ones); returns "ip:port", "" when the media ports could not be had.
    std::string start_transport(uint16_t rtp_port = 0);
    // Scrambling keyed with `password` for `user`, the transport, then the REGISTER of `user`
    // at `server` ("host:port"); false when the transport did not start. The caller waits for
    // the "reg" line.
    bool join(const std::string& server, const std::string& user, const std::string& password);

private:
    void launch(const std::vector<std::string>& argv);
    void reader();
    std::string log_file_;
    child_process child_;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    std::vector<std::string> all_;
    std::deque<std::string> pending_;
    bool closed_ = false;
    int exit_status_ = -1;
};

// The agent binary of the build tree.
std::string agent_path();

}  // namespace bxp_test
