// The media transports: one RTP/RTCP UDP socket pair per call slot, RTP on an even port and
// RTCP on the next odd one, taken from a port range so that a port another program holds is
// stepped over.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "../sipua.h"

namespace sipua::media {

struct socket_pair {
    int rtp_fd = -1;
    int rtcp_fd = -1;
    uint16_t rtp_port = 0;
};

class transports {
public:
    ~transports() { close_all(); }

    // Binds MAX_CALLS pairs in [cfg.port, cfg.port + cfg.port_range), cut at 65535: each call
    // slot in turn takes the first even port after the previous slot's pair whose RTP and RTCP
    // ports both bind (an odd cfg.port starts at the next even one). With nothing taken, slot i
    // gets cfg.port + 2i. cfg.port 0 picks free pairs anywhere.
    // STATUS_ADDR_IN_USE when the range runs out of free pairs; PJ_EINVAL for a bound address
    // that is no IPv4 literal or a range without room for MAX_CALLS pairs; another bind error
    // as status_of_errno. Nothing stays bound on failure.
    status_t create(const transport_config& cfg);
    void close_all();
    bool created() const { return created_.load(std::memory_order_acquire); }
    const socket_pair& pair(int call_index) const { return pairs_[call_index]; }
    in_addr bound_addr() const { return bound_; }

private:
    status_t bind_pair(in_addr addr, uint16_t port, socket_pair* out);
    status_t bind_any_pair(in_addr addr, socket_pair* out);
    // The first pair from the even port *next on that binds, below `end`; *next moves past it.
    status_t bind_next_pair(in_addr addr, unsigned* next, unsigned end, socket_pair* out);
    status_t bind_range(in_addr addr, unsigned first, unsigned end);

    socket_pair pairs_[MAX_CALLS];
    in_addr bound_{};
    std::atomic<bool> created_{false};
};

// Status of a failed socket call: STATUS_ADDR_IN_USE, or ERRNO_START_SYS + errno.
status_t status_of_errno(int err);

// For tests: `hook` runs on the thread that creates transports with each port just before it is
// bound (another socket may take that port meanwhile, as another program can); empty: none. Set
// it while no transports are being created.
void set_before_bind_hook(std::function<void(uint16_t port)> hook);

}  // namespace sipua::media
