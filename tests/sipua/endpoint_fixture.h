// The fixture of the tests that run one endpoint in this process against raw UDP sockets on
// 127.0.0.1 that play the far side: the stack's events as lines, requests and answers as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message_text.h"
#include "sipua/sipua.h"
#include "sockets.h"
#include "stack_protect/stack_protect.h"
#include "temp_dir.h"

namespace endpoint_test {

using namespace std::chrono_literals;

// Written by the stack's thread, read and cleared by the test's: `lines` only under `lock`.
struct events {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::atomic<std::thread::id> reg_thread;  // the thread of the last registration report
    void add(const std::string& l) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(l);
        cv.notify_all();
    }
    bool wait(const std::string& line, std::chrono::milliseconds t = 3s) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, t, [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        lines.clear();
    }
};
inline events ev;

inline void on_reg(sipua::acc_id acc) {
    sipua::acc_info info;
    sipua::acc_get_info(acc, &info);
    ev.reg_thread = std::this_thread::get_id();
    ev.add("reg " + std::to_string(acc) + " " + std::to_string(info.status));
}
inline void on_state(sipua::call_id call, sipua::event*) {
    sipua::call_info info;
    sipua::call_get_info(call, &info);
    ev.add("state " + std::to_string(call) + " " + std::to_string(info.state) + " " + std::to_string(info.last_status));
}
inline void on_incoming(sipua::acc_id, sipua::call_id call, sipua::rx_data*) { ev.add("incoming " + std::to_string(call)); }

inline std::string header(const std::string& msg, const std::string& name) {
    std::istringstream in(msg);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::string v = line.substr(name.size() + 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
    }
    return "";
}

// A response to `req` (headers copied) with the given status line and extra header lines.
inline std::string respond(const std::string& req, const std::string& status, const std::string& extra = "") {
    std::vector<std::string> lines;
    std::istringstream in(extra);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return bxp_test::build_response(req, atoi(status.c_str()), status.substr(status.find(' ') + 1), "far", lines);
}

class Endpoint : public ::testing::Test {
protected:
    void SetUp() override {
        ev.clear();
        ASSERT_EQ(sipua::create(0), sipua::SUCCESS);
        sipua::config cfg;
        sipua::config_default(&cfg);
        cfg.user_agent = "endpoint-test";
        cfg.cb.on_reg_state = on_reg;
        cfg.cb.on_call_state = on_state;
        cfg.cb.on_incoming_call = on_incoming;
        configure(cfg);
        sipua::logging_config lc;
        sipua::logging_config_default(&lc);
        char tmpl[] = "/tmp/sipua-endpoint-log-XXXXXX";
        int fd = mkstemp(tmpl);
        close(fd);
        log_file = tmpl;
        lc.log_filename = log_file;
        lc.console_level = 0;
        ASSERT_EQ(sipua::init(&cfg, &lc, nullptr), sipua::SUCCESS);
        ASSERT_EQ(sipua::start(), sipua::SUCCESS);
        sipua::transport_config tc;
        sipua::transport_config_default(&tc);
        tc.port = 0;
        tc.bound_addr = "127.0.0.1";
        ASSERT_EQ(sipua::transport_create(sipua::TRANSPORT_UDP, &tc, nullptr), sipua::SUCCESS);
        std::string addr = sipua::transport_local_address();
        port = atoi(addr.substr(addr.rfind(':') + 1).c_str());
        tc.port = 0;
        ASSERT_EQ(sipua::media_transports_create(&tc), sipua::SUCCESS);
    }
    // A fixture's own settings of the stack, before init.
    virtual void configure(sipua::config&) {}
    void TearDown() override {
        sipua::destroy();
        // The settings block outlives the stack: a dialog's Call-ID stays in it too.
        stack_protect::get_scramble_cfg().set_modes(0);
        stack_protect::get_scramble_cfg().set_identity("", "");
        stack_protect::get_scramble_cfg().set_last_call_id("");
        unlink(log_file.c_str());
    }
    std::string read_log() { return bxp_test::read_file(log_file); }
    std::string request(const std::string& method, const std::string& extra = "", const std::string& body = "") {
        static int n = 0;
        ++n;
        return method + " sip:u@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(far.port()) + ";branch=z9hG4bKraw" + std::to_string(n) + "\r\n"
               "From: <sip:far@127.0.0.1>;tag=f" + std::to_string(n) + "\r\nTo: <sip:u@127.0.0.1>\r\n"
               "Call-ID: raw-" + std::to_string(n) + "\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // Alice's account (realm "*"); reg_timeout 0: the stack's default expiry.
    sipua::acc_id add_account(const std::string& registrar, const std::string& password = "secret",
                              unsigned ka_interval = 15, unsigned reg_timeout = 0) {
        sipua::acc_config cfg;
        sipua::acc_config_default(&cfg);
        cfg.ka_interval = ka_interval;
        cfg.reg_timeout = reg_timeout;
        cfg.id = "sip:alice@127.0.0.1";
        cfg.reg_uri = registrar;
        cfg.cred_count = 1;
        cfg.cred_info[0].realm = "*";
        cfg.cred_info[0].username = "alice";
        cfg.cred_info[0].data = password;
        sipua::acc_id id = sipua::INVALID_ID;
        EXPECT_EQ(sipua::acc_add(&cfg, true, &id), sipua::SUCCESS);
        return id;
    }
    std::string log_file;
    int port = 0;
    bxp_test::udp_socket far;
};

// An SDP offer of PCMA, PCMU and telephone-event on 127.0.0.1.
// The far side's media ports in SDP bodies: four of the test's own, where nothing listens, so the
// stack's RTP reaches no other program.
inline int far_rtp_port() {
    static const int port = bxp_test::free_udp_ports(4);
    return port;
}

inline std::string sdp_body(int rtp_port, const char* direction) {
    return "v=0\r\no=- 5 5 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
           std::to_string(rtp_port) + " RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/8000\r\na=" + direction + "\r\n";
}

}  // namespace endpoint_test
