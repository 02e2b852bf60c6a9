// SIP exchanges of both stacks timed on the loopback interface (the kernel's stamps of one
// capture), their rounds taken in turn, ours then theirs, so that both meet the same machine:
//   REGISTER: a new account registering at the same kamailio, challenge included;
//   INVITE: calls between two processes of the same stack, split into the callee's part
//           (INVITE to 200) and the caller's (200 to ACK).
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "figures.h"
#include "loopback_capture.h"
#include "sip_peers.h"
#include "stacks.h"

using namespace std::chrono_literals;
using bxp_test::datagram;

namespace bench {

namespace {

int port_of(const std::string& addr) { return std::stoi(addr.substr(addr.rfind(':') + 1)); }

// What `work` sends to or from `ports`; `note` says why nothing was captured.
std::vector<datagram> captured(const std::set<int>& ports, const std::function<void()>& work, std::string* note) {
    bxp_test::loopback_capture cap(ports);
    if (!cap.ok()) {
        *note = "no capture: " + cap.error();
        return {};
    }
    work();
    std::this_thread::sleep_for(100ms);
    return cap.stop();
}

// The datagrams from or to `port`.
std::vector<datagram> of_port(const std::vector<datagram>& dgs, int port) {
    std::vector<datagram> out;
    for (const auto& d : dgs)
        if (d.src_port == port || d.dst_port == port) out.push_back(d);
    return out;
}

// A row of both sides' per-round samples: paired when every round of both sides was timed.
row timed(const std::string& what, std::vector<double> ours, std::vector<double> theirs, size_t rounds,
          const std::string& note) {
    const bool whole = ours.size() == rounds && theirs.size() == rounds;
    row r(what, 3, whole, !note.empty() ? note : whole ? "" : "rounds missing");
    r.ours = std::move(ours);
    r.theirs = std::move(theirs);
    return r;
}

std::vector<double> difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] - b[i]);
    return out;
}

}  // namespace

void register_on_wire(std::vector<row>* rows) {
    constexpr int ROUNDS = 100;
    bxp_test::kamailio_peer registrar;
    if (!registrar.running()) return rows->push_back(row("REGISTER on the wire", 0, false, "kamailio did not start"));
    const std::string reg = "127.0.0.1:" + std::to_string(registrar.port());
    bxp_test::agent_process agent("reg", AGENT_OPTIONS);
    const int agent_port = port_of(agent.start_transport());
    bxp_test::baresip_peer baresip({.user = "reg"});
    if (!baresip.running()) return rows->push_back(row("REGISTER on the wire", 0, false, "baresip did not start"));
    std::string note;
    const auto dgs = captured({registrar.port()}, [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            const std::string user = "a" + std::to_string(i);
            agent.send("register sip:" + user + "@" + reg + " sip:" + reg + " " + user + " secret 600");
            agent.wait_for("^reg [0-9]+ ", 3s);
            agent.request("unregister", "^unregister ");
            std::this_thread::sleep_for(50ms);  // the un-REGISTER (no event of its own)
            baresip.command("uanew", "<sip:b" + std::to_string(i) + "@" + reg + ">;auth_pass=secret;regint=600");
            baresip.wait_event("REGISTER_OK", 3s);
        }
    }, &note);
    const auto ours = bxp_test::time_registrations(of_port(dgs, agent_port));
    const auto theirs = bxp_test::time_registrations(of_port(dgs, baresip.sip_port()));
    rows->push_back(timed("REGISTER, 401, REGISTER, 200 on the wire (ms)", ours.whole, theirs.whole, ROUNDS, note));
    rows->push_back(timed("  of which 401 to the new REGISTER (the UA's part)", ours.answer, theirs.answer, ROUNDS, note));
}

void invite_on_wire(std::vector<row>* rows) {
    constexpr int ROUNDS = 50;
    std::string addr_a, addr_b;
    auto a = ready_agent("a", &addr_a);
    auto b = ready_agent("b", &addr_b);
    b->request("autoanswer 200", "^autoanswer ");
    bxp_test::baresip_peer ba({.user = "a", .codecs = "PCMU"}), bb({.user = "b", .codecs = "PCMU"});
    if (!ba.running() || !bb.running()) return rows->push_back(row("INVITE on the wire", 0, false, "baresip did not start"));
    std::string note;
    const auto dgs = captured({port_of(addr_b), bb.sip_port()}, [&] {
        for (int i = 0; i < ROUNDS; ++i) {
            a->send("call sip:b@" + addr_b);
            if (a->wait_for("^(media [0-9]+ 1|state [0-9]+ 6) ", 3s).rfind("media", 0) == 0) {
                a->request("hangup", "^hangup ");
                a->wait_for("^state [0-9]+ 6 ", 3s);
                b->wait_for("^state [0-9]+ 6 ", 3s);
            }
            ba.command("dial", bb.uri());
            ba.wait_event("CALL_ESTABLISHED", 3s);
            ba.command("hangup");
            ba.wait_event("CALL_CLOSED", 3s);
            bb.wait_event("CALL_CLOSED", 3s);
        }
    }, &note);
    const auto ours = bxp_test::time_invites(of_port(dgs, port_of(addr_b)));
    const auto theirs = bxp_test::time_invites(of_port(dgs, bb.sip_port()));
    rows->push_back(timed("INVITE to ACK on the wire, caller and callee of one stack (ms)", ours.whole, theirs.whole,
                          ROUNDS, note));
    rows->push_back(timed("  callee: INVITE to 200 (ms)", ours.answered, theirs.answered, ROUNDS, note));
    rows->push_back(timed("  caller: 200 to ACK (ms)", difference(ours.whole, ours.answered),
                          difference(theirs.whole, theirs.answered), ROUNDS, note));
}

}  // namespace bench
