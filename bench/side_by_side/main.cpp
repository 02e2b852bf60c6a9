// sipua-agent beside baresip, both doing the same work in the same time windows on this
// machine, and the program's own figures; one table.
//
//   bench_side_by_side [--program DIR] [--program-runs N] [--only stack|program]
//
// DIR is the program folder whose bxphone is measured (default: the build tree's), started N
// times (default 3). The program needs an X display (scripts/bench provides one); the wire
// timings need the right to capture on the loopback interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"

namespace {

int usage(const char* self) {
    fprintf(stderr, "usage: %s [--program DIR] [--program-runs N] [--only stack|program]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string program_dir = BXP_PROGRAM_DIR, only;
    int program_runs = 3;
    if (argc % 2 == 0) return usage(argv[0]);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--program")) program_dir = argv[i + 1];
        else if (!strcmp(argv[i], "--program-runs")) program_runs = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--only")) only = argv[i + 1];
        else return usage(argv[0]);
    }
    if (program_runs < 1 || program_runs > 50 || (!only.empty() && only != "stack" && only != "program"))
        return usage(argv[0]);

    std::vector<bench::row> stacks;
    if (only.empty() || only == "stack") {
        bench::idle_memory(&stacks);
        bench::call_load({1, 4, 16, 64}, &stacks);
        bench::register_on_wire(&stacks);
        bench::invite_on_wire(&stacks);
    }
    std::vector<bench::row> program;
    if (only.empty() || only == "program") bench::program_figures(program_dir, program_runs, &program);

    if (!stacks.empty()) {
        printf("sipua-agent and baresip, same role and same work, loopback (the agents log at level 3). Both sides\n"
               "run at once and are read in the same windows (CPU, memory) or take turns call by call (wire\n"
               "timings); the ratio is taken per window or per pair of turns, of the medians where noted.\n"
               "n: samples of each side.\n");
        bench::print_table(stacks, "sipua-agent", "baresip");
    }
    if (!program.empty()) {
        printf("\nThe program (%s/bxphone under X, the local service, login typed with xdotool), %d runs.\n"
               "RSS counts every page it maps; USS only pages no other process maps; PSS shares each page among\n"
               "all processes of the machine that map it. Other GTK or WebKit programs running lower PSS and USS\n"
               "(their library pages are shared then); the pages counted once do not depend on them:\n",
               program_dir.c_str(), program_runs);
        bench::print_table(program, "program", "");
    }
    return 0;
}
