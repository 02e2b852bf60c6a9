#include "parties.h"

#include <chrono>
#include <regex>

#include "sip_peers.h"
#include "stacks.h"

using namespace std::chrono_literals;
using bxp_test::agent_process;

namespace bench {

namespace {

class agents : public party {
public:
    agents(int calls, const std::string& name) {
        for (int i = 0; i * AGENT_CALLS_PER_PROCESS < calls; ++i) {
            std::string addr;
            agents_.push_back(ready_agent(name + std::to_string(i), &addr));
            agents_.back()->request("autoanswer 200", "^autoanswer ");
            uris_.push_back("sip:" + name + "@" + addr);
        }
    }
    bool running() const override {
        for (const auto& a : agents_)
            if (!a->running()) return false;
        return true;
    }
    std::vector<pid_t> pids() const override {
        std::vector<pid_t> out;
        for (const auto& a : agents_) out.push_back(a->pid());
        return out;
    }
    std::string uri(int call) const override { return uris_[process_of(call)]; }
    bool dial(int call, const std::string& uri) override {
        agent_process& a = *agents_[process_of(call)];
        a.send("call " + uri);
        return loop_back(a);
    }
    int answered(int calls) override {
        int up = 0;
        for (int i = 0; i < calls; ++i) up += loop_back(*agents_[process_of(i)]) ? 1 : 0;
        return up;
    }

private:
    static size_t process_of(int call) { return static_cast<size_t>(call / AGENT_CALLS_PER_PROCESS); }
    // The next call of `a` whose media comes up sends back what it receives.
    static bool loop_back(agent_process& a) {
        static const std::regex media("^media ([0-9]+) 1 ");
        const std::string line = a.wait_for("^media [0-9]+ 1 ", 5s);
        std::smatch m;
        if (!std::regex_search(line, m, media)) return false;
        a.request("loopback " + m[1].str(), "^loopback ");
        return true;
    }
    std::vector<std::unique_ptr<agent_process>> agents_;
    std::vector<std::string> uris_;
};

class baresip : public party {
public:
    baresip(int calls, const std::string& name) : peer_({.user = name, .codecs = "PCMU", .lines = calls}) {}
    bool running() const override { return peer_.running(); }
    std::vector<pid_t> pids() const override { return {peer_.pid()}; }
    std::string uri(int call) const override { return peer_.line_uri(call); }
    // Each call from a line of its own: its echo device.
    bool dial(int call, const std::string& uri) override {
        peer_.command("uafind", peer_.line_aor(call));
        peer_.command("dial", uri);
        return peer_.wait_event("CALL_ESTABLISHED", 5s);
    }
    int answered(int calls) override {
        int up = 0;
        for (int i = 0; i < calls; ++i) up += peer_.wait_event("CALL_ESTABLISHED", 5s) ? 1 : 0;
        return up;
    }

private:
    bxp_test::baresip_peer peer_;
};

}  // namespace

std::unique_ptr<party> agent_party(int calls, const std::string& name) { return std::make_unique<agents>(calls, name); }

std::unique_ptr<party> baresip_party(int calls, const std::string& name) {
    return std::make_unique<baresip>(calls, name);
}

}  // namespace bench
