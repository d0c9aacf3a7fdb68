// The playlist store's rows and their edits: adding, looking up, removing,
// moving and reordering rows, and the snapshots other threads read.
#include "core/store.h"

#include "core/logsetup.h"
#include "core/parallel.h"
#include "core/pathrules.h"
#include "core/store_internal.h"
#include "core/text.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace store {

using detail::key_of_raw;
using detail::path_from_bytes;
using detail::path_to_bytes;
using detail::platform_own_normcase;

namespace {

// Rows are Qt rows (int); the last value stays free so that "row count" fits too.
constexpr int MAX_ROWS = std::numeric_limits<int>::max() - 1;
// A block this small is joined to its neighbour when rows are appended, so
// that many small additions do not leave a long list of tiny blocks.
constexpr int SMALL_BLOCK_ROWS = 1024;
// A list of more rows than this is let go on a worker thread: freeing its
// buffers would hold up the GUI thread.
constexpr int FREE_ELSEWHERE_ROWS = 20000;
// Rows per block when rows are laid out anew in another order.
constexpr int REORDERED_BLOCK_ROWS = 4096;
// Rows a thread keys at least when many rows go at once.
constexpr std::size_t KEYED_ROWS_PER_THREAD = 16384;

}  // namespace

PlaylistEntry make_entry(const QString &path, NormCase normcase, pathrules::Style style)
{
    const QStringView name = pathrules::base_name(path, style);
    // The folder's own name only: empty at a root and for a bare name.
    const QStringView folder = pathrules::base_name(pathrules::folder_name(path, style), style);
    PlaylistEntry entry;
    entry.path = path;
    entry.key = key_of_text((normcase ? normcase : platform_normcase)(path));
    entry.search.reserve(static_cast<std::size_t>(name.size() + folder.size()) + 1);
    text::append_fold_case_utf8(name, entry.search);
    entry.search += static_cast<char>(SEP);
    text::append_fold_case_utf8(folder, entry.search);
    return entry;
}

bool is_permutation_of_rows(std::span<const int> order, int row_count)
{
    if (row_count < 0 || order.size() != static_cast<std::size_t>(row_count))
        return false;
    std::vector<bool> seen(order.size(), false);
    for (const int row : order) {
        if (row < 0 || row >= row_count || seen[static_cast<std::size_t>(row)])
            return false;
        seen[static_cast<std::size_t>(row)] = true;
    }
    return true;
}

namespace {

// A list of these blocks, with where each begins and its totals.
std::shared_ptr<Snapshot::List> list_of(std::vector<BlockPtr> blocks)
{
    auto list = std::make_shared<Snapshot::List>();
    list->blocks.reserve(blocks.size());
    list->starts.reserve(blocks.size());
    for (BlockPtr &block : blocks) {
        if (!block || block->size() == 0)
            continue;
        list->starts.push_back(list->rows);
        list->rows += block->size();
        list->path_bytes += block->path_size();
        list->search_bytes += block->search_size();
        list->blocks.push_back(std::move(block));
    }
    return list;
}

// The rows of `rows` (old rows, any order) laid out as new blocks, several
// blocks at once.
std::vector<BlockPtr> laid_out(const Snapshot::List &old, std::span<const int> rows)
{
    const std::size_t count = (rows.size() + REORDERED_BLOCK_ROWS - 1) / REORDERED_BLOCK_ROWS;
    // Each stretch of rows may make more than one block: rows of the two
    // forms go into blocks of their own.
    std::vector<std::vector<BlockPtr>> parts(count);
    parallel::in_slices(
        count,
        [&](std::size_t first, std::size_t end) {
            for (std::size_t b = first; b < end; ++b) {
                BlockBuilder builder(REORDERED_BLOCK_ROWS);
                const std::size_t from = b * REORDERED_BLOCK_ROWS;
                const std::size_t to = std::min(rows.size(), from + REORDERED_BLOCK_ROWS);
                for (std::size_t i = from; i < to; ++i) {
                    const auto [block, row] = old.locate(rows[i]);
                    builder.add_row(*block, row);
                }
                parts[b] = builder.finish();
            }
        },
        1);
    std::vector<BlockPtr> blocks;
    for (std::vector<BlockPtr> &part : parts)
        blocks.insert(blocks.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return blocks;
}

}  // namespace

std::optional<ReorderedRows> Snapshot::reordered(std::span<const int> order) const
{
    if (!is_permutation_of_rows(order, size()))
        return std::nullopt;
    ReorderedRows rows;
    rows._version = _version;
    rows._order.assign(order.begin(), order.end());
    rows._list = _list ? list_of(laid_out(*_list, order)) : list_of({});
    return rows;
}

// ---- PlaylistStore -------------------------------------------------------------

PlaylistStore::PlaylistStore(NormCase normcase, std::size_t arena_limit)
    : _normcase(normcase && normcase != platform_normcase ? normcase : platform_own_normcase()),
      _arena_limit(arena_limit),
      _list(list_of({}))
{
}

PlaylistStore::~PlaylistStore()
{
    release(std::move(_list));
}

PlaylistStore::List &PlaylistStore::own_list()
{
    // Only this thread makes new holders of the list, so a count of one stays one.
    if (_list.use_count() > 1)
        _list = std::make_shared<List>(*_list);
    return *_list;
}

void PlaylistStore::release(std::shared_ptr<const List> old)
{
    if (old && old.use_count() == 1 && old->rows > FREE_ELSEWHERE_ROWS)
        parallel::run_detached([held = std::move(old)]() mutable { held.reset(); });
}

void PlaylistStore::set_blocks(std::vector<BlockPtr> blocks)
{
    std::shared_ptr<const List> old = std::exchange(_list, list_of(std::move(blocks)));
    release(std::move(old));
}

std::string_view PlaylistStore::path_bytes(int row) const
{
    if (row < 0 || row >= _list->rows)
        return {};
    const auto [block, i] = _list->locate(row);
    return block->path_bytes(i);
}

QString PlaylistStore::path(int row) const
{
    if (row < 0 || row >= _list->rows)
        return {};
    return path_from_bytes(path_bytes(row));
}

std::string PlaylistStore::search(int row) const
{
    if (row < 0 || row >= _list->rows)
        return {};
    return snapshot().search(row);
}

std::uint8_t PlaylistStore::kind_at(int row) const
{
    if (row < 0 || row >= _list->rows)
        return KIND_OTHER;
    const auto [block, i] = _list->locate(row);
    return block->kind(i);
}

Snapshot PlaylistStore::snapshot() const
{
    Snapshot out;
    out._list = _list;
    out._version = _version;
    return out;
}

QStringList PlaylistStore::paths() const
{
    QStringList out;
    out.reserve(_list->rows);
    for (const BlockPtr &block : _list->blocks) {
        for (int i = 0; i < block->size(); ++i)
            out.append(path_from_bytes(block->path_bytes(i)));
    }
    return out;
}

Key PlaylistStore::key_of(QStringView path) const
{
    return key_of_text(_normcase(path));
}

Key PlaylistStore::key_of_bytes(std::string_view path) const
{
    return detail::key_of_bytes_under(_normcase, path);
}

Key PlaylistStore::key_at(int row) const
{
    return key_of_bytes(path_bytes(row));
}

bool PlaylistStore::contains(QStringView path) const
{
    return _keys.contains(key_of(path));
}

bool PlaylistStore::contains_key(Key key) const
{
    return _keys.contains(key);
}

int PlaylistStore::index_of(QStringView path, int hint) const
{
    const std::string wanted = path_to_bytes(path);
    if (hint >= 0 && hint < _list->rows && path_bytes(hint) == wanted)
        return hint;
    for (std::size_t b = 0; b < _list->blocks.size(); ++b) {
        const RowBlock &block = *_list->blocks[b];
        for (int i = 0; i < block.size(); ++i) {
            if (block.path_bytes(i) == wanted)
                return _list->starts[b] + i;
        }
    }
    return -1;
}

int PlaylistStore::index_of_key(Key key) const
{
    if (!_keys.contains(key))
        return -1;
    for (std::size_t b = 0; b < _list->blocks.size(); ++b) {
        const RowBlock &block = *_list->blocks[b];
        for (int i = 0; i < block.size(); ++i) {
            if (key_of_bytes(block.path_bytes(i)) == key)
                return _list->starts[b] + i;
        }
    }
    return -1;
}

QString PlaylistStore::name_of(QStringView path)
{
    return pathrules::base_name(path).toString();
}

namespace {

void warn_full()
{
    logsetup::warning(QStringLiteral("The playlist is full: further files are not added"));
}

// How many entries ahead the key set is asked to fetch a key's slots.
constexpr std::size_t KEY_PREFETCH = 8;

// Bytes a path takes as the store keeps it (see append_path_bytes).
std::size_t path_byte_length(QStringView text)
{
    std::size_t bytes = 0;
    const char16_t *s = text.utf16();
    const char16_t *end = s + text.size();
    for (; s < end; ++s) {
        const char16_t c = *s;
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c >= 0xD800 && c < 0xDC00 && s + 1 < end && s[1] >= 0xDC00 && s[1] < 0xE000) {
            bytes += 4;
            ++s;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace

bool PlaylistStore::room_for(std::size_t path_bytes, std::size_t search_bytes, std::size_t rows) const
{
    return rows <= static_cast<std::size_t>(MAX_ROWS - _list->rows) &&
           _list->path_bytes + path_bytes <= _arena_limit && _list->search_bytes + search_bytes <= _arena_limit;
}

std::vector<PlaylistEntry> PlaylistStore::new_entries(std::vector<PlaylistEntry> entries) const
{
    detail::KeySet seen;
    seen.reserve(entries.size());
    std::size_t path_bytes = 0;
    std::size_t search_bytes = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The slots of a key a few entries on are fetched meanwhile: in a
        // large set nearly every look-up waits for memory otherwise.
        if (i + KEY_PREFETCH < entries.size())
            _keys.prefetch(entries[i + KEY_PREFETCH].key);
        const Key key = entries[i].key;
        if (_keys.contains(key) || seen.contains(key))
            continue;
        const std::size_t more_path = path_byte_length(entries[i].path);
        const std::size_t more_search = entries[i].search.size() + 1;
        if (!room_for(path_bytes + more_path, search_bytes + more_search, kept + 1)) {
            warn_full();
            break;
        }
        path_bytes += more_path;
        search_bytes += more_search;
        seen.insert(key);
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

int PlaylistStore::commit(const std::vector<PlaylistEntry> &entries)
{
    const int start = size();
    if (entries.empty())
        return start;
    BlockBuilder builder;
    std::size_t path_bytes = 0;
    std::size_t search_bytes = 0;
    for (const PlaylistEntry &entry : entries) {
        const std::size_t more_path = path_byte_length(entry.path);
        const std::size_t more_search = entry.search.size() + 1;
        if (!room_for(path_bytes + more_path, search_bytes + more_search, builder.rows() + 1)) {
            warn_full();  // only a list not made by new_entries gets here
            break;
        }
        path_bytes += more_path;
        search_bytes += more_search;
        builder.add(entry);
    }
    if (builder.rows() == 0)
        return start;
    _keys.reserve(_keys.size() + builder.rows());
    for (std::size_t i = 0; i < builder.rows(); ++i) {
        if (i + KEY_PREFETCH < builder.rows())
            _keys.prefetch(entries[i + KEY_PREFETCH].key);
        _keys.insert(entries[i].key);
    }
    std::vector<BlockPtr> blocks = builder.finish();
    List &list = own_list();
    // A small last block and a small first new one of the same form become one.
    if (!list.blocks.empty() && !blocks.empty() && list.blocks.back()->plain() == blocks.front()->plain() &&
        (list.blocks.back()->size() < SMALL_BLOCK_ROWS || blocks.front()->size() < SMALL_BLOCK_ROWS) &&
        list.blocks.back()->size() + blocks.front()->size() <= RowBlock::MAX_ROWS) {
        BlockBuilder joined;
        const RowBlock &last = *list.blocks.back();
        for (int i = 0; i < last.size(); ++i)
            joined.add_row(last, i);
        for (int i = 0; i < blocks.front()->size(); ++i)
            joined.add_row(*blocks.front(), i);
        list.rows -= last.size();
        list.path_bytes -= last.path_size();
        list.search_bytes -= last.search_size();
        list.blocks.pop_back();
        list.starts.pop_back();
        blocks.front() = joined.take_block();
    }
    for (BlockPtr &block : blocks) {
        list.starts.push_back(list.rows);
        list.rows += block->size();
        list.path_bytes += block->path_size();
        list.search_bytes += block->search_size();
        list.blocks.push_back(std::move(block));
    }
    ++_version;
    return start;
}

int PlaylistStore::extend(const QStringList &paths)
{
    std::vector<PlaylistEntry> entries;
    entries.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString &path : paths)
        entries.push_back(make_entry(path, _normcase));
    const std::vector<PlaylistEntry> fresh = new_entries(std::move(entries));
    commit(fresh);
    return static_cast<int>(fresh.size());
}

RowBatch PlaylistStore::claim_rows(RowBatch batch)
{
    bool warned = false;
    const auto room = [&](std::size_t path_bytes, std::size_t search_bytes, std::size_t rows) {
        const bool fits = room_for(path_bytes, search_bytes, rows);
        if (!fits && !warned) {
            warn_full();
            warned = true;
        }
        return fits;
    };
    // The store's own keys tell a row of the list and an earlier row of the
    // batch alike, and take each new key in the same look.
    return keep_new_rows(std::move(batch), nullptr, &_keys, room);
}

int PlaylistStore::commit_rows(const RowBatch &batch)
{
    const int start = size();
    if (batch.empty())
        return start;
    List &list = own_list();
    for (const BlockPtr &block : batch.blocks) {
        list.starts.push_back(list.rows);
        list.rows += block->size();
        list.path_bytes += block->path_size();
        list.search_bytes += block->search_size();
        list.blocks.push_back(block);
    }
    ++_version;
    return start;
}

int PlaylistStore::append_blocks(std::vector<BlockPtr> blocks)
{
    RowBatch batch;
    for (const BlockPtr &block : blocks) {
        for (int i = 0; block && i < block->size(); ++i)
            batch.keys.push_back(key_of_bytes(block->path_bytes(i)));
    }
    batch.blocks = std::move(blocks);
    const RowBatch fresh = claim_rows(std::move(batch));
    commit_rows(fresh);
    return fresh.rows();
}

std::optional<QString> PlaylistStore::remove_at(int row)
{
    if (row < 0 || row >= size())
        return std::nullopt;
    QString removed = path(row);
    remove_rows(std::span<const int>(&row, 1));
    return removed;
}

std::vector<int> PlaylistStore::valid_rows(std::span<const int> rows) const
{
    std::vector<int> valid;
    valid.reserve(rows.size());
    const int n = size();
    for (const int row : rows) {
        if (row >= 0 && row < n)
            valid.push_back(row);
    }
    if (!std::is_sorted(valid.begin(), valid.end()))
        std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

QStringList PlaylistStore::remove_rows(std::span<const int> rows)
{
    QStringList paths;
    drop_rows(rows, &paths);
    return paths;
}

int PlaylistStore::drop_rows(std::span<const int> rows, QStringList *paths)
{
    const std::vector<int> removed = valid_rows(rows);
    if (removed.empty())
        return 0;
    if (paths)
        paths->reserve(paths->size() + static_cast<qsizetype>(removed.size()));
    const List &old = *_list;
    // The keys of the rows that go, made on several threads, then taken out
    // of the set with their slots fetched ahead.
    std::vector<Key> gone(removed.size());
    parallel::in_slices(
        gone.size(),
        [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                const auto [block, row] = old.locate(removed[i]);
                gone[i] = key_of_bytes(block->path_bytes(row));
            }
        },
        KEYED_ROWS_PER_THREAD);
    for (std::size_t i = 0; i < gone.size(); ++i) {
        if (i + KEY_PREFETCH < gone.size())
            _keys.prefetch(gone[i + KEY_PREFETCH]);
        _keys.erase(gone[i]);
    }
    std::vector<BlockPtr> blocks;
    blocks.reserve(old.blocks.size());
    std::size_t next = 0;
    const auto forget = [&](const RowBlock &block, int i) {
        if (paths)
            paths->append(path_from_bytes(block.path_bytes(i)));
    };
    for (std::size_t b = 0; b < old.blocks.size(); ++b) {
        const BlockPtr &block = old.blocks[b];
        const int start = old.starts[b];
        const int end = start + block->size();
        if (next >= removed.size() || removed[next] >= end) {
            blocks.push_back(block);  // untouched: shared as it is
            continue;
        }
        const auto in_block = static_cast<std::size_t>(
            std::lower_bound(removed.begin() + static_cast<std::ptrdiff_t>(next), removed.end(), end) -
            removed.begin()) - next;
        if (in_block == static_cast<std::size_t>(block->size())) {
            // Every row of the block goes: no new block.
            if (paths) {
                for (int i = 0; i < block->size(); ++i)
                    forget(*block, i);
            }
            next += in_block;
            continue;
        }
        // The block's rows that go, and a new block of the rest.
        BlockBuilder builder;
        for (int i = 0; i < block->size(); ++i) {
            if (next < removed.size() && removed[next] == start + i) {
                forget(*block, i);
                ++next;
            } else {
                builder.add_row(*block, i);
            }
        }
        if (BlockPtr rest = builder.take_block())
            blocks.push_back(std::move(rest));
    }
    set_blocks(std::move(blocks));
    ++_version;
    return static_cast<int>(removed.size());
}

bool PlaylistStore::move(int src, int dst)
{
    const int n = size();
    if (src < 0 || src >= n || dst < 0 || dst >= n || src == dst)
        return false;
    // Only the blocks from the one row to the other are laid out anew.
    const List &old = *_list;
    const auto block_of = [&](int row) {
        return static_cast<std::size_t>(std::upper_bound(old.starts.begin(), old.starts.end(), row) - old.starts.begin()) - 1;
    };
    const std::size_t first = block_of(std::min(src, dst));
    const std::size_t last = block_of(std::max(src, dst));
    const int begin = old.starts[first];
    const int end = old.starts[last] + old.blocks[last]->size();
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(end - begin));
    for (int row = begin; row < end; ++row) {
        if (row != src)
            order.push_back(row);
    }
    order.insert(order.begin() + (dst - begin), src);
    BlockBuilder builder;
    for (const int row : order) {
        const auto [block, i] = old.locate(row);
        builder.add_row(*block, i);
    }
    std::vector<BlockPtr> blocks(old.blocks.begin(), old.blocks.begin() + static_cast<std::ptrdiff_t>(first));
    for (BlockPtr &block : builder.finish())
        blocks.push_back(std::move(block));
    blocks.insert(blocks.end(), old.blocks.begin() + static_cast<std::ptrdiff_t>(last + 1), old.blocks.end());
    set_blocks(std::move(blocks));
    ++_version;
    return true;
}

void PlaylistStore::clear()
{
    set_blocks({});
    _keys.clear();
    ++_version;
}

bool PlaylistStore::reorder(std::span<const int> order)
{
    if (!is_permutation_of_rows(order, size()))
        return false;
    set_blocks(laid_out(*_list, order));
    ++_version;
    return true;
}

bool PlaylistStore::take_reordered(ReorderedRows &rows)
{
    if (rows._version != _version || rows._order.size() != static_cast<std::size_t>(size()) || !rows._list)
        return false;
    // The old list goes back in `rows`, to be freed elsewhere.
    std::shared_ptr<List> taken = std::const_pointer_cast<List>(std::exchange(rows._list, std::move(_list)));
    _list = taken.use_count() == 1 ? std::move(taken) : std::make_shared<List>(*taken);
    ++_version;
    return true;
}

std::size_t PlaylistStore::memory_bytes() const
{
    std::size_t bytes = _keys.memory_bytes();
    for (const BlockPtr &block : _list->blocks)
        bytes += block->memory_bytes();
    return bytes + _list->blocks.capacity() * sizeof(BlockPtr) + _list->starts.capacity() * sizeof(int);
}

}  // namespace store
