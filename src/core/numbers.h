// Exact number rules shared by the whole program: rounding, number texts,
// reading numbers from texts and guarded float-to-integer conversions.
//
// Every conversion of a floating-point number to an integer goes through here:
// NaN, infinities and out-of-range values never reach a cast (undefined behaviour
// in C++); they give no value or the caller's neutral value.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace numbers {

// ---- Rounding ------------------------------------------------------------------

// `x` rounded to a whole number, an exact half going to the even neighbour
// (16.5 -> 16, 9.5 -> 10, -2.5 -> -2). NaN and infinities come back unchanged.
double round_half_even(double x) noexcept;
// `x` rounded to `decimals` places (0..340) by its exact binary value, an exact half
// going to the even neighbour, as the nearest double (0.15 -> 0.1 since 0.15 is
// stored as 0.1499..., 2.675 -> 2.67). NaN and infinities come back unchanged.
double round_half_even(double x, int decimals) noexcept;

// ---- Guarded conversions -----------------------------------------------------------

// `x` rounded half to even, as an integer; no value for NaN, infinities and values
// outside the 64-bit range.
std::optional<std::int64_t> round_to_int(double x) noexcept;
// The same, with `neutral` in place of no value.
std::int64_t round_to_int(double x, std::int64_t neutral) noexcept;
// `x` with its fraction dropped (59.9 -> 59, -3.7 -> -3); no value for NaN,
// infinities and values outside the 64-bit range.
std::optional<std::int64_t> trunc_to_int(double x) noexcept;
// The same, with `neutral` in place of no value.
std::int64_t trunc_to_int(double x, std::int64_t neutral) noexcept;
// `x` rounded half to even and limited to lo..hi; NaN gives `neutral`, infinities
// and huge values give the nearer bound.
int round_to_int_clamped(double x, int lo, int hi, int neutral) noexcept;
// `v` limited to the range of int (for sizes and counts handed to Qt).
int clamp_to_int(std::int64_t v) noexcept;

// ---- Number texts ------------------------------------------------------------------

// The shortest decimal text that reads back to the same double, always with a
// decimal point or an exponent: "1.0", "1.25", "-0.0", "1e+16", "1000000000000000.0",
// "1e-05", "5e-324"; plain digits for exponents -4..15, otherwise the exponent form
// with a sign and at least two exponent digits. NaN gives "nan", infinities "inf"
// and "-inf".
QString float_repr(double x);
// `x` with exactly `decimals` places (0..340), rounded half to even by its exact
// binary value, like printf's %.Nf in the C locale ("2.67" for 2.675 and 2).
// NaN gives "nan", infinities "inf" and "-inf"; -0.0 keeps its sign.
QString format_fixed(double x, int decimals);
// `n` with "," between groups of three digits, whatever the user's locale
// ("1,234,567", "-1,000", "999").
QString group_thousands(std::int64_t n);

// ---- Reading numbers ---------------------------------------------------------------

// A text read as a floating-point number: white space (text::is_space) around it,
// an optional sign, ASCII digits with an optional decimal point (at least one digit),
// an optional exponent ("e" or "E", optional sign, digits); or "nan", "inf" or
// "infinity" in any letter case with an optional sign. A value too large for a double
// reads as an infinity, one too small as zero. Anything else gives no value.
std::optional<double> parse_float(QStringView s) noexcept;
// A text read as a whole number: white space around it, an optional sign and ASCII
// digits only. Anything else gives no value. Values beyond the 64-bit range
// saturate at its ends (every caller limits the number to a smaller range).
std::optional<std::int64_t> parse_whole(QStringView s) noexcept;

}  // namespace numbers
