// The load benchmark's unit figures: the window loaded inside a process of
// this benchmark on Qt's offscreen platform, once it has settled (no X
// screen, no window manager, no real paint). They show where time goes and
// judge nothing; the real program's figures are in realrun.h.
#pragma once

#include <string>
#include <vector>

namespace offscreenload {

struct Figures {
    double wall = -1.0;  // from the load's start
    double gap = -1.0;   // longest gap between two turns of the event loop (ms)
    double turn = -1.0;  // longest insert turn (ms)
    double median = -1.0;
    long long rows = -1;
    long long peak = -1;
    std::vector<std::string> stalls;  // events longer than a frame
};

// The flag that makes this benchmark's program the child of run().
inline constexpr char CHILD_FLAG[] = "--ours";

// In the child: loads `target` into a settled window and prints its figures.
int child_main(int argc, char **argv);
// Runs this benchmark's own program (`self`) as such a child.
Figures run(const std::string &self, const std::string &target, int expected);

}  // namespace offscreenload
