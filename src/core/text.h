// Exact text rules shared by the whole program: white space, case folding,
// code-point order, line splitting and the byte decoders.
//
// Qt's own helpers differ from these rules in small ways (QChar::isSpace misses
// U+001C..U+001F, toCaseFolded folds only simply, QString compares UTF-16 units,
// Qt's Windows-1252 codec maps the undefined bytes), so every module goes through
// this one place instead.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The unit separator that joins a file name and its folder name in a search text.
inline constexpr char16_t UNIT_SEPARATOR = u'\x1f';
inline constexpr char16_t REPLACEMENT_CHARACTER = u'\xfffd';

// ---- White space -------------------------------------------------------------

// White space: general category Zs or bidirectional class WS, B or S (tab, LF, VT, FF,
// CR, U+001C..U+001F, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). A fixed table: no locale, the same on every machine.
bool is_space(char32_t c) noexcept;
// The same test for one UTF-16 unit (every white-space character lies in the BMP).
bool is_space(QChar c) noexcept;
// `s` without white space at both ends / at the start / at the end (a view into `s`).
QStringView strip(QStringView s) noexcept;
QStringView lstrip(QStringView s) noexcept;
QStringView rstrip(QStringView s) noexcept;
// `s` without white space at both ends, as a new string (shares `s` when nothing is cut).
QString stripped(const QString &s);
// The pieces of `s` between runs of white space; white space at the ends gives no piece.
QStringList split_ws(QStringView s);
// The same split, as views into `s`.
QList<QStringView> split_ws_views(QStringView s);

// ---- Case folding --------------------------------------------------------------

// Full Unicode case folding (ICU default folding): "Straße" -> "strasse",
// U+FB01 -> "fi", U+0149 -> U+02BC "n". ASCII-only text takes a fast path.
QString fold_case(QStringView s);
// The full case folding of `s` appended to `out` as UTF-8 (no allocation when `out`
// has room). Lone surrogates become U+FFFD.
void append_fold_case_utf8(QStringView s, std::string &out);
// The full case folding of `s` as UTF-8 bytes.
std::string fold_case_utf8(QStringView s);
// The full case folding of UTF-8 text, as UTF-8 (invalid bytes become U+FFFD).
std::string fold_case_utf8(std::string_view utf8);
// Full lower-case mapping (not folding), locale-free: what a Windows path's case
// form uses ("A" -> "a", U+0130 -> "i" + U+0307, final sigma handled).
QString to_lower(QStringView s);

// ---- Code-point order ------------------------------------------------------------

// Compares by Unicode code point (U+1F600 sorts after U+FF21, unlike a UTF-16
// comparison); a prefix sorts first. A lone surrogate counts as its own unit value.
// Returns <0, 0 or >0.
int compare_code_points(QStringView a, QStringView b) noexcept;
// a < b in code-point order.
bool code_point_less(QStringView a, QStringView b) noexcept;
// UTF-8 bytes compared as unsigned bytes give code-point order; the same contract.
int compare_code_points(std::string_view a, std::string_view b) noexcept;

// ---- Lines ---------------------------------------------------------------------

// The line boundaries: LF, CR, CR LF (one boundary), VT, FF, U+001C, U+001D, U+001E,
// U+0085, U+2028 and U+2029.
bool is_line_break(char32_t c) noexcept;
// True when `s` holds any of those line boundaries.
bool has_line_break(QStringView s) noexcept;
// The lines of `s` without their line ends, as views into `s`; a line end at the very
// end gives no extra empty line, and the empty text gives no line.
QList<QStringView> split_lines(QStringView s);

// ---- Decoding -----------------------------------------------------------------

inline constexpr char UTF8_BOM[] = "\xef\xbb\xbf";

// True when `data` is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(QByteArrayView data) noexcept;
// Strict UTF-8: no value when any byte is invalid. A leading byte-order mark is kept
// as U+FEFF.
std::optional<QString> decode_utf8_strict(QByteArrayView data);
// Strict UTF-8 after skipping one leading byte-order mark, when there is one.
std::optional<QString> decode_utf8_sig_strict(QByteArrayView data);
// UTF-8 with every byte that is not part of a well-formed sequence dropped.
QString decode_utf8_dropping_invalid(QByteArrayView data);
// UTF-8 with each maximal invalid subsequence replaced by one U+FFFD.
QString decode_utf8_replacing(QByteArrayView data);
// True when `data` starts with FF FE or FE FF.
bool has_utf16_bom(QByteArrayView data) noexcept;
// UTF-16 after its byte-order mark (FF FE little-endian, FE FF big-endian), the mark
// dropped; an unpaired surrogate or an odd last byte becomes U+FFFD. No value when
// `data` does not start with a mark.
std::optional<QString> decode_utf16_bom(QByteArrayView data);
// Strict Windows-1252: no value when `data` holds 0x81, 0x8D, 0x8F, 0x90 or 0x9D.
std::optional<QString> decode_cp1252_strict(QByteArrayView data);
// ISO 8859-1: every byte is the code point of the same value.
QString decode_latin1(QByteArrayView data);
// ASCII with every byte above 7F replaced by U+FFFD.
QString decode_ascii_replacing(QByteArrayView data);

// ---- Encoding ------------------------------------------------------------------

// UTF-8 of `s`; no value when `s` holds a lone surrogate (nothing can encode it).
std::optional<QByteArray> encode_utf8_strict(QStringView s);
// The same appended to `out`; false, with nothing appended, for a lone surrogate.
bool append_utf8_strict(QStringView s, std::string &out);
// UTF-8 of `s` appended to `out`; a lone surrogate becomes U+FFFD.
void append_utf8(QStringView s, std::string &out);

// ---- Other character rules ---------------------------------------------------------

// A decimal digit: general category Nd, any script.
bool is_decimal_digit(char32_t c) noexcept;
// The literal form of a text as log records show it: in single quotes (double quotes
// when the text holds a single quote and no double quote), with backslash escapes for
// the quote, the backslash, \t \n \r and every character that is not printable
// (\xhh, \uhhhh, \Uhhhhhhhh).
QString quoted_literal(QStringView s);

}  // namespace text
