// The phones of one program that take part in a number of PCMU calls at once, as callers or as
// callees: sipua-agents four calls a process, or one baresip with a line (an account and an echo
// device of its own) for each call. Every call sends back what it receives (the agent's
// "loopback", baresip's aubridge echo), on both ends. Thread: the benchmark's.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace bench {

class party {
public:
    virtual ~party() = default;
    virtual bool running() const = 0;
    virtual std::vector<pid_t> pids() const = 0;
    virtual std::string uri(int call) const = 0;  // where call number `call` (from 0) to it goes
    // Places call number `call` to `uri`; true once it is up here (within seconds).
    virtual bool dial(int call, const std::string& uri) = 0;
    // After `calls` calls came in: how many of them are up here.
    virtual int answered(int calls) = 0;
};

// `name` tells the processes' accounts apart.
std::unique_ptr<party> agent_party(int calls, const std::string& name);
std::unique_ptr<party> baresip_party(int calls, const std::string& name);

}  // namespace bench
