// Sharing a long piece of work out to several threads: contiguous slices of
// an index range, each on a thread of its own, the first on the caller's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel {

// Slices to cut `count` items into when each slice should hold at least
// `min_slice` items: one for little work, at most the cores (and max_slices).
inline std::size_t slice_count(std::size_t count, std::size_t min_slice, std::size_t max_slices = 8)
{
    // Asked once: the answer costs a system call.
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(count / std::max<std::size_t>(min_slice, 1), 1, std::min(cores, max_slices));
}

// Runs work(slice) for slice 0 .. slices-1, several at once (slice 0 on this
// thread). A thread that cannot start leaves its slices to this one. An error
// of any slice is thrown here once all have ended.
template <typename Work>
void for_slices(std::size_t slices, const Work &work)
{
    std::vector<std::exception_ptr> errors(slices);
    const auto run = [&](std::size_t slice) {
        try {
            work(slice);
        } catch (...) {
            errors[slice] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t next = 1;
    try {
        for (; next < slices; ++next)
            threads.emplace_back(run, next);
    } catch (const std::system_error &) {
    }
    if (slices > 0)
        run(0);
    for (; next < slices; ++next)
        run(next);
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

// Runs work(slice, first, end) over 0 .. count-1 cut into `slices`
// contiguous slices, several at once.
template <typename Work>
void over_slices(std::size_t count, std::size_t slices, const Work &work)
{
    const std::size_t step = (count + slices - 1) / slices;
    for_slices(slices, [&](std::size_t slice) {
        work(slice, std::min(count, slice * step), std::min(count, (slice + 1) * step));
    });
}

// Runs work(first, end) over 0 .. count-1 in contiguous slices of at least
// `min_slice` items, several at once when there is enough to share.
template <typename Work>
void in_slices(std::size_t count, const Work &work, std::size_t min_slice = 4096)
{
    over_slices(count, slice_count(count, min_slice),
                [&](std::size_t, std::size_t first, std::size_t end) { work(first, end); });
}

// The same, with what work(first, end) answers for each slice, in the order
// of the slices.
template <typename Work>
auto map_slices(std::size_t count, const Work &work, std::size_t min_slice = 4096)
{
    const std::size_t slices = slice_count(count, min_slice);
    std::vector<decltype(work(std::size_t(), std::size_t()))> answers(slices);
    over_slices(count, slices,
                [&](std::size_t slice, std::size_t first, std::size_t end) { answers[slice] = work(first, end); });
    return answers;
}

}  // namespace parallel
