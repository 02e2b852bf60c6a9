// The local service tools/bxp-service run by a test: ephemeral ports on 127.0.0.1 unless the
// test names others, a state file of the test's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace bxp_test {

// The service binary of the build tree ("" when the build has none).
std::string service_binary();

// One running service. start() waits for its ready line. With BXP_SERVICE_TEST_LOG set in the
// environment, its log is printed when it ends.
class local_service {
public:
    explicit local_service(std::string state_path) : state_path_(std::move(state_path)) {}
    ~local_service();
    local_service(const local_service&) = delete;
    local_service& operator=(const local_service&) = delete;

    // Extra arguments after --state; --portal, --web and --sip default to 127.0.0.1:0.
    // Throws when the service does not get ready.
    void start(std::vector<std::string> args = {});
    int stop();  // SIGTERM, wait: its exit code (-1 when it had to be killed)
    bool running() const { return child_.running(); }
    pid_t pid() const { return child_.pid(); }

    int portal_port() const { return portal_; }
    std::string portal_url() const;  // "http://127.0.0.1:<port>/"
    int web_port() const { return web_; }
    const std::vector<std::pair<std::string, int>>& sip() const { return sip_; }
    std::string sip_address(size_t i = 0) const;  // "host:port" of its i-th SIP socket
    std::string log() const;                      // standard error so far

private:
    std::string state_path_;
    std::string err_path_;
    child_process child_;
    int portal_ = 0, web_ = 0;
    std::vector<std::pair<std::string, int>> sip_;
};

struct service_run {
    int status = -1;  // exit code; -1 when ended by a signal, -2 when it had to be killed
    std::string out, err;
};
// Runs the binary to its end (it is expected to fail fast).
service_run run_service(const std::vector<std::string>& args, int timeout_ms = 5000);

}  // namespace bxp_test
