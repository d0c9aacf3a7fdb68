// Sharing a long piece of work out to several threads: contiguous slices of
// an index range, run by the process's one pool of worker threads, the first
// slice (and any not yet taken) on the caller's own thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace parallel {

// Worker threads in the pool: one fewer than the cores, at least none. The
// pool is made on first use and lasts as long as the process.
std::size_t pool_threads();

// Slices to cut `count` items into when each slice should hold at least
// `min_slice` items: one for little work, at most the cores (and max_slices).
std::size_t slice_count(std::size_t count, std::size_t min_slice, std::size_t max_slices = 8);

// Runs work(slice) for slice 0 .. slices-1, several at once. The caller runs
// slices too, so a slice may itself share out work. Without a worker thread
// the caller runs them all. An error of any slice is thrown here once all
// have ended.
void run_slices(std::size_t slices, const std::function<void(std::size_t)> &work);

template <typename Work>
void for_slices(std::size_t slices, const Work &work)
{
    if (slices == 0)
        return;
    if (slices == 1) {
        work(std::size_t(0));
        return;
    }
    run_slices(slices, [&work](std::size_t slice) { work(slice); });
}

// Runs work(slice, first, end) over 0 .. count-1 cut into `slices`
// contiguous slices, several at once.
template <typename Work>
void over_slices(std::size_t count, std::size_t slices, const Work &work)
{
    slices = std::max<std::size_t>(slices, 1);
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

// Runs `job` on a worker thread of the pool and returns at once (on this
// thread when the pool has no worker). For work nobody waits for, such as
// freeing large buffers; an error it throws is logged and goes no further.
void run_detached(std::function<void()> job);

}  // namespace parallel
