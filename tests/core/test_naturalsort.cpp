#include "core/naturalsort.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

using naturalsort::natural_key;
using naturalsort::natural_name_key;
using naturalsort::natural_path_key;

namespace {

QString q(const char16_t *s)
{
    return QString::fromUtf16(s);
}

std::string zeros(int n)
{
    return std::string(std::size_t(n), '0');
}

// Each list is in strictly ascending order of its key function.
void expect_ascending(const std::vector<QString> &names, naturalsort::Key (*key)(QStringView))
{
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(key(names[i - 1]), key(names[i]))
            << names[i - 1].toStdString() << " should sort before " << names[i].toStdString();
}

}  // namespace

TEST(NaturalKey, ExactForm)
{
    EXPECT_EQ(natural_key(u"Track 2"), "track " + zeros(19) + "2" + std::string(1, '\0') + "Track 2");
    EXPECT_EQ(natural_key(u""), std::string(1, '\0'));
    // Full folding, not lower-casing: the sharp s becomes "ss", the final sigma a sigma.
    EXPECT_EQ(natural_key(u"Straße"), std::string("strasse") + '\0' + "Stra\xc3\x9f" "e");
    EXPECT_EQ(natural_key(u"\u039F\u03A3\u03C2"), std::string("\xce\xbf\xcf\x83\xcf\x83") + '\0'
                                                      + "\xce\x9f\xce\xa3\xcf\x82");
    // A digit run is filled with ASCII "0" whatever its script: three Arabic-Indic digits.
    EXPECT_EQ(natural_key(u"a\u0661\u0662\u0663"),
              "a" + zeros(17) + "\xd9\xa1\xd9\xa2\xd9\xa3" + '\0' + "a\xd9\xa1\xd9\xa2\xd9\xa3");
    // Digits beyond the BMP count as one character each (MATHEMATICAL BOLD DIGIT ONE, TWO).
    EXPECT_EQ(natural_key(u"\U0001D7CF\U0001D7D0"),
              zeros(18) + "\xf0\x9d\x9f\x8f\xf0\x9d\x9f\x90" + '\0' + "\xf0\x9d\x9f\x8f\xf0\x9d\x9f\x90");
    // Runs of 20 digits or more stay as they are.
    EXPECT_EQ(natural_key(u"12345678901234567890"),
              std::string("12345678901234567890") + '\0' + "12345678901234567890");
}

TEST(NaturalKey, Order)
{
    const std::vector<std::vector<QString>> orders = {
        {"Track 2", "Track 10", "track 11", "Track B"},
        {"01", "1", "2", "010"},
        {"ABC", "abc", "abd"},
        {"a", "a b", "a1", "ab"},
        {"STRASSE", q(u"Stra\u00dfe"), "strasse", "strasse1"},
        // A 21-digit number that starts with 9 after a 25-digit one that starts with 1.
        {"1000000000000000000000000", "900000000000000000000"},
        // Arabic-Indic three before Arabic-Indic ten.
        {q(u"x\u0663"), q(u"x\u0661\u0660")},
        // Code-point order, not UTF-16 order: U+FF21 before U+1F600.
        {q(u"\uFF21"), q(u"\U0001F600")},
    };
    for (const auto &names : orders)
        expect_ascending(names, &natural_key);
}

TEST(NaturalPathKey, SeparatorsCaseAndZerosDoNotCount)
{
    const naturalsort::Key key = natural_path_key(u"a\\b");
    for (const char16_t *same : {u"a/b", u"a//b", u"A\\B", u"a\\/\\b"})
        EXPECT_EQ(natural_path_key(same), key) << QString::fromUtf16(same).toStdString();
    EXPECT_EQ(natural_path_key(u"Disc 01/x"), natural_path_key(u"disc 1\\X"));
    EXPECT_EQ(natural_path_key(u"C:\\Music\\Track 7.mp3"),
              std::string("c:") + '\0' + "music" + '\0' + "track " + zeros(19) + "7.mp" + zeros(19) + "3");
    // A folder's own contents come before a sibling whose name extends it.
    expect_ascending({"A\\x", "A b\\x", "A1\\a"}, &natural_path_key);
    expect_ascending({"/m/Disc 2/z.flac", "/m/Disc 10/a.flac"}, &natural_path_key);
}

TEST(NaturalNameKey, FileNameFirstThenFolder)
{
    // Equal caseless names: upper case first, whatever the folders.
    EXPECT_LT(natural_name_key(u"D:/Other/X.MP3"), natural_name_key(u"C:\\Music\\x.mp3"));
    // The same name in two folders: ordered by the whole path.
    EXPECT_LT(natural_name_key(u"/a/Disc 2/song.flac"), natural_name_key(u"/a/Disc 10/song.flac"));
    expect_ascending({"/z/Track 2.mp3", "/a/Track 10.mp3", "C:Track 11.mp3", "\\\\srv\\share\\track 12.mp3"},
                     &natural_name_key);
    // The Windows rules on every platform: a "\" in a Linux file name splits it.
    const naturalsort::Key key = natural_name_key(u"/music/odd\\name.mp3");
    EXPECT_EQ(key.substr(0, key.find('\0')), "name.mp" + zeros(19) + "3");
    // A path that ends with a separator has an empty file name.
    EXPECT_EQ(natural_name_key(u"/music/").substr(0, 2), std::string("\0\x01", 2));
}

TEST(NaturalSorted, StableWithKeyFunction)
{
    struct Item {
        QString name;
        int id;
    };
    const std::vector<Item> items = {{"b10", 0}, {"B2", 1}, {"a", 2}, {"b2", 3}, {"a", 4}, {"b2", 5}};
    const std::vector<Item> sorted = naturalsort::natural_sorted(items, [](const Item &i) { return i.name; });
    std::vector<int> ids;
    for (const Item &i : sorted)
        ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 1, 3, 5, 0}));

    EXPECT_EQ(naturalsort::natural_sorted(QStringList{"x10", "X9", "x9", "", "x09"}),
              (QStringList{"", "X9", "x09", "x9", "x10"}));
    EXPECT_TRUE(naturalsort::natural_sorted(QStringList{}).isEmpty());
}

TEST(NaturalSorted, KeyArenaHoldsTheSameKeys)
{
    const QStringList paths = {"/m/Disc 10/b.mp3", "C:\\m\\Disc 2\\B.mp3", "", "/m/a.mp3", "/m/Disc 2/b.mp3"};
    naturalsort::KeyArena names, folders, plain;
    for (const QString &p : paths) {
        names.add_name_key(p);
        folders.add_path_key(p);
        plain.add_key(p);
    }
    ASSERT_EQ(names.size(), std::size_t(paths.size()));
    std::vector<naturalsort::Key> name_keys;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(names.key(std::size_t(i)), natural_name_key(paths[i]));
        EXPECT_EQ(folders.key(std::size_t(i)), natural_path_key(paths[i]));
        EXPECT_EQ(plain.key(std::size_t(i)), natural_key(paths[i]));
        name_keys.push_back(natural_name_key(paths[i]));
    }
    EXPECT_EQ(names.sorted_order(), naturalsort::sorted_order(name_keys));
    EXPECT_EQ(names.sorted_order(), (std::vector<std::size_t>{2, 3, 1, 4, 0}));
    EXPECT_EQ(folders.sorted_order(), (std::vector<std::size_t>{2, 3, 4, 0, 1}));
}

TEST(NaturalSorted, LargeListAgreesWithAPlainSortOfTheKeys)
{
    // Many shared prefixes, equal keys and digit runs: the partitioning sort must give
    // exactly the order of a stable comparison sort of the keys.
    std::vector<QString> names;
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    const char16_t *stems[] = {u"track ", u"Track ", u"track 0", u"VID_2019", u"a", u"", u"\u00e9t\u00e9 ",
                               u"Stra\u00dfe", u"strasse"};
    for (int i = 0; i < 5000; ++i) {
        QString name = QString::fromUtf16(stems[next() % 9]);
        if (next() % 3)
            name += QString::number(next() % 200);
        if (next() % 4 == 0)
            name += ".mp3";
        names.push_back(name);
    }
    std::vector<naturalsort::Key> keys;
    for (const QString &n : names)
        keys.push_back(natural_key(n));
    std::vector<std::size_t> expected(keys.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(naturalsort::sorted_order(keys), expected);
}
