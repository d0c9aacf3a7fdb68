/*
 * Exercises the JSON reader, the value types and the writers by turning text into values and back.
 * One test walks the reference rows of json.tsv, where a row either must be refused or gives the
 * exact one-line and indented output. The others use small texts built by hand for limits, number
 * kinds, member order and escapes. Many comparisons go through a writer, so a failure there can
 * come from reading or from writing.
 */
#include "core/json.h"
#include "vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

using json::Value;

namespace {

// A failed parse is recorded but does not stop the test, so a default Value is handed back; the
// caller can go on without dereferencing an empty optional.
Value parsed(const char *utf8)
{
    std::optional<Value> v = json::parse(QByteArrayView(utf8));
    EXPECT_TRUE(v.has_value()) << utf8;
    return v.value_or(Value());
}

}  // namespace

TEST(Json, ReadingAndWritingMatchReference)
{
    for (const auto &c : vectors::cases("json.tsv", "json")) {
        const QByteArray in = vectors::bytes(c.fields.at(0));
        const std::optional<Value> v = json::parse(in);
        // A "none" in the second column means the text must be refused. The third column is then
        // not read.
        if (vectors::is_none(c.fields.at(1))) {
            EXPECT_FALSE(v.has_value()) << "line " << c.line << ": " << in.toStdString();
            continue;
        }
        // Needed before *v below. It leaves the whole test, so rows after the first unreadable one
        // are not checked.
        ASSERT_TRUE(v.has_value()) << "line " << c.line << ": " << in.toStdString();
        EXPECT_EQ(json::write_one_line(*v), vectors::bytes(c.fields.at(1))) << "line " << c.line;
        EXPECT_EQ(json::write_indented(*v, "\n"), vectors::bytes(c.fields.at(2))) << "line " << c.line;
        // What is written reads back as the same value.
        EXPECT_EQ(json::parse(json::write_indented(*v, "\r\n")), v) << "line " << c.line;
    }
}

TEST(Json, UnreadableFiles)
{
    const char *const cases[] = {
        "\xEF\xBB\xBF{}",     // byte-order mark
        "{\"a\": \"\xFF\"}",  // invalid UTF-8
        "{\"a\": 1",          // cut off
        "",                   // empty file
        "{\"a\": 1}}",        // extra data
        "[\"tab\there\"]",    // raw control character in a text
    };
    for (const char *c : cases)
        EXPECT_FALSE(json::parse(QByteArrayView(c)).has_value()) << c;
}

TEST(Json, DeepNestingIsRefusedNotFollowed)
{
    // Pins two points, not the exact limit: 512 levels must be read and 100000 refused, so a limit
    // anywhere between them passes.
    const QByteArray ok = QByteArray(512, '[') + QByteArray(512, ']');
    EXPECT_TRUE(json::parse(ok).has_value());
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(json::parse(deep).has_value());
}

TEST(Json, KindsStayApart)
{
    const Value v = parsed("[true, 1, 1.0, 12345678901234567890, NaN, -Infinity, \"1\", null]");
    const json::Array &a = v.as_array();
    ASSERT_EQ(a.size(), 8u);
    EXPECT_TRUE(a[0].is_bool());
    EXPECT_FALSE(a[0].is_number());
    EXPECT_TRUE(a[1].is_int());
    EXPECT_EQ(a[1].as_int(), 1);
    EXPECT_TRUE(a[2].is_float());
    // Equal in size but not in kind: the value keeps whether the text had a decimal point, so 1.0
    // is written back as 1.0 and not as 1.
    EXPECT_NE(a[1], a[2]);
    EXPECT_TRUE(a[3].is_big_int());
    // The number is above 9223372036854775807, the largest signed 64-bit integer, so its digits
    // are kept as text.
    EXPECT_EQ(a[3].as_big_int().digits, u"12345678901234567890");
    EXPECT_EQ(a[3].to_double(), 12345678901234567890.0);
    EXPECT_TRUE(std::isnan(a[4].as_float()));
    EXPECT_EQ(a[5].as_float(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(a[6].is_string());
    EXPECT_FALSE(a[6].to_double().has_value());
    EXPECT_TRUE(a[7].is_null());
    // A wrong-kind access answers the neutral value instead of failing.
    EXPECT_EQ(a[6].as_int(), 0);
    EXPECT_TRUE(a[1].as_object().empty());
    EXPECT_EQ(json::write_one_line(v),
              "[true, 1, 1.0, 12345678901234567890, NaN, -Infinity, \"1\", null]");
}

TEST(Json, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    const Value v = parsed("{\"a\": 1, \"b\": 2, \"a\": 3}");
    EXPECT_EQ(json::write_one_line(v), "{\"a\": 3, \"b\": 2}");
}

TEST(Json, ObjectKeepsMemberOrder)
{
    json::Object o;
    o.set(u"volume"_qs, 80);
    o.set(u"shuffle"_qs, true);
    o.set(u"loop_single"_qs, false);
    o.set(u"volume"_qs, 150);  // keeps its place
    EXPECT_TRUE(o.remove(u"loop_single"));
    EXPECT_FALSE(o.remove(u"loop_single"));
    o.set(u"ui_scale"_qs, 1.25);
    ASSERT_NE(o.find(u"volume"), nullptr);
    EXPECT_EQ(o.find(u"volume")->as_int(), 150);
    EXPECT_EQ(o.find(u"missing"), nullptr);
    EXPECT_EQ(json::write_indented(Value(o), "\r\n"),
              "{\r\n  \"volume\": 150,\r\n  \"shuffle\": true,\r\n  \"ui_scale\": 1.25\r\n}");
}

TEST(Json, LargeObjectsFindEveryMemberThroughGrowthAndRemoval)
{
    // Random sets and removals on names from a small pool, against a plain
    // list: objects grow past and shrink below the size where the index starts.
    std::vector<std::pair<QString, int>> model;
    json::Object o;
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits, so each run takes the same steps. The shift drops the
    // low bits, which vary least in this kind of generator.
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        const QString name = QStringLiteral("m%1").arg(next(40));
        const auto it = std::find_if(model.begin(), model.end(), [&](const auto &m) { return m.first == name; });
        if (next(3) == 0) {
            EXPECT_EQ(o.remove(name), it != model.end());
            if (it != model.end())
                model.erase(it);
        } else {
            o.set(name, step);
            if (it != model.end())
                it->second = step;
            else
                model.emplace_back(name, step);
        }
        ASSERT_EQ(o.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(o.members()[i].first, model[i].first) << "step " << step;
            const Value *found = o.find(model[i].first);
            ASSERT_NE(found, nullptr) << "step " << step;
            ASSERT_EQ(found->as_int(), model[i].second);
        }
        // next(40) yields 0 to 39, so this name is never set and the lookup must miss at any size.
        EXPECT_EQ(o.find(u"m40"), nullptr);
    }

    // A parsed object of many members with repeated names.
    QByteArray text("{");
    // i % 300 gives 300 names, and "end" makes 301. "k7" is set at 7, 307, 607 and 907, so 907
    // stays; "k299" is last set at 899.
    for (int i = 0; i < 1000; ++i)
        text += QByteArray("\"k") + QByteArray::number(i % 300) + "\": " + QByteArray::number(i) + ", ";
    text += "\"end\": 0}";
    const Value big = parsed(text.constData());
    ASSERT_EQ(big.as_object().size(), 301u);
    EXPECT_EQ(big.as_object().members()[7].first, "k7");
    EXPECT_EQ(big.as_object().find(u"k7")->as_int(), 907);
    EXPECT_EQ(big.as_object().find(u"k299")->as_int(), 899);
}

TEST(Json, WritersEscapeEverythingOutsideAscii)
{
    json::Object table;
    table.set(u"/music/caf\u00e9 \U0001F600.flac"_qs, json::Array{Value(1234.5), Value(1700000000.0)});
    EXPECT_EQ(json::write_one_line(Value(table)),
              "{\"/music/caf\\u00e9 \\ud83d\\ude00.flac\": [1234.5, 1700000000.0]}");
    EXPECT_EQ(json::string_literal(u"a\"b\\c\x01\x7f\n"), "\"a\\\"b\\\\c\\u0001\\u007f\\n\"");
    const Value back = parsed("{\"/music/caf\\u00e9 \\ud83d\\ude00.flac\": [1234.5, 1700000000.0]}");
    EXPECT_EQ(back, Value(table));
}

TEST(Json, NumberTexts)
{
    EXPECT_EQ(json::number_text(Value(1.0)), "1.0");
    EXPECT_EQ(json::number_text(Value(1e16)), "1e+16");
    EXPECT_EQ(json::number_text(Value(-0.0)), "-0.0");
    EXPECT_EQ(json::number_text(Value(std::numeric_limits<double>::quiet_NaN())), "NaN");
    EXPECT_EQ(json::number_text(Value(2)), "2");
    EXPECT_EQ(json::number_text(Value(json::BigInt{u"-99999999999999999999"_qs})), "-99999999999999999999");
    EXPECT_EQ(json::number_text(Value(true)), "");
}

TEST(Json, MutableAccess)
{
    Value v;
    v.make_object().set(u"k"_qs, json::Array{});
    // The second make_object() must return the object already there; if it started afresh, find()
    // would give null here.
    v.make_object().find(u"k")->make_array().push_back(Value(u"x"));
    EXPECT_EQ(json::write_one_line(v), "{\"k\": [\"x\"]}");
    v.make_array();  // another kind: starts empty
    EXPECT_EQ(json::write_one_line(v), "[]");
}
