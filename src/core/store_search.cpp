// The store's search: typed queries split into words, and filter_rows, which
// scans the search texts of a long list on several threads at once.
#include "core/store.h"

#include "core/parallel.h"
#include "core/substring.h"
#include "core/text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace store {

using detail::contains_bytes;
using detail::for_each_hit;

QStringList split_query(const QString &text)
{
    return text::split_ws(text::fold_case(text));
}

bool is_refinement(const QStringList &old_words, const QStringList &new_words)
{
    if (old_words.isEmpty() || new_words.size() < old_words.size())
        return false;
    for (qsizetype i = 0; i < old_words.size(); ++i) {
        if (!new_words[i].contains(old_words[i]))
            return false;
    }
    return true;
}

// ---- Filter ---------------------------------------------------------------------

struct PlaylistStore::Words {
    std::vector<std::string> utf8;
};

namespace {

// Rows a thread of a search takes at least: a long list is searched on
// several threads at once, each over a contiguous part of the rows, so that a
// search over hundreds of thousands of rows stays within one frame.
constexpr std::size_t SEARCH_SLICE_ROWS = 32768;

}  // namespace

std::vector<int> PlaylistStore::scan_all(std::string_view word) const
{
    auto found = parallel::map_slices(
        static_cast<std::size_t>(_rows),
        [&](std::size_t first, std::size_t end) { return scan_rows(word, first, end); }, SEARCH_SLICE_ROWS);
    if (found.size() == 1)
        return std::move(found.front());
    std::size_t total = 0;
    for (const auto &part : found)
        total += part.size();
    std::vector<int> rows;
    rows.reserve(total);
    for (const auto &part : found)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

std::vector<int> PlaylistStore::scan_rows(std::string_view word, std::size_t first, std::size_t end) const
{
    // One substring search over the rows' part of the arena; a hit is mapped
    // to its row, and the search goes on with the next row's text.
    std::vector<int> rows;
    if (first >= end)
        return rows;
    const char *base = _search_arena.data();
    const detail::Offset *off = _search_off.data();
    std::size_t row = first;
    for_each_hit(base + off[first], base + off[end], word, [&](const char *hit) {
        const auto at = static_cast<detail::Offset>(hit - base);
        // The row holding `at`: off[row] <= at < off[row + 1], searched by doubling steps.
        if (off[row + 1] <= at) {
            std::size_t lo = row + 1;  // off[lo] <= at
            std::size_t step = 1;
            while (lo + step < end && off[lo + step] <= at) {
                lo += step;
                step *= 2;
            }
            const std::size_t hi = std::min(lo + step, end);  // off[hi] > at, or hi == end
            row = static_cast<std::size_t>(std::upper_bound(off + lo, off + hi, at) - off) - 1;
        }
        rows.push_back(static_cast<int>(row));
        ++row;  // go on with the next row's text
        return base + off[row];
    });
    return rows;
}

namespace {

// Whether a pass over the whole arena, intersected with `rows`, is cheaper than
// a search per row: when the rows are ascending and more than a quarter of all.
bool scan_pays(std::span<const int> rows, int row_count)
{
    return rows.size() > static_cast<std::size_t>(row_count) / 4 &&
           std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<int>()) == rows.end();
}

std::vector<int> intersect(std::span<const int> a, const std::vector<int> &b)
{
    std::vector<int> both;
    both.reserve(std::min(a.size(), b.size()));
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

}  // namespace

void PlaylistStore::keep_containing(std::vector<int> &rows, std::string_view word) const
{
    if (scan_pays(rows, _rows)) {
        rows = intersect(rows, scan_all(word));
        return;
    }
    // Row by row, in slices: each slice keeps its matches at its own start,
    // and the kept parts close up in order afterwards.
    const auto kept = parallel::map_slices(
        rows.size(),
        [&](std::size_t first, std::size_t end) {
            std::size_t to = first;
            for (std::size_t i = first; i < end; ++i) {
                if (contains_bytes(search(rows[i]), word))
                    rows[to++] = rows[i];
            }
            return std::pair{first, to - first};
        },
        SEARCH_SLICE_ROWS);
    const auto at = [&rows](std::size_t i) { return rows.begin() + static_cast<std::ptrdiff_t>(i); };
    std::size_t size = 0;
    for (const auto &[first, count] : kept) {
        if (first != size)
            std::move(at(first), at(first + count), at(size));
        size += count;
    }
    rows.resize(size);
}

std::vector<int> PlaylistStore::match(const Words &words, std::optional<std::span<const int>> within,
                                      std::optional<std::uint8_t> code)
{
    std::span<const std::uint8_t> kind_codes;
    if (code)
        kind_codes = kinds();
    const auto other_kind = [&](int row) { return code && kind_codes[static_cast<std::size_t>(row)] != *code; };
    std::vector<int> rows;
    std::size_t first_word = 0;
    if (!words.utf8.empty() && (!within || scan_pays(*within, _rows))) {
        // The first word over the whole arena, then the type and `within`.
        rows = scan_all(words.utf8.front());
        first_word = 1;
        if (within)
            rows = intersect(*within, rows);
        std::erase_if(rows, other_kind);
    } else if (!within) {
        rows.reserve(static_cast<std::size_t>(_rows));
        for (int row = 0; row < _rows; ++row) {
            if (!other_kind(row))
                rows.push_back(row);
        }
    } else {
        rows.reserve(within->size());
        for (const int row : *within) {
            if (row >= 0 && row < _rows && !other_kind(row))
                rows.push_back(row);
        }
    }
    for (std::size_t i = first_word; i < words.utf8.size(); ++i)
        keep_containing(rows, words.utf8[i]);
    return rows;
}

PlaylistStore::Words PlaylistStore::to_words(const QStringList &words)
{
    Words w;
    for (const QString &word : words) {
        if (!word.isEmpty())
            text::append_utf8(word, w.utf8.emplace_back());
    }
    return w;
}

std::vector<int> PlaylistStore::filter_rows(const QStringList &words, QStringView kind)
{
    return match(to_words(words), std::nullopt, kind_code(kind));
}

std::vector<int> PlaylistStore::filter_rows(const QStringList &words, std::span<const int> within,
                                            QStringView kind)
{
    return match(to_words(words), within, kind_code(kind));
}

}  // namespace store
