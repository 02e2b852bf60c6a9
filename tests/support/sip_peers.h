// Real SIP peers from Debian on loopback ports of their own: kamailio as registrar and proxy,
// baresip as a headless phone that answers by itself, sends back what it receives (aubridge
// "echo") and takes commands over ctrl_tcp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace bxp_test {

class kamailio_peer {
public:
    kamailio_peer();  // starts it and waits until it answers OPTIONS
    bool running() const { return running_; }
    int port() const { return port_; }
    std::string log() const;

private:
    temp_dir dir_{"sipua-kamailio"};
    int port_ = 0;
    bool running_ = false;
    child_process child_;  // stopped before the folder goes
};

class baresip_peer {
public:
    struct options {
        std::string user = "bob";
        int registrar_port = 0;  // registers at 127.0.0.1:<port> with `password`; 0: no registration
        std::string password = "";
        std::string codecs = "PCMU,PCMA";  // as baresip names them, e.g. "G722/16000/1"
        bool record = false;               // keeps what it decodes in WAV files (its sndfile module)
        // Accounts ("lines") <user>, <user>2, ... (no registration), each with an echo device of
        // its own, so calls to different lines are each sent back what they send. It takes as
        // many calls at once as it has lines, at least 4; at most 64 lines.
        int lines = 1;
    };
    explicit baresip_peer(const options& opts);  // starts it and waits until it takes commands
    ~baresip_peer();
    bool running() const { return running_; }
    int sip_port() const { return sip_port_; }
    pid_t pid() const { return child_.pid(); }
    std::string uri() const;  // "sip:<user>@127.0.0.1:<sip port>"
    std::string line_uri(int line) const;  // line 0 is uri(), line 1 "sip:<user>2@...", ...
    // The account of a line, as its commands name it ("uafind"): "sip:<user>[N]@127.0.0.1".
    std::string line_aor(int line) const;
    // One ctrl_tcp command; returns the raw reply (JSON text) or "" on failure.
    std::string command(const std::string& name, const std::string& params = "");
    // Wait for an event text (in any ctrl_tcp message) containing `needle`.
    bool wait_event(const std::string& needle, std::chrono::milliseconds timeout);
    std::string output() const;
    bool wait_registered(std::chrono::milliseconds timeout);  // its registration got 200
    // With `record`: the WAV file of what it decoded from us ("" until a call has started).
    std::string decoded_file() const;

private:
    bool connect_ctrl();
    std::string read_netstring(std::chrono::milliseconds timeout);
    std::string user_;
    temp_dir dir_{"sipua-baresip"};
    int sip_port_ = 0;
    int ctrl_port_ = 0;
    int ctrl_fd_ = -1;
    bool running_ = false;
    std::string events_;
    int token_ = 0;
    child_process child_;  // stopped before the folder goes
};

}  // namespace bxp_test
