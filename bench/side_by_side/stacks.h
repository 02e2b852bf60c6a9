// What the side-by-side measurements of the two stacks share: agents set up alike, and the
// memory of a set of processes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_driver.h"

namespace bench {

// The agents log at level 3 (no SIP message dumps), as baresip logs events only.
extern const std::vector<std::string> AGENT_OPTIONS;
// The agent's call table (the stack's default); 64 calls take 16 agent processes.
constexpr int AGENT_CALLS_PER_PROCESS = 4;

// An agent with its transport on 127.0.0.1 and an account `sip:<name>@<addr>` that offers and
// accepts PCMU alone, as the baresip peers are configured; `addr` gets "ip:port".
std::unique_ptr<bxp_test::agent_process> ready_agent(const std::string& name, std::string* addr);

// Memory of a set of processes, summed, in MiB: resident (RSS), proportional (PSS: each shared
// page divided among all processes of the machine that map it), unique (USS: pages no other
// process maps), and the pages the set holds each counted once (NAN without the right to read
// frame numbers): unlike PSS and USS, that does not depend on what else runs.
struct memory {
    double rss = 0, pss = 0, uss = 0, once = 0;
};
memory memory_of(const std::vector<pid_t>& pids);

// CPU seconds (user and system) the processes used so far, summed.
double cpu_seconds_of(const std::vector<pid_t>& pids);
// Times the threads of the processes were switched in so far (voluntary and involuntary context
// switches, /proc/PID/task/*/status), summed: how often they woke.
double switches_of(const std::vector<pid_t>& pids);

}  // namespace bench
