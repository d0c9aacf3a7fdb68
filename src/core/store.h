// The playlist's data: one ordered list of files with a duplicate key, a
// case-folded search text and a kind code per row, and a change counter.
//
// Built for hundreds of thousands of rows: there is no object per row. Paths
// and search texts live in byte arenas (UTF-8) with one offset per row, inside
// blocks of a few thousand rows; the duplicate keys in a flat hash set of
// 64-bit values. A search is a byte substring loop over the blocks' texts (a
// UTF-8 byte match is a code-point match).
//
// The store is used on the GUI thread only, and changed only through
// PlaylistModel, which wraps every change in its notifications. Its rows live
// in shared blocks that are never changed once built (RowBlock): another
// thread reads them through a Snapshot, and the readers of files build new
// blocks on their own threads, which the store then takes whole. make_entry,
// kind_of and BlockBuilder run on any thread.
#pragma once

#include "core/pathrules.h"
#include "core/podbuffer.h"
#include "core/text.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
    // Moves up to `count` more slots into the larger table while growing,
    // without an insert (so that the old table goes once the inserts stop);
    // true while slots are left to move.
    bool move_on(std::size_t count)
    {
        if (growing())
            move_some(count);
        return growing();
    }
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

class BlockBuilder;
class ReorderedRows;
class Snapshot;

// A stretch of consecutive rows, laid out flat and never changed once built:
// the store and every snapshot share blocks by reference count, so a snapshot
// costs a few pointers, and a block is built on whatever thread reads the
// files it lists. A change of the list builds new blocks for the rows it
// touches only.
//
// Per row: the path (UTF-8 bytes, a lone surrogate in the 3-byte form of its
// unit) and the kind code; a search looks at the row's file name and folder
// name, case-folded. A block comes in one of two forms:
//  - plain: every path is ASCII under "/" rules, so its names fold by
//    lower-casing; they are searched in the paths themselves, letter case
//    aside, and nothing more is kept per row;
//  - folded: the folded file name of each row, and the folded folder names
//    kept once per block (rows of one folder mostly come together), each row
//    naming its folder by number. Every name and folder text is followed by
//    "\n", which no search word holds, so a word found lies inside one row.
class RowBlock
{
public:
    // Rows a block holds at most: a builder starts a new block beyond that.
    static constexpr int MAX_ROWS = 8192;

    int size() const { return _rows; }
    bool plain() const { return _plain; }
    std::string_view path_bytes(int row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return {_paths.data() + _path_off[r], static_cast<std::size_t>(_path_off[r + 1] - _path_off[r])};
    }
    QString path(int row) const;
    std::uint8_t kind(int row) const { return _kinds[static_cast<std::size_t>(row)]; }
    // The row's search text, "name" U+001F "folder", case-folded (UTF-8).
    std::string search_text(int row) const;
    // The bytes of search text a row counts for: its name and folder texts
    // with their line ends; none for a plain row, which keeps none.
    std::size_t row_search_size(int row) const;
    // Bytes of path text the block holds, and of search text as its rows
    // count it.
    std::size_t path_size() const { return _paths.size(); }
    std::size_t search_size() const { return _search_bytes; }
    std::size_t memory_bytes() const;

    // The rows whose name or folder text holds `word` (UTF-8, case-folded,
    // not empty), ascending.
    void find(std::string_view word, std::vector<int> &rows) const;
    // What a test of single rows for `word` needs, made once per block.
    struct WordTest {
        std::string_view word;
        std::vector<char> folders;  // folded form: which folders hold the word
        bool never = false;         // plain form: no ASCII name can hold it
    };
    WordTest word_test(std::string_view word) const;
    // Whether the row's name or folder holds the word of `test`.
    bool holds(int row, const WordTest &test) const;

private:
    friend class BlockBuilder;
    // Gives back the buffers' room beyond what they hold, once built.
    void shrink();
    // Folded form.
    std::string_view name_text(int row) const
    {
        const auto r = static_cast<std::size_t>(row);
        return {_names.data() + _name_off[r], static_cast<std::size_t>(_name_off[r + 1] - _name_off[r] - 1)};
    }
    std::string_view folder(int f) const
    {
        const auto i = static_cast<std::size_t>(f);
        return {_folders.data() + _folder_off[i], static_cast<std::size_t>(_folder_off[i + 1] - _folder_off[i] - 1)};
    }
    std::string_view folder_text(int row) const { return folder(_folder_of[static_cast<std::size_t>(row)]); }
    int folder_count() const { return static_cast<int>(_folder_off.size()) - 1; }
    std::vector<char> folders_holding(std::string_view word) const;
    // Plain form: where the row's folder name begins in its path, and its
    // file name (both as they stand, not folded).
    std::size_t tail_start(int row) const;

    int _rows = 0;
    bool _plain = false;
    std::size_t _search_bytes = 0;
    detail::PodBuffer<char> _paths;
    detail::PodBuffer<detail::Offset> _path_off;  // rows + 1
    detail::PodBuffer<std::uint8_t> _kinds;
    // The folded form only:
    detail::PodBuffer<char> _names;
    detail::PodBuffer<detail::Offset> _name_off;  // rows + 1
    detail::PodBuffer<char> _folders;
    detail::PodBuffer<detail::Offset> _folder_off;  // folders + 1
    detail::PodBuffer<std::uint16_t> _folder_of;
};

using BlockPtr = std::shared_ptr<const RowBlock>;

// Blocks of rows with the key of each row, in row order: what a reader of
// files hands to the window.
struct RowBatch {
    std::vector<BlockPtr> blocks;
    std::vector<Key> keys;
    int rows() const { return static_cast<int>(keys.size()); }
    bool empty() const { return keys.empty(); }
};

// Makes blocks row by row, on any thread. Rows past RowBlock::MAX_ROWS (or
// past a limit given) start a new block; finish() hands out the blocks made.
class BlockBuilder
{
public:
    // with_keys: the key of each row is made too (platform_normcase), for
    // finish_batch.
    explicit BlockBuilder(int rows_per_block = RowBlock::MAX_ROWS, bool with_keys = false);
    ~BlockBuilder();
    BlockBuilder(const BlockBuilder &) = delete;
    BlockBuilder &operator=(const BlockBuilder &) = delete;

    // A found path: its folded texts and kind are made here (`style` gives the
    // path rules of the split, as make_entry takes them).
    void add(QStringView path, pathrules::Style style = pathrules::NATIVE);
    // The same from a path's UTF-8 bytes (valid UTF-8); `kind`, when given,
    // is the path's kind code, known already.
    void add_bytes(std::string_view path, pathrules::Style style = pathrules::NATIVE,
                   std::optional<std::uint8_t> kind = std::nullopt);
    // An entry made already: its search text gives the name and folder texts.
    void add(const PlaylistEntry &entry);
    // Row `row` of a block, copied as it is.
    void add_row(const RowBlock &block, int row);
    // Rows in the block being built, and in all blocks made so far.
    int pending_rows() const;
    std::size_t rows() const { return _total; }
    // The blocks made, the last one closed; the builder starts empty again.
    std::vector<BlockPtr> finish();
    // The block being built, closed, when it has rows (none otherwise); for
    // a builder given rows of one block's form, within one block's size.
    BlockPtr take_block();
    // The blocks made with their keys (a builder made with_keys).
    RowBatch finish_batch();

private:
    void add_texts(std::string_view path, std::string_view name, std::string_view folder, std::uint8_t kind);
    // A path that is ASCII under "/" rules, into a plain block.
    void add_plain(std::string_view path, std::uint8_t kind);
    // The block to add a row of this form to (a new one when the form changes).
    RowBlock &open_block(bool plain);
    void close_block();

    struct State;
    std::unique_ptr<State> _state;
    int _rows_per_block;
    bool _with_keys;
    std::size_t _total = 0;
    std::vector<BlockPtr> _done;
    std::vector<Key> _keys;
};

// The store's rows at one moment, shared with the store: taking one costs a
// few pointers on the GUI thread, and any thread may read it while the store
// goes on changing (a change makes new blocks; the old ones live on here).
class Snapshot
{
public:
    Snapshot() = default;
    int size() const { return _list ? _list->rows : 0; }
    bool empty() const { return size() == 0; }
    // The store's version when it was taken.
    std::uint64_t version() const { return _version; }
    // Row must lie in 0 .. size()-1.
    QString path(int row) const;
    std::string_view path_bytes(int row) const;
    std::uint8_t kind(int row) const;
    // "name" U+001F "folder", as make_entry makes it.
    std::string search(int row) const;
    // Every block with its first row, in order.
    template <typename Each>
    void for_blocks(Each &&each) const
    {
        if (!_list)
            return;
        for (std::size_t b = 0; b < _list->blocks.size(); ++b)
            each(*_list->blocks[b], _list->starts[b]);
    }
    std::size_t block_count() const { return _list ? _list->blocks.size() : 0; }
    // The rows laid out in `order` (row i becomes old row order[i]), for
    // PlaylistStore::take_reordered; none when order is not a permutation of
    // the rows.
    std::optional<ReorderedRows> reordered(std::span<const int> order) const;

    // The blocks of a list and where each begins.
    struct List {
        std::vector<BlockPtr> blocks;
        std::vector<int> starts;  // starts[b]: the first row of blocks[b]
        int rows = 0;
        std::size_t path_bytes = 0;
        std::size_t search_bytes = 0;
        // The block holding `row` (in 0 .. rows-1) and the row inside it.
        std::pair<const RowBlock *, int> locate(int row) const;
    };

private:
    friend class PlaylistStore;
    std::shared_ptr<const List> _list;
    std::uint64_t _version = 0;
};

// A store's rows in a new order, laid out away from the GUI thread
// (Snapshot::reordered), which the store takes in one step.
class ReorderedRows
{
public:
    std::uint64_t version() const { return _version; }
    // Row i is old row order()[i].
    const std::vector<int> &order() const { return _order; }

private:
    friend class Snapshot;
    friend class PlaylistStore;
    std::shared_ptr<const Snapshot::List> _list;
    std::vector<int> _order;
    std::uint64_t _version = 0;
};

class PlaylistStore
{
public:
    // arena_limit: the most bytes of path text, and of search text, the store
    // takes; further files are refused.
    explicit PlaylistStore(NormCase normcase = platform_normcase, std::size_t arena_limit = detail::ARENA_LIMIT);
    ~PlaylistStore();
    PlaylistStore(const PlaylistStore &) = delete;
    PlaylistStore &operator=(const PlaylistStore &) = delete;
    PlaylistStore(PlaylistStore &&) noexcept = default;

    NormCase normcase() const { return _normcase; }
    int size() const { return _list->rows; }
    bool empty() const { return size() == 0; }
    explicit operator bool() const { return size() != 0; }
    std::uint64_t version() const { return _version; }

    // Row data; row must lie in 0 .. size()-1 (out of range: empty).
    QString path(int row) const;
    std::string_view path_bytes(int row) const;
    // "name" U+001F "folder", UTF-8, as make_entry makes it.
    std::string search(int row) const;
    // Kind code of a row (made when the row was).
    std::uint8_t kind_at(int row) const;
    // Every path in row order (a copy).
    QStringList paths() const;
    // The rows as they are now, shared: costs a few pointers.
    Snapshot snapshot() const;

    Key key_of(QStringView path) const;
    // key_of(path(row)), made from the row's stored bytes without its text.
    Key key_at(int row) const;
    // The same for a path's stored bytes.
    Key key_of_bytes(std::string_view path) const;
    bool contains(QStringView path) const;
    bool contains_key(Key key) const;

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
    // Rows built away from the GUI thread, in two steps as new_entries and
    // commit take entries. claim_rows keeps the rows whose keys are neither
    // in the store nor earlier in the batch (the first of two wins), copying
    // only a block that loses rows, and takes their keys; the rows themselves
    // are not in the list until commit_rows appends exactly that result,
    // which must come next. commit_rows returns the first new row.
    RowBatch claim_rows(RowBatch batch);
    int commit_rows(const RowBatch &batch);
    // Both in one, with the keys made here; returns how many rows were new.
    int append_blocks(std::vector<BlockPtr> blocks);

    // Removes one row; no value (and nothing changed) when row is out of range.
    std::optional<QString> remove_at(int row);
    // The rows among `rows` that lie in the list, distinct and ascending.
    std::vector<int> valid_rows(std::span<const int> rows) const;
    // Removes the valid rows among `rows` in one pass; their paths in row order.
    QStringList remove_rows(std::span<const int> rows);
    // The same, telling how many went, their paths only when `paths` is given.
    // A block whose rows all go is let go whole.
    int drop_rows(std::span<const int> rows, QStringList *paths = nullptr);
    // Moves row src so that it stands at row dst afterwards.
    bool move(int src, int dst);
    void clear();
    // Row i becomes old row order[i]. False, with nothing changed, when order
    // is not a permutation of the rows.
    bool reorder(std::span<const int> order);
    // The same with the order laid out already: taken in one step. False,
    // with nothing changed, when the store's version is not the one they
    // were made from.
    bool take_reordered(ReorderedRows &rows);

    // Rows whose search text contains every word (case-folded words from
    // split_query). Without `within` every row is tested and the result is
    // ascending; with it only those rows, in their order. `kind` ("audio" or
    // "video") keeps only rows of that type; any other value keeps all.
    std::vector<int> filter_rows(const QStringList &words, QStringView kind = {}) const;
    std::vector<int> filter_rows(const QStringList &words, std::span<const int> within,
                                 QStringView kind = {}) const;

    // Bytes held by the store's blocks and keys (for measurements).
    std::size_t memory_bytes() const;
    // A step of the key set's growth left over from the last additions, of
    // at most `count` slots (so that the table it grew out of is freed); true
    // while more is left. For the idle turns after a long load.
    bool settle_keys(std::size_t count) { return _keys.move_on(count); }

private:
    using List = Snapshot::List;
    // The list to change: the store's own, or a copy of it while a snapshot
    // shares it.
    List &own_list();
    // Puts blocks in place of the list and counts its rows anew.
    void set_blocks(std::vector<BlockPtr> blocks);
    // Lets the old list go, freeing a large one on a worker thread.
    void release(std::shared_ptr<const List> old);
    bool room_for(std::size_t path_bytes, std::size_t search_bytes, std::size_t rows) const;

    NormCase _normcase;
    std::size_t _arena_limit;
    std::shared_ptr<List> _list;
    detail::KeySet _keys;
    std::uint64_t _version = 0;
};

// Moves rows from the front of `from` into `to`, whole blocks first, until
// `to` holds `limit` rows or `from` is empty; a block that does not fit whole
// is split, its rest staying at the front of `from`.
void move_rows(RowBatch &from, RowBatch &to, std::size_t limit);

// The key of a path kept as bytes under platform_normcase, made on any thread.
Key key_of_path_bytes(std::string_view path);

// The rows of `batch` whose keys are neither in `known` (when given) nor in
// `seen` (a set of this call's own when none is given), in their order; their
// keys go into `seen`. A block that loses rows
// is copied, the others are kept as they are. `room` (when given) is asked
// before each kept row with the bytes it takes (path, search text) and the
// rows kept so far; once it answers false no more rows are kept.
using RoomFn = std::function<bool(std::size_t path_bytes, std::size_t search_bytes, std::size_t rows)>;
RowBatch keep_new_rows(RowBatch batch, const detail::KeySet *known, detail::KeySet *seen, const RoomFn &room = {});

// The matching rows of a snapshot (as PlaylistStore::filter_rows), so that a
// search can run on any thread.
std::vector<int> filter_rows(const Snapshot &rows, const QStringList &words, QStringView kind = {});
std::vector<int> filter_rows(const Snapshot &rows, const QStringList &words, std::span<const int> within,
                             QStringView kind = {});

}  // namespace store

Q_DECLARE_METATYPE(store::PlaylistEntry)
