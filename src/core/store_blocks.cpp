// The store's blocks of rows: building them on any thread, reading them, and
// the snapshots that share them.
#include "core/store.h"

#include "core/store_internal.h"
#include "core/substring.h"
#include "core/text.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace store {

using detail::Offset;

namespace {

// Whether every byte is ASCII.
bool is_ascii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

void append_lower_ascii(std::string_view text, std::string &out)
{
    for (const char c : text)
        out.push_back(detail::lower_ascii(c));
}

// The file name and the folder's own name of a path under "/" rules, as
// pathrules splits it (without making text objects).
struct Tail {
    std::string_view folder;
    std::string_view name;
    std::size_t folder_start = 0;  // where the folder name begins in the path
};

Tail posix_tail(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view head = path.substr(0, name_start);
    // A head of slashes only stays as it is; otherwise it loses its last ones.
    if (head.find_first_not_of('/') != std::string_view::npos) {
        while (!head.empty() && head.back() == '/')
            head.remove_suffix(1);
    }
    const std::size_t folder_slash = head.rfind('/');
    const std::size_t folder_start = folder_slash == std::string_view::npos ? 0 : folder_slash + 1;
    return {head.substr(folder_start), path.substr(name_start), folder_start};
}

}  // namespace

// ---- Reading a block ------------------------------------------------------------

QString RowBlock::path(int row) const
{
    return detail::path_from_bytes(path_bytes(row));
}

std::size_t RowBlock::memory_bytes() const
{
    return sizeof(RowBlock) + _paths.capacity() + _names.capacity() + _folders.capacity() +
           (_path_off.capacity() + _name_off.capacity() + _folder_off.capacity()) * sizeof(Offset) +
           _folder_of.capacity() * sizeof(std::uint16_t) + _kinds.capacity();
}

std::string RowBlock::search_text(int row) const
{
    std::string text;
    if (_plain) {
        const Tail tail = posix_tail(path_bytes(row));
        append_lower_ascii(tail.name, text);
        text += static_cast<char>(SEP);
        append_lower_ascii(tail.folder, text);
        return text;
    }
    text = name_text(row);
    text += static_cast<char>(SEP);
    text += folder_text(row);
    return text;
}

std::size_t RowBlock::row_search_size(int row) const
{
    // A plain row keeps no search text of its own.
    return _plain ? 0 : name_text(row).size() + folder_text(row).size() + 2;
}

std::size_t RowBlock::tail_start(int row) const
{
    return posix_tail(path_bytes(row)).folder_start;
}

namespace {

// Calls on_text(index) for each text of an arena (text i at off[i] ..
// off[i+1], each ending in "\n") that holds `word`, in order.
template <typename OnText>
void for_each_text_holding(const char *base, const Offset *off, std::size_t count, std::string_view word,
                           OnText &&on_text)
{
    if (count == 0)
        return;
    std::size_t i = 0;
    detail::for_each_hit(base + off[0], base + off[count], word, [&](const char *hit) {
        const auto at = static_cast<Offset>(hit - base);
        // The text holding `at`: off[i] <= at < off[i + 1], found by doubling steps.
        if (off[i + 1] <= at) {
            std::size_t lo = i + 1;  // off[lo] <= at
            std::size_t step = 1;
            while (lo + step < count && off[lo + step] <= at) {
                lo += step;
                step *= 2;
            }
            const std::size_t hi = std::min(lo + step, count);  // off[hi] > at, or hi == count
            i = static_cast<std::size_t>(std::upper_bound(off + lo, off + hi, at) - off) - 1;
        }
        on_text(i);
        ++i;  // go on with the next text
        return base + off[i];
    });
}

// Whether no file or folder name of ASCII text can hold `word`: a name
// holds no "/", and folded ASCII is ASCII.
bool no_ascii_name_holds(std::string_view word)
{
    return word.find('/') != std::string_view::npos || !is_ascii(word);
}

}  // namespace

std::vector<char> RowBlock::folders_holding(std::string_view word) const
{
    std::vector<char> holds(static_cast<std::size_t>(folder_count()), 0);
    for_each_text_holding(_folders.data(), _folder_off.data(), holds.size(), word,
                          [&](std::size_t f) { holds[f] = 1; });
    return holds;
}

void RowBlock::find(std::string_view word, std::vector<int> &rows) const
{
    if (_plain) {
        // One pass over the paths: a hit counts where it lies in the row's
        // folder or file name, and the row ends the word.
        if (_rows == 0 || no_ascii_name_holds(word))
            return;
        const char *base = _paths.data();
        const Offset *off = _path_off.data();
        const auto count = static_cast<std::size_t>(_rows);
        std::size_t i = 0;
        std::size_t tail = tail_start(0);
        detail::for_each_hit_ascii(base + off[0], base + off[count], word, [&](const char *hit) {
            const auto at = static_cast<Offset>(hit - base);
            if (off[i + 1] <= at) {
                std::size_t lo = i + 1;
                std::size_t step = 1;
                while (lo + step < count && off[lo + step] <= at) {
                    lo += step;
                    step *= 2;
                }
                const std::size_t hi = std::min(lo + step, count);
                i = static_cast<std::size_t>(std::upper_bound(off + lo, off + hi, at) - off) - 1;
                tail = tail_start(static_cast<int>(i));
            }
            const Offset row_start = off[i];
            if (at < row_start + tail)
                return base + row_start + tail;  // in a higher folder: on from the folder name
            if (at + word.size() > off[i + 1])
                return hit + 1;  // runs into the next row's path
            rows.push_back(static_cast<int>(i));
            if (++i >= count)
                return base + off[count];
            tail = tail_start(static_cast<int>(i));
            return base + off[i];
        });
        return;
    }
    const std::size_t first = rows.size();
    for_each_text_holding(_names.data(), _name_off.data(), static_cast<std::size_t>(_rows), word,
                          [&](std::size_t row) { rows.push_back(static_cast<int>(row)); });
    const std::vector<char> folders = folders_holding(word);
    if (std::find(folders.begin(), folders.end(), 1) == folders.end())
        return;
    // Rows of a matching folder join the rows whose names matched, in order.
    std::vector<int> by_name(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
    rows.resize(first);
    std::size_t next = 0;
    for (int row = 0; row < _rows; ++row) {
        const bool named = next < by_name.size() && by_name[next] == row;
        if (named)
            ++next;
        if (named || folders[_folder_of[static_cast<std::size_t>(row)]])
            rows.push_back(row);
    }
}

RowBlock::WordTest RowBlock::word_test(std::string_view word) const
{
    WordTest test;
    test.word = word;
    if (_plain)
        test.never = no_ascii_name_holds(word);
    else
        test.folders = folders_holding(word);
    return test;
}

bool RowBlock::holds(int row, const WordTest &test) const
{
    if (_plain) {
        if (test.never)
            return false;
        const Tail tail = posix_tail(path_bytes(row));
        return detail::contains_bytes<true>(tail.name, test.word) ||
               detail::contains_bytes<true>(tail.folder, test.word);
    }
    return test.folders[_folder_of[static_cast<std::size_t>(row)]] || detail::contains_bytes(name_text(row), test.word);
}

// ---- Building blocks ------------------------------------------------------------

struct BlockBuilder::State {
    std::shared_ptr<RowBlock> block;
    // The folder texts of the block being built, by text; the last one first.
    std::unordered_map<std::string, std::uint16_t> folders;
    std::string last_folder;
    std::uint16_t last_folder_id = 0;
    bool has_last_folder = false;
    // Rows in a row mostly share their extension: its kind is kept.
    std::string last_ext;
    std::uint8_t last_kind = KIND_OTHER;
    std::string name;    // scratch texts, kept between rows
    std::string folder;
    detail::PodBuffer<char> path;
};

BlockBuilder::BlockBuilder(int rows_per_block, bool with_keys)
    : _state(std::make_unique<State>()),
      _rows_per_block(std::clamp(rows_per_block, 1, RowBlock::MAX_ROWS)),
      _with_keys(with_keys)
{
}

BlockBuilder::~BlockBuilder() = default;

int BlockBuilder::pending_rows() const
{
    return _state->block ? _state->block->_rows : 0;
}

RowBlock &BlockBuilder::open_block(bool plain)
{
    State &st = *_state;
    if (st.block && (st.block->_rows >= _rows_per_block || st.block->_plain != plain))
        close_block();
    if (!st.block) {
        st.block = std::make_shared<RowBlock>();
        RowBlock &b = *st.block;
        b._plain = plain;
        b._path_off.push_back(0);
        if (!plain) {
            b._name_off.push_back(0);
            b._folder_off.push_back(0);
        }
        st.folders.clear();
        st.has_last_folder = false;
    }
    return *st.block;
}

void BlockBuilder::add_plain(std::string_view path, std::uint8_t kind)
{
    RowBlock &b = open_block(true);
    b._paths.append(path.data(), path.size());
    b._path_off.push_back(static_cast<Offset>(b._paths.size()));
    b._kinds.push_back(kind);
    ++b._rows;
    ++_total;
    if (_with_keys)
        _keys.push_back(key_of_path_bytes(path));
}

void BlockBuilder::add_texts(std::string_view path, std::string_view name, std::string_view folder,
                             std::uint8_t kind)
{
    State &st = *_state;
    RowBlock &b = open_block(false);
    b._paths.append(path.data(), path.size());
    b._path_off.push_back(static_cast<Offset>(b._paths.size()));
    b._names.append(name.data(), name.size());
    b._names.push_back('\n');
    b._name_off.push_back(static_cast<Offset>(b._names.size()));
    std::uint16_t id = 0;
    if (st.has_last_folder && st.last_folder == folder) {
        id = st.last_folder_id;
    } else {
        const auto [at, fresh] = st.folders.try_emplace(std::string(folder), static_cast<std::uint16_t>(0));
        if (fresh) {
            at->second = static_cast<std::uint16_t>(b.folder_count());
            b._folders.append(folder.data(), folder.size());
            b._folders.push_back('\n');
            b._folder_off.push_back(static_cast<Offset>(b._folders.size()));
        }
        id = at->second;
        st.last_folder.assign(folder);
        st.last_folder_id = id;
        st.has_last_folder = true;
    }
    b._folder_of.push_back(id);
    b._kinds.push_back(kind);
    b._search_bytes += name.size() + folder.size() + 2;
    ++b._rows;
    ++_total;
    if (_with_keys)
        _keys.push_back(key_of_path_bytes(path));
}

namespace {

// The kind code of a path kept as bytes, the last answer kept for a path
// with the same extension.
std::uint8_t kind_with(std::string_view path, std::string &last_ext, std::uint8_t &last_kind)
{
    const std::size_t dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot);
    if (ext.empty() || ext != last_ext) {
        last_kind = detail::kind_of_bytes(path);
        last_ext.assign(ext);
    }
    return last_kind;
}

}  // namespace

void BlockBuilder::add(QStringView path, pathrules::Style style)
{
    State &st = *_state;
    st.path.clear();
    detail::append_path_bytes(st.path, path);
    const std::string_view bytes(st.path.data(), st.path.size());
    if (style == pathrules::Style::Posix && is_ascii(bytes)) {
        add_plain(bytes, kind_with(bytes, st.last_ext, st.last_kind));
        return;
    }
    const QStringView name = pathrules::base_name(path, style);
    // The folder's own name only: empty at a root and for a bare name.
    const QStringView folder = pathrules::base_name(pathrules::folder_name(path, style), style);
    st.name.clear();
    text::append_fold_case_utf8(name, st.name);
    st.folder.clear();
    text::append_fold_case_utf8(folder, st.folder);
    const std::uint8_t kind = kind_of(path);
    add_texts(bytes, st.name, st.folder, kind);
}

void BlockBuilder::add_bytes(std::string_view path, pathrules::Style style, std::optional<std::uint8_t> kind)
{
    if (style != pathrules::Style::Posix || !is_ascii(path)) {
        add(QStringView(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))), style);
        return;
    }
    State &st = *_state;
    add_plain(path, kind ? *kind : kind_with(path, st.last_ext, st.last_kind));
}

void BlockBuilder::add(const PlaylistEntry &entry)
{
    State &st = *_state;
    st.path.clear();
    detail::append_path_bytes(st.path, entry.path);
    const std::string_view bytes(st.path.data(), st.path.size());
    const std::string_view search = entry.search;
    // An entry whose texts are those a plain row gives goes into a plain block.
    if (is_ascii(bytes)) {
        const Tail tail = posix_tail(bytes);
        st.name.clear();
        append_lower_ascii(tail.name, st.name);
        st.name += static_cast<char>(SEP);
        append_lower_ascii(tail.folder, st.name);
        if (st.name == search) {
            add_plain(bytes, kind_of(entry.path));
            return;
        }
    }
    const std::size_t sep = search.find(static_cast<char>(SEP));
    const std::string_view name = search.substr(0, sep);
    const std::string_view folder = sep == std::string_view::npos ? std::string_view() : search.substr(sep + 1);
    add_texts(bytes, name, folder, kind_of(entry.path));
}

void BlockBuilder::add_row(const RowBlock &block, int row)
{
    if (block.plain())
        add_plain(block.path_bytes(row), block.kind(row));
    else
        add_texts(block.path_bytes(row), block.name_text(row), block.folder_text(row), block.kind(row));
}

void BlockBuilder::close_block()
{
    State &st = *_state;
    if (!st.block)
        return;
    st.block->shrink();
    _done.push_back(std::move(st.block));
    st.block.reset();
    st.folders.clear();
    st.has_last_folder = false;
}

std::vector<BlockPtr> BlockBuilder::finish()
{
    close_block();
    _total = 0;
    return std::exchange(_done, {});
}

RowBatch BlockBuilder::finish_batch()
{
    RowBatch batch;
    batch.blocks = finish();
    batch.keys = std::exchange(_keys, {});
    return batch;
}

BlockPtr BlockBuilder::take_block()
{
    State &st = *_state;
    if (!st.block)
        return nullptr;
    st.block->shrink();
    BlockPtr block = std::move(st.block);
    st.block.reset();
    st.folders.clear();
    st.has_last_folder = false;
    _total -= static_cast<std::size_t>(block->size());
    return block;
}

void RowBlock::shrink()
{
    _paths.shrink_to_fit();
    _path_off.shrink_to_fit();
    _names.shrink_to_fit();
    _name_off.shrink_to_fit();
    _folders.shrink_to_fit();
    _folder_off.shrink_to_fit();
    _folder_of.shrink_to_fit();
    _kinds.shrink_to_fit();
}

// ---- Keeping new rows -----------------------------------------------------------

namespace {

// How many rows ahead a key set is asked to fetch a key's slots.
constexpr std::size_t KEY_PREFETCH = 8;

}  // namespace

RowBatch keep_new_rows(RowBatch batch, const detail::KeySet *known, detail::KeySet *seen_in, const RoomFn &room)
{
    detail::KeySet own;
    detail::KeySet *seen = seen_in ? seen_in : &own;
    seen->reserve(seen->size() + batch.keys.size());
    std::size_t path_bytes = 0;
    std::size_t search_bytes = 0;
    std::size_t next = 0;  // the key of the block's first row
    RowBatch kept;
    kept.keys.reserve(batch.keys.size());
    bool full = false;
    for (BlockPtr &block : batch.blocks) {
        if (!block || block->size() == 0)
            continue;
        const int n = full ? 0 : block->size();
        std::vector<int> rows;  // the rows kept, once one of the block is not
        bool all = true;
        for (int i = 0; i < n; ++i) {
            const std::size_t k = next + static_cast<std::size_t>(i);
            if (k + KEY_PREFETCH < batch.keys.size()) {
                if (known)
                    known->prefetch(batch.keys[k + KEY_PREFETCH]);
                seen->prefetch(batch.keys[k + KEY_PREFETCH]);
            }
            const Key key = batch.keys[k];
            // A row's search text, counted as RowBlock::search_size counts it.
            const std::size_t more_path = block->path_bytes(i).size();
            const std::size_t more_search = block->row_search_size(i);
            // One look into `seen` tells and takes a new key.
            bool fresh = !(known && known->contains(key)) && seen->insert(key);
            if (fresh && room && !room(path_bytes + more_path, search_bytes + more_search, kept.keys.size() + 1)) {
                seen->erase(key);
                fresh = false;
                full = true;
            }
            if (!fresh) {
                if (all) {
                    all = false;
                    rows.reserve(static_cast<std::size_t>(n));
                    for (int r = 0; r < i; ++r)
                        rows.push_back(r);
                }
                if (full)
                    break;
                continue;
            }
            kept.keys.push_back(key);
            path_bytes += more_path;
            search_bytes += more_search;
            if (!all)
                rows.push_back(i);
        }
        next += static_cast<std::size_t>(block->size());
        if (all && n > 0) {
            kept.blocks.push_back(std::move(block));
            continue;
        }
        BlockBuilder builder;
        for (const int i : rows)
            builder.add_row(*block, i);
        if (BlockPtr rest = builder.take_block())
            kept.blocks.push_back(std::move(rest));
    }
    return kept;
}

void move_rows(RowBatch &from, RowBatch &to, std::size_t limit)
{
    std::size_t blocks = 0;  // whole blocks that fit
    std::size_t rows = 0;
    while (blocks < from.blocks.size()) {
        const auto n = static_cast<std::size_t>(from.blocks[blocks]->size());
        if (to.keys.size() + rows + n > limit)
            break;
        rows += n;
        ++blocks;
    }
    const auto first = from.blocks.begin();
    to.blocks.insert(to.blocks.end(), std::make_move_iterator(first),
                     std::make_move_iterator(first + static_cast<std::ptrdiff_t>(blocks)));
    from.blocks.erase(first, first + static_cast<std::ptrdiff_t>(blocks));
    if (!from.blocks.empty() && to.keys.size() + rows < limit) {
        // The part of the next block that fits; its rest stays in its place.
        const int cut = static_cast<int>(limit - to.keys.size() - rows);
        const RowBlock &block = *from.blocks.front();
        BlockBuilder head;
        BlockBuilder tail;
        for (int i = 0; i < block.size(); ++i)
            (i < cut ? head : tail).add_row(block, i);
        to.blocks.push_back(head.take_block());
        from.blocks.front() = tail.take_block();
        rows += static_cast<std::size_t>(cut);
    }
    const auto keys = from.keys.begin();
    to.keys.insert(to.keys.end(), keys, keys + static_cast<std::ptrdiff_t>(rows));
    from.keys.erase(keys, keys + static_cast<std::ptrdiff_t>(rows));
}

// ---- Snapshots --------------------------------------------------------------------

std::pair<const RowBlock *, int> Snapshot::List::locate(int row) const
{
    // The last block that begins at or before the row.
    const auto at = std::upper_bound(starts.begin(), starts.end(), row) - 1;
    const auto b = static_cast<std::size_t>(at - starts.begin());
    return {blocks[b].get(), row - *at};
}

QString Snapshot::path(int row) const
{
    const auto [block, i] = _list->locate(row);
    return block->path(i);
}

std::string_view Snapshot::path_bytes(int row) const
{
    const auto [block, i] = _list->locate(row);
    return block->path_bytes(i);
}

std::uint8_t Snapshot::kind(int row) const
{
    const auto [block, i] = _list->locate(row);
    return block->kind(i);
}

std::string Snapshot::search(int row) const
{
    const auto [block, i] = _list->locate(row);
    return block->search_text(i);
}

}  // namespace store
