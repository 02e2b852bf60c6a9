#include "sip_peers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "sockets.h"

namespace bxp_test {

namespace {

void replace_all(std::string& text, const std::string& key, const std::string& value) {
    size_t pos;
    while ((pos = text.find(key)) != std::string::npos) text.replace(pos, key.size(), value);
}

bool answers_options(int port) {
    udp_socket probe;
    const std::string msg = "OPTIONS sip:127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                            std::to_string(probe.port()) + ";branch=z9hG4bKprobe" + std::to_string(rand()) +
                            "\r\nFrom: <sip:probe@127.0.0.1>;tag=p\r\nTo: <sip:127.0.0.1>\r\nCall-ID: probe" +
                            std::to_string(rand()) + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    probe.send(msg, static_cast<uint16_t>(port));
    return !probe.receive(std::chrono::milliseconds(200)).empty();
}

bool udp_port_taken(int port) { return !udp_socket(static_cast<uint16_t>(port)).ok(); }

}  // namespace

kamailio_peer::kamailio_peer() {
    port_ = free_udp_port();
    std::string cfg = read_file(std::string(BXP_SOURCE_DIR) + "/tests/support/peers/kamailio.cfg");
    replace_all(cfg, "@PORT@", std::to_string(port_));
    write_file(dir_.file("kamailio.cfg"), cfg);
    child_.start_logged({"kamailio", "-f", dir_.file("kamailio.cfg"), "-DD", "-E", "-Y", dir_.path(), "-P",
                         dir_.file("kamailio.pid"), "-m", "64", "-M", "8"},
                        dir_.file("kamailio.log"));
    for (int i = 0; i < 100 && !running_ && child_.running(); ++i) {
        running_ = answers_options(port_);
        child_.wait(std::chrono::milliseconds(0));
    }
}

std::string kamailio_peer::log() const { return read_file(dir_.file("kamailio.log")); }

baresip_peer::baresip_peer(const options& opts) : user_(opts.user) {
    sip_port_ = free_udp_ports(2);  // baresip listens on UDP and TCP there, and on TLS on the next port
    ctrl_port_ = free_tcp_port();
    // Each call takes an RTP and an RTCP port, drawn at random from the range until a free pair
    // turns up: twice the ports the calls take.
    const int max_calls = std::max(4, opts.lines);
    const int rtp_ports = std::min(256, std::max(20, 4 * max_calls));
    const int rtp = free_udp_ports(rtp_ports);
    std::string cfg =
        "poll_method epoll\n"
        "sip_listen 127.0.0.1:" + std::to_string(sip_port_) + "\n"
        "call_local_timeout 120\ncall_max_calls " + std::to_string(max_calls) + "\n"
        "audio_player aubridge,echo\naudio_source aubridge,echo\naudio_alert aubridge,alert\n"
        "ausrc_format s16\nauplay_format s16\nauenc_format s16\naudec_format s16\n"
        "audio_buffer 20-160\n"
        "rtp_ports " + std::to_string(rtp) + "-" + std::to_string(rtp + rtp_ports - 1) + "\n"
        "jitter_buffer_delay 5-10\n"
        "rtp_stats yes\n"
        "module_path /usr/lib/baresip/modules\n"
        "module g711.so\nmodule g722.so\nmodule gsm.so\nmodule aubridge.so\nmodule ctrl_tcp.so\n" +
        std::string(opts.record ? "module sndfile.so\nsnd_path " + dir_.path() + "\n" : "") +
        "module_tmp uuid.so\nmodule_tmp account.so\nmodule_app menu.so\n"
        "ctrl_tcp_listen 127.0.0.1:" + std::to_string(ctrl_port_) + "\n";
    // The ringback would take the call's echo device (one player a device): a calling baresip
    // would then send nothing.
    cfg += "ringback_disabled yes\n";
    write_file(dir_.file("config"), cfg);
    std::string account = "<sip:" + opts.user + "@127.0.0.1";
    if (opts.registrar_port > 0)
        account += ":" + std::to_string(opts.registrar_port) + ">;auth_pass=" + opts.password + ";answermode=auto;regint=120";
    else
        account += ">;answermode=auto;regint=0";
    std::string accounts = account + ";audio_codecs=" + opts.codecs + "\n";
    for (int line = 1; line < opts.lines; ++line) {
        const std::string echo = "aubridge,echo" + std::to_string(line + 1);
        accounts += "<sip:" + opts.user + std::to_string(line + 1) + "@127.0.0.1>;answermode=auto;regint=0;audio_codecs=" +
                    opts.codecs + ";audio_player=" + echo + ";audio_source=" + echo + "\n";
    }
    write_file(dir_.file("accounts"), accounts);
    child_.start_logged({"baresip", "-f", dir_.path(), "-n", "127.0.0.1", "-t", "300"}, dir_.file("out.log"));
    // Ready once it listens for SIP and takes commands.
    for (int i = 0; i < 100 && !running_ && child_.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ctrl_fd_ < 0) connect_ctrl();
        running_ = ctrl_fd_ >= 0 && udp_port_taken(sip_port_);
    }
}

baresip_peer::~baresip_peer() {
    if (ctrl_fd_ >= 0) close(ctrl_fd_);
}

std::string baresip_peer::uri() const { return line_uri(0); }

std::string baresip_peer::line_uri(int line) const { return line_aor(line) + ":" + std::to_string(sip_port_); }

std::string baresip_peer::line_aor(int line) const {
    return "sip:" + user_ + (line > 0 ? std::to_string(line + 1) : "") + "@127.0.0.1";
}

std::string baresip_peer::output() const { return read_file(dir_.file("out.log")); }

bool baresip_peer::wait_registered(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (output().find("} 200 OK") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string baresip_peer::decoded_file() const {
    DIR* d = opendir(dir_.path().c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("dump-", 0) == 0 && n.size() > 8 && n.compare(n.size() - 8, 8, "-dec.wav") == 0) found = dir_.file(n);
    }
    closedir(d);
    return found;
}

bool baresip_peer::connect_ctrl() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = socket_address("127.0.0.1", static_cast<uint16_t>(ctrl_port_));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return false;
    }
    ctrl_fd_ = fd;
    return true;
}

std::string baresip_peer::read_netstring(std::chrono::milliseconds timeout) {
    std::string len_text;
    auto until = std::chrono::steady_clock::now() + timeout;
    auto read_byte = [&](char* c) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ctrl_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        return read(ctrl_fd_, c, 1) == 1;
    };
    char c;
    while (read_byte(&c) && c != ':') len_text += c;
    if (len_text.empty()) return "";
    size_t len = static_cast<size_t>(atoi(len_text.c_str()));
    std::string body;
    while (body.size() < len && read_byte(&c)) body += c;
    read_byte(&c);  // the closing ","
    return body;
}

std::string baresip_peer::command(const std::string& name, const std::string& params) {
    if (ctrl_fd_ < 0) return "";
    std::string token = std::to_string(++token_);
    std::string json = "{\"command\":\"" + name + "\",\"params\":\"" + params + "\",\"token\":\"" + token + "\"}";
    std::string ns = std::to_string(json.size()) + ":" + json + ",";
    if (write(ctrl_fd_, ns.data(), ns.size()) < 0) return "";
    for (int i = 0; i < 50; ++i) {
        std::string msg = read_netstring(std::chrono::milliseconds(2000));
        if (msg.empty()) return "";
        if (msg.find("\"response\"") != std::string::npos && msg.find("\"token\":\"" + token + "\"") != std::string::npos)
            return msg;
        events_ += msg + "\n";
    }
    return "";
}

bool baresip_peer::wait_event(const std::string& needle, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t pos = events_.find(needle);
        if (pos != std::string::npos) {
            events_.erase(0, pos + needle.size());
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        std::string msg = read_netstring(left);
        if (msg.empty()) return false;
        events_ += msg + "\n";
    }
}

}  // namespace bxp_test
