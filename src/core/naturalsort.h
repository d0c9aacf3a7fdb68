// The "human" order of names and paths: "Track 2" before "Track 10", letters
// without regard to case, numbers before letters.
//
// Each name becomes one plain key made once; sorting is then an ordinary sort of
// the keys. Keys are UTF-8 byte strings (with embedded U+0000 and U+0001 markers):
// comparing them as unsigned bytes, as std::string's operator< does, is comparing
// by code point. No locale and no system call: the order is the same everywhere.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace naturalsort {

// Digit runs (any Unicode decimal digits) shorter than this are filled on the left
// with ASCII "0" to this many characters.
inline constexpr int PAD = 20;

// A key: UTF-8 bytes, compared as unsigned bytes (std::string's operator<).
using Key = std::string;

// The key of a name: its full case folding with every digit run filled to PAD
// characters, then U+0000, then the name itself, so that names differing only in
// letter case or leading zeros still have a fixed order ("ABC" < "abc", "01" < "1").
Key natural_key(QStringView text);
// The key of a path that sorts folder by folder: case folded, digit runs filled,
// every run of "\" and "/" made one U+0000. Paths differing only in letter case,
// leading zeros or separators get equal keys.
Key natural_path_key(QStringView path);
// The key that sorts paths by file name (the last component by the Windows rules,
// on every platform), then by natural_path_key of the whole path.
Key natural_name_key(QStringView path);

// The same keys appended to `out` (lets a caller reuse one buffer).
void append_natural_key(QStringView text, std::string &out);
void append_natural_path_key(QStringView path, std::string &out);
void append_natural_name_key(QStringView path, std::string &out);

// The order of `keys` as indexes: ascending, equal keys in their input order.
std::vector<std::size_t> sorted_order(const std::vector<Key> &keys);

// Many keys in one buffer, so that sorting a large list makes no allocation per key.
class KeyArena {
public:
    void reserve(std::size_t keys, std::size_t bytes);
    // Appends the natural_key, natural_path_key or natural_name_key of one item.
    void add_key(QStringView text);
    void add_path_key(QStringView path);
    void add_name_key(QStringView path);

    std::size_t size() const { return _ends.size(); }
    std::string_view key(std::size_t i) const;
    // The order of the keys as indexes: ascending, equal keys in their input order.
    std::vector<std::size_t> sorted_order() const;

private:
    std::string _bytes;
    std::vector<std::size_t> _ends;  // where each key ends in _bytes
};

// A new list of `items` in the order of natural_key of each item's name;
// `name_of(item)` gives the name (anything a QStringView takes). Stable.
template <typename T, typename NameOf>
std::vector<T> natural_sorted(const std::vector<T> &items, NameOf name_of)
{
    KeyArena keys;
    keys.reserve(items.size(), items.size() * 64);
    for (const T &item : items)
        keys.add_key(QStringView(name_of(item)));
    std::vector<T> out;
    out.reserve(items.size());
    for (const std::size_t i : keys.sorted_order())
        out.push_back(items[i]);
    return out;
}

// Items in the order of natural_key of name_of(item). Stable.
template <typename T, typename NameOf>
QList<T> natural_sorted(const QList<T> &items, NameOf name_of)
{
    KeyArena keys;
    keys.reserve(std::size_t(items.size()), std::size_t(items.size()) * 64);
    for (const T &item : items)
        keys.add_key(QStringView(name_of(item)));
    QList<T> out;
    out.reserve(items.size());
    for (const std::size_t i : keys.sorted_order())
        out.push_back(items[qsizetype(i)]);
    return out;
}

// The names in natural_key order. Stable.
QStringList natural_sorted(const QStringList &names);

}  // namespace naturalsort
