// What processes map, read from /proc: the memory behind the mappings of given libraries, and
// the pages of a group of processes with each page counted once.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// MiB resident of the mappings of GL libraries in process `pid` (/proc/PID/smaps): Mesa's
// drivers and their libLLVM and libgallium, libGL, libGLX, libEGL, libgbm, libglapi and the
// GL dispatch library. 0 when none is mapped or the process is gone.
double gl_library_rss_mib(pid_t pid);

// MiB of the physical pages resident in any of `pids`, each page counted once however many of
// them map it (/proc/PID/pagemap): what the group holds whatever other programs run, unlike PSS.
// NAN without the right to read frame numbers (CAP_SYS_ADMIN).
double resident_once_mib(const std::vector<pid_t>& pids);

}  // namespace bench
