#include "address_pool.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace bxp_test {
namespace {

constexpr const char* kLockDir = "/tmp/bxp-test-ports";
constexpr int kChunk = 16;        // ports under one lock file
constexpr int kLowest = 10016;    // below: well-known services and the demo's SIP ports
constexpr int kMostPorts = 256;   // the longest run handed out at once
constexpr int kAttempts = 1000;   // lock files tried before giving up

// The demo's RTP ports (scripts/demo): a demo started while a test runs still finds them free.
constexpr struct {
    int first, last;
} kKeptFree[] = {{20000, 20007}, {21000, 21007}};

struct pool {
    std::mutex lock;
    std::mt19937 random{std::random_device{}()};
    std::vector<int> chunks;  // first ports of the chunks that may be reserved, ascending
    int run_end = 0;          // end of the chunks reserved last
    int next = 0;             // their first port not handed out yet
};

// Never destroyed: its lock files stay open until the process ends.
pool& the_pool() {
    static pool* p = new pool;
    return *p;
}

// The chunks of ports outside the kernel's ephemeral range (every chunk from kLowest when the
// range leaves none), less those holding ports kept free.
std::vector<int> candidate_chunks() {
    int lo = 32768, hi = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lo >> hi;
    std::vector<int> outside, all;
    for (int c = kLowest; c + kChunk <= 65536; c += kChunk) {
        bool kept = false;
        for (const auto& k : kKeptFree) kept = kept || (c <= k.last && c + kChunk - 1 >= k.first);
        if (kept) continue;
        all.push_back(c);
        if (c + kChunk - 1 < lo || c > hi) outside.push_back(c);
    }
    return outside.empty() ? all : outside;
}

// The lock file `name`, locked by this process: its descriptor (closing it drops the lock), or
// -1 when another process, or this one, holds it.
int take_lock(const std::string& name) {
    if (::mkdir(kLockDir, 0777) == 0) ::chmod(kLockDir, 01777);  // every user's tests share it
    const int fd = ::open((std::string(kLockDir) + "/" + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether nothing has `port` bound, UDP or TCP, on any address.
bool port_free(int port) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (!bound) return false;
    }
    return true;
}

// In the chunks reserved last, the first of `count` free consecutive ports from the next one
// on; -1 when they hold no such run.
int run_in_reserved(const pool& p, int count, bool even) {
    int first = p.next;
    while (true) {
        if (even && first % 2) ++first;
        if (first + count > p.run_end) return -1;
        int busy = -1;
        for (int port = first; port < first + count && busy < 0; ++port)
            if (!port_free(port)) busy = port;
        if (busy < 0) return first;
        first = busy + 1;
    }
}

// Locks `count` consecutive candidate chunks from the one at `index`; false (nothing kept) when
// they are not consecutive or one of them is held.
bool reserve_chunks(pool& p, size_t index, int count) {
    if (index + count > p.chunks.size() || p.chunks[index + count - 1] != p.chunks[index] + (count - 1) * kChunk)
        return false;
    std::vector<int> taken;
    for (int i = 0; i < count; ++i) {
        const int fd = take_lock("ports-" + std::to_string(p.chunks[index + i]));
        if (fd < 0) {
            for (int t : taken) ::close(t);
            return false;
        }
        taken.push_back(fd);  // stays open: the lock lasts as long as the process
    }
    p.next = p.chunks[index];
    p.run_end = p.chunks[index] + count * kChunk;
    return true;
}

}  // namespace

uint16_t reserve_ports(int count, bool even) {
    if (count < 1 || count > kMostPorts) throw std::invalid_argument("reserve_ports: count out of range");
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.chunks.empty()) p.chunks = candidate_chunks();
    // One chunk more than the run needs, so that a run still fits past a busy port or two.
    const int chunks = (count + kChunk - 1) / kChunk + (count > 1 ? 1 : 0);
    std::uniform_int_distribution<size_t> pick(0, p.chunks.size() - 1);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int first = run_in_reserved(p, count, even);
        if (first >= 0) {
            p.next = first + count;
            return static_cast<uint16_t>(first);
        }
        reserve_chunks(p, pick(p.random), chunks);
    }
    throw std::runtime_error("no free run of " + std::to_string(count) + " ports");
}

uint16_t reserve_port_in(uint16_t first, int count) {
    if (count < 1 || first + count > kLowest) throw std::invalid_argument("reserve_port_in: range out of bounds");
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    const int start = static_cast<int>(p.random() % static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        const int port = first + (start + i) % count;
        const int fd = take_lock("port-" + std::to_string(port));
        if (fd < 0) continue;
        if (port_free(port)) return static_cast<uint16_t>(port);
        ::close(fd);
    }
    throw std::runtime_error("no free port from " + std::to_string(first));
}

std::string reserve_loopback_net() {
    pool& p = the_pool();
    std::lock_guard<std::mutex> hold(p.lock);
    // 4096 networks: few enough that the lock files stay a short list.
    std::uniform_int_distribution<int> a(100, 115), b(0, 255);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string net = "127." + std::to_string(a(p.random)) + "." + std::to_string(b(p.random)) + ".";
        if (take_lock("net-" + net.substr(0, net.size() - 1)) >= 0) return net;
    }
    throw std::runtime_error("no free loopback network");
}

}  // namespace bxp_test
