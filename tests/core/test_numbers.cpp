/*
 * Checks the numbers functions against literal values written in the tests and against recorded
 * rows of numbers.tsv. A table-driven test picks the rows of one rule, turns their fields into
 * doubles, integers or text, calls the function and compares the answer with the expected column.
 * Failures quote the row's line in the table. Where == cannot tell two doubles apart, or fails on
 * NaN, the tests ask for the sign bit, isnan or vectors::same_double instead.
 */
#include "core/numbers.h"
#include "vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::vector<vectors::Case> cases_of(const char *rule)
{
    return vectors::cases("numbers.tsv", rule);
}

// A field marked as none becomes an empty optional, which is how a row states that a conversion
// must give no value. toLongLong answers 0 for text it cannot read, so other fields must hold
// plain decimal integers within 64 bits.
std::optional<std::int64_t> opt_int(const QByteArray &field)
{
    if (vectors::is_none(field))
        return std::nullopt;
    return field.toLongLong();
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

TEST(Numbers, RoundHalfToEven)
{
    struct Case {
        double x;
        double whole;
    };
    // Ties go to the even neighbour: 16.5 gives 16, but 9.5 gives 10. The last two values catch
    // rounding done as floor(x + 0.5). For 0.49999999999999994 the sum rounds up to 1.0, and for
    // 4503599627370497, which is 2^52 + 1, the sum lands on the next even integer,
    // 4503599627370498.
    const Case cases[] = {{16.5, 16}, {9.5, 10}, {15.5, 16}, {10.5, 10}, {12.5, 12}, {13.5, 14}, {-2.5, -2},
                          {-3.5, -4}, {0.49999999999999994, 0}, {4503599627370497.0, 4503599627370497.0}};
    for (const Case &c : cases)
        EXPECT_EQ(numbers::round_half_even(c.x), c.whole) << c.x;
    // The result is negative zero, which == holds equal to 0.0, so only the sign bit shows that
    // the sign was kept.
    EXPECT_TRUE(std::signbit(numbers::round_half_even(-0.4)));
    EXPECT_TRUE(std::isnan(numbers::round_half_even(NaN)));
    EXPECT_EQ(numbers::round_half_even(-INF), -INF);
}

TEST(Numbers, RoundToDecimalsUsesTheExactBinaryValue)
{
    EXPECT_EQ(numbers::round_half_even(0.15, 1), 0.1);  // 0.15 is stored as 0.1499999...
    EXPECT_EQ(numbers::round_half_even(0.25, 1), 0.2);  // an exact half goes to the even digit
    EXPECT_EQ(numbers::round_half_even(0.35, 1), 0.3);  // 0.35 is stored as 0.34999...
    EXPECT_EQ(numbers::round_half_even(2.675, 2), 2.67);
    EXPECT_EQ(numbers::round_half_even(1.25, 1), 1.2);
    // A double this large has no fractional part, so rounding to two decimals must hand it back
    // unchanged.
    EXPECT_EQ(numbers::round_half_even(1e300, 2), 1e300);
    EXPECT_TRUE(std::signbit(numbers::round_half_even(-0.04, 1)));
}

TEST(Numbers, RoundingMatchesReference)
{
    for (const auto &c : cases_of("round")) {
        const double x = vectors::from_bits(c.fields.at(0));
        EXPECT_TRUE(vectors::same_double(numbers::round_half_even(x), vectors::from_bits(c.fields.at(1))))
            << "line " << c.line << " x=" << x;
    }
    for (const auto &c : cases_of("roundn")) {
        const double x = vectors::from_bits(c.fields.at(0));
        const int n = c.fields.at(1).toInt();
        EXPECT_TRUE(vectors::same_double(numbers::round_half_even(x, n), vectors::from_bits(c.fields.at(2))))
            << "line " << c.line << " x=" << x << " n=" << n;
    }
}

TEST(Numbers, GuardedConversionsMatchReference)
{
    for (const auto &c : cases_of("round_int")) {
        const double x = vectors::from_bits(c.fields.at(0));
        EXPECT_EQ(numbers::round_to_int(x), opt_int(c.fields.at(1))) << "line " << c.line;
    }
    for (const auto &c : cases_of("trunc_int")) {
        const double x = vectors::from_bits(c.fields.at(0));
        EXPECT_EQ(numbers::trunc_to_int(x), opt_int(c.fields.at(1))) << "line " << c.line;
    }
}

TEST(Numbers, GuardedConversionsNeverOverflow)
{
    EXPECT_EQ(numbers::trunc_to_int(59.9), 59);
    EXPECT_EQ(numbers::trunc_to_int(-3.7), -3);
    EXPECT_EQ(numbers::trunc_to_int(NaN, 100), 100);
    EXPECT_EQ(numbers::trunc_to_int(INF, 100), 100);
    // 9.3e18 is finite but above the int64 maximum of about 9.22e18, so a plain cast would be
    // undefined; the fallback is expected just as for NaN.
    EXPECT_EQ(numbers::trunc_to_int(9.3e18, 100), 100);
    // The range is closed below and open above. -2^63 is a valid int64, while 2^63 is one too
    // many, and the int64 maximum itself becomes 2^63 when converted to double, so a test with <=
    // against it would let 2^63 through.
    EXPECT_EQ(numbers::trunc_to_int(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(numbers::trunc_to_int(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(numbers::round_to_int(NaN, -1), -1);
    EXPECT_EQ(numbers::round_to_int(2.5, -1), 2);
    // NaN lies on neither side of the range and takes the fallback 50, while infinities and huge
    // values go to the nearer bound. In-range values still round half to even, so 84.5 gives 84.
    EXPECT_EQ(numbers::round_to_int_clamped(NaN, 0, 100, 50), 50);
    EXPECT_EQ(numbers::round_to_int_clamped(INF, 0, 100, 50), 100);
    EXPECT_EQ(numbers::round_to_int_clamped(-INF, 0, 100, 50), 0);
    EXPECT_EQ(numbers::round_to_int_clamped(1e300, 0, 100, 50), 100);
    EXPECT_EQ(numbers::round_to_int_clamped(84.5, 0, 100, 50), 84);
    EXPECT_EQ(numbers::clamp_to_int(std::int64_t{1} << 40), std::numeric_limits<int>::max());
    EXPECT_EQ(numbers::clamp_to_int(-(std::int64_t{1} << 40)), std::numeric_limits<int>::min());
    EXPECT_EQ(numbers::clamp_to_int(-7), -7);
}

TEST(Numbers, ShortestFloatText)
{
    struct Case {
        double x;
        const char *text;
    };
    // The text is the shortest that reads back as the same double, so 0.1 + 0.2 needs 17 digits.
    // Whole numbers keep ".0". Exponent form starts at 1e16 and below 1e-4, with a sign and at
    // least two exponent digits.
    const Case cases[] = {{1.0, "1.0"}, {1.25, "1.25"}, {-0.0, "-0.0"}, {1e15, "1000000000000000.0"},
                          {1e16, "1e+16"}, {5e-324, "5e-324"}, {1e-4, "0.0001"}, {1e-5, "1e-05"},
                          {0.1 + 0.2, "0.30000000000000004"}, {1.5e300, "1.5e+300"}, {123456.789, "123456.789"},
                          {NaN, "nan"}, {INF, "inf"}, {-INF, "-inf"}};
    for (const Case &c : cases)
        EXPECT_EQ(numbers::float_repr(c.x), QLatin1String(c.text));
}

TEST(Numbers, FloatTextMatchesReference)
{
    for (const auto &c : cases_of("repr")) {
        const double x = vectors::from_bits(c.fields.at(0));
        EXPECT_EQ(numbers::float_repr(x), vectors::text(c.fields.at(1))) << "line " << c.line;
    }
}

TEST(Numbers, FixedTextMatchesReference)
{
    for (const auto &c : cases_of("fixed")) {
        const double x = vectors::from_bits(c.fields.at(0));
        const int n = c.fields.at(1).toInt();
        EXPECT_EQ(numbers::format_fixed(x, n), vectors::text(c.fields.at(2))) << "line " << c.line;
    }
    // 2.675 is stored slightly below the half and goes down; 0.5 and 1.5 are exact ties and go to
    // the even digits 0 and 2.
    EXPECT_EQ(numbers::format_fixed(2.675, 2), u"2.67");
    EXPECT_EQ(numbers::format_fixed(0.5, 0), u"0");
    EXPECT_EQ(numbers::format_fixed(1.5, 0), u"2");
}

TEST(Numbers, ThousandsGroupingMatchesReference)
{
    for (const auto &c : cases_of("group"))
        EXPECT_EQ(numbers::group_thousands(c.fields.at(0).toLongLong()), vectors::text(c.fields.at(1)))
            << "line " << c.line;
}

TEST(Numbers, ReadingFloatsMatchesReference)
{
    for (const auto &c : cases_of("parse_float")) {
        const QString in = vectors::text(c.fields.at(0));
        const auto got = numbers::parse_float(in);
        if (vectors::is_none(c.fields.at(1))) {
            EXPECT_FALSE(got.has_value()) << "line " << c.line << " " << vectors::show(in);
        } else {
            // ASSERT leaves the test here on an empty result, because the next check dereferences
            // it.
            ASSERT_TRUE(got.has_value()) << "line " << c.line << " " << vectors::show(in);
            EXPECT_TRUE(vectors::same_double(*got, vectors::from_bits(c.fields.at(1))))
                << "line " << c.line << " " << vectors::show(in) << " got " << *got;
        }
    }
}

TEST(Numbers, ReadingWholeNumbersMatchesReference)
{
    for (const auto &c : cases_of("parse_whole")) {
        const QString in = vectors::text(c.fields.at(0));
        EXPECT_EQ(numbers::parse_whole(in), opt_int(c.fields.at(1))) << "line " << c.line << " " << vectors::show(in);
    }
}
