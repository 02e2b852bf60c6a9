// Ports and loopback networks shared out among the test processes of this machine (every
// ctest job of every build tree): what a process hands out is reserved by a lock file under
// /tmp/bxp-test-ports (flock; the kernel drops the lock when the process ends, a crash
// included), so two tests never get the same one. Ports come at random from outside the
// kernel's ephemeral range (ip_local_port_range), where no socket bound to port 0 lands, and
// from outside the demo's ports; each is checked free before it is handed out. A program that
// is not a test may still take one later: nothing can keep it off.
//
// Thread-safe. A reservation lasts until the process ends: a port or network is never handed
// out twice, not even to the same process.
#pragma once

#include <cstdint>
#include <string>

namespace bxp_test {

// The first of `count` consecutive ports (1 to 256), the first one even when `even` is set, free
// right now for UDP and TCP on every address. Throws std::runtime_error when none is found.
uint16_t reserve_ports(int count, bool even = false);

// A port in [first, first + count) free right now for UDP and TCP on every address, for a test
// of a program's own default ports (below the range reserve_ports draws from). Throws
// std::runtime_error when none is found.
uint16_t reserve_port_in(uint16_t first, int count);

// "127.A.B.": a loopback network (/24) of this process's own, its hosts to be named by the
// caller (net + "1", net + "20", ...). Never 127.0.x.x, which tests use with ports of their own.
// Throws std::runtime_error when none is found.
std::string reserve_loopback_net();

}  // namespace bxp_test
