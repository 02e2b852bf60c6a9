#include "transports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "media_log.h"

namespace sipua::media {

status_t status_of_errno(int err) {
    return err == EADDRINUSE ? STATUS_ADDR_IN_USE : ERRNO_START_SYS + err;
}

namespace {

std::function<void(uint16_t)>& before_bind_hook() {
    static std::function<void(uint16_t)> hook;
    return hook;
}

int udp_socket(in_addr addr, uint16_t port, status_t* st, uint16_t* bound_port = nullptr) {
    if (port != 0 && before_bind_hook()) before_bind_hook()(port);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *st = status_of_errno(errno);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        *st = status_of_errno(errno);
        ::close(fd);
        return -1;
    }
    int rcvbuf = 256 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (bound_port) {
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        *bound_port = ntohs(sa.sin_port);
    }
    *st = SUCCESS;
    return fd;
}

}  // namespace

void set_before_bind_hook(std::function<void(uint16_t port)> hook) { before_bind_hook() = std::move(hook); }

status_t transports::bind_pair(in_addr addr, uint16_t port, socket_pair* out) {
    status_t st;
    int rtp = udp_socket(addr, port, &st);
    if (rtp < 0) return st;
    int rtcp = udp_socket(addr, static_cast<uint16_t>(port + 1), &st);
    if (rtcp < 0) {
        ::close(rtp);
        return st;
    }
    *out = {rtp, rtcp, port};
    return SUCCESS;
}

status_t transports::bind_any_pair(in_addr addr, socket_pair* out) {
    // Let the system pick an even port whose odd neighbour is free as well.
    for (int attempt = 0; attempt < 100; ++attempt) {
        status_t st;
        uint16_t p = 0;
        int probe = udp_socket(addr, 0, &st, &p);
        if (probe < 0) return st;
        ::close(probe);
        if (p % 2) ++p;
        if (p == 0 || p == 0xffff) continue;
        if (bind_pair(addr, p, out) == SUCCESS) return SUCCESS;
    }
    return STATUS_ADDR_IN_USE;
}

status_t transports::bind_next_pair(in_addr addr, unsigned* next, unsigned end, socket_pair* out) {
    for (; *next + 1 < end; *next += 2) {
        const status_t st = bind_pair(addr, static_cast<uint16_t>(*next), out);
        if (st == SUCCESS) {
            *next += 2;
            return SUCCESS;
        }
        // Another kind of failure (no such local address, no right to the port) is no taken
        // port: the next pair would fail the same way.
        if (st != STATUS_ADDR_IN_USE) return st;
    }
    return STATUS_ADDR_IN_USE;
}

status_t transports::bind_range(in_addr addr, unsigned first, unsigned end) {
    unsigned next = first;
    for (int i = 0; i < MAX_CALLS; ++i) {
        const unsigned from = next;
        const status_t st = bind_next_pair(addr, &next, end, &pairs_[i]);
        if (st != SUCCESS) {
            media_log(1, "media", "No RTP/RTCP port pair free for call %d in %u-%u", i, first, end - 1);
            return st;
        }
        if (pairs_[i].rtp_port != from)
            media_log(3, "media", "Ports %u-%u in use: call %d has RTP/RTCP on %u-%u", from, pairs_[i].rtp_port - 1u,
                      i, pairs_[i].rtp_port, pairs_[i].rtp_port + 1u);
    }
    return SUCCESS;
}

status_t transports::create(const transport_config& cfg) {
    if (created_) return PJ_EINVALIDOP;
    in_addr addr{};
    addr.s_addr = htonl(INADDR_ANY);
    if (!cfg.bound_addr.empty() && inet_pton(AF_INET, cfg.bound_addr.c_str(), &addr) != 1) return PJ_EINVAL;
    status_t st = SUCCESS;
    if (cfg.port == 0) {
        for (int i = 0; i < MAX_CALLS && st == SUCCESS; ++i) st = bind_any_pair(addr, &pairs_[i]);
    } else {
        const unsigned first = cfg.port + cfg.port % 2;
        const unsigned end = std::min<unsigned>(cfg.port + std::min(cfg.port_range, 0x10000u), 0x10000);
        if (cfg.port > 0xffff || first + 2 * MAX_CALLS > end) return PJ_EINVAL;
        st = bind_range(addr, first, end);
    }
    if (st != SUCCESS) {
        close_all();
        return st;
    }
    bound_ = addr;
    created_.store(true, std::memory_order_release);
    return SUCCESS;
}

void transports::close_all() {
    for (auto& p : pairs_) {
        if (p.rtp_fd >= 0) ::close(p.rtp_fd);
        if (p.rtcp_fd >= 0) ::close(p.rtcp_fd);
        p = socket_pair{};
    }
    created_ = false;
}

}  // namespace sipua::media
