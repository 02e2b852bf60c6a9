#include "agent_driver.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <stdexcept>

namespace bxp_test {

std::string agent_path() { return std::string(BXP_PROGRAM_DIR) + "/sipua-agent"; }

agent_process::agent_process(const std::string& name, const std::vector<std::string>& options) {
    char tmpl[] = "/tmp/sipua-agent-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    log_file_ = tmpl;
    std::vector<std::string> argv = {agent_path(), "--log-file", log_file_, "--user-agent", "test-" + name};
    argv.insert(argv.end(), options.begin(), options.end());
    launch(argv);
}

agent_process::agent_process(const line_program& program) { launch(program.argv); }

void agent_process::launch(const std::vector<std::string>& argv) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        throw std::runtime_error("pipe");
    }
    child_io io;
    io.in = to_child[0];
    io.out = from_child[1];
    child_.start(argv, io);
    close(to_child[0]);
    close(from_child[1]);
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
    reader_ = std::thread([this] { reader(); });
    if (wait_for("^ready$", std::chrono::seconds(10)).empty()) {
        quit();
        reader_.join();
        close(out_fd_);
        if (!log_file_.empty()) unlink(log_file_.c_str());
        throw std::runtime_error(argv[0] + " did not start");
    }
}

agent_process::~agent_process() {
    quit();
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) close(out_fd_);
    if (!log_file_.empty()) unlink(log_file_.c_str());
}

void agent_process::quit() {
    if (!child_.running()) return;
    send("quit");
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
    if (auto status = child_.wait(std::chrono::seconds(5))) exit_status_ = *status;
    else exit_status_ = child_.kill();
}

void agent_process::send(const std::string& command) {
    if (in_fd_ < 0) return;
    const std::string line = command + "\n";
    // An agent that has ended gives EPIPE here, not a SIGPIPE that would end the test.
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    if (write(in_fd_, line.data(), line.size()) < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void agent_process::reader() {
    std::string buf;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(out_fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            std::lock_guard<std::mutex> g(lock_);
            all_.push_back(line);
            pending_.push_back(line);
            cv_.notify_all();
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    cv_.notify_all();
}

std::string agent_process::wait_for(const std::string& pattern, std::chrono::milliseconds timeout) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> g(lock_);
    auto until = std::chrono::steady_clock::now() + timeout;
    auto take = [&]() -> std::string {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (std::regex_search(*it, re)) {
                std::string line = *it;
                pending_.erase(it);
                return line;
            }
        }
        return "";
    };
    for (;;) {
        std::string line = take();
        if (!line.empty()) return line;
        if (closed_ || cv_.wait_until(g, until) == std::cv_status::timeout) return take();
    }
}

std::string agent_process::request(const std::string& command, const std::string& reply_pattern) {
    send(command);
    return wait_for(reply_pattern);
}

std::vector<std::string> agent_process::lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return all_;
}

void agent_process::forget_pending() {
    std::lock_guard<std::mutex> g(lock_);
    pending_.clear();
}

bool agent_process::has_line(const std::string& pattern) const {
    std::regex re(pattern);
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& l : all_)
        if (std::regex_search(l, re)) return true;
    return false;
}

std::string agent_process::start_transport(uint16_t rtp_port) {
    std::string line = request("transport 0 127.0.0.1", "^transport ");
    if (request("rtp " + std::to_string(rtp_port), "^rtp ") != "rtp 0") return "";
    // "transport 0 127.0.0.1:PORT"
    auto sp = line.rfind(' ');
    return sp == std::string::npos ? "" : line.substr(sp + 1);
}

bool agent_process::join(const std::string& server, const std::string& user, const std::string& password) {
    request("scramble 2 " + user + " " + password, "^scramble");
    if (start_transport().empty()) return false;
    send("register sip:" + user + "@" + server + " sip:" + server + " " + user + " " + password + " 300");
    return true;
}

}  // namespace bxp_test

