#include "mappings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <unordered_set>

namespace bench {

namespace {

struct range {
    uint64_t start = 0, end = 0;
};

// Calls `each(range, path, rss_kb)` for every mapping of `pid` (/proc/PID/smaps).
template <typename Each>
void each_mapping(pid_t pid, Each each) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    range r;
    std::string path;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's first line: "start-end perms offset dev inode [path]"; then "Field: value kB".
        const size_t dash = line.find('-'), space = line.find(' ');
        if (space != std::string::npos && dash < space) {
            r.start = std::stoull(line.substr(0, dash), nullptr, 16);
            r.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            const size_t slash = line.find('/');
            path = slash == std::string::npos ? "" : line.substr(slash);
        } else if (line.rfind("Rss:", 0) == 0) {
            each(r, path, std::stol(line.substr(4)));
        }
    }
}

}  // namespace

double gl_library_rss_mib(pid_t pid) {
    static const std::regex gl(R"(/(libLLVM[^/]*|[^/]*_dri\.so|libgallium[^/]*|libGL(X|X_mesa|dispatch|ESv2)?\.so[^/]*|)"
                               R"(libEGL(_mesa)?\.so[^/]*|libgbm\.so[^/]*|libglapi\.so[^/]*)$)");
    long kb = 0;
    each_mapping(pid, [&](const range&, const std::string& path, long rss_kb) {
        if (!path.empty() && std::regex_search(path, gl)) kb += rss_kb;
    });
    return static_cast<double>(kb) / 1024.0;
}

double resident_once_mib(const std::vector<pid_t>& pids) {
    constexpr uint64_t PRESENT = 1ULL << 63, FRAME = (1ULL << 55) - 1;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    std::unordered_set<uint64_t> frames;
    bool readable = true;
    std::vector<uint64_t> entries(1 << 16);
    for (pid_t pid : pids) {
        const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // the process has ended
        each_mapping(pid, [&](const range& r, const std::string&, long rss_kb) {
            // One 64-bit entry per page; only mappings with resident pages are read.
            for (uint64_t p = r.start / page; rss_kb > 0 && readable && p < r.end / page;) {
                const uint64_t n = std::min<uint64_t>(entries.size(), r.end / page - p);
                const ssize_t got = pread(fd, entries.data(), n * sizeof(uint64_t), static_cast<off_t>(p * sizeof(uint64_t)));
                if (got <= 0) break;
                for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uint64_t); ++i) {
                    if (!(entries[i] & PRESENT)) continue;
                    if ((entries[i] & FRAME) == 0) readable = false;  // frame numbers withheld
                    frames.insert(entries[i] & FRAME);
                }
                p += static_cast<uint64_t>(got) / sizeof(uint64_t);
            }
        });
        close(fd);
    }
    if (!readable) return NAN;
    return static_cast<double>(frames.size() * page) / (1024.0 * 1024.0);
}

}  // namespace bench
