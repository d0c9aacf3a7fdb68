// Timing and reporting shared by the benchmark programs.
#pragma once

#include <chrono>
#include <string>

namespace benchutil {

// Seconds taken by one call of fn, best of `repeats`, each call after its own
// (untimed) setup.
template <typename Setup, typename Fn>
double seconds_after(Setup &&setup, Fn &&fn, int repeats = 3)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    return best;
}

// Seconds taken by one call of fn, best of `repeats`.
template <typename Fn>
double seconds(Fn &&fn, int repeats = 3)
{
    return seconds_after([] {}, fn, repeats);
}

// Seconds an outside command takes through the shell, best of `repeats`.
double command_seconds(const std::string &command, int repeats = 3);

// Whether python3 runs here (the baseline of several benchmarks).
bool has_python();

// `text` in single quotes for the shell; it must hold no single quote.
std::string shell_quoted(const std::string &text);

// Prints "NAME: ours X s, baseline Y s, ratio R".
void report(const std::string &name, double ours, double baseline);

// Peak resident memory of this process in bytes.
long long peak_rss_bytes();

}  // namespace benchutil
