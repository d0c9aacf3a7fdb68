/*
 * Runs shell commands to time or probe them, prints results and reads this process's peak memory.
 * A command that fails is named on stderr, but its time still counts in command_seconds.
 */
#include "benchutil.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace benchutil {

double command_seconds(const std::string &command, int repeats)
{
    return seconds([&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "command failed: %s\n", command.c_str());
    }, repeats);
}

bool has_python()
{
    return std::system("python3 -c pass >/dev/null 2>&1") == 0;
}

std::string shell_quoted(const std::string &text)
{
    return "'" + text + "'";
}

void report(const std::string &name, double ours, double baseline)
{
    // A baseline of zero gives the ratio 0.00 instead of a division by zero.
    const double ratio = baseline > 0 ? ours / baseline : 0.0;
    std::printf("%s: ours %.4f s, baseline %.4f s, ratio %.2f\n", name.c_str(), ours, baseline, ratio);
    std::fflush(stdout);
}

long long peak_rss_bytes()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return static_cast<long long>(counters.PeakWorkingSetSize);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes: 2,048 becomes 2,097,152 bytes.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
#endif
}

}  // namespace benchutil
