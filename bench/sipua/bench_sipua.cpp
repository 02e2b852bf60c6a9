// Figures of the SIP stack on loopback, with baresip beside it where it does the same work:
//   REGISTER with its digest challenge to the registrar of the tests, both stacks timed on the
//   wire (first REGISTER to the 200, and the 401 to the answering REGISTER), sipua also from
//   acc_add to its on_reg_state,
//   INVITE -> 200 -> ACK to an agent and to baresip,
//   OPTIONS answered per CPU second of the SIP worker (parse, dispatch, print; in mode 2 also
//   unframe/frame with RC4), and of baresip's process.
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "agent_driver.h"
#include "child_process.h"
#include "internal.h"
#include "loopback_capture.h"
#include "reg_reports.h"
#include "sip_peers.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "stack_protect/stack_protect.h"
#include "test_registrar.h"

using namespace std::chrono;

namespace {

std::mutex lock;
std::condition_variable cv;
int call_state = 0;

void on_state(sipua::call_id call, sipua::event*) {
    sipua::call_info info;
    sipua::call_get_info(call, &info);
    std::lock_guard<std::mutex> g(lock);
    call_state = info.state;
    cv.notify_all();
}

struct stats {
    double median, p90, min;
};
stats summarize(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {0, 0, 0};
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.front()};
}

void print(const char* what, const std::vector<double>& ms) {
    stats s = summarize(ms);
    printf("%-52s median %7.3f ms  p90 %7.3f ms  min %7.3f ms  (n=%zu)\n", what, s.median, s.p90, s.min, ms.size());
}

// The registrations a capture saw, timed from its packets.
void print_wire(const char* stack, bxp_test::loopback_capture& capture) {
    if (!capture.ok()) {
        printf("REGISTER on the wire, %s: no capture (%s)\n", stack, capture.error().c_str());
        return;
    }
    usleep(50000);  // the last answer reaches the interface
    const bxp_test::register_times t = bxp_test::time_registrations(capture.stop());
    print(("REGISTER + 401 + REGISTER -> 200, " + std::string(stack) + ", on the wire").c_str(), t.whole);
    print(("  of which 401 -> REGISTER, " + std::string(stack) + ", on the wire").c_str(), t.answer);
}

int local_port() {
    std::string a = sipua::transport_local_address();
    return atoi(a.substr(a.rfind(':') + 1).c_str());
}

std::vector<double> register_rounds(const bxp_test::test_registrar& reg, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        sipua::acc_config cfg;
        cfg.id = "sip:alice@127.0.0.1:" + std::to_string(reg.port());
        cfg.reg_uri = reg.uri();
        cfg.cred_count = 1;
        cfg.cred_info[0].realm = "*";
        cfg.cred_info[0].username = "alice";
        cfg.cred_info[0].data = "alicepw";
        const int before = reg_reports::so_far();
        auto t0 = steady_clock::now();
        sipua::acc_id id;
        sipua::acc_add(&cfg, false, &id);
        const bool ok = reg_reports::wait_ok_after(before, seconds(2));
        double elapsed = duration<double, std::milli>(steady_clock::now() - t0).count();
        if (ok) ms.push_back(elapsed);
        sipua::acc_del(id);
        usleep(3000);  // let the un-REGISTER finish
    }
    return ms;
}

std::vector<double> call_rounds(const std::string& uri, sipua::acc_id acc, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        {
            std::lock_guard<std::mutex> g(lock);
            call_state = 0;
        }
        auto t0 = steady_clock::now();
        sipua::call_id call;
        if (sipua::call_make_call(acc, uri, 0, nullptr, nullptr, &call) != sipua::SUCCESS) break;
        std::unique_lock<std::mutex> g(lock);
        bool ok = cv.wait_for(g, seconds(3), [&] { return call_state >= sipua::INV_STATE_CONFIRMED; });
        double elapsed = duration<double, std::milli>(steady_clock::now() - t0).count();
        bool confirmed = ok && call_state == sipua::INV_STATE_CONFIRMED;
        g.unlock();
        if (confirmed) ms.push_back(elapsed);
        sipua::call_hangup(call, 0);
        usleep(5000);
    }
    return ms;
}

double thread_cpu_seconds(pthread_t t) {
    clockid_t cid;
    if (pthread_getcpuclockid(t, &cid) != 0) return 0;
    timespec ts;
    clock_gettime(cid, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Send `total` OPTIONS to port with at most `window` unanswered; returns answers received.
int options_blast(int port, int total, int window, bool framed) {
    bxp_test::udp_socket sock;
    const int my_port = sock.port();
    const sockaddr_in to = bxp_test::socket_address("127.0.0.1", static_cast<uint16_t>(port));
    int sent = 0, answered = 0;
    char buf[8192];
    while (answered < total) {
        while (sent < total && sent - answered < window) {
            std::string m = "OPTIONS sip:bob@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                            std::to_string(my_port) + ";rport;branch=z9hG4bKbench" + std::to_string(sent) +
                            "\r\nMax-Forwards: 70\r\nFrom: <sip:bench@127.0.0.1>;tag=b" + std::to_string(sent) +
                            "\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: bench-" + std::to_string(sent) +
                            "\r\nCSeq: 1 OPTIONS\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n";
            size_t n = m.size();
            memcpy(buf, m.data(), n);
            if (framed) stack_protect::sip_frame(buf, sizeof buf, &n, "bench", "benchkey");
            sock.send_to(buf, n, to);
            ++sent;
        }
        pollfd p{sock.fd(), POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) break;  // lost datagrams: stop counting
        while (recv(sock.fd(), buf, sizeof buf, MSG_DONTWAIT) > 0) ++answered;
    }
    return answered;
}

// The stack on loopback, logging nothing, with the benchmark's handlers.
bool start_stack() {
    if (sipua::create(0) != sipua::SUCCESS) return false;
    sipua::config cfg;
    cfg.cb.on_reg_state = reg_reports::on_reg_state;
    cfg.cb.on_call_state = on_state;
    cfg.user_agent = "bench";
    sipua::logging_config lc;
    lc.level = 0;
    lc.console_level = 0;
    sipua::init(&cfg, &lc, nullptr);
    sipua::start();
    sipua::transport_config tc;
    tc.port = 0;
    tc.bound_addr = "127.0.0.1";
    sipua::transport_create(sipua::TRANSPORT_UDP, &tc, nullptr);
    sipua::media_transports_create(&tc);
    printf("sipua on %s\n", sipua::transport_local_address().c_str());
    return true;
}

// REGISTER with its challenge: the stack, then baresip, against the same kind of registrar.
void registration_figures() {
    {
        bxp_test::test_registrar::options opts;
        opts.passwords = {{"alice", "alicepw"}};
        bxp_test::test_registrar reg(opts);
        register_rounds(reg, 10);
        bxp_test::loopback_capture wire({reg.port()});
        print("REGISTER + 401 + REGISTER -> 200, sipua, acc_add to on_reg_state", register_rounds(reg, 200));
        print_wire("sipua", wire);
    }
    // Each new user agent of baresip registers with its challenge.
    bxp_test::test_registrar::options opts;
    for (int i = 0; i < 60; ++i) opts.passwords["bob" + std::to_string(i)] = "bobpw";
    bxp_test::test_registrar reg(opts);
    bxp_test::baresip_peer phone({});
    bxp_test::loopback_capture wire({reg.port()});
    for (int i = 0; phone.running() && i < 60; ++i) {
        phone.command("uanew",
                      "<sip:bob" + std::to_string(i) + "@127.0.0.1:" + std::to_string(reg.port()) +
                          ">;auth_pass=bobpw;regint=600");
        phone.wait_event("REGISTER_OK", seconds(2));
    }
    if (phone.running())
        print_wire("baresip", wire);
    else
        printf("baresip did not start: no baresip registration figures\n");
}

// OPTIONS answered per second: the stack's worker (plain and framed), then baresip's process.
void options_figures(const bxp_test::baresip_peer& baresip) {
    const int total = 20000;
    pthread_t worker = sipua::detail::ep().worker.native_handle();
    for (bool framed : {false, true}) {
        stack_protect::get_scramble_cfg().set_modes(framed ? 2 : 0);
        stack_protect::get_scramble_cfg().set_identity("bench", "benchkey");
        options_blast(local_port(), 500, 32, framed);
        double cpu0 = thread_cpu_seconds(worker);
        auto t0 = steady_clock::now();
        int answered = options_blast(local_port(), total, 32, framed);
        double wall = duration<double>(steady_clock::now() - t0).count();
        double cpu = thread_cpu_seconds(worker) - cpu0;
        printf("OPTIONS answered, sipua %-12s %6d in %.2f s: %8.0f /s wall, %8.0f /s per core (worker CPU %.2f s)\n",
               framed ? "(RC4 frames)" : "(plain)", answered, wall, answered / wall, cpu > 0 ? answered / cpu : 0.0,
               cpu);
    }
    stack_protect::get_scramble_cfg().set_modes(0);
    if (!baresip.running()) return;
    // baresip answers far fewer per second: a smaller run keeps the benchmark short.
    options_blast(baresip.sip_port(), 200, 32, false);
    double cpu0 = bxp_test::process_cpu_seconds(baresip.pid());
    auto t0 = steady_clock::now();
    int answered = options_blast(baresip.sip_port(), total / 10, 32, false);
    double wall = duration<double>(steady_clock::now() - t0).count();
    double cpu = bxp_test::process_cpu_seconds(baresip.pid()) - cpu0;
    printf("OPTIONS answered, baresip %-10s %6d in %.2f s: %8.0f /s wall, %8.0f /s per core (process CPU %.2f s)\n",
           "(plain)", answered, wall, answered / wall, cpu > 0 ? answered / cpu : 0.0, cpu);
}

}  // namespace

int main() {
    if (!start_stack()) return 1;
    registration_figures();

    sipua::acc_config acc_cfg;
    acc_cfg.id = "sip:alice@127.0.0.1";
    sipua::acc_id acc;
    sipua::acc_add(&acc_cfg, true, &acc);
    {
        bxp_test::agent_process bob("bob");
        std::string addr = bob.start_transport();
        bob.request("autoanswer 200", "^autoanswer");
        call_rounds("sip:bob@" + addr, acc, 10);
        print("INVITE -> 200 -> ACK, callee sipua-agent", call_rounds("sip:bob@" + addr, acc, 100));
    }
    bxp_test::baresip_peer baresip({});
    if (baresip.running()) {
        std::string uri = baresip.uri();
        call_rounds(uri, acc, 5);
        print("INVITE -> 200 -> ACK, callee baresip", call_rounds(uri, acc, 100));
    } else {
        printf("baresip did not start: no baresip figures\n");
    }
    options_figures(baresip);
    sipua::destroy();
    return 0;
}
