#include "loopback_capture.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <strings.h>

namespace bxp_test {

loopback_capture::loopback_capture(std::set<int> ports) : ports_(std::move(ports)) {
    fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd_ < 0) {
        error_ = std::string("packet socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_IP);
    sll.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    int on = 1, buf = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0 ||
        setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        error_ = std::string("packet socket on lo: ") + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return;
    }
    // The kernel switches its receive timestamps on a little after the first socket asks; until
    // then packets are stamped when read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader_ = std::thread([this] { run(); });
}

loopback_capture::~loopback_capture() { stop(); }

std::vector<datagram> loopback_capture::stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    std::lock_guard<std::mutex> g(lock_);
    // Datagrams of different CPUs may reach the socket out of the order of their stamps.
    std::stable_sort(seen_.begin(), seen_.end(), [](const datagram& a, const datagram& b) { return a.t < b.t; });
    return std::move(seen_);
}

void loopback_capture::run() {
    uint8_t pkt[65536];
    char control[256];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        iovec iov{pkt, sizeof pkt};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        // Loopback shows each datagram twice: as sent and as received. Keep the received one.
        if (n < static_cast<ssize_t>(sizeof(iphdr) + sizeof(udphdr)) || from.sll_pkttype == PACKET_OUTGOING) continue;
        const auto* ip = reinterpret_cast<const iphdr*>(pkt);
        const size_t ihl = ip->ihl * 4u;
        if (ip->protocol != IPPROTO_UDP || n < static_cast<ssize_t>(ihl + sizeof(udphdr))) continue;
        if ((ntohs(ip->frag_off) & 0x1fff) != 0) continue;  // a later fragment has no UDP header
        const auto* udp = reinterpret_cast<const udphdr*>(pkt + ihl);
        datagram d;
        d.src_port = ntohs(udp->source);
        d.dst_port = ntohs(udp->dest);
        if (!ports_.count(d.src_port) && !ports_.count(d.dst_port)) continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                d.t = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
            }
        }
        d.payload.assign(reinterpret_cast<const char*>(pkt) + ihl + sizeof(udphdr),
                         static_cast<size_t>(n) - ihl - sizeof(udphdr));
        std::lock_guard<std::mutex> g(lock_);
        seen_.push_back(std::move(d));
    }
}

namespace {

std::string header_value(const std::string& msg, const char* full, const char* compact) {
    for (size_t pos = msg.find("\r\n"); pos != std::string::npos && pos + 2 < msg.size();) {
        const size_t start = pos + 2;
        const size_t end = msg.find("\r\n", start);
        const std::string line = msg.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (strcasecmp(name.c_str(), full) == 0 || strcasecmp(name.c_str(), compact) == 0) {
                const size_t v = line.find_first_not_of(' ', colon + 1);
                return v == std::string::npos ? "" : line.substr(v);
            }
        }
        pos = end;
    }
    return "";
}

template <typename Each>
void each_message(const std::vector<datagram>& dgs, Each each) {
    for (const auto& d : dgs) {
        sip_summary s;
        if (summarize_sip(d.payload, &s) && !s.call_id.empty()) each(d.t, s);
    }
}

}  // namespace

bool summarize_sip(const std::string& payload, sip_summary* out) {
    const size_t eol = payload.find("\r\n");
    if (eol == std::string::npos) return false;
    const std::string first = payload.substr(0, eol);
    const std::string cseq = header_value(payload, "CSeq", "CSeq");
    const size_t sp = cseq.find(' ');
    const std::string cseq_method = sp == std::string::npos ? "" : cseq.substr(sp + 1);
    if (first.rfind("SIP/2.0 ", 0) == 0) {
        out->request = false;
        out->status = atoi(first.c_str() + 8);
        out->method = cseq_method;
    } else {
        const size_t m = first.find(' ');
        if (m == std::string::npos || first.find(" SIP/2.0") == std::string::npos) return false;
        out->request = true;
        out->method = first.substr(0, m);
        out->status = 0;
    }
    out->call_id = header_value(payload, "Call-ID", "i");
    return true;
}

register_times time_registrations(const std::vector<datagram>& dgs) {
    struct progress {
        double first = -1, challenge = -1, answer = -1;
        bool done = false;
    };
    std::map<std::string, progress> by_call;
    register_times out;
    each_message(dgs, [&](double t, const sip_summary& s) {
        if (s.method != "REGISTER") return;
        progress& p = by_call[s.call_id];
        if (p.done) return;
        if (s.request && p.first < 0) {
            p.first = t;
        } else if (!s.request && s.status == 401 && p.first >= 0 && p.challenge < 0) {
            p.challenge = t;
        } else if (s.request && p.challenge >= 0 && p.answer < 0) {
            p.answer = t;
        } else if (!s.request && s.status == 200 && p.answer >= 0) {
            out.whole.push_back((t - p.first) * 1000);
            out.answer.push_back((p.answer - p.challenge) * 1000);
            out.start.push_back(p.first);
            p.done = true;
        }
    });
    return out;
}

invite_times time_invites(const std::vector<datagram>& dgs) {
    struct progress {
        double invite = -1, ok = -1;
        bool done = false;
    };
    std::map<std::string, progress> by_call;
    invite_times out;
    each_message(dgs, [&](double t, const sip_summary& s) {
        progress& p = by_call[s.call_id];
        if (p.done) return;
        if (s.request && s.method == "INVITE" && p.invite < 0) {
            p.invite = t;
        } else if (!s.request && s.method == "INVITE" && s.status == 200 && p.invite >= 0 && p.ok < 0) {
            p.ok = t;
        } else if (s.request && s.method == "ACK" && p.ok >= 0) {
            out.answered.push_back((p.ok - p.invite) * 1000);
            out.whole.push_back((t - p.invite) * 1000);
            out.start.push_back(p.invite);
            p.done = true;
        }
    });
    return out;
}

}  // namespace bxp_test
