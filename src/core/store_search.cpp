// The store's search: typed queries split into words, and filter_rows, which
// scans the texts of a long list's blocks on several threads at once.
#include "core/store.h"

#include "core/parallel.h"
#include "core/substring.h"
#include "core/text.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace store {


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

namespace {

// Rows a thread of a search takes at least: a long list is searched on
// several threads at once, each over a run of blocks, so that a search over
// hundreds of thousands of rows stays within one frame.
constexpr std::size_t SEARCH_SLICE_ROWS = 32768;

using Words = std::vector<std::string>;

Words to_words(const QStringList &words)
{
    Words w;
    for (const QString &word : words) {
        if (!word.isEmpty())
            text::append_utf8(word, w.emplace_back());
    }
    return w;
}

// What a search runs over: the blocks and where each begins.
struct Blocks {
    std::vector<const RowBlock *> blocks;
    std::vector<int> starts;
    int rows = 0;
};

Blocks blocks_of(const Snapshot &snapshot)
{
    Blocks out;
    out.blocks.reserve(snapshot.block_count());
    snapshot.for_blocks([&](const RowBlock &block, int start) {
        out.blocks.push_back(&block);
        out.starts.push_back(start);
    });
    out.rows = snapshot.size();
    return out;
}

// Runs work(first_block, end_block) over runs of blocks on several threads,
// and joins what each answers (ascending rows) in block order.
template <typename Work>
std::vector<int> over_blocks(const Blocks &b, const Work &work)
{
    const std::size_t count = b.blocks.size();
    if (count == 0)
        return {};
    const std::size_t per_block = std::max<std::size_t>(1, static_cast<std::size_t>(b.rows) / count);
    auto parts = parallel::map_slices(count, work, std::max<std::size_t>(1, SEARCH_SLICE_ROWS / per_block));
    if (parts.size() == 1)
        return std::move(parts.front());
    std::size_t total = 0;
    for (const auto &part : parts)
        total += part.size();
    std::vector<int> rows;
    rows.reserve(total);
    for (const auto &part : parts)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// Every row whose texts hold `word`, ascending.
std::vector<int> scan_all(const Blocks &b, std::string_view word)
{
    return over_blocks(b, [&](std::size_t first, std::size_t end) {
        std::vector<int> rows;
        std::vector<int> local;
        for (std::size_t k = first; k < end; ++k) {
            local.clear();
            b.blocks[k]->find(word, local);
            for (const int row : local)
                rows.push_back(b.starts[k] + row);
        }
        return rows;
    });
}

// Every row of the given kind, ascending.
std::vector<int> rows_of_kind(const Blocks &b, std::uint8_t code)
{
    return over_blocks(b, [&](std::size_t first, std::size_t end) {
        std::vector<int> rows;
        for (std::size_t k = first; k < end; ++k) {
            const RowBlock &block = *b.blocks[k];
            for (int i = 0; i < block.size(); ++i) {
                if (block.kind(i) == code)
                    rows.push_back(b.starts[k] + i);
            }
        }
        return rows;
    });
}

// Whether a pass over the whole list, intersected with `rows`, is cheaper
// than a test per row: when the rows are ascending and more than a quarter of all.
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

// The block that holds `row`, searched from `from` on when rows come in
// order, else by halving.
std::size_t block_index(const Blocks &b, int row, std::size_t from)
{
    if (from < b.blocks.size() && b.starts[from] <= row) {
        std::size_t k = from;
        while (k + 1 < b.blocks.size() && b.starts[k + 1] <= row)
            ++k;
        if (k - from < 8)
            return k;
    }
    return static_cast<std::size_t>(std::upper_bound(b.starts.begin(), b.starts.end(), row) - b.starts.begin()) - 1;
}

// Keeps the rows whose texts hold `word`, in their order.
void keep_containing(const Blocks &b, std::vector<int> &rows, std::string_view word)
{
    if (scan_pays(rows, b.rows)) {
        rows = intersect(rows, scan_all(b, word));
        return;
    }
    // Row by row, in slices: each slice keeps its matches at its own start,
    // and the kept parts close up in order afterwards. A block's folders are
    // tested once, when the slice first meets the block.
    const auto kept = parallel::map_slices(
        rows.size(),
        [&](std::size_t first, std::size_t end) {
            std::size_t to = first;
            std::size_t k = b.blocks.size();
            RowBlock::WordTest test;
            for (std::size_t i = first; i < end; ++i) {
                const std::size_t at = block_index(b, rows[i], k == b.blocks.size() ? 0 : k);
                if (at != k) {
                    k = at;
                    test = b.blocks[k]->word_test(word);
                }
                if (b.blocks[k]->holds(rows[i] - b.starts[k], test))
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

std::vector<int> match(const Snapshot &snapshot, const Words &words, std::optional<std::span<const int>> within,
                       std::optional<std::uint8_t> code)
{
    const Blocks b = blocks_of(snapshot);
    const auto other_kind = [&](int row) { return code && snapshot.kind(row) != *code; };
    std::vector<int> rows;
    std::size_t first_word = 0;
    if (!words.empty() && (!within || scan_pays(*within, b.rows))) {
        // The first word over the whole list, then the type and `within`.
        rows = scan_all(b, words.front());
        first_word = 1;
        if (within)
            rows = intersect(*within, rows);
        if (code)
            std::erase_if(rows, other_kind);
    } else if (!within) {
        if (code) {
            rows = rows_of_kind(b, *code);
        } else {
            rows.resize(static_cast<std::size_t>(b.rows));
            for (int row = 0; row < b.rows; ++row)
                rows[static_cast<std::size_t>(row)] = row;
        }
    } else {
        rows.reserve(within->size());
        for (const int row : *within) {
            if (row >= 0 && row < b.rows && !other_kind(row))
                rows.push_back(row);
        }
    }
    for (std::size_t i = first_word; i < words.size(); ++i)
        keep_containing(b, rows, words[i]);
    return rows;
}

}  // namespace

std::vector<int> filter_rows(const Snapshot &rows, const QStringList &words, QStringView kind)
{
    return match(rows, to_words(words), std::nullopt, kind_code(kind));
}

std::vector<int> filter_rows(const Snapshot &rows, const QStringList &words, std::span<const int> within,
                             QStringView kind)
{
    return match(rows, to_words(words), within, kind_code(kind));
}

std::vector<int> PlaylistStore::filter_rows(const QStringList &words, QStringView kind) const
{
    return store::filter_rows(snapshot(), words, kind);
}

std::vector<int> PlaylistStore::filter_rows(const QStringList &words, std::span<const int> within,
                                            QStringView kind) const
{
    return store::filter_rows(snapshot(), words, within, kind);
}

}  // namespace store
