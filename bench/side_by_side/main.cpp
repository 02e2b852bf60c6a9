// sipua-agent beside baresip, both doing the same work in the same time windows on this
// machine, and the program's own figures; one table.
//
//   bench_side_by_side [--program DIR] [--program-runs N] [--only PARTS] [--calls N,N...]
//                      [--first agent|baresip] [--pause MS] [--method fair|old]
//
// DIR is the program folder whose bxphone is measured (default: the build tree's), started N
// times (default 3). PARTS: a comma list of idle, load, register, invite, program, or stack
// (the first four). --first: the side that opens the turns and starts first (default agent);
// --pause: before each turn on the wire (default 200 ms, each side settles after its turn; the
// old method's 50 ms);
// --method old gives the old method's figures (that side always first, the pause before the
// other side only, baresip keeping its accounts, agents as the far end of the calls). The
// program needs an X display (scripts/bench provides one); the wire timings and the pages
// counted once need root (capturing on the loopback interface, reading frame numbers).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "figures.h"

namespace {

int usage(const char* self) {
    fprintf(stderr,
            "usage: %s [--program DIR] [--program-runs N] [--only idle,load,register,invite,program|stack]\n"
            "          [--calls N,N...] [--first agent|baresip] [--pause MS] [--method fair|old]\n",
            self);
    return 2;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string program_dir = BXP_PROGRAM_DIR;
    std::set<std::string> parts = {"idle", "load", "register", "invite", "program"};
    std::vector<int> calls = {1, 4, 16, 64};
    int program_runs = 3;
    bench::side first = bench::side::ours;
    bool old = false;
    int pause_ms = -1;  // the method's own
    if (argc % 2 == 0) return usage(argv[0]);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], val = argv[i + 1];
        if (opt == "--program") {
            program_dir = val;
        } else if (opt == "--program-runs") {
            program_runs = atoi(val.c_str());
        } else if (opt == "--only") {
            parts.clear();
            for (const auto& p : split(val)) {
                const bool stack = p == "stack";
                if (!stack && p != "idle" && p != "load" && p != "register" && p != "invite" && p != "program")
                    return usage(argv[0]);
                if (stack)
                    parts.insert({"idle", "load", "register", "invite"});
                else
                    parts.insert(p);
            }
        } else if (opt == "--calls") {
            calls.clear();
            for (const auto& c : split(val)) calls.push_back(atoi(c.c_str()));
            for (int c : calls)
                if (c < 1 || c > 64) return usage(argv[0]);
        } else if (opt == "--first" && (val == "agent" || val == "baresip")) {
            first = val == "agent" ? bench::side::ours : bench::side::theirs;
        } else if (opt == "--pause" && atoi(val.c_str()) >= 0 && atoi(val.c_str()) <= 5000) {
            pause_ms = atoi(val.c_str());
        } else if (opt == "--method" && (val == "fair" || val == "old")) {
            old = val == "old";
        } else {
            return usage(argv[0]);
        }
    }
    if (program_runs < 1 || program_runs > 50 || calls.empty()) return usage(argv[0]);
    bench::method m = old ? bench::method::old(first) : bench::method{};
    m.turns.first = first;
    if (pause_ms >= 0) m.turns.pause = std::chrono::milliseconds(pause_ms);

    const std::string load_before = load_average();
    std::vector<bench::row> stacks;
    if (parts.count("idle")) bench::idle_memory(m, &stacks);
    if (parts.count("load")) bench::call_load(calls, m, &stacks);
    if (parts.count("register")) bench::register_on_wire(m, &stacks);
    if (parts.count("invite")) bench::invite_on_wire(m, &stacks);
    std::vector<bench::row> program;
    if (parts.count("program")) bench::program_figures(program_dir, program_runs, &program);

    if (!stacks.empty()) {
        printf(
            "sipua-agent and baresip, same role and same work, loopback (the agents log at level 3). Both sides\n"
            "run at once and are read in the same windows (CPU, memory), or take turns round by round on the\n"
            "wire (%s).\n"
            "The ratio is taken per window or per round, of the medians where noted. Under load, the callers and\n"
            "the callees of each side each have a far end of their own: %s.%s\n"
            "n: samples of each side.\n",
            bench::describe(m.turns, "agent", "baresip").c_str(),
            m.far_end_baresip ? "baresip (each call with its own timing)"
                              : "sipua-agents (four calls' packets in one burst: the old method)",
            m.keep_accounts ? "\nREGISTER: baresip keeps the accounts it registered (the old method)." : "");
        bench::print_table(stacks, "sipua-agent", "baresip");
    }
    if (!program.empty()) {
        printf(
            "\nThe program (%s/bxphone under X, the local service, login typed with xdotool), %d runs.\n"
            "Its memory is the pages it and its web processes hold, each counted once: that does not depend on\n"
            "what else runs. RSS counts every page each process maps; USS only pages no other process maps;\n"
            "PSS shares each page among all processes of the machine that map it, so other WebKit processes\n"
            "lower it (noted where they ran):\n",
            program_dir.c_str(), program_runs);
        bench::print_table(program, "program", "");
    }
    printf("\nload average (1, 5, 15 min): %s at the start, %s at the end\n", load_before.c_str(),
           load_average().c_str());
    return 0;
}
