#include "core/naturalsort.h"

#include "core/pathrules.h"
#include "core/text.h"

#include <numeric>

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

std::vector<std::size_t> sorted_order(const std::vector<Key> &keys)
{
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The index breaks ties, which keeps equal keys in their input order without the
    // extra memory of a stable sort.
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

QStringList natural_sorted(const QStringList &names)
{
    return natural_sorted(names, [](const QString &name) -> const QString & { return name; });
}

}  // namespace naturalsort
