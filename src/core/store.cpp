// The playlist store's rows and their edits: adding, looking up, removing,
// moving and reordering rows, and the snapshots other threads read.
#include "core/store.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "core/store_internal.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace store {

using detail::append_path_bytes;
using detail::key_of_raw;
using detail::kind_of_bytes;
using detail::path_from_bytes;
using detail::path_to_bytes;
using detail::platform_own_normcase;

namespace {

// Rows are Qt rows (int); the last value stays free so that "row count" fits too.
constexpr int MAX_ROWS = std::numeric_limits<int>::max() - 1;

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

// ---- PlaylistStore -------------------------------------------------------------

PlaylistStore::PlaylistStore(NormCase normcase, std::size_t arena_limit)
    : _normcase(normcase && normcase != platform_normcase ? normcase : platform_own_normcase()),
      _arena_limit(std::min(arena_limit, detail::ARENA_LIMIT))
{
    _path_off.push_back(0);
    _search_off.push_back(0);
}

std::string_view PlaylistStore::path_bytes(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return {_path_arena.data() + _path_off[r], static_cast<std::size_t>(_path_off[r + 1] - _path_off[r])};
}

QString PlaylistStore::path(int row) const
{
    if (row < 0 || row >= _rows)
        return {};
    return path_from_bytes(path_bytes(row));
}

std::string_view PlaylistStore::search(int row) const
{
    if (row < 0 || row >= _rows)
        return {};
    const auto r = static_cast<std::size_t>(row);
    return {_search_arena.data() + _search_off[r],
            static_cast<std::size_t>(_search_off[r + 1] - _search_off[r] - 1)};
}

PathSnapshot PlaylistStore::snapshot() const
{
    PathSnapshot out;
    if (!_path_arena.empty())
        out._bytes.assign(_path_arena.data(), _path_arena.size());
    if (!_path_off.empty())
        out._off.assign(_path_off.data(), _path_off.data() + _path_off.size());
    out._version = _version;
    return out;
}

PathSnapshot PlaylistStore::snapshot_rows() const
{
    PathSnapshot out = snapshot();
    out._whole = true;
    if (!_search_arena.empty())
        out._search.assign(_search_arena.data(), _search_arena.size());
    if (!_search_off.empty())
        out._search_off.assign(_search_off.data(), _search_off.data() + _search_off.size());
    out._kinds.assign(_kinds.data(), _kinds.data() + _kinds.size());
    return out;
}

QString PathSnapshot::path(int row) const
{
    const auto r = static_cast<std::size_t>(row);
    return path_from_bytes(std::string_view(_bytes).substr(_off[r], _off[r + 1] - _off[r]));
}

QStringList PlaylistStore::paths() const
{
    QStringList out;
    out.reserve(_rows);
    for (int row = 0; row < _rows; ++row)
        out.append(path_from_bytes(path_bytes(row)));
    return out;
}

Key PlaylistStore::key_of(QStringView path) const
{
    return key_of_text(_normcase(path));
}

Key PlaylistStore::key_of_bytes(std::string_view path) const
{
    if (_normcase == identity_normcase)
        return key_of_raw(path);
    if (_normcase == windows_normcase) {
        // ASCII paths: the Windows form is "/" to "\" and A-Z to a-z, done on the bytes.
        thread_local std::string folded;
        folded.assign(path);
        bool ascii = true;
        for (char &c : folded) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                ascii = false;
                break;
            }
            if (c == '/')
                c = '\\';
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        if (ascii)
            return key_of_raw(folded);
    }
    return key_of(path_from_bytes(path));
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

std::span<const std::uint8_t> PlaylistStore::kinds()
{
    const auto n = static_cast<std::size_t>(_rows);
    if (_kinds.size() < n) {
        std::size_t row = _kinds.size();
        _kinds.resize(n);
        // Neighbouring rows mostly share their extension: the last answer is kept.
        std::string_view last_ext;
        std::uint8_t last_code = KIND_OTHER;
        for (; row < n; ++row) {
            const std::string_view path = path_bytes(static_cast<int>(row));
            const std::size_t dot = path.rfind('.');
            if (dot != std::string_view::npos && !last_ext.empty() && path.substr(dot) == last_ext) {
                _kinds[row] = last_code;
                continue;
            }
            last_code = kind_of_bytes(path);
            last_ext = dot != std::string_view::npos ? path.substr(dot) : std::string_view();
            _kinds[row] = last_code;
        }
    }
    return {_kinds.data(), _kinds.size()};
}

int PlaylistStore::index_of(QStringView path, int hint) const
{
    const std::string wanted = path_to_bytes(path);
    if (hint >= 0 && hint < _rows && path_bytes(hint) == wanted)
        return hint;
    for (int row = 0; row < _rows; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (_path_off[r + 1] - _path_off[r] == wanted.size() && path_bytes(row) == wanted)
            return row;
    }
    return -1;
}

int PlaylistStore::index_of_key(Key key) const
{
    if (!_keys.contains(key))
        return -1;
    for (int row = 0; row < _rows; ++row) {
        if (key_at(row) == key)
            return row;
    }
    return -1;
}

QString PlaylistStore::name_of(QStringView path)
{
    return pathrules::base_name(path).toString();
}

namespace {

// Bytes a path takes in the path arena (see append_path_bytes).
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

// Room left in the two arenas, used up entry by entry. Lengths are worked out
// exactly only when the batch might not fit (three bytes per unit at most).
struct ArenaRoom {
    std::size_t path;
    std::size_t search;
    bool exact = false;

    ArenaRoom(std::size_t path_room, std::size_t search_room, std::span<const PlaylistEntry> batch)
        : path(path_room), search(search_room)
    {
        std::size_t worst_path = 0;
        std::size_t worst_search = 0;
        for (const PlaylistEntry &entry : batch) {
            worst_path += static_cast<std::size_t>(entry.path.size()) * 3;
            worst_search += entry.search.size() + 1;
        }
        exact = worst_path > path || worst_search > search;
    }

    bool take(const PlaylistEntry &entry)
    {
        if (!exact)
            return true;
        const std::size_t path_bytes = path_byte_length(entry.path);
        const std::size_t search_bytes = entry.search.size() + 1;
        if (path_bytes > path || search_bytes > search)
            return false;
        path -= path_bytes;
        search -= search_bytes;
        return true;
    }
};

void warn_full()
{
    logsetup::warning(QStringLiteral("The playlist is full: further files are not added"));
}

// How many entries ahead the key set is asked to fetch a key's slots.
constexpr std::size_t KEY_PREFETCH = 8;

}  // namespace

std::vector<PlaylistEntry> PlaylistStore::new_entries(std::vector<PlaylistEntry> entries) const
{
    detail::KeySet seen;
    seen.reserve(entries.size());
    std::size_t rows_left = static_cast<std::size_t>(MAX_ROWS - _rows);
    ArenaRoom room(_arena_limit - _path_arena.size(), _arena_limit - _search_arena.size(), entries);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The slots of a key a few entries on are fetched meanwhile: in a
        // large set nearly every look-up waits for memory otherwise.
        if (i + KEY_PREFETCH < entries.size())
            _keys.prefetch(entries[i + KEY_PREFETCH].key);
        const Key key = entries[i].key;
        if (_keys.contains(key) || seen.contains(key))
            continue;
        if (rows_left == 0 || !room.take(entries[i])) {
            warn_full();
            break;
        }
        seen.insert(key);
        --rows_left;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

int PlaylistStore::commit(const std::vector<PlaylistEntry> &entries)
{
    const int start = _rows;
    if (entries.empty())
        return start;
    std::size_t count = std::min(entries.size(), static_cast<std::size_t>(MAX_ROWS - _rows));
    ArenaRoom room(_arena_limit - _path_arena.size(), _arena_limit - _search_arena.size(),
                   std::span(entries).first(count));
    std::size_t search_bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!room.take(entries[i])) {
            count = i;  // only a list not made by new_entries gets here
            warn_full();
            break;
        }
        search_bytes += entries[i].search.size() + 1;
    }
    if (count == 0)
        return start;
    _search_arena.grow_for(search_bytes);
    _path_off.grow_for(count);
    _search_off.grow_for(count);
    _keys.reserve(_keys.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + KEY_PREFETCH < count)
            _keys.prefetch(entries[i + KEY_PREFETCH].key);
        const PlaylistEntry &entry = entries[i];
        append_path_bytes(_path_arena, entry.path);
        _path_off.push_back(static_cast<detail::Offset>(_path_arena.size()));
        _search_arena.append(entry.search.data(), entry.search.size());
        _search_arena.push_back('\n');
        _search_off.push_back(static_cast<detail::Offset>(_search_arena.size()));
        _keys.insert(entry.key);
    }
    _rows += static_cast<int>(count);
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

namespace {

// Takes the text of `row` out of an arena kept in row order.
void erase_text(detail::PodBuffer<char> &arena, detail::PodBuffer<detail::Offset> &off, std::size_t row)
{
    const detail::Offset begin = off[row];
    const detail::Offset len = off[row + 1] - begin;
    const detail::Offset end = arena.size();
    std::memmove(arena.data() + begin, arena.data() + begin + len, end - begin - len);
    arena.resize(end - len);
    const std::size_t last = off.size() - 1;
    for (std::size_t k = row + 1; k < last; ++k)
        off[k] = off[k + 1] - len;
    off.resize(last);
}

// Moves the text of row src so that it becomes row dst.
void move_text(detail::PodBuffer<char> &arena, detail::PodBuffer<detail::Offset> &off, std::size_t src,
               std::size_t dst)
{
    const detail::Offset len = off[src + 1] - off[src];
    const std::string text(arena.data() + off[src], len);
    char *base = arena.data();
    if (src < dst) {
        const detail::Offset span = off[dst + 1] - off[src + 1];
        std::memmove(base + off[src], base + off[src + 1], span);
        std::memcpy(base + off[src] + span, text.data(), len);
        for (std::size_t k = src + 1; k <= dst; ++k)
            off[k] = off[k + 1] - len;
    } else {
        const detail::Offset span = off[src] - off[dst];
        std::memmove(base + off[dst] + len, base + off[dst], span);
        std::memcpy(base + off[dst], text.data(), len);
        for (std::size_t k = src; k > dst; --k)
            off[k] = off[k - 1] + len;
    }
}

// Keeps the rows not in `removed` (ascending, distinct, in range), in one pass.
void compact_texts(detail::PodBuffer<char> &arena, detail::PodBuffer<detail::Offset> &off,
                   const std::vector<int> &removed)
{
    const std::size_t n = off.size() - 1;
    char *base = arena.data();
    std::size_t write_row = static_cast<std::size_t>(removed.front());
    detail::Offset write_byte = off[write_row];
    std::size_t next = 0;
    std::size_t row = write_row;
    while (row < n) {
        if (next < removed.size() && static_cast<std::size_t>(removed[next]) == row) {
            ++next;
            ++row;
            continue;
        }
        // A run of kept rows up to the next removed row.
        const std::size_t run_end = next < removed.size() ? static_cast<std::size_t>(removed[next]) : n;
        const detail::Offset from = off[row];
        const detail::Offset bytes = off[run_end] - from;
        std::memmove(base + write_byte, base + from, bytes);
        for (std::size_t k = row; k < run_end; ++k)
            off[write_row++] = off[k] - from + write_byte;
        write_byte += bytes;
        row = run_end;
    }
    off[write_row] = write_byte;
    off.resize(write_row + 1);
    arena.resize(write_byte);
}

inline void prefetch([[maybe_unused]] const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#endif
}

// An arena (`size` bytes, row r at arena[off[r] .. off[r+1])) laid out anew
// in a new row order.
void permuted_texts(const char *arena, std::size_t size, const detail::Offset *off, std::span<const int> order,
                    detail::PodBuffer<char> &new_arena, detail::PodBuffer<detail::Offset> &new_off)
{
    new_arena.reserve(std::max<std::size_t>(size, 1));
    new_off.reserve(order.size() + 1);
    new_off.push_back(0);
    constexpr std::size_t AHEAD = 16;  // rows read ahead: the old rows come in random order
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + AHEAD < order.size()) {
            const auto ahead = static_cast<std::size_t>(order[i + AHEAD]);
            prefetch(off + ahead);
            prefetch(arena + off[static_cast<std::size_t>(order[i + AHEAD / 2])]);
        }
        const auto r = static_cast<std::size_t>(order[i]);
        new_arena.append(arena + off[r], off[r + 1] - off[r]);
        new_off.push_back(static_cast<detail::Offset>(new_arena.size()));
    }
}

// Rebuilds an arena in a new row order.
void permute_texts(detail::PodBuffer<char> &arena, detail::PodBuffer<detail::Offset> &off,
                   std::span<const int> order)
{
    detail::PodBuffer<char> new_arena;
    detail::PodBuffer<detail::Offset> new_off;
    permuted_texts(arena.data(), arena.size(), off.data(), order, new_arena, new_off);
    arena = std::move(new_arena);
    off = std::move(new_off);
}

// The kind codes in a new row order, when they were known for every row;
// otherwise none (they are found again when wanted).
void permuted_kinds(const std::uint8_t *kinds, std::size_t known, std::span<const int> order,
                    detail::PodBuffer<std::uint8_t> &out)
{
    out.clear();
    if (known != order.size() || known == 0)
        return;
    out.reserve(known);
    for (const int old : order)
        out.push_back(kinds[static_cast<std::size_t>(old)]);
}

}  // namespace

std::optional<QString> PlaylistStore::remove_at(int row)
{
    if (row < 0 || row >= _rows)
        return std::nullopt;
    const auto r = static_cast<std::size_t>(row);
    QString removed = path_from_bytes(path_bytes(row));
    _keys.erase(key_of_bytes(path_bytes(row)));
    erase_text(_path_arena, _path_off, r);
    erase_text(_search_arena, _search_off, r);
    if (r < _kinds.size()) {
        std::memmove(_kinds.data() + r, _kinds.data() + r + 1, _kinds.size() - r - 1);
        _kinds.resize(_kinds.size() - 1);
    }
    --_rows;
    ++_version;
    return removed;
}

std::vector<int> PlaylistStore::valid_rows(std::span<const int> rows) const
{
    std::vector<int> valid;
    valid.reserve(rows.size());
    for (const int row : rows) {
        if (row >= 0 && row < _rows)
            valid.push_back(row);
    }
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    return valid;
}

QStringList PlaylistStore::remove_rows(std::span<const int> rows)
{
    const std::vector<int> removed = valid_rows(rows);
    if (removed.empty())
        return {};
    if (removed.size() == 1)
        return {*remove_at(removed.front())};

    QStringList paths;
    paths.reserve(static_cast<qsizetype>(removed.size()));
    for (const int row : removed) {
        const std::string_view bytes = path_bytes(row);
        paths.append(path_from_bytes(bytes));
        _keys.erase(key_of_bytes(bytes));
    }
    const bool kinds_complete = _kinds.size() == static_cast<std::size_t>(_rows);
    compact_texts(_path_arena, _path_off, removed);
    compact_texts(_search_arena, _search_off, removed);
    if (kinds_complete) {
        std::size_t write = 0;
        std::size_t next = 0;
        for (std::size_t row = 0; row < _kinds.size(); ++row) {
            if (next < removed.size() && static_cast<std::size_t>(removed[next]) == row)
                ++next;
            else
                _kinds[write++] = _kinds[row];
        }
        _kinds.resize(write);
    } else {
        _kinds.clear();
    }
    _rows -= static_cast<int>(removed.size());
    ++_version;
    return paths;
}

bool PlaylistStore::move(int src, int dst)
{
    if (src < 0 || src >= _rows || dst < 0 || dst >= _rows || src == dst)
        return false;
    const auto s = static_cast<std::size_t>(src);
    const auto d = static_cast<std::size_t>(dst);
    move_text(_path_arena, _path_off, s, d);
    move_text(_search_arena, _search_off, s, d);
    if (std::max(s, d) < _kinds.size()) {
        const std::uint8_t code = _kinds[s];
        if (s < d)
            std::memmove(_kinds.data() + s, _kinds.data() + s + 1, d - s);
        else
            std::memmove(_kinds.data() + d + 1, _kinds.data() + d, s - d);
        _kinds[d] = code;
    } else {
        _kinds.clear();
    }
    ++_version;
    return true;
}

void PlaylistStore::clear()
{
    _path_arena.release();
    _search_arena.release();
    _path_off.release();
    _search_off.release();
    _path_off.push_back(0);
    _search_off.push_back(0);
    _keys.clear();
    _kinds.release();
    _rows = 0;
    ++_version;
}

bool PlaylistStore::reorder(std::span<const int> order)
{
    if (!is_permutation_of_rows(order, _rows))
        return false;
    permute_texts(_path_arena, _path_off, order);
    permute_texts(_search_arena, _search_off, order);
    detail::PodBuffer<std::uint8_t> kinds;
    permuted_kinds(_kinds.data(), _kinds.size(), order, kinds);
    _kinds = std::move(kinds);
    ++_version;
    return true;
}

std::optional<ReorderedRows> PathSnapshot::reordered(std::span<const int> order) const
{
    if (!_whole || !is_permutation_of_rows(order, size()))
        return std::nullopt;
    ReorderedRows rows;
    rows._version = _version;
    rows._order.assign(order.begin(), order.end());
    if (order.empty())
        return rows;
    permuted_texts(_bytes.data(), _bytes.size(), _off.data(), order, rows._path_arena, rows._path_off);
    permuted_texts(_search.data(), _search.size(), _search_off.data(), order, rows._search_arena, rows._search_off);
    permuted_kinds(_kinds.data(), _kinds.size(), order, rows._kinds);
    return rows;
}

bool PlaylistStore::take_reordered(ReorderedRows &rows)
{
    if (rows._version != _version || rows._order.size() != static_cast<std::size_t>(_rows))
        return false;
    if (_rows == 0)
        return true;
    std::swap(_path_arena, rows._path_arena);
    std::swap(_path_off, rows._path_off);
    std::swap(_search_arena, rows._search_arena);
    std::swap(_search_off, rows._search_off);
    // Kind codes found since the copy are kept only as far as they came with it.
    std::swap(_kinds, rows._kinds);
    ++_version;
    return true;
}

std::size_t PlaylistStore::memory_bytes() const
{
    return _path_arena.capacity() + _search_arena.capacity() +
           (_path_off.capacity() + _search_off.capacity()) * sizeof(detail::Offset) + _keys.memory_bytes() +
           _kinds.capacity();
}

}  // namespace store
