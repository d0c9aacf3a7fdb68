#include "core/naturalsort.h"

#include "core/pathrules.h"
#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace naturalsort {

namespace {

enum class Separators { Keep, Collapse };

// Length in bytes of the UTF-8 sequence that starts with `lead`, and its code point.
// The folded text comes from our own encoder, so it is well-formed.
inline std::size_t decode_at(const std::string &s, std::size_t i, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0xE0) {
        cp = char32_t(b0 & 0x1F) << 6 | char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F);
        return 2;
    }
    if (b0 < 0xF0) {
        cp = char32_t(b0 & 0x0F) << 12 | char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6
             | char32_t(static_cast<unsigned char>(s[i + 2]) & 0x3F);
        return 3;
    }
    cp = char32_t(b0 & 0x07) << 18 | char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12
         | char32_t(static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6
         | char32_t(static_cast<unsigned char>(s[i + 3]) & 0x3F);
    return 4;
}

// Length of the digit character at s[i] (0 when it is none).
inline std::size_t digit_at(const std::string &s, std::size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return (b >= '0' && b <= '9') ? 1 : 0;
    if (b < 0xC0)
        return 0;  // not reached on well-formed input
    char32_t cp = 0;
    const std::size_t len = decode_at(s, i, cp);
    return text::is_decimal_digit(cp) ? len : 0;
}

inline std::size_t sequence_length(unsigned char b)
{
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The case folding of `s` with every digit run filled to PAD characters (and, for
// paths, every separator run made one U+0000), appended to `out`.
void append_caseless_form(QStringView s, Separators separators, std::string &out)
{
    thread_local std::string folded;
    folded.clear();
    text::append_fold_case_utf8(s, folded);

    out.reserve(out.size() + folded.size() + 2 * PAD + 2);
    const std::size_t n = folded.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = folded[i];
        if (std::size_t len = digit_at(folded, i)) {
            // A maximal run of digits: count its characters, then fill.
            const std::size_t start = i;
            int count = 0;
            do {
                i += len;
                ++count;
            } while (i < n && (len = digit_at(folded, i)) != 0);
            if (count < PAD)
                out.append(std::size_t(PAD - count), '0');
            out.append(folded, start, i - start);
        } else if (separators == Separators::Collapse && (c == '/' || c == '\\')) {
            out.push_back('\0');
            while (i < n && (folded[i] == '/' || folded[i] == '\\'))
                ++i;
        } else {
            const std::size_t len = sequence_length(static_cast<unsigned char>(c));
            out.append(folded, i, len);
            i += len;
        }
    }
}

}  // namespace

void append_natural_key(QStringView text, std::string &out)
{
    append_caseless_form(text, Separators::Keep, out);
    out.push_back('\0');
    text::append_utf8(text, out);
}

void append_natural_path_key(QStringView path, std::string &out)
{
    append_caseless_form(path, Separators::Collapse, out);
}

void append_natural_name_key(QStringView path, std::string &out)
{
    // The Windows rules on every platform, so that the order is the same everywhere.
    append_natural_key(pathrules::base_name(path, pathrules::Style::Windows), out);
    out.push_back('\x01');
    append_natural_path_key(path, out);
}

Key natural_key(QStringView text)
{
    Key key;
    append_natural_key(text, key);
    return key;
}

Key natural_path_key(QStringView path)
{
    Key key;
    append_natural_path_key(path, key);
    return key;
}

Key natural_name_key(QStringView path)
{
    Key key;
    append_natural_name_key(path, key);
    return key;
}

namespace {

// One key in the sort: its bytes and its input position (which breaks ties, so that
// equal keys keep their input order).
struct SortItem {
    const unsigned char *bytes;
    std::size_t size;
    std::size_t index;
};

// The byte at `depth` shifted up by one, or 0 past the end: a key sorts before its
// extensions, and the U+0000 markers still sort before every other byte.
inline int byte_at(const SortItem &item, std::size_t depth)
{
    return depth < item.size ? int(item.bytes[depth]) + 1 : 0;
}

// a < b, given that their first `depth` bytes are equal.
inline bool item_less(const SortItem &a, const SortItem &b, std::size_t depth)
{
    const std::size_t common = std::min(a.size, b.size);
    if (common > depth) {
        if (const int c = std::memcmp(a.bytes + depth, b.bytes + depth, common - depth))
            return c < 0;
    }
    if (a.size != b.size)
        return a.size < b.size;
    return a.index < b.index;
}

constexpr std::size_t SMALL_RANGE = 12;

// Multikey quicksort: partitions by one byte at a time, so that the long prefixes
// that names share (and the zeros that fill digit runs) are read once per level
// instead of once per comparison.
void multikey_sort(SortItem *items, std::size_t n, std::size_t depth)
{
    while (n > SMALL_RANGE) {
        const int a = byte_at(items[0], depth);
        const int b = byte_at(items[n / 2], depth);
        const int c = byte_at(items[n - 1], depth);
        const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::size_t lt = 0, i = 0, gt = n;
        while (i < gt) {
            const int v = byte_at(items[i], depth);
            if (v < pivot)
                std::swap(items[lt++], items[i++]);
            else if (v > pivot)
                std::swap(items[i], items[--gt]);
            else
                ++i;
        }
        multikey_sort(items, lt, depth);
        multikey_sort(items + gt, n - gt, depth);
        items += lt;
        n = gt - lt;
        if (pivot == 0) {
            // Keys that end here are equal: input order decides.
            std::sort(items, items + n, [](const SortItem &x, const SortItem &y) { return x.index < y.index; });
            return;
        }
        ++depth;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const SortItem item = items[i];
        std::size_t j = i;
        for (; j > 0 && item_less(item, items[j - 1], depth); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

}  // namespace

namespace {

std::vector<std::size_t> order_of(std::vector<SortItem> &items)
{
    multikey_sort(items.data(), items.size(), 0);
    std::vector<std::size_t> order;
    order.reserve(items.size());
    for (const SortItem &item : items)
        order.push_back(item.index);
    return order;
}

}  // namespace

std::vector<std::size_t> sorted_order(const std::vector<Key> &keys)
{
    std::vector<SortItem> items;
    items.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        items.push_back({reinterpret_cast<const unsigned char *>(keys[i].data()), keys[i].size(), i});
    return order_of(items);
}

void KeyArena::reserve(std::size_t keys, std::size_t bytes)
{
    _ends.reserve(keys);
    _bytes.reserve(bytes);
}

void KeyArena::add_key(QStringView text)
{
    append_natural_key(text, _bytes);
    _ends.push_back(_bytes.size());
}

void KeyArena::add_path_key(QStringView path)
{
    append_natural_path_key(path, _bytes);
    _ends.push_back(_bytes.size());
}

void KeyArena::add_name_key(QStringView path)
{
    append_natural_name_key(path, _bytes);
    _ends.push_back(_bytes.size());
}

std::string_view KeyArena::key(std::size_t i) const
{
    const std::size_t begin = i == 0 ? 0 : _ends[i - 1];
    return std::string_view(_bytes).substr(begin, _ends[i] - begin);
}

std::vector<std::size_t> KeyArena::sorted_order() const
{
    std::vector<SortItem> items;
    items.reserve(_ends.size());
    const auto *base = reinterpret_cast<const unsigned char *>(_bytes.data());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < _ends.size(); ++i) {
        items.push_back({base + begin, _ends[i] - begin, i});
        begin = _ends[i];
    }
    return order_of(items);
}

QStringList natural_sorted(const QStringList &names)
{
    return natural_sorted(names, [](const QString &name) -> const QString & { return name; });
}

}  // namespace naturalsort
