/*
 * Decodes bytes into UTF-16 text, encodes text as UTF-8, and trims, splits, folds, compares and
 * quotes text. The functions keep no state between calls, so no order of calls is needed. The
 * UTF-8 decoders share decode_utf8, whose mode decides what an invalid byte does; it and
 * is_valid_utf8 both rest on utf8_sequence, so they agree on what is well-formed. Output to UTF-8,
 * folded or not, goes through put_utf16_as_utf8. Case mapping handles ASCII itself and passes
 * other text to ICU. Functions that return views point into the caller's text, which must outlive
 * them.
 */
#include "core/text.h"

#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace text {

namespace {

// White space below U+0040 as a bit mask: tab..CR, U+001C..U+001F and space.
constexpr std::uint64_t ASCII_SPACE_MASK = (std::uint64_t{0x1f} << 0x09) | (std::uint64_t{0xf} << 0x1c)
                                           | (std::uint64_t{1} << 0x20);

// Stops at the first unit of 0x80 or above; an empty text counts as ASCII. fold_case and to_lower
// use it to choose the path without ICU.
bool is_ascii_only(QStringView s) noexcept
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The two ASCII letter ranges lie 32 apart: 'A' 0x41 becomes 'a' 0x61. Other units pass through
// unchanged.
char16_t ascii_lower(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// ASCII text with A..Z lowered: folding and lower-casing agree on ASCII.
QString ascii_lower_copy(QStringView s)
{
    // The length cannot change for ASCII, and the loop below writes every unit, so the buffer
    // needs no initial fill.
    QString out(s.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (QChar c : s)
        *dst++ = QChar(ascii_lower(c.unicode()));
    return out;
}

// Appends one code point as UTF-8.
void put_utf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        // Worked example for U+20AC: c >> 12 is 2, giving E2; the middle six bits are 0x02, giving
        // 82; the low six bits are 0x2C, giving AC.
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// Appends UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
void put_utf16_as_utf8(const char16_t *p, qsizetype n, std::string &out)
{
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        // The bound on i + 1 comes before the read of the next unit, so a lead surrogate at the
        // very end falls through to the replacement below.
        if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(p[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, p[i + 1]);
            // The trail surrogate is used up here; the loop's own step then passes the lead.
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            c = REPLACEMENT_CHARACTER;
        }
        put_utf8(c, out);
    }
}

// Full case folding of a run of UTF-16 units into `out` (which is resized).
void icu_fold(const char16_t *p, qsizetype n, QVarLengthArray<char16_t, 256> &out)
{
    // Folding grows a text by at most three times.
    out.resize(std::max<qsizetype>(n * 3, 1));
    // ICU functions do nothing when the error code already holds a failure, so it must start as
    // success, and be reset before the second call.
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                reinterpret_cast<const UChar *>(p), int32_t(n), U_FOLD_CASE_DEFAULT, &err);
    // On overflow ICU still returns the full length it needs, so one retry with exactly that size
    // is enough.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(len);
        err = U_ZERO_ERROR;
        len = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                            reinterpret_cast<const UChar *>(p), int32_t(n), U_FOLD_CASE_DEFAULT, &err);
    }
    if (U_FAILURE(err)) {
        // Cannot happen with a large enough buffer; keep the text rather than lose it.
        out.resize(n);
        std::copy(p, p + n, out.data());
        return;
    }
    // Trims the generous working size to the folded length; callers take the length of the result
    // from buf.size().
    out.resize(len);
}

// The code point that starts at unit i (a lone surrogate counts as its unit).
char32_t code_point_at(QStringView s, qsizetype i, qsizetype *units) noexcept
{
    const char16_t c = s[i].unicode();
    if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1].unicode())) {
        *units = 2;
        return U16_GET_SUPPLEMENTARY(c, s[i + 1].unicode());
    }
    *units = 1;
    return c;
}

// ---- UTF-8 decoding core ----

enum class Invalid { Fail, Drop, Replace };

// Length of the well-formed sequence at p (1..4), or 0 when none starts there; in that
// case *bad is the length of the maximal invalid subpart (at least 1).
int utf8_sequence(const unsigned char *p, qsizetype n, char32_t *cp, int *bad) noexcept
{
    // The first byte is read without a check, so n must be at least 1; both callers test i < n
    // first.
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int need;
    // These bounds apply to the second byte only. Certain lead bytes narrow them, which rejects
    // overlong forms, surrogates and values above U+10FFFF before they are assembled.
    unsigned char lo = 0x80, hi = 0xbf;
    char32_t c;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; they end in
    // the last branch as one bad byte.
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        need = 1;
        c = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        need = 2;
        c = b0 & 0x0f;
        // E0 needs a second byte from A0, since anything lower would encode a value below U+0800.
        // ED stops at 9F, since ED A0 would begin the surrogates at U+D800.
        if (b0 == 0xe0)
            lo = 0xa0;
        else if (b0 == 0xed)
            hi = 0x9f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        need = 3;
        c = b0 & 0x07;
        // F0 needs a second byte from 90, since lower ones give values below U+10000. F4 stops at
        // 8F, which ends the range at U+10FFFF.
        if (b0 == 0xf0)
            lo = 0x90;
        else if (b0 == 0xf4)
            hi = 0x8f;
    } else {
        *bad = 1;
        return 0;
    }
    for (int k = 1; k <= need; ++k) {
        // The data ends inside the sequence. The k bytes seen so far were a valid beginning, so
        // they count as one bad part: E2 82 at the end gives *bad = 2 and a single replacement.
        if (k >= n) {
            *bad = k;
            return 0;
        }
        const unsigned char b = p[k];
        // The offending byte is not part of the bad length, because it may start a sequence of its
        // own. For ED A0 80 the result is 1 at ED, then 1 for each stray byte after it, so three
        // replacements in all.
        if (b < lo || b > hi) {
            *bad = k;
            return 0;
        }
        // From the third byte on, the full continuation range applies again.
        lo = 0x80;
        hi = 0xbf;
        c = (c << 6) | (b & 0x3f);
    }
    *cp = c;
    return need + 1;
}

// Decodes UTF-8; returns false only in Fail mode on an invalid byte.
bool decode_utf8(QByteArrayView data, Invalid mode, QString &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype n = data.size();
    out.clear();
    // UTF-16 never needs more units than UTF-8 has bytes: four bytes give two units, and a
    // replacement stands for at least one byte. The reserved size therefore covers the whole
    // result.
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // Fast path for runs of ASCII.
        qsizetype j = i;
        while (j < n && p[j] < 0x80)
            ++j;
        if (j > i) {
            const qsizetype old = out.size();
            out.resize(old + (j - i));
            // The pointer is taken after the resize, which may move the buffer.
            QChar *dst = out.data() + old;
            for (qsizetype k = i; k < j; ++k)
                *dst++ = QChar(char16_t(p[k]));
            i = j;
            if (i >= n)
                break;
        }
        char32_t cp = 0;
        int bad = 0;
        // The byte at i is 0x80 or above here, since the ASCII run has been consumed. A result of
        // 0 leaves cp unset and sets bad.
        const int len = utf8_sequence(p + i, n - i, &cp, &bad);
        if (len > 0) {
            if (cp >= 0x10000) {
                out.append(QChar(U16_LEAD(cp)));
                out.append(QChar(U16_TRAIL(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += len;
            continue;
        }
        // On failure `out` still holds the text decoded so far; decode_utf8_strict discards it.
        if (mode == Invalid::Fail)
            return false;
        if (mode == Invalid::Replace)
            out.append(QChar(REPLACEMENT_CHARACTER));
        // bad is at least 1, so the loop moves forward on invalid input too.
        i += bad;
    }
    return true;
}

bool starts_with_utf8_bom(QByteArrayView data) noexcept
{
    // The size is tested first, so memcmp does not read past the end of short data.
    return data.size() >= 3 && std::memcmp(data.data(), UTF8_BOM, 3) == 0;
}

bool is_printable(char32_t c) noexcept
{
    // The plain space has to be accepted before the switch, because its category is the space
    // separator one that the switch rejects. Other spaces, such as U+00A0, are thus not printable
    // and get escaped by quoted_literal.
    if (c == u' ')
        return true;
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return false;
    default:
        return true;
    }
}

}  // namespace

// ---- White space ----

bool is_space(char32_t c) noexcept
{
    // The mask has 64 bits, so the shift is defined only for values below 0x40. For a tab, bit 9
    // is set and the result is true.
    if (c < 0x40)
        return (ASCII_SPACE_MASK >> c) & 1;
    if (c < 0x80)
        return false;
    switch (c) {
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

bool is_space(QChar c) noexcept
{
    return is_space(char32_t(c.unicode()));
}

QStringView lstrip(QStringView s) noexcept
{
    qsizetype i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    // For a text of white space only, i equals the size and the result is an empty view.
    return s.sliced(i);
}

QStringView rstrip(QStringView s) noexcept
{
    qsizetype n = s.size();
    while (n > 0 && is_space(s[n - 1]))
        --n;
    return s.first(n);
}

QStringView strip(QStringView s) noexcept
{
    return rstrip(lstrip(s));
}

QString stripped(const QString &s)
{
    const QStringView v = strip(QStringView(s));
    // A strip can only shorten, so equal lengths mean nothing was cut and the original can be
    // returned without copying its characters.
    if (v.size() == s.size())
        return s;
    return v.toString();
}

QList<QStringView> split_ws_views(QStringView s)
{
    QList<QStringView> pieces;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && is_space(s[i]))
            ++i;
        // Reached after trailing white space, or when the text holds nothing else; without it an
        // empty piece would be appended.
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !is_space(s[i]))
            ++i;
        pieces.append(s.sliced(start, i - start));
    }
    return pieces;
}

QStringList split_ws(QStringView s)
{
    QStringList pieces;
    for (QStringView piece : split_ws_views(s))
        pieces.append(piece.toString());
    return pieces;
}

// ---- Case folding ----

QString fold_case(QStringView s)
{
    // ASCII text skips ICU and its intermediate buffer; the result is the same.
    if (is_ascii_only(s))
        return ascii_lower_copy(s);
    QVarLengthArray<char16_t, 256> buf;
    icu_fold(s.utf16(), s.size(), buf);
    return QString(reinterpret_cast<const QChar *>(buf.data()), buf.size());
}

// Folding in separate runs gives the same result as folding the whole text, because default case
// folding treats each code point without regard to its neighbours. A cut beside an ASCII unit
// cannot split a surrogate pair either. For "Straße", "stra" is written directly, ICU turns the
// run "ß" into "ss", and "e" is written directly.
void append_fold_case_utf8(QStringView s, std::string &out)
{
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    // One buffer serves all the runs; icu_fold resizes it for each, and up to 256 units stay off
    // the heap.
    QVarLengthArray<char16_t, 256> buf;
    qsizetype i = 0;
    while (i < n) {
        // ASCII runs fold without ICU; other runs (up to the next ASCII unit) through it.
        while (i < n && p[i] < 0x80) {
            const char16_t c = p[i++];
            out.push_back(char((c >= u'A' && c <= u'Z') ? c + 32 : c));
        }
        const qsizetype start = i;
        while (i < n && p[i] >= 0x80)
            ++i;
        if (i > start) {
            icu_fold(p + start, i - start, buf);
            put_utf16_as_utf8(buf.data(), buf.size(), out);
        }
    }
}

std::string fold_case_utf8(QStringView s)
{
    std::string out;
    out.reserve(std::size_t(s.size()) + 8);
    append_fold_case_utf8(s, out);
    return out;
}

std::string fold_case_utf8(std::string_view utf8)
{
    bool ascii = true;
    for (char c : utf8) {
        // char may be signed, in which case bytes from 0x80 up would be negative and the
        // comparison would miss them.
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(utf8);
        for (char &c : out) {
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
        return out;
    }
    QString decoded;
    // The return value can be ignored, since only Fail mode returns false. The text then takes the
    // UTF-16 route, so both overloads fold by the same rules.
    decode_utf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())), Invalid::Replace, decoded);
    return fold_case_utf8(QStringView(decoded));
}

// Unlike folding, lower-casing depends on context: a capital sigma at the end of a word becomes a
// different letter than elsewhere. The text therefore goes to ICU whole and must not be cut into
// runs.
QString to_lower(QStringView s)
{
    if (is_ascii_only(s))
        return ascii_lower_copy(s);
    // Lower-casing grows a text by at most three times (U+0130 takes two units).
    QVarLengthArray<char16_t, 256> buf(std::max<qsizetype>(s.size() * 3, 1));
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strToLower(reinterpret_cast<UChar *>(buf.data()), int32_t(buf.size()),
                                     reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()), "", &err);
    // If ICU fails, the text is kept with its case unchanged instead of being lost.
    if (U_FAILURE(err))
        return s.toString();
    return QString(reinterpret_cast<const QChar *>(buf.data()), len);
}

// ---- Code-point order ----

int compare_code_points(QStringView a, QStringView b) noexcept
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    while (i < n && pa[i] == pb[i])
        ++i;
    // One text is a prefix of the other, or they are equal, so the lengths decide.
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // Below the surrogate range units and code points agree.
    if (pa[i] < 0xd800 && pb[i] < 0xd800)
        return pa[i] < pb[i] ? -1 : 1;
    // Step back onto a shared lead surrogate, then compare whole code points.
    if (i > 0 && U16_IS_LEAD(pa[i - 1]))
        --i;
    // For U+1F600 against U+FF21 the units D83D and FF21 would order the wrong way round; the code
    // points put U+FF21 first. A second turn is needed when the shared lead is unpaired in both
    // texts: it compares equal, and the next unit decides.
    while (i < a.size() && i < b.size()) {
        qsizetype ua = 0, ub = 0;
        const char32_t ca = code_point_at(a, i, &ua);
        const char32_t cb = code_point_at(b, i, &ub);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        i += ua;  // equal code points take equal units
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool code_point_less(QStringView a, QStringView b) noexcept
{
    return compare_code_points(a, b) < 0;
}

int compare_code_points(std::string_view a, std::string_view b) noexcept
{
    const int r = a.compare(b);  // char_traits<char>::compare compares as unsigned bytes
    // compare may return any negative or positive number; this narrows it to -1, 0 or 1, like the
    // UTF-16 overload.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- Lines ----

bool is_line_break(char32_t c) noexcept
{
    // U+001F is white space for is_space but no line end here, so a text joined with
    // UNIT_SEPARATOR stays on one line.
    switch (c) {
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x1c:
    case 0x1d:
    case 0x1e:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool has_line_break(QStringView s) noexcept
{
    // Every line boundary is a single UTF-16 unit.
    return std::any_of(s.begin(), s.end(), [](QChar c) { return is_line_break(c.unicode()); });
}

QList<QStringView> split_lines(QStringView s)
{
    QList<QStringView> lines;
    const qsizetype n = s.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (!is_line_break(c)) {
            ++i;
            continue;
        }
        lines.append(s.sliced(start, i - start));
        // CR LF is stepped over as one boundary. In "a\r\nb" the break is at 1, "a" is appended
        // and the next line starts at 3; a step of 1 would add an empty line between them.
        i += (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    // Only text after the last boundary is left to add. "a\n" leaves start equal to n and gives
    // one line, while "\n\na" gives two empty lines and "a".
    if (start < n)
        lines.append(s.sliced(start));
    return lines;
}

// ---- Decoding ----

bool is_valid_utf8(QByteArrayView data) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII, the bulk of a playlist, eight bytes at a time.
        for (std::uint64_t word = 0; i + 8 <= n; i += 8) {
            // memcpy reads the eight bytes at any alignment. The mask tests the top bit of every
            // byte, so the byte order of the machine does not matter.
            std::memcpy(&word, p + i, sizeof word);
            if (word & 0x8080808080808080u)
                break;
        }
        if (i >= n)
            break;
        // Steps singly over ASCII that precedes a non-ASCII byte in the same group of eight, or
        // that is left in a tail shorter than eight.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        int bad = 0;
        const int len = utf8_sequence(p + i, n - i, &cp, &bad);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::optional<QString> decode_utf8_strict(QByteArrayView data)
{
    QString out;
    if (!decode_utf8(data, Invalid::Fail, out))
        return std::nullopt;
    return out;
}

std::optional<QString> decode_utf8_sig_strict(QByteArrayView data)
{
    // Only one mark is removed; a second one directly after it is decoded as U+FEFF.
    if (starts_with_utf8_bom(data))
        data = data.sliced(3);
    return decode_utf8_strict(data);
}

QString decode_utf8_dropping_invalid(QByteArrayView data)
{
    QString out;
    decode_utf8(data, Invalid::Drop, out);
    return out;
}

QString decode_utf8_replacing(QByteArrayView data)
{
    QString out;
    decode_utf8(data, Invalid::Replace, out);
    return out;
}

bool has_utf16_bom(QByteArrayView data) noexcept
{
    if (data.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    return (b0 == 0xff && b1 == 0xfe) || (b0 == 0xfe && b1 == 0xff);
}

std::optional<QString> decode_utf16_bom(QByteArrayView data)
{
    if (!has_utf16_bom(data))
        return std::nullopt;
    const bool little = static_cast<unsigned char>(data[0]) == 0xff;
    const auto *p = reinterpret_cast<const unsigned char *>(data.data()) + 2;
    const qsizetype n = data.size() - 2;
    auto unit = [&](qsizetype k) -> char16_t {
        // Reads the bytes at k and k + 1, so the caller must know that both exist. In
        // little-endian order 3D D8 gives D83D.
        return little ? char16_t(p[k] | (p[k + 1] << 8)) : char16_t((p[k] << 8) | p[k + 1]);
    };
    QString out;
    out.reserve(n / 2 + 1);
    qsizetype i = 0;
    while (i < n) {
        if (n - i < 2) {  // an odd last byte
            out.append(QChar(REPLACEMENT_CHARACTER));
            break;
        }
        const char16_t u = unit(i);
        if (!U16_IS_SURROGATE(u)) {
            out.append(QChar(u));
            i += 2;
        } else if (U16_IS_TRAIL(u)) {
            out.append(QChar(REPLACEMENT_CHARACTER));
            // A trail surrogate with no lead before it is replaced alone, and decoding goes on
            // with the next unit.
            i += 2;
        } else if (n - i < 4) {  // a lead surrogate cut off by the end: one replacement
            out.append(QChar(REPLACEMENT_CHARACTER));
            break;
        } else if (const char16_t u2 = unit(i + 2); U16_IS_TRAIL(u2)) {
            // A proper pair is copied as its two units, since the target is UTF-16 as well.
            out.append(QChar(u));
            out.append(QChar(u2));
            i += 4;
        } else {
            // Only the lead is consumed, because the unit after it may be valid: D83D 0041 gives
            // U+FFFD and then "A".
            out.append(QChar(REPLACEMENT_CHARACTER));
            i += 2;
        }
    }
    return out;
}

std::optional<QString> decode_cp1252_strict(QByteArrayView data)
{
    // 0x80..0x9F; 0 marks the five undefined bytes.
    static constexpr char16_t HIGH[32] = {
        0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
        0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
        0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
        0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
    };
    QString out(data.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char ch : data) {
        const auto b = static_cast<unsigned char>(ch);
        // Outside 0x80..0x9F a byte is its own code point, as in ISO 8859-1.
        char16_t c = b;
        if (b >= 0x80 && b <= 0x9f) {
            // 0x80 reads entry 0 and gives U+20AC; 0x81 reads entry 1, which is 0, and ends the
            // decoding without a value. The byte 0x00 does not reach the table, so it is not
            // mistaken for the marker.
            c = HIGH[b - 0x80];
            if (c == 0)
                return std::nullopt;
        }
        *dst++ = QChar(c);
    }
    return out;
}

QString decode_latin1(QByteArrayView data)
{
    return QString::fromLatin1(data);
}

QString decode_ascii_replacing(QByteArrayView data)
{
    QString out(data.size(), Qt::Uninitialized);
    QChar *c = out.data();
    for (const char byte : data) {
        const auto b = static_cast<unsigned char>(byte);
        *c++ = b > 0x7F ? QChar(REPLACEMENT_CHARACTER) : QChar(char16_t(b));
    }
    return out;
}

// ---- Encoding ----

bool append_utf8_strict(QStringView s, std::string &out)
{
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    // The whole text is checked before anything is written, which is what leaves `out` untouched
    // on failure. Once it passes, put_utf16_as_utf8 finds no surrogate to replace.
    for (qsizetype i = 0; i < n; ++i) {
        if (!U16_IS_SURROGATE(p[i]))
            continue;
        if (U16_IS_LEAD(p[i]) && i + 1 < n && U16_IS_TRAIL(p[i + 1])) {
            ++i;
            continue;
        }
        return false;
    }
    put_utf16_as_utf8(p, n, out);
    return true;
}

std::optional<QByteArray> encode_utf8_strict(QStringView s)
{
    std::string out;
    out.reserve(std::size_t(s.size()) + 8);
    if (!append_utf8_strict(s, out))
        return std::nullopt;
    return QByteArray(out.data(), qsizetype(out.size()));
}

void append_utf8(QStringView s, std::string &out)
{
    put_utf16_as_utf8(s.utf16(), s.size(), out);
}

// ---- Other character rules ----

bool is_decimal_digit(char32_t c) noexcept
{
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    // The category also admits digits of other scripts, such as U+0663, but not superscripts such
    // as U+00B2.
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

QString quoted_literal(QStringView s)
{
    const bool has_single = s.contains(u'\'');
    const bool has_double = s.contains(u'"');
    // A text with only single quotes goes in double quotes, so it needs no escape. With both
    // kinds, single quotes are used and the ones inside are escaped.
    const char16_t quote = (has_single && !has_double) ? u'"' : u'\'';
    static constexpr char HEX[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out.append(QChar(quote));
    auto put_hex = [&](char32_t c, int digits) {
        // Writes the highest digit first and pads with zeros: 0x1B with two digits gives "1b".
        for (int k = digits - 1; k >= 0; --k)
            out.append(QChar(char16_t(HEX[(c >> (4 * k)) & 0xf])));
    };
    for (qsizetype i = 0; i < s.size();) {
        qsizetype units = 0;
        const char32_t c = code_point_at(s, i, &units);
        // Only the chosen quote is escaped; the other kind is copied as it stands.
        if (c == quote || c == u'\\') {
            out.append(u'\\');
            out.append(QChar(char16_t(c)));
        } else if (c == u'\t') {
            out.append(u"\\t");
        } else if (c == u'\n') {
            out.append(u"\\n");
        } else if (c == u'\r') {
            out.append(u"\\r");
        } else if (c < 0x20 || c == 0x7f) {
            out.append(u"\\x");
            put_hex(c, 2);
        } else if (c < 0x7f) {
            out.append(QChar(char16_t(c)));
        } else if (!is_printable(c)) {
            if (c < 0x100) {
                out.append(u"\\x");
                put_hex(c, 2);
            } else if (c < 0x10000) {
                out.append(u"\\u");
                put_hex(c, 4);
            } else {
                out.append(u"\\U");
                put_hex(c, 8);
            }
        } else {
            // Copies one or two units, so a printable pair stays together.
            out.append(s.sliced(i, units));
        }
        i += units;
    }
    out.append(QChar(quote));
    return out;
}

}  // namespace text
