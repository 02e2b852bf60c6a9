#include "stacks.h"

#include "child_process.h"

namespace bench {

const std::vector<std::string> AGENT_OPTIONS = {"--log-level", "3"};

std::unique_ptr<bxp_test::agent_process> ready_agent(const std::string& name, std::string* addr) {
    auto a = std::make_unique<bxp_test::agent_process>(name, AGENT_OPTIONS);
    *addr = a->start_transport();
    a->request("account sip:" + name + "@" + *addr, "^account ");
    for (const char* id : {"speex", "GSM", "PCMA", "G722", "G726", "G729", "G723"})
        a->request(std::string("codec ") + id + " 0", "^codec ");
    a->request("codec PCMU 255", "^codec ");
    return a;
}

memory memory_of(const std::vector<pid_t>& pids) {
    memory m;
    for (pid_t p : pids) {
        m.rss += static_cast<double>(bxp_test::process_rss_kb(p)) / 1024.0;
        m.pss += static_cast<double>(bxp_test::process_pss_kb(p)) / 1024.0;
        m.uss += static_cast<double>(bxp_test::process_private_kb(p)) / 1024.0;
    }
    return m;
}

}  // namespace bench
