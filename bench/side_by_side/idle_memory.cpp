// Each stack started, its RTP ports open, registered at the same kamailio and idle: its memory,
// read a few times a second apart.
#include <chrono>
#include <memory>
#include <thread>

#include "figures.h"
#include "sip_peers.h"
#include "stacks.h"

using namespace std::chrono_literals;

namespace bench {

void idle_memory(const method& m, std::vector<row>* rows) {
    constexpr int SAMPLES = 5;
    bxp_test::kamailio_peer registrar;
    if (!registrar.running()) return rows->push_back(row("idle memory", 0, false, "kamailio did not start"));
    const std::string reg = "127.0.0.1:" + std::to_string(registrar.port());
    // The side the plan puts first starts and registers first.
    std::unique_ptr<bxp_test::agent_process> agent;
    std::unique_ptr<bxp_test::baresip_peer> baresip;
    bool agent_reg = false, baresip_reg = false;
    auto start_agent = [&] {
        agent = std::make_unique<bxp_test::agent_process>("idle", AGENT_OPTIONS);
        agent->start_transport();
        agent->send("register sip:idle1@" + reg + " sip:" + reg + " idle1 secret 600");
        agent_reg = !agent->wait_for("^reg [0-9]+ 200 ", 5s).empty();
    };
    auto start_baresip = [&] {
        baresip = std::make_unique<bxp_test::baresip_peer>(
            bxp_test::baresip_peer::options{.user = "idle2", .registrar_port = registrar.port(), .password = "secret"});
        baresip_reg = baresip->running() && baresip->wait_registered(5s);
    };
    for (side s : {m.turns.first, other(m.turns.first)}) {
        if (s == side::ours)
            start_agent();
        else
            start_baresip();
    }
    const std::string note = agent_reg && baresip_reg ? "" : "not both registered";
    row once("idle, registered: pages each counted once (MiB)", 1, true, note);
    row rss("idle RSS, registered (MiB)", 1, true, note);
    row pss("idle PSS, registered (MiB)", 1, true,
            note.empty() ? "PSS, USS: lower while other processes map the same libraries" : note);
    row uss("idle USS, registered (MiB)", 1, true, note);
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < SAMPLES; ++i) {
        std::this_thread::sleep_for(1s);
        const memory ours = memory_of({agent->pid()}), theirs = memory_of({baresip->pid()});
        once.ours.push_back(ours.once), once.theirs.push_back(theirs.once);
        rss.ours.push_back(ours.rss), rss.theirs.push_back(theirs.rss);
        pss.ours.push_back(ours.pss), pss.theirs.push_back(theirs.pss);
        uss.ours.push_back(ours.uss), uss.theirs.push_back(theirs.uss);
    }
    for (const row& r : {once, rss, pss, uss}) rows->push_back(r);
}

}  // namespace bench
