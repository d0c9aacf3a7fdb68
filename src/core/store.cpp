#include "core/store.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/parallel.h"
#include "core/pathrules.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace store {

namespace {

// Rows are Qt rows (int); the last value stays free so that "row count" fits too.
constexpr int MAX_ROWS = std::numeric_limits<int>::max() - 1;

// ---- Path bytes -------------------------------------------------------------
// Paths are kept as UTF-8. A QString may hold a lone surrogate (a Windows file
// name can), which UTF-8 cannot express; it is kept in the 3-byte form of its
// code unit (0xED 0xA0..0xBF ...) so that every path comes back unchanged.

void append_path_bytes(detail::PodBuffer<char> &out, QStringView text)
{
    out.grow_for(static_cast<std::size_t>(text.size()) * 3);
    char *start = out.data() + out.size();
    char *p = start;
    const char16_t *s = text.utf16();
    const char16_t *end = s + text.size();
    while (s < end) {
        // Paths are mostly ASCII: eight units at a time while they are.
        while (end - s >= 8) {
            char16_t any = 0;
            for (int k = 0; k < 8; ++k)
                any |= s[k];
            if (any >= 0x80)
                break;
            for (int k = 0; k < 8; ++k)
                p[k] = static_cast<char>(s[k]);
            s += 8;
            p += 8;
        }
        if (s == end)
            break;
        const char32_t c = *s++;
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xDC00 && s < end && *s >= 0xDC00 && *s < 0xE000) {
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {  // any other unit, a lone surrogate included
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(out.size() + static_cast<std::size_t>(p - start));
}

bool has_surrogate_form(std::string_view bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while ((p = static_cast<const char *>(std::memchr(p, 0xED, static_cast<std::size_t>(end - p))))) {
        if (end - p > 1 && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0)
            return true;
        ++p;
    }
    return false;
}

QString path_from_bytes(std::string_view bytes)
{
    if (!has_surrogate_form(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Only bytes this file wrote come here, so the sequences are well formed.
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        const std::ptrdiff_t left = end - p;
        if (b < 0x80) {
            out.append(QChar(b));
            p += 1;
        } else if (b < 0xE0 && left >= 2) {
            out.append(QChar(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F))));
            p += 2;
        } else if (b < 0xF0 && left >= 3) {
            out.append(QChar(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F))));
            p += 3;
        } else if (left >= 4) {
            const char32_t cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            out.append(QChar::fromUcs4(cp));
            p += 4;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            p += 1;
        }
    }
    return out;
}

std::string path_to_bytes(QStringView text)
{
    detail::PodBuffer<char> buffer;
    append_path_bytes(buffer, text);
    return std::string(buffer.data(), buffer.size());
}

// ---- Keys --------------------------------------------------------------------

Key key_of_raw(std::string_view bytes)
{
    // The standard library's byte hash, then a final mix so that the high bits
    // (which pick the slot in KeySet) are as good as the low ones.
    std::uint64_t x = std::hash<std::string_view>{}(bytes);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x != 0 ? x : 0x9e3779b97f4a7c15ULL;  // 0 marks an empty slot
}

// ---- Kinds ---------------------------------------------------------------------

std::uint8_t code_of(media::Kind kind)
{
    switch (kind) {
    case media::Kind::Audio:
    case media::Kind::Cue:  // a cue sheet plays an album file
        return KIND_AUDIO;
    case media::Kind::Video:
        return KIND_VIDEO;
    default:
        return KIND_OTHER;
    }
}

// Kind from a path kept as bytes, without allocating for ASCII extensions.
std::uint8_t kind_of_bytes(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return kind_of(path_from_bytes(path));  // the whole path counts as the extension
    const std::string_view ext = path.substr(dot);  // with its dot
    std::array<char16_t, 16> wide;
    if (ext.size() > wide.size())
        return KIND_OTHER;  // far longer than any extension in the tables
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(ext[i]);
        if (c >= 0x80)
            return code_of(media::extension_kind(path_from_bytes(ext)));
        wide[i] = c;
    }
    return code_of(media::extension_kind(QStringView(wide.data(), static_cast<qsizetype>(ext.size()))));
}

// ---- Substring search --------------------------------------------------------
// Texts and words are case-folded UTF-8, so a byte match is a code-point match.
// For words of two bytes or more the candidates are the places where the word's
// first and last bytes both match, tested 16 (or 32) places at a time; each one
// is confirmed with memcmp.

// Calls on_hit(at) for places of word in [p, end) in order; on_hit answers
// where to go on (after `at`), end or beyond to stop.
template <typename OnHit>
void scan_plain(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);
    while (p < stop) {
        if (p[0] == word.front() && p[m - 1] == word.back() && std::memcmp(p + 1, word.data() + 1, m - 2) == 0)
            p = on_hit(p);
        else
            ++p;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVO_FIND_SIMD 1

// Confirms the candidates of one block (bit i: place p + i); answers where the
// next block starts.
template <typename OnHit>
inline const char *confirm_block(const char *p, std::uint64_t mask, std::size_t width, std::string_view word,
                                 OnHit &on_hit)
{
    const std::size_t m = word.size();
    while (mask != 0) {
        const char *at = p + __builtin_ctzll(mask);
        mask &= mask - 1;
        if (m > 2 && std::memcmp(at + 1, word.data() + 1, m - 2) != 0)
            continue;
        const char *resume = on_hit(at);
        if (resume >= p + width)
            return resume;
        mask &= ~std::uint64_t(0) << (resume - p);  // no hits before resume
    }
    return p + width;
}

template <typename OnHit>
void scan_sse2(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);  // candidates start before this
    const __m128i first = _mm_set1_epi8(word.front());
    const __m128i last = _mm_set1_epi8(word.back());
    while (stop - p >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + m - 1));
        const auto mask = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last)))));
        p = confirm_block(p, mask, 16, word, on_hit);
    }
    if (p < stop)
        scan_plain(p, end, word, on_hit);
}

template <typename OnHit>
__attribute__((target("avx2"))) void scan_avx2(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);
    const __m256i first = _mm256_set1_epi8(word.front());
    const __m256i last = _mm256_set1_epi8(word.back());
    while (stop - p >= 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + m - 1));
        const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last)))));
        p = confirm_block(p, mask, 32, word, on_hit);
    }
    if (p < stop)
        scan_sse2(p, end, word, on_hit);
}

const bool HAS_AVX2 = [] {
    __builtin_cpu_init();  // this may run before the library's own start-up code
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

template <typename OnHit>
void for_each_hit(const char *p, const char *end, std::string_view word, OnHit &&on_hit)
{
    const std::size_t m = word.size();
    if (m == 0 || static_cast<std::size_t>(end - p) < m)
        return;
    if (m == 1) {
        while (p < end) {
            const auto *hit = static_cast<const char *>(std::memchr(p, word.front(), static_cast<std::size_t>(end - p)));
            if (!hit)
                return;
            p = on_hit(hit);
        }
        return;
    }
#ifdef ORVO_FIND_SIMD
    if (HAS_AVX2)
        scan_avx2(p, end, word, on_hit);
    else
        scan_sse2(p, end, word, on_hit);
#else
    scan_plain(p, end, word, on_hit);
#endif
}

bool contains_bytes(std::string_view text, std::string_view word)
{
    const char *end = text.data() + text.size();
    bool found = false;
    for_each_hit(text.data(), end, word, [&](const char *) {
        found = true;
        return end;
    });
    return found;
}

}  // namespace

// ---- Module functions ------------------------------------------------------------

std::optional<std::uint8_t> kind_code(QStringView name)
{
    if (name == u"audio")
        return KIND_AUDIO;
    if (name == u"video")
        return KIND_VIDEO;
    return std::nullopt;
}

QString identity_normcase(QStringView path)
{
    return path.toString();
}

QString windows_normcase(QStringView path)
{
    return pathrules::normcase(path, pathrules::Style::Windows);
}

namespace {

// The function behind platform_normcase, so that the store can recognise it.
NormCase platform_own_normcase()
{
#ifdef Q_OS_WIN
    return windows_normcase;
#else
    return identity_normcase;
#endif
}

}  // namespace

QString platform_normcase(QStringView path)
{
    return platform_own_normcase()(path);
}

Key key_of_text(QStringView normalised)
{
    thread_local detail::PodBuffer<char> bytes;  // kept between calls: no allocation per key
    bytes.clear();
    append_path_bytes(bytes, normalised);
    return key_of_raw(std::string_view(bytes.data(), bytes.size()));
}

std::uint8_t kind_of(QStringView path)
{
    // The text after the last ".", with a "." in front; the table lookup ignores letter case.
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= 0)
        return code_of(media::extension_kind(path.mid(dot)));
    QString ext(u'.');
    ext += path;
    return code_of(media::extension_kind(ext));
}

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

// ---- PodBuffer -------------------------------------------------------------------

namespace detail {

namespace {

// From this size on, a buffer lives in a mapping of its own (whole pages).
constexpr std::size_t MAPPED_FROM = std::size_t(1) << 20;
constexpr std::size_t MAPPED_PAGE = 4096;

}  // namespace

template <typename T>
PodBuffer<T>::PodBuffer(PodBuffer &&other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)),
      _mapped_bytes(std::exchange(other._mapped_bytes, 0))
{
}

template <typename T>
PodBuffer<T> &PodBuffer<T>::operator=(PodBuffer &&other) noexcept
{
    if (this != &other) {
        free_memory();
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
        _capacity = std::exchange(other._capacity, 0);
        _mapped_bytes = std::exchange(other._mapped_bytes, 0);
    }
    return *this;
}

template <typename T>
PodBuffer<T>::~PodBuffer()
{
    free_memory();
}

template <typename T>
void PodBuffer<T>::free_memory()
{
#ifdef __linux__
    if (_mapped_bytes != 0) {
        ::munmap(_data, _mapped_bytes);
        _mapped_bytes = 0;
        return;
    }
#endif
    std::free(_data);
}

template <typename T>
void PodBuffer<T>::reserve(std::size_t wanted)
{
    if (wanted <= _capacity)
        return;
    if (wanted > std::numeric_limits<std::size_t>::max() / sizeof(T) - MAPPED_PAGE)
        throw std::bad_alloc();
#ifdef __linux__
    // A large buffer gets a mapping of its own: growing it then moves page
    // tables instead of copying the bytes, which for a list of hundreds of
    // thousands of rows would stall the turn that adds rows.
    if (wanted * sizeof(T) >= MAPPED_FROM) {
        const std::size_t bytes = (wanted * sizeof(T) + MAPPED_PAGE - 1) / MAPPED_PAGE * MAPPED_PAGE;
        void *grown = _mapped_bytes != 0
            ? ::mremap(_data, _mapped_bytes, bytes, MREMAP_MAYMOVE)
            : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        if (_mapped_bytes == 0) {
            if (_size != 0)
                std::memcpy(grown, _data, _size * sizeof(T));
            std::free(_data);
        }
        _data = static_cast<T *>(grown);
        _mapped_bytes = bytes;
        _capacity = bytes / sizeof(T);
        return;
    }
#endif
    void *grown = std::realloc(_data, wanted * sizeof(T));
    if (!grown)
        throw std::bad_alloc();
    _data = static_cast<T *>(grown);
    _capacity = wanted;
}

template <typename T>
void PodBuffer<T>::grow_for(std::size_t extra)
{
    if (extra <= _capacity - _size)
        return;
    const std::size_t needed = _size + extra;
    reserve(std::max({needed, _capacity + _capacity / 2, std::size_t(64)}));
}

template <typename T>
void PodBuffer<T>::resize(std::size_t size)
{
    reserve(size);
    _size = size;
}

template <typename T>
void PodBuffer<T>::zero_fill(std::size_t size)
{
    const bool empty_before = _capacity == 0;
    reserve(size);
    if (!(empty_before && _mapped_bytes != 0))
        std::memset(_data, 0, size * sizeof(T));
    _size = size;
}

template <typename T>
void PodBuffer<T>::push_back(T value)
{
    grow_for(1);
    _data[_size++] = value;
}

template <typename T>
void PodBuffer<T>::append(const T *values, std::size_t count)
{
    if (count == 0)
        return;
    grow_for(count);
    std::memcpy(_data + _size, values, count * sizeof(T));
    _size += count;
}

template <typename T>
void PodBuffer<T>::release()
{
    free_memory();
    _data = nullptr;
    _size = 0;
    _capacity = 0;
}

template class PodBuffer<char>;
template class PodBuffer<std::uint8_t>;
template class PodBuffer<std::uint32_t>;
template class PodBuffer<std::uint64_t>;

// ---- KeySet ------------------------------------------------------------------------

std::size_t KeySet::home(Key key, std::size_t slot_count)
{
    // The key's high 32 bits scaled to the slot count (no power of two needed;
    // there are fewer than 2^32 slots, as rows are Qt's int rows).
    return static_cast<std::size_t>(((key >> 32) * static_cast<std::uint64_t>(slot_count)) >> 32);
}

bool KeySet::find(const PodBuffer<Key> &table, Key key)
{
    const std::size_t n = table.size();
    if (n == 0)
        return false;
    for (std::size_t i = home(key, n);; i = i + 1 == n ? 0 : i + 1) {
        const Key k = table[i];
        if (k == key)
            return true;
        if (k == 0)
            return false;
    }
}

bool KeySet::contains(Key key) const
{
    if (_count == 0 || key == 0)
        return false;
    return find(_slots, key) || (growing() && find(_old, key));
}

void KeySet::place(Key key)
{
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    while (_slots[i] != 0)
        i = i + 1 == n ? 0 : i + 1;
    _slots[i] = key;
}

void KeySet::move_some(std::size_t count)
{
    const std::size_t end = std::min(_old.size(), _moved + count);
    for (; _moved < end; ++_moved) {
        // A key inserted meanwhile went to the new table only, after a look
        // into both: no key of the old table is there yet.
        if (const Key key = _old[_moved]; key != 0)
            place(key);
    }
    if (_moved == _old.size()) {
        _old.release();
        _moved = 0;
    }
}

void KeySet::finish_growing()
{
    if (growing())
        move_some(_old.size());
}

void KeySet::reserve(std::size_t count)
{
    // At most 7/8 of the slots are used; growing by 3/8 keeps the table between
    // 64 % and 87.5 % full (about 10.5 bytes per key), and runs stay short
    // because keys are well-mixed hashes. A table grown by 3/8 takes about a
    // third of its old size in keys before it is full again, by which time
    // MOVE_STEP slots per insert have moved every old slot.
    const std::size_t wanted = count + count / 7 + 8;
    if (wanted <= _slots.size())
        return;
    finish_growing();
    PodBuffer<Key> larger;
    larger.zero_fill(std::max(wanted, _slots.size() + _slots.size() * 3 / 8));
    _old = std::exchange(_slots, std::move(larger));
    _moved = 0;
    if (_old.size() <= MOVE_STEP * 64)
        finish_growing();  // a small table moves at once
}

void KeySet::prefetch(Key key) const
{
#if defined(__GNUC__)
    if (!_slots.empty())
        __builtin_prefetch(_slots.data() + home(key, _slots.size()));
    if (growing())
        __builtin_prefetch(_old.data() + home(key, _old.size()));
#else
    (void)key;
#endif
}

bool KeySet::insert(Key key)
{
    if (key == 0)
        return false;  // never made by key_of_raw
    reserve(_count + 1);
    if (growing() && find(_old, key))
        return false;
    // One walk along the run: the key itself, or the free slot that ends it.
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    for (; _slots[i] != 0; i = i + 1 == n ? 0 : i + 1) {
        if (_slots[i] == key)
            return false;
    }
    _slots[i] = key;
    ++_count;
    if (growing())
        move_some(MOVE_STEP);
    return true;
}

bool KeySet::erase(Key key)
{
    if (_count == 0 || key == 0)
        return false;
    finish_growing();  // rare: the shift below works on one table
    const std::size_t n = _slots.size();
    std::size_t i = home(key, n);
    while (_slots[i] != key) {
        if (_slots[i] == 0)
            return false;
        i = i + 1 == n ? 0 : i + 1;
    }
    // Shift back every later key of the run that may live in the hole.
    std::size_t hole = i;
    for (std::size_t j = i + 1 == n ? 0 : i + 1; _slots[j] != 0; j = j + 1 == n ? 0 : j + 1) {
        const std::size_t h = home(_slots[j], n);
        // The key at j may move to the hole when its home is not in (hole, j] (cyclically).
        const bool home_between = hole <= j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!home_between) {
            _slots[hole] = _slots[j];
            hole = j;
        }
    }
    _slots[hole] = 0;
    --_count;
    return true;
}

void KeySet::clear()
{
    _slots.release();
    _old.release();
    _moved = 0;
    _count = 0;
}

}  // namespace detail

// ---- PlaylistStore -------------------------------------------------------------

struct PlaylistStore::Words {
    std::vector<std::string> utf8;
};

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
        if (key_of_bytes(path_bytes(row)) == key)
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

// ---- Filter ---------------------------------------------------------------------

namespace {

// Rows a thread of a search takes at least: a long list is searched on
// several threads at once, each over a contiguous part of the rows, so that a
// search over hundreds of thousands of rows stays within one frame.
constexpr std::size_t SEARCH_SLICE_ROWS = 32768;

}  // namespace

std::vector<int> PlaylistStore::scan_all(std::string_view word) const
{
    const auto n = static_cast<std::size_t>(_rows);
    const std::size_t slices = parallel::slice_count(n, SEARCH_SLICE_ROWS);
    const std::size_t step = (n + slices - 1) / slices;
    std::vector<std::vector<int>> found(slices);
    parallel::for_slices(slices, [&](std::size_t slice) {
        found[slice] = scan_rows(word, slice * step, std::min(n, (slice + 1) * step));
    });
    if (slices == 1)
        return std::move(found.front());
    std::size_t total = 0;
    for (const std::vector<int> &part : found)
        total += part.size();
    std::vector<int> rows;
    rows.reserve(total);
    for (const std::vector<int> &part : found)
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
    const std::size_t slices = parallel::slice_count(rows.size(), SEARCH_SLICE_ROWS);
    const std::size_t step = (rows.size() + slices - 1) / slices;
    std::vector<std::size_t> kept(slices, 0);
    parallel::for_slices(slices, [&](std::size_t slice) {
        const std::size_t first = slice * step;
        const std::size_t end = std::min(rows.size(), first + step);
        std::size_t to = first;
        for (std::size_t i = first; i < end; ++i) {
            if (contains_bytes(search(rows[i]), word))
                rows[to++] = rows[i];
        }
        kept[slice] = to - first;
    });
    const auto at = [&rows](std::size_t i) { return rows.begin() + static_cast<std::ptrdiff_t>(i); };
    std::size_t size = kept.front();
    for (std::size_t slice = 1; slice < slices; ++slice) {
        std::move(at(slice * step), at(slice * step + kept[slice]), at(size));
        size += kept[slice];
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

std::size_t PlaylistStore::memory_bytes() const
{
    return _path_arena.capacity() + _search_arena.capacity() +
           (_path_off.capacity() + _search_off.capacity()) * sizeof(detail::Offset) + _keys.memory_bytes() +
           _kinds.capacity();
}

}  // namespace store
