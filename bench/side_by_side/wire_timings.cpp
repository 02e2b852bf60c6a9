// SIP exchanges of both stacks timed on the loopback interface (the kernel's stamps of one
// capture), the two sides taking turns round by round in the order of the turn plan, so that
// both meet the same machine. Here the turns' helpers and REGISTER: a new account registering
// at the same kamailio, challenge included, then removed again (its un-REGISTER goes in the
// pause before the next turn).
#include <chrono>
#include <thread>

#include "sip_peers.h"
#include "stacks.h"
#include "wire.h"

using namespace std::chrono_literals;
using bxp_test::datagram;

namespace bench {

int port_of(const std::string& addr) { return std::stoi(addr.substr(addr.rfind(':') + 1)); }

turn_starts take_turns(const turn_plan& plan, int rounds, const std::function<void(side, int)>& turn) {
    turn_starts starts;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& t : turns_of_round(plan, r)) {
            std::this_thread::sleep_for(t.pause_before);
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            (t.who == side::ours ? starts.ours : starts.theirs).push_back(std::chrono::duration<double>(now).count());
            turn(t.who, r);
        }
    }
    return starts;
}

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

std::vector<datagram> of_port(const std::vector<datagram>& dgs, int port) {
    std::vector<datagram> out;
    for (const auto& d : dgs)
        if (d.src_port == port || d.dst_port == port) out.push_back(d);
    return out;
}

round_figures figures_by_round(const std::vector<exchange>& exchanges, const std::vector<double>& starts) {
    round_figures out;
    for (const exchange* e : by_round(exchanges, starts)) out.push_back(e ? e->figures : std::vector<double>{});
    return out;
}

void add_turn_rows(const std::vector<std::string>& names, const round_figures& ours, const round_figures& theirs,
                   const turn_plan& plan, const std::string& note, std::vector<row>* rows) {
    const size_t rounds = std::min(ours.size(), theirs.size());
    std::vector<row> out;
    for (const auto& name : names) out.emplace_back(name, 3, true, note);
    size_t both = 0;
    for (size_t r = 0; r < rounds; ++r) {
        if (ours[r].size() < names.size() || theirs[r].size() < names.size()) continue;
        ++both;
        for (size_t i = 0; i < names.size(); ++i) {
            out[i].ours.push_back(ours[r][i]);
            out[i].theirs.push_back(theirs[r][i]);
            out[i].opened_by.push_back(opener(plan, static_cast<int>(r)));
        }
    }
    if (note.empty() && both < rounds)
        out.front().note =
            std::to_string(rounds - both) + " of " + std::to_string(rounds) + " rounds not timed on both sides";
    for (auto& r : out) rows->push_back(std::move(r));
}

method method::old(side first) {
    method m;
    m.turns.first = first;
    m.turns.alternate = m.turns.equal_pause = false;
    m.turns.pause = std::chrono::milliseconds(50);
    m.far_end_baresip = false;
    m.keep_accounts = true;
    return m;
}

void register_on_wire(const method& m, std::vector<row>* rows) {
    constexpr int ROUNDS = 100;
    bxp_test::kamailio_peer registrar;
    if (!registrar.running()) return rows->push_back(row("REGISTER on the wire", 0, false, "kamailio did not start"));
    const std::string reg = "127.0.0.1:" + std::to_string(registrar.port());
    bxp_test::agent_process agent("reg", AGENT_OPTIONS);
    const int agent_port = port_of(agent.start_transport());
    bxp_test::baresip_peer baresip({.user = "reg"});
    if (!baresip.running()) return rows->push_back(row("REGISTER on the wire", 0, false, "baresip did not start"));
    std::string note;
    turn_starts starts;
    const auto dgs = captured(
        {registrar.port()},
        [&] {
            starts = take_turns(m.turns, ROUNDS, [&](side who, int round) {
                if (who == side::ours) {
                    const std::string user = "a" + std::to_string(round);
                    agent.send("register sip:" + user + "@" + reg + " sip:" + reg + " " + user + " secret 600");
                    agent.wait_for("^reg [0-9]+ ", 3s);
                    agent.request("unregister", "^unregister ");
                } else {
                    const std::string aor = "sip:b" + std::to_string(round) + "@" + reg;
                    baresip.command("uanew", "<" + aor + ">;auth_pass=secret;regint=600");
                    baresip.wait_event("REGISTER_OK", 3s);
                    if (!m.keep_accounts) baresip.command("uadel", aor);
                }
            });
        },
        &note);
    auto exchanges = [&](int port) {
        const auto t = bxp_test::time_registrations(of_port(dgs, port));
        std::vector<exchange> out;
        for (size_t i = 0; i < t.whole.size(); ++i) out.push_back({t.start[i], {t.whole[i], t.answer[i]}});
        return out;
    };
    add_turn_rows(
        {"REGISTER, 401, REGISTER, 200 on the wire (ms)", "  of which 401 to the new REGISTER (the UA's part)"},
        figures_by_round(exchanges(agent_port), starts.ours),
        figures_by_round(exchanges(baresip.sip_port()), starts.theirs), m.turns, note, rows);
}

}  // namespace bench
