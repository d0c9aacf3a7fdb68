/*
 * Rounds doubles, casts them to integers once their range has been checked, and turns numbers into
 * text and back without consulting the locale. The integer conversions round or truncate first,
 * test that result against the target range and only then cast it. Rounding to decimal places and
 * fixed-place text share one helper that writes the decimals into a stack buffer. The two readers
 * strip white space, take off the sign, check the characters themselves and put the sign back at
 * the end. Nothing here keeps state between calls.
 */
#include "core/numbers.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace numbers {

namespace {

// 2^63 as a double: the first value past the 64-bit range.
constexpr double TWO_POW_63 = 9223372036854775808.0;
// Longest fixed text: 309 integer digits, a sign, a point and 340 decimals.
constexpr int MAX_DECIMALS = 340;
using FixedBuffer = std::array<char, 720>;

bool fits_int64(double v) noexcept
{
    // The bounds are uneven because -2^63 is a valid int64 while 2^63 is one too many. INT64_MAX
    // has no exact double, so comparing against it would really compare against 2^63. NaN fails
    // both tests.
    return v >= -TWO_POW_63 && v < TWO_POW_63;
}

// `x` written with exactly `decimals` places (a C-locale %.Nf); returns the length.
std::size_t fixed_chars(double x, int decimals, FixedBuffer &buf) noexcept
{
    // The result's error code is not looked at: callers must pass a finite x and 0 to MAX_DECIMALS
    // places, which needs at most 651 of the 720 characters.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
    return std::size_t(r.ptr - buf.data());
}

char ascii_lower(char16_t c) noexcept
{
    // The narrowing cast keeps only the low byte, so the caller rules out characters from 0x80 up
    // first.
    return (c >= u'A' && c <= u'Z') ? char(c + 32) : char(c);
}

// `word` must be lower case already, since only `s` is folded.
bool equals_ascii_nocase(QStringView s, std::string_view word) noexcept
{
    if (s.size() != qsizetype(word.size()))
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].unicode() >= 0x80 || ascii_lower(s[i].unicode()) != word[std::size_t(i)])
            return false;
    }
    return true;
}

bool is_ascii_digit(QChar c) noexcept
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}  // namespace

// ---- Rounding ----

double round_half_even(double x) noexcept
{
    if (!std::isfinite(x))
        return x;
    // Works on the distance above the floor, for negatives too: -2.5 has floor -3 and distance
    // 0.5, and as -3 is odd the result is -2. For 16.5 the floor 16 is even and stays.
    const double lower = std::floor(x);
    const double diff = x - lower;  // exact: x and floor(x) share their exponent range
    double r;
    if (diff > 0.5)
        r = lower + 1.0;
    else if (diff < 0.5)
        r = lower;
    else
        r = (std::fmod(lower, 2.0) == 0.0) ? lower : lower + 1.0;
    // Keeps the sign of a zero result: -0.4 has floor -1 and distance 0.6, which gives 0.0 and
    // comes back as -0.0.
    return r == 0.0 ? std::copysign(0.0, x) : r;
}

double round_half_even(double x, int decimals) noexcept
{
    if (!std::isfinite(x))
        return x;
    if (decimals > MAX_DECIMALS)
        return x;  // every double is already exact at that many places
    // A negative count does not round to tens or hundreds; it acts as 0.
    if (decimals < 0)
        decimals = 0;
    // The exactly rounded decimal text, read back as the nearest double.
    FixedBuffer buf;
    // Going through text avoids the error of scaling: 2.675 * 100 comes out as exactly 267.5 and
    // would round to 2.68, though the stored value lies below the half.
    const std::size_t len = fixed_chars(x, decimals, buf);
    // from_chars leaves its target alone on failure, so x itself would then be returned.
    double result = x;
    std::from_chars(buf.data(), buf.data() + len, result);
    return result;
}

// ---- Guarded conversions ----

std::optional<std::int64_t> round_to_int(double x) noexcept
{
    const double r = round_half_even(x);
    // The range is tested on the rounded value, because that is what gets cast.
    if (!std::isfinite(r) || !fits_int64(r))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::int64_t round_to_int(double x, std::int64_t neutral) noexcept
{
    return round_to_int(x).value_or(neutral);
}

std::optional<std::int64_t> trunc_to_int(double x) noexcept
{
    if (!std::isfinite(x))
        return std::nullopt;
    const double t = std::trunc(x);
    if (!fits_int64(t))
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::int64_t trunc_to_int(double x, std::int64_t neutral) noexcept
{
    return trunc_to_int(x).value_or(neutral);
}

int round_to_int_clamped(double x, int lo, int hi, int neutral) noexcept
{
    // NaN must go first: it would fail both bound tests below and reach the cast.
    if (std::isnan(x))
        return neutral;
    // Infinities pass through the rounding unchanged and are caught by the bounds. Every int is
    // exact as a double, so the comparisons lose nothing.
    const double r = round_half_even(x);
    if (r <= double(lo))
        return lo;
    if (r >= double(hi))
        return hi;
    return static_cast<int>(r);
}

int clamp_to_int(std::int64_t v) noexcept
{
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// ---- Number texts ----

QString float_repr(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    // Infinities leave here because the steps below rely on finding an "e" in the text.
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX.
    std::array<char, 64> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
    const std::string_view sci(buf.data(), std::size_t(r.ptr - buf.data()));
    const bool negative = sci.front() == '-';
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    // Collects the bare digits: 1.25 is written "1.25e+00" and gives "125" with exponent 0, so
    // decpt is 1 and the point goes after the first digit.
    for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    // from_chars accepts a leading "-" but not a "+", so a plus is skipped and a minus is left for
    // it to read.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // The value is 0.d1d2... times 10^decpt.
    const int decpt = exponent + 1;
    const int ndigits = int(digits.size());
    std::string out;
    if (negative)
        out.push_back('-');
    // decpt is one above the exponent, so -3..16 here means exponents -4..15. 0.0001 has digits
    // "1" and decpt -3, giving "0." + "000" + "1"; 1e16 has decpt 17 and takes the exponent form.
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            out += "0.";
            out.append(std::size_t(-decpt), '0');
            out += digits;
        } else if (decpt >= ndigits) {
            // Whole values are filled with zeros up to the point: 1500 has digits "15" and decpt
            // 4, giving "1500.0". Zero has the single digit "0" and decpt 1, giving "0.0".
            out += digits;
            out.append(std::size_t(decpt - ndigits), '0');
            out += ".0";
        } else {
            out.append(digits, 0, std::size_t(decpt));
            out.push_back('.');
            out.append(digits, std::size_t(decpt));
        }
    } else {
        out.push_back(digits[0]);
        if (ndigits > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        const int e = decpt - 1;
        out.push_back('e');
        out.push_back(e < 0 ? '-' : '+');
        const int magnitude = e < 0 ? -e : e;
        if (magnitude < 10)
            out.push_back('0');
        out += std::to_string(magnitude);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString format_fixed(double x, int decimals)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Clamping keeps the text within FixedBuffer.
    decimals = std::clamp(decimals, 0, MAX_DECIMALS);
    FixedBuffer buf;
    const std::size_t len = fixed_chars(x, decimals, buf);
    return QString::fromLatin1(buf.data(), qsizetype(len));
}

QString group_thousands(std::int64_t n)
{
    // The magnitude as unsigned, so that the smallest int64 has one too.
    std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
    // Filled from the end backwards. The longest text takes 26 characters: 19 digits, 6 commas and
    // a sign.
    std::array<char, 32> buf;
    std::size_t pos = buf.size();
    int count = 0;
    // Testing at the end lets 0 produce its one digit. The comma is written only when another
    // digit follows, so 123456 becomes "123,456" with no comma in front.
    do {
        if (count > 0 && count % 3 == 0)
            buf[--pos] = ',';
        buf[--pos] = char('0' + magnitude % 10);
        magnitude /= 10;
        ++count;
    } while (magnitude != 0);
    if (n < 0)
        buf[--pos] = '-';
    return QString::fromLatin1(buf.data() + pos, qsizetype(buf.size() - pos));
}

// ---- Reading numbers ----

std::optional<double> parse_float(QStringView s) noexcept
{
    s = text::strip(s);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        // The sign is kept aside because from_chars takes no "+". A second sign, as in "+-5", is
        // then refused for want of a digit.
        negative = s[0] == u'-';
        s = s.sliced(1);
    }
    if (equals_ascii_nocase(s, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    if (equals_ascii_nocase(s, "inf") || equals_ascii_nocase(s, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Check the form and copy it as ASCII: digits [. digits] [e [sign] digits].
    std::string ascii;
    ascii.reserve(std::size_t(s.size()));
    qsizetype i = 0;
    const qsizetype n = s.size();
    int int_digits = 0, frac_digits = 0;
    int first_nonzero = -1;  // index among all mantissa digits
    while (i < n && is_ascii_digit(s[i])) {
        if (first_nonzero < 0 && s[i] != u'0')
            first_nonzero = int_digits;
        ascii.push_back(char(s[i++].unicode()));
        ++int_digits;
    }
    if (i < n && s[i] == u'.') {
        ascii.push_back('.');
        ++i;
        while (i < n && is_ascii_digit(s[i])) {
            if (first_nonzero < 0 && s[i] != u'0')
                first_nonzero = int_digits + frac_digits;
            ascii.push_back(char(s[i++].unicode()));
            ++frac_digits;
        }
    }
    // Refuses texts such as "", "." and "e5", while "5." and ".5" pass.
    if (int_digits + frac_digits == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        bool exp_negative = false;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            exp_negative = s[i] == u'-';
            ascii.push_back(char(s[i++].unicode()));
        }
        int exp_digits = 0;
        while (i < n && is_ascii_digit(s[i])) {
            // Stops growing at a billion or more, so a long exponent cannot overflow; it stays
            // below 10^10. The text copy still receives every digit.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (s[i].unicode() - u'0');
            ascii.push_back(char(s[i++].unicode()));
            ++exp_digits;
        }
        if (exp_digits == 0)
            return std::nullopt;
        if (exp_negative)
            exponent = -exponent;
    }
    // Anything left over, as in "1,5" or "1 2", refuses the whole text.
    if (i != n)
        return std::nullopt;

    double value = 0.0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the double range: the decimal exponent of the first significant digit
        // tells an overflow from an underflow.
        const long long magnitude = (int_digits - first_nonzero - 1) + exponent;
        // For "1e400" the sum is (1 - 0 - 1) + 400 = 400, an infinity. For "0.001e-400" the first
        // nonzero digit has index 3, so (1 - 3 - 1) - 400 = -403 gives zero.
        value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    // Negating last also gives "-0" and negative underflows their -0.0.
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_whole(QStringView s) noexcept
{
    s = text::strip(s);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        s = s.sliced(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Accumulate the magnitude as unsigned, saturating past the 64-bit range.
    constexpr std::uint64_t LIMIT = std::uint64_t(1) << 63;  // |INT64_MIN|
    std::uint64_t magnitude = 0;
    // The test before each step keeps magnitude * 10 + digit at or below LIMIT. Once at LIMIT it
    // stays there, but the loop runs on so that a later non-digit still refuses the text.
    for (QChar c : s) {
        if (!is_ascii_digit(c))
            return std::nullopt;
        const std::uint64_t digit = c.unicode() - u'0';
        if (magnitude <= (LIMIT - digit) / 10)
            magnitude = magnitude * 10 + digit;
        else
            magnitude = LIMIT;
    }
    // LIMIT has no positive int64, so it is mapped to the minimum directly instead of being cast
    // and negated. "-9223372036854775808" is therefore exact, while the same digits without the
    // sign give the maximum.
    if (negative)
        return magnitude >= LIMIT ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return magnitude >= LIMIT ? std::numeric_limits<std::int64_t>::max() : std::int64_t(magnitude);
}

}  // namespace numbers
