#include "stacks.h"

#include <dirent.h>

#include <fstream>

#include "child_process.h"
#include "mappings.h"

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
    m.once = resident_once_mib(pids);
    return m;
}

double cpu_seconds_of(const std::vector<pid_t>& pids) {
    double s = 0;
    for (pid_t p : pids) s += bxp_test::process_cpu_seconds(p);
    return s;
}

double switches_of(const std::vector<pid_t>& pids) {
    double n = 0;
    for (pid_t p : pids) {
        const std::string tasks = "/proc/" + std::to_string(p) + "/task";
        DIR* d = opendir(tasks.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream status(tasks + "/" + e->d_name + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches:") != std::string::npos) n += std::stod(line.substr(line.find(':') + 1));
        }
        closedir(d);
    }
    return n;
}

}  // namespace bench
