// The playlist's data: one ordered list of files with a duplicate key, a
// case-folded search text and a kind code per row, and a change counter.
//
// Built for hundreds of thousands of rows: there is no object per row. Paths
// and search texts live in two byte arenas (UTF-8) with one offset per row,
// the duplicate keys in a flat hash set of 64-bit values, the kind codes in a
// byte array filled on first use. A search is a byte substring loop over the
// search arena (a UTF-8 byte match is a code-point match).
//
// Used on the GUI thread only, and changed only through PlaylistModel, which
// wraps every change in its notifications. make_entry and kind_of are pure and
// run on any thread (the folder scanner makes entries on its own thread).
#pragma once

#include "core/pathrules.h"
#include "core/podbuffer.h"
#include "core/text.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace store {

using Key = std::uint64_t;

// Kind codes, one byte per row.
inline constexpr std::uint8_t KIND_OTHER = 0;
inline constexpr std::uint8_t KIND_AUDIO = 1;  // a cue sheet counts as audio
inline constexpr std::uint8_t KIND_VIDEO = 2;

// The type filter's names and their kind codes ("audio" -> 1, "video" -> 2);
// any other name, the empty one included, restricts nothing.
std::optional<std::uint8_t> kind_code(QStringView name);

// Joins the file name and the folder name inside a search text. It counts as
// white space when a query is split, so no search word can hold it: a word
// matches inside the name or inside the folder name, never across the two.
inline constexpr char16_t SEP = text::UNIT_SEPARATOR;

// Turns a path into the text its key is made from.
using NormCase = QString (*)(QStringView path);

// Path normalisation of this platform: on Windows every "/" becomes "\" and
// letters are lower-cased (two spellings of one file get one key); elsewhere
// the path stays as it is (file names are case-sensitive there).
QString platform_normcase(QStringView path);
// The Windows form, usable on every platform (tests, and playlists of Windows paths).
QString windows_normcase(QStringView path);
// The path unchanged.
QString identity_normcase(QStringView path);

// The 64-bit key of a normalised path text; never 0. Keys exist only inside
// this process: they are never written to a file or sent anywhere.
Key key_of_text(QStringView normalised);

struct PlaylistEntry {
    QString path;        // exactly as found: shown, played and saved
    Key key = 0;         // key_of_text(normcase(path))
    std::string search;  // case-folded "name" U+001F "folder", UTF-8

    bool operator==(const PlaylistEntry &) const = default;
};

// Kind code of a path by the text after its last "." (no disk access).
std::uint8_t kind_of(QStringView path);

// The entry of one found path: the search text is the case folding of the file
// name, U+001F and the name of the folder that holds it (`style` gives the path
// rules of the split; tests pass the Windows form).
PlaylistEntry make_entry(const QString &path, NormCase normcase = platform_normcase,
                         pathrules::Style style = pathrules::NATIVE);

// Search words of a typed query: fully case-folded, split at white space.
QStringList split_query(const QString &text);

// True when every row matching new_words surely matches old_words, so that a
// search for new_words may run over old_words' matches only.
bool is_refinement(const QStringList &old_words, const QStringList &new_words);

// Whether order holds each of 0 .. row_count-1 exactly once.
bool is_permutation_of_rows(std::span<const int> order, int row_count);

namespace detail {

// Offsets into the two text arenas: each arena holds at most 4 GiB - 1 bytes,
// far more than any playlist needs (tens of millions of rows).
using Offset = std::uint32_t;
inline constexpr std::size_t ARENA_LIMIT = 0xFFFFFFFFu;

// Set of non-zero 64-bit keys: open addressing with linear probing, the slot
// taken from the key's high bits (keys are hashes already), deletion by
// shifting back (no tombstones).
//
// Growing moves the keys into a larger table a few slots per insert, not all
// at once: with hundreds of thousands of keys a whole move would hold up the
// one insert that needs room. While a move is under way both tables answer.
class KeySet
{
public:
    // Slots of the old table moved per insert while growing: enough to finish
    // the move before the new table fills up (see reserve).
    static constexpr std::size_t MOVE_STEP = 8;

    KeySet() = default;
    std::size_t size() const { return _count; }
    bool contains(Key key) const;
    bool insert(Key key);  // false when present already
    // Starts fetching the slots where `key` would be; changes nothing.
    void prefetch(Key key) const;
    bool erase(Key key);   // false when absent
    // Room for `count` keys; a table too small starts growing.
    void reserve(std::size_t count);
    void clear();
    // Whether keys are still being moved into a larger table.
    bool growing() const { return !_old.empty(); }
    std::size_t memory_bytes() const { return (_slots.capacity() + _old.capacity()) * sizeof(Key); }

private:
    static std::size_t home(Key key, std::size_t slot_count);
    static bool find(const PodBuffer<Key> &table, Key key);
    // Puts a key that is in neither table into the new one.
    void place(Key key);
    void move_some(std::size_t count);
    void finish_growing();

    PodBuffer<Key> _slots;  // 0 = empty; every new key goes here
    // While growing: the table the keys leave, unchanged until all have left
    // (so a lookup in it stays exact), and how many of its slots were moved.
    PodBuffer<Key> _old;
    std::size_t _moved = 0;
    std::size_t _count = 0;  // keys in the two tables together, each once
};

}  // namespace detail

class ReorderedRows;

// Every path of a store at one moment, copied in one step: another thread may
// read it while the store goes on changing (the background sort).
class PathSnapshot
{
public:
    int size() const { return static_cast<int>(_off.empty() ? 0 : _off.size() - 1); }
    // The store's version when the copy was made.
    std::uint64_t version() const { return _version; }
    // Row must lie in 0 .. size()-1.
    QString path(int row) const;
    // The copied rows laid out in `order` (row i becomes old row order[i]),
    // for PlaylistStore::take_reordered; none when order is not a
    // permutation of the rows or the copy holds the paths only.
    std::optional<ReorderedRows> reordered(std::span<const int> order) const;

private:
    friend class PlaylistStore;
    std::string _bytes;                // the path arena as it was
    std::vector<detail::Offset> _off;  // row count + 1 entries
    std::uint64_t _version = 0;
    // With PlaylistStore::snapshot_rows, the rest of each row too.
    bool _whole = false;
    std::string _search;
    std::vector<detail::Offset> _search_off;
    std::vector<std::uint8_t> _kinds;  // a prefix of the rows
};

// A store's rows in a new order, laid out away from the GUI thread
// (PathSnapshot::reordered), which the store takes in one step.
class ReorderedRows
{
public:
    std::uint64_t version() const { return _version; }
    // Row i is old row order()[i].
    const std::vector<int> &order() const { return _order; }

private:
    friend class PathSnapshot;
    friend class PlaylistStore;
    detail::PodBuffer<char> _path_arena;
    detail::PodBuffer<detail::Offset> _path_off;
    detail::PodBuffer<char> _search_arena;
    detail::PodBuffer<detail::Offset> _search_off;
    detail::PodBuffer<std::uint8_t> _kinds;
    std::vector<int> _order;
    std::uint64_t _version = 0;
};

class PlaylistStore
{
public:
    // arena_limit: the most bytes of path text, and of search text, the store
    // takes (the offsets allow no more than ARENA_LIMIT); further files are refused.
    explicit PlaylistStore(NormCase normcase = platform_normcase, std::size_t arena_limit = detail::ARENA_LIMIT);

    NormCase normcase() const { return _normcase; }
    int size() const { return _rows; }
    bool empty() const { return _rows == 0; }
    explicit operator bool() const { return _rows != 0; }
    std::uint64_t version() const { return _version; }

    // Row data; row must lie in 0 .. size()-1.
    QString path(int row) const;
    std::string_view search(int row) const;  // UTF-8; valid until the next change
    // Every path in row order (a copy).
    QStringList paths() const;
    // The paths as two flat copies, much quicker than paths() for a large list.
    PathSnapshot snapshot() const;
    // The same with the rest of each row, for PathSnapshot::reordered.
    PathSnapshot snapshot_rows() const;

    Key key_of(QStringView path) const;
    // key_of(path(row)), made from the row's stored bytes without its text.
    Key key_at(int row) const;
    bool contains(QStringView path) const;
    bool contains_key(Key key) const;

    // The kind codes of every row, classified on first use and for rows added
    // since; the view is valid until the next change.
    std::span<const std::uint8_t> kinds();

    // Row whose path text equals path exactly (hint: the row it was at a
    // moment ago, tried first); -1 when there is none.
    int index_of(QStringView path, int hint = -1) const;
    // Row whose normalised path has this key; -1 when there is none.
    int index_of_key(Key key) const;
    // File-name part of a path under this platform's path rules.
    static QString name_of(QStringView path);

    // The entries whose keys are neither in the store nor earlier in the list,
    // in their order. Changes nothing.
    std::vector<PlaylistEntry> new_entries(std::vector<PlaylistEntry> entries) const;
    // Appends the result of new_entries taken just before; returns the first
    // new row (the row count before the call).
    int commit(const std::vector<PlaylistEntry> &entries);
    // Makes entries of paths and adds the new ones; returns how many were new.
    int extend(const QStringList &paths);

    // Removes one row; no value (and nothing changed) when row is out of range.
    std::optional<QString> remove_at(int row);
    // The rows among `rows` that lie in the list, distinct and ascending.
    std::vector<int> valid_rows(std::span<const int> rows) const;
    // Removes the valid rows among `rows` in one pass; their paths in row order.
    QStringList remove_rows(std::span<const int> rows);
    // Moves row src so that it stands at row dst afterwards.
    bool move(int src, int dst);
    void clear();
    // Row i becomes old row order[i]. False, with nothing changed, when order
    // is not a permutation of the rows.
    bool reorder(std::span<const int> order);
    // The same with the order laid out already: taken in one step, and given
    // back holding the old rows (to be freed elsewhere). False, with nothing
    // changed, when the store's version is not the one they were made from.
    bool take_reordered(ReorderedRows &rows);

    // Rows whose search text contains every word (case-folded words from
    // split_query). Without `within` every row is tested and the result is
    // ascending; with it only those rows, in their order. `kind` ("audio" or
    // "video") keeps only rows of that type; any other value keeps all.
    std::vector<int> filter_rows(const QStringList &words, QStringView kind = {});
    std::vector<int> filter_rows(const QStringList &words, std::span<const int> within,
                                 QStringView kind = {});

    // Bytes held by the store's buffers (for measurements).
    std::size_t memory_bytes() const;

private:
    struct Words;
    static Words to_words(const QStringList &words);
    std::vector<int> scan_all(std::string_view word) const;
    // The rows first .. end-1 whose search text holds `word`, ascending.
    std::vector<int> scan_rows(std::string_view word, std::size_t first, std::size_t end) const;
    void keep_containing(std::vector<int> &rows, std::string_view word) const;
    std::vector<int> match(const Words &words, std::optional<std::span<const int>> within,
                           std::optional<std::uint8_t> code);
    std::string_view path_bytes(int row) const;
    Key key_of_bytes(std::string_view path) const;

    NormCase _normcase;
    std::size_t _arena_limit;
    int _rows = 0;
    // Row i's path is _path_arena[_path_off[i] .. _path_off[i+1]), in row order,
    // as UTF-8 (a lone surrogate, possible in a Windows name, in its 3-byte form).
    detail::PodBuffer<char> _path_arena;
    detail::PodBuffer<detail::Offset> _path_off;  // row count + 1 entries
    // Row i's search text likewise, each text followed by one "\n" so that a
    // word found anywhere in the arena lies inside one row.
    detail::PodBuffer<char> _search_arena;
    detail::PodBuffer<detail::Offset> _search_off;
    detail::KeySet _keys;
    std::uint64_t _version = 0;
    detail::PodBuffer<std::uint8_t> _kinds;  // a prefix of the rows
};

}  // namespace store

Q_DECLARE_METATYPE(store::PlaylistEntry)
