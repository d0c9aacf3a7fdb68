/*
 * Checks the text functions against reference results kept as rows of text.tsv, where a rule name
 * selects the rows and a row's fields hold the input first and then the expected output. Functions
 * that work on single code points are run over the whole Unicode range, the others over sample
 * texts. Hand-written cases beside the tables pin down edges such as lone surrogates, byte order
 * marks and hex escapes. ICU may know a later Unicode version than the reference, so the sweeps
 * that depend on character data skip what the reference could not have known. That version is read
 * once and is the one piece of state the tests share.
 */
#include "core/text.h"
#include "vectors.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <QStringList>

#include <array>
#include <map>
#include <set>

namespace {

std::vector<vectors::Case> cases_of(const char *rule)
{
    return vectors::cases("text.tsv", rule);
}

// True when ICU knows the code point from a Unicode version newer than the reference's
// (such characters are unassigned there, so the reference says nothing about them).
bool newer_than_reference(char32_t c)
{
    static const std::array<std::uint8_t, U_MAX_VERSION_LENGTH> reference = [] {
        std::array<std::uint8_t, U_MAX_VERSION_LENGTH> v{};
        const auto unicode = cases_of("unicode");
        if (!unicode.empty())
            u_versionFromString(v.data(), unicode.front().fields.at(0).constData());
        return v;
    }();
    UVersionInfo age;
    u_charAge(UChar32(c), age);
    return std::memcmp(age, reference.data(), reference.size()) > 0;
}

QString from_cp(char32_t c)
{
    // The length must be given because a single char32_t has no terminator. Above U+FFFF the
    // result holds two UTF-16 units.
    return QString::fromUcs4(&c, 1);
}

// Checks `map` (one code point to a text) against a table of the reference: every
// code point the table names maps to its entry, every other one to itself.
template <typename Map>
void expect_code_point_table(const char *rule, Map map)
{
    std::map<char32_t, QString> table;
    for (const auto &c : cases_of(rule))
        table[c.fields.at(0).toUInt(nullptr, 16)] = vectors::text(c.fields.at(1));
    // A missing or cut table would turn the sweep into a mere check that everything maps to
    // itself. A failed ASSERT leaves this helper but not the calling test, which goes on with its
    // next statement.
    ASSERT_GT(table.size(), 1000u);
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogate values are not characters on their own, so a single one makes no well-formed
        // text to map.
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        const auto it = table.find(c);
        // The skip covers only code points absent from the table; an entry the table does name is
        // compared whatever its age.
        if (it == table.end() && newer_than_reference(c))
            continue;
        const QString in = from_cp(c);
        // ASSERT rather than EXPECT, so a broken mapping stops at the first wrong code point
        // instead of reporting up to a million.
        ASSERT_EQ(map(in), it == table.end() ? in : it->second) << std::hex << unsigned(c);
    }
}

bool has_lone_surrogate(const QString &s)
{
    // An unpaired surrogate is the one thing in UTF-16 that strict UTF-8 cannot express, so a
    // failed encoding identifies it.
    return !text::encode_utf8_strict(s).has_value();
}

}  // namespace

TEST(Text, WhiteSpaceIsExactlyTheReferenceSet)
{
    std::set<char32_t> spaces;
    for (const auto &c : cases_of("space"))
        spaces.insert(c.fields.at(0).toUInt(nullptr, 16));
    ASSERT_EQ(spaces.size(), 29u);
    // No code point is skipped here, neither surrogates nor newer characters: the set is fixed,
    // and white space added by a later Unicode version must not slip in.
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(text::is_space(c), spaces.count(c) == 1) << std::hex << unsigned(c);
    // The QChar overload takes one UTF-16 unit, so its range ends at U+FFFF.
    for (char32_t c = 0; c < 0x10000; ++c)
        ASSERT_EQ(text::is_space(QChar(char16_t(c))), spaces.count(c) == 1) << std::hex << unsigned(c);
}

TEST(Text, UnitSeparatorsAreWhiteSpaceButZeroWidthSpaceIsNot)
{
    EXPECT_TRUE(text::is_space(char32_t(0x1c)));
    EXPECT_TRUE(text::is_space(char32_t(0x1f)));
    EXPECT_FALSE(text::is_space(char32_t(0x200b)));
    EXPECT_FALSE(text::is_space(char32_t(0xfeff)));
    // The literal is split because a hex escape takes in all hex digits that follow: "\x1ffolder"
    // would begin with U+01FF.
    EXPECT_EQ(text::split_ws(u"name\x1f" "folder"), QStringList({u"name"_qs, u"folder"_qs}));
    EXPECT_EQ(text::strip(u"\x1f a \x1c"), u"a");
}

TEST(Text, StripAndSplitMatchReference)
{
    for (const auto &c : cases_of("strip")) {
        const QString in = vectors::text(c.fields.at(0));
        EXPECT_EQ(text::strip(in).toString(), vectors::text(c.fields.at(1))) << "line " << c.line;
        EXPECT_EQ(text::lstrip(in).toString(), vectors::text(c.fields.at(2))) << "line " << c.line;
        EXPECT_EQ(text::rstrip(in).toString(), vectors::text(c.fields.at(3))) << "line " << c.line;
        EXPECT_EQ(text::stripped(in), vectors::text(c.fields.at(1))) << "line " << c.line;
    }
    for (const auto &c : cases_of("split")) {
        QStringList expected;
        // The fields after the first are the expected words, so a row with just the input expects
        // an empty list.
        for (std::size_t i = 1; i < c.fields.size(); ++i)
            expected.append(vectors::text(c.fields[i]));
        EXPECT_EQ(text::split_ws(vectors::text(c.fields.at(0))), expected) << "line " << c.line;
    }
}

TEST(Text, HardCaseFoldings)
{
    struct Case {
        const char16_t *in;
        const char16_t *folded;
    };
    // Folding can lengthen a text: U+FB01 becomes "fi", so three units grow to four. It also
    // ignores position: the last sigma of ΣΑΣ folds to σ, not to the final form ς. U+10400 needs a
    // surrogate pair to be folded as one character.
    const Case cases[] = {
        {u"Straße", u"strasse"},         {u"STRASSE", u"strasse"},     {u"\u1E9E", u"ss"},  // capital sharp s
        {u"\uFB01le", u"file"},           {u"\u0149", u"\u02BCn"},      {u"ΣΑΣ", u"σασ"},
        {u"Ǆ", u"ǆ"},                     {u"\U00010400", u"\U00010428"}, {u"Track 01.FLAC", u"track 01.flac"},
    };
    for (const Case &c : cases) {
        const QString in = QString::fromUtf16(c.in);
        const QString want = QString::fromUtf16(c.folded);
        EXPECT_EQ(text::fold_case(in), want) << vectors::show(in);
        EXPECT_EQ(text::fold_case_utf8(in), want.toStdString()) << vectors::show(in);
        EXPECT_EQ(text::fold_case_utf8(in.toStdString()), want.toStdString()) << vectors::show(in);
    }
}

TEST(Text, CaseFoldingOfEveryCodePointMatchesReference)
{
    expect_code_point_table("fold1", [](const QString &in) { return text::fold_case(in); });
    // The same table again through the appending UTF-8 path, decoded back so that both paths
    // answer to one expectation.
    expect_code_point_table("fold1", [](const QString &in) {
        std::string utf8;
        text::append_fold_case_utf8(in, utf8);
        return QString::fromStdString(utf8);
    });
}

TEST(Text, CaseFoldingOfTextsMatchesReference)
{
    for (const auto &c : cases_of("fold")) {
        const QString in = vectors::text(c.fields.at(0));
        const QString want = vectors::text(c.fields.at(1));
        EXPECT_EQ(text::fold_case(in), want) << "line " << c.line;
        // A lone surrogate has no UTF-8 form, so rows with one test the UTF-16 path alone.
        if (!has_lone_surrogate(in)) {
            EXPECT_EQ(text::fold_case_utf8(in), want.toStdString()) << "line " << c.line;
        }
    }
    // A lone surrogate folds to itself; the UTF-8 form carries U+FFFD in its place.
    EXPECT_EQ(text::fold_case_utf8(QStringView(u"\xD800X")), "\xEF\xBF\xBDx");
    // Appending keeps what is there.
    std::string out = "keep|";
    // B and C are hex digits, so the literals here and in the expected bytes are broken after an
    // escape to end it.
    text::append_fold_case_utf8(u"ÄB\x1f" "C", out);
    EXPECT_EQ(out, "keep|\xC3\xA4" "b\x1f" "c");
}

TEST(Text, LowerCaseMatchesReference)
{
    expect_code_point_table("lower1", [](const QString &in) { return text::to_lower(in); });
    // Results that depend on neighbouring characters cannot show in a sweep of single code points,
    // so whole texts are compared too.
    for (const auto &c : cases_of("lower"))
        EXPECT_EQ(text::to_lower(vectors::text(c.fields.at(0))), vectors::text(c.fields.at(1))) << "line " << c.line;
}

TEST(Text, CodePointOrderMatchesReference)
{
    for (const auto &c : cases_of("order")) {
        const QString a = vectors::text(c.fields.at(0));
        const QString b = vectors::text(c.fields.at(1));
        const int want = c.fields.at(2).toInt();
        // Compared for equality with the table's number, so a result that merely has the right
        // sign fails.
        EXPECT_EQ(text::compare_code_points(a, b), want) << vectors::show(a) << " vs " << vectors::show(b);
        EXPECT_EQ(text::code_point_less(a, b), want < 0) << vectors::show(a) << " vs " << vectors::show(b);
        // toStdString puts U+FFFD in place of a lone surrogate, which can change the order: U+D800
        // sorts below U+E000, but U+FFFD sorts above it.
        if (!has_lone_surrogate(a) && !has_lone_surrogate(b)) {
            const std::string ua = a.toStdString(), ub = b.toStdString();
            EXPECT_EQ(text::compare_code_points(std::string_view(ua), std::string_view(ub)), want)
                << vectors::show(a) << " vs " << vectors::show(b);
        }
    }
    // The reason for the rule: UTF-16 units put U+1F600 before U+FF21.
    EXPECT_LT(QString(u"\U0001F600"_qs).compare(u"\uFF21"_qs), 0);
    // U+1F600 is stored as D83D DE00, and D83D is below FF21, while the code point 1F600 is above
    // it.
    EXPECT_GT(text::compare_code_points(u"\U0001F600", u"\uFF21"), 0);
}

TEST(Text, LineSplittingMatchesReference)
{
    for (const auto &c : cases_of("lines")) {
        QStringList expected;
        for (std::size_t i = 1; i < c.fields.size(); ++i)
            expected.append(vectors::text(c.fields[i]));
        QStringList got;
        // The lines are views into this string, so it must outlive the loop; a temporary inside
        // the call could be gone before the first line is read.
        const QString in = vectors::text(c.fields.at(0));
        for (QStringView line : text::split_lines(in))
            got.append(line.toString());
        EXPECT_EQ(got, expected) << "line " << c.line;
    }
    EXPECT_FALSE(text::is_line_break(char32_t(0x1f)));  // the unit separator is white space, not a line end
    EXPECT_TRUE(text::is_line_break(char32_t(0x1e)));
}

TEST(Text, Utf8DecodersMatchReference)
{
    for (const auto &c : cases_of("utf8")) {
        const QByteArray in = vectors::bytes(c.fields.at(0));
        // Fields 1 and 2 may be marked as none, meaning that the strict decoder must fail.
        // Dropping and replacing have no such outcome, so their fields are read as plain text.
        EXPECT_EQ(text::decode_utf8_strict(in), vectors::opt_text(c.fields.at(1))) << "line " << c.line;
        EXPECT_EQ(text::is_valid_utf8(in), !vectors::is_none(c.fields.at(1))) << "line " << c.line;
        EXPECT_EQ(text::decode_utf8_sig_strict(in), vectors::opt_text(c.fields.at(2))) << "line " << c.line;
        EXPECT_EQ(text::decode_utf8_dropping_invalid(in), vectors::text(c.fields.at(3))) << "line " << c.line;
        EXPECT_EQ(text::decode_utf8_replacing(in), vectors::text(c.fields.at(4))) << "line " << c.line;
    }
}

TEST(Text, Utf8CheckOfLongTextAgreesWithTheDecoderAtEveryPlace)
{
    // Long runs of ASCII are checked several bytes at a time: a sequence that
    // is fine or broken must count the same wherever it stands in them.
    const std::vector<QByteArray> sequences = {
        "\xC3\xA9",          // é
        "\xE2\x82\xAC",      // €
        "\xF0\x9F\x8E\xB5",  // a note
        "\xC3",              // cut short
        "\xA9",              // a continuation alone
        "\xED\xA0\x80",      // a surrogate
        "\xC0\xAF",          // an overlong slash
        "\xFF",
    };
    for (const QByteArray &sequence : sequences) {
        // Places 0 to 40 put the sequence at each offset within an eight-byte step several times
        // over. At least eight letters still follow it, so a sequence cut short is broken by the
        // next letter, not by the end of the input.
        for (int at = 0; at <= 40; ++at) {
            // Built anew for each place because insert lengthens it. The local name does not hide
            // the namespace, since a name before :: is looked up among namespaces and types only.
            QByteArray text(48, 'a');
            text.insert(at, sequence);
            EXPECT_EQ(text::is_valid_utf8(text), text::decode_utf8_strict(text).has_value())
                << sequence.toHex().toStdString() << " at " << at;
        }
    }
    EXPECT_TRUE(text::is_valid_utf8(QByteArray(1000, 'x')));
    EXPECT_TRUE(text::is_valid_utf8(QByteArray()));
}

TEST(Text, Utf16DecoderMatchesReference)
{
    for (const auto &c : cases_of("utf16"))
        EXPECT_EQ(text::decode_utf16_bom(vectors::bytes(c.fields.at(0))), vectors::text(c.fields.at(1)))
            << "line " << c.line;
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end.
    EXPECT_FALSE(text::decode_utf16_bom(QByteArrayView("A\0B\0", 4)).has_value());  // no mark
    EXPECT_FALSE(text::has_utf16_bom(QByteArrayView("\xff", 1)));
}

TEST(Text, SingleByteDecodersMatchReference)
{
    for (const auto &c : cases_of("cp1252")) {
        const QByteArray in = vectors::bytes(c.fields.at(0));
        EXPECT_EQ(text::decode_cp1252_strict(in), vectors::opt_text(c.fields.at(1))) << "line " << c.line;
        EXPECT_EQ(text::decode_latin1(in), vectors::text(c.fields.at(2))) << "line " << c.line;
    }
    // Windows-1252 assigns no character to these five bytes, so strict decoding must fail on them
    // instead of letting control characters through.
    for (const char hole : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'})
        EXPECT_FALSE(text::decode_cp1252_strict(QByteArray(1, hole)).has_value()) << int(hole);
}

TEST(Text, AsciiDecoderReplacesEveryHighByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString decoded = text::decode_ascii_replacing(all);
    // One character per byte is required before the loop below indexes up to 255. The border lies
    // between 0x7F, which is kept, and 0x80, which becomes U+FFFD.
    ASSERT_EQ(decoded.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(decoded.at(b).unicode(), b < 0x80 ? b : 0xFFFD) << b;
    EXPECT_EQ(text::decode_ascii_replacing(QByteArray()), QString());
}

TEST(Text, StrictUtf8EncodingMatchesReference)
{
    for (const auto &c : cases_of("encode")) {
        const auto got = text::encode_utf8_strict(vectors::text(c.fields.at(0)));
        if (vectors::is_none(c.fields.at(1)))
            EXPECT_FALSE(got.has_value()) << "line " << c.line;
        else
            EXPECT_EQ(got, vectors::bytes(c.fields.at(1))) << "line " << c.line;
    }
    std::string out;
    // Unlike the strict encoder, appending does not fail on a lone surrogate but writes the three
    // bytes of U+FFFD.
    text::append_utf8(u"a\xD800", out);
    EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

TEST(Text, DecimalDigitsMatchReference)
{
    std::set<char32_t> digits;
    for (const auto &c : cases_of("digit"))
        digits.insert(c.fields.at(0).toUInt(nullptr, 16));
    for (char32_t c = 0; c < 0x110000; ++c) {
        // A newer digit missing from the table is passed over, but one that the table lists must
        // still be recognised.
        if (newer_than_reference(c) && digits.count(c) == 0)
            continue;
        ASSERT_EQ(text::is_decimal_digit(c), digits.count(c) == 1) << std::hex << unsigned(c);
    }
}

TEST(Text, QuotedLiteralMatchesReference)
{
    for (const auto &c : cases_of("literal")) {
        const QString in = vectors::text(c.fields.at(0));
        bool skip = false;
        // toUcs4 joins surrogate pairs, so the age test sees whole code points. One newer
        // character drops the entire row, because the expected literal was made without knowledge
        // of it.
        for (char32_t cp : in.toUcs4())
            skip = skip || newer_than_reference(cp);
        if (!skip) {
            EXPECT_EQ(text::quoted_literal(in), vectors::text(c.fields.at(1))) << "line " << c.line;
        }
    }
}
