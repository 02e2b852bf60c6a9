// UDP datagrams on the loopback interface with the kernel's timestamps, read from a packet
// socket (needs the right to capture, CAP_NET_RAW), and the SIP exchanges timed from them.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bxp_test {

struct datagram {
    double t = 0;  // seconds, kernel receive time on the interface
    int src_port = 0, dst_port = 0;
    std::string payload;
};

// Captures, from construction to stop(), every UDP datagram on "lo" whose source or
// destination port is one of `ports`. Each datagram is seen once (as the interface receives
// it). Thread: construct and stop on one thread; capturing runs on a thread of its own.
class loopback_capture {
public:
    explicit loopback_capture(std::set<int> ports);
    ~loopback_capture();
    loopback_capture(const loopback_capture&) = delete;
    loopback_capture& operator=(const loopback_capture&) = delete;

    bool ok() const { return fd_ >= 0; }  // false: no right to capture (error() says why)
    const std::string& error() const { return error_; }
    // Ends the capture and returns what it saw, in the order of the kernel's stamps.
    std::vector<datagram> stop();

private:
    void run();
    std::set<int> ports_;
    int fd_ = -1;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<datagram> seen_;
    std::thread reader_;
};

// What a benchmark needs of one SIP message.
struct sip_summary {
    bool request = false;
    std::string method;  // requests: the method; responses: the method of the CSeq
    int status = 0;      // responses
    std::string call_id;
};
// False when the payload is no SIP message.
bool summarize_sip(const std::string& payload, sip_summary* out);

// Milliseconds of each registration with a challenge, per Call-ID: the first REGISTER to the
// 200 that ends it (`whole`) and the client's part, the 401 to the REGISTER that answers it
// (`answer`), and when each began (`start`: the first REGISTER's stamp, seconds). Registrations
// that did not complete are left out.
struct register_times {
    std::vector<double> whole, answer, start;
};
register_times time_registrations(const std::vector<datagram>& dgs);

// Milliseconds of each call set-up, per Call-ID: INVITE to its 200 (`answered`) and INVITE to
// the ACK of that 200 (`whole`), and when each began (`start`: the INVITE's stamp, seconds).
struct invite_times {
    std::vector<double> answered, whole, start;
};
invite_times time_invites(const std::vector<datagram>& dgs);

}  // namespace bxp_test
