// Small socket helpers of the tests: a UDP socket on a loopback address that plays a far side
// or holds a port, and ports and loopback addresses reserved for the test.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "address_pool.h"

namespace bxp_test {

// An IPv4 address and port.
sockaddr_in socket_address(const std::string& addr, uint16_t port);

class udp_socket {
public:
    // Bound to `addr`:`port` (0: any free port); ok() tells whether the bind worked.
    explicit udp_socket(uint16_t port = 0, const std::string& addr = "127.0.0.1");
    ~udp_socket();
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;

    bool ok() const { return port_ != 0; }
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }

    // The next datagram within `timeout`, "" when none came; `from` gets its sender.
    std::string receive(std::chrono::milliseconds timeout, sockaddr_in* from = nullptr);
    // The same as bytes.
    std::vector<uint8_t> receive_bytes(std::chrono::milliseconds timeout = std::chrono::seconds(1));
    // The next datagram whose text holds `needle` (others are dropped); "" after `timeout`.
    std::string receive_containing(const std::string& needle, std::chrono::milliseconds timeout);
    // Drops every datagram already queued.
    void drain();

    void send_to(const void* data, size_t len, const sockaddr_in& to);
    void send_to(const std::string& bytes, const sockaddr_in& to) { send_to(bytes.data(), bytes.size(), to); }
    void send(const std::string& bytes, uint16_t port, const std::string& addr = "127.0.0.1");
    void send(const std::vector<uint8_t>& bytes, uint16_t port, const std::string& addr = "127.0.0.1");

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listening TCP socket on 127.0.0.1, any free port; it accepts nothing by itself.
class tcp_listener {
public:
    explicit tcp_listener(int backlog = 4);
    ~tcp_listener();
    tcp_listener(const tcp_listener&) = delete;
    tcp_listener& operator=(const tcp_listener&) = delete;

    bool ok() const { return ok_; }  // bound and listening
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    bool ok_ = false;
};

// Ports and loopback addresses for a test: reserved for it among the tests of the machine
// until the process ends (address_pool.h), so a program the test starts can bind them later.
// Each throws std::runtime_error when none is found.

// A port that nothing listens on, UDP or TCP.
uint16_t free_udp_port();
uint16_t free_tcp_port();

// The first port, even, of `count` consecutive ports (at most 256) that nothing listens on: the
// media ports of a stack, the SIP ports a program may try.
uint16_t free_udp_ports(int count);

// `count` consecutive reserved UDP ports (at most 256), the first one even when `even` is set,
// kept busy by the returned sockets (bound on every address) until the caller drops them.
std::vector<std::unique_ptr<udp_socket>> hold_udp_ports(int count, uint16_t* first, bool even = false);

// `count` different loopback addresses (127.A.B.C) of this test's own on which UDP port `port`
// is free: for servers whose port is fixed (the program's SIP servers listen on 5070). A test
// that needs addresses of a given shape takes a network of its own (reserve_loopback_net).
std::vector<std::string> free_loopback_hosts(uint16_t port, int count = 1);

}  // namespace bxp_test
