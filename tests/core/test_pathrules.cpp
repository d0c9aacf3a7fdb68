/*
 * Checks the pathrules functions for both path styles, whatever the platform, since the style and
 * the base folder are arguments of the calls. Recorded rows of pathrules.tsv are compared column
 * by column for Posix, Windows and joining. After them come hand-written and seeded random paths
 * that must not change when normalised a second time, and a set of single cases where the rules
 * are easy to get wrong.
 */
#include "core/pathrules.h"
#include "vectors.h"

#include <gtest/gtest.h>
#include <random>

using pathrules::Style;

namespace {

std::vector<vectors::Case> cases_of(const char *rule)
{
    return vectors::cases("pathrules.tsv", rule);
}

}  // namespace

// Column 0 is the input path. The others hold the normal form (1), root and extension (2, 3), base
// name (4), folder name (5), head and tail (6, 7), "1" for an absolute path (8) and the path made
// absolute (9).
TEST(PathRules, PosixRulesMatchReference)
{
    for (const auto &c : cases_of("posix")) {
        const QString p = vectors::text(c.fields.at(0));
        const auto field = [&](std::size_t i) { return vectors::text(c.fields.at(i)); };
        const std::string where = "line " + std::to_string(c.line) + " " + vectors::show(p);
        EXPECT_EQ(pathrules::normalise(p, Style::Posix), field(1)) << where;
        const auto ext = pathrules::split_ext(p, Style::Posix);
        EXPECT_EQ(ext.root.toString(), field(2)) << where;
        EXPECT_EQ(ext.ext.toString(), field(3)) << where;
        EXPECT_EQ(pathrules::extension(p, Style::Posix).toString(), field(3)) << where;
        EXPECT_EQ(pathrules::base_name(p, Style::Posix).toString(), field(4)) << where;
        EXPECT_EQ(pathrules::folder_name(p, Style::Posix).toString(), field(5)) << where;
        const auto ht = pathrules::split(p, Style::Posix);
        EXPECT_EQ(ht.head.toString(), field(6)) << where;
        EXPECT_EQ(ht.tail.toString(), field(7)) << where;
        EXPECT_EQ(pathrules::is_absolute(p, Style::Posix), c.fields.at(8) == "1") << where;
        // Column 9 was recorded for this base folder, so the two must change together; the
        // process's own working folder plays no part.
        EXPECT_EQ(pathrules::make_absolute(p, u"/cwd/x", Style::Posix), field(9)) << where;
        EXPECT_EQ(pathrules::split_drive(p, Style::Posix).drive.size(), 0) << where;
        EXPECT_EQ(pathrules::normcase(p, Style::Posix), p) << where;
        // The quick test of a path that needs no normalising agrees with the long road.
        const bool unchanged = pathrules::normalise(p, Style::Posix) == p && p.startsWith(u'/') && !p.startsWith(u"//");
        // A path that starts with exactly two slashes is its own normal form, such as "//b", yet
        // the quick test must answer false for it. That is why the expected value excludes "//"
        // separately.
        EXPECT_EQ(pathrules::is_normal_absolute(p, Style::Posix), unchanged) << where;
        EXPECT_FALSE(pathrules::is_normal_absolute(p, Style::Windows)) << where;
    }
}

// The first ten columns are laid out as in the Posix rows; three more hold the drive (10), the
// rest after it (11) and the case-folded form (12).
TEST(PathRules, WindowsRulesMatchReference)
{
    for (const auto &c : cases_of("nt")) {
        const QString p = vectors::text(c.fields.at(0));
        const auto field = [&](std::size_t i) { return vectors::text(c.fields.at(i)); };
        const std::string where = "line " + std::to_string(c.line) + " " + vectors::show(p);
        EXPECT_EQ(pathrules::normalise(p, Style::Windows), field(1)) << where;
        const auto ext = pathrules::split_ext(p, Style::Windows);
        EXPECT_EQ(ext.root.toString(), field(2)) << where;
        EXPECT_EQ(ext.ext.toString(), field(3)) << where;
        EXPECT_EQ(pathrules::base_name(p, Style::Windows).toString(), field(4)) << where;
        EXPECT_EQ(pathrules::folder_name(p, Style::Windows).toString(), field(5)) << where;
        const auto ht = pathrules::split(p, Style::Windows);
        EXPECT_EQ(ht.head.toString(), field(6)) << where;
        EXPECT_EQ(ht.tail.toString(), field(7)) << where;
        EXPECT_EQ(pathrules::is_absolute(p, Style::Windows), c.fields.at(8) == "1") << where;
        EXPECT_EQ(pathrules::make_absolute(p, u"D:\\Lists", Style::Windows), field(9)) << where;
        const auto drive = pathrules::split_drive(p, Style::Windows);
        EXPECT_EQ(drive.drive.toString(), field(10)) << where;
        EXPECT_EQ(drive.rest.toString(), field(11)) << where;
        EXPECT_EQ(pathrules::normcase(p, Style::Windows), field(12)) << where;
    }
}

TEST(PathRules, JoinMatchesReference)
{
    for (const auto &c : cases_of("join_posix"))
        EXPECT_EQ(pathrules::join(vectors::text(c.fields.at(0)), vectors::text(c.fields.at(1)), Style::Posix),
                  vectors::text(c.fields.at(2)))
            << "line " << c.line;
    for (const auto &c : cases_of("join_nt"))
        EXPECT_EQ(pathrules::join(vectors::text(c.fields.at(0)), vectors::text(c.fields.at(1)), Style::Windows),
                  vectors::text(c.fields.at(2)))
            << "line " << c.line;
}

TEST(PathRules, WindowsFormIsItsOwnNormalForm)
{
    // A relative path whose first name holds ":" second keeps the "." that
    // tells it from a drive; read again, every result stays as it is.
    const struct {
        const char16_t *path;
        const char16_t *normal;
    } cases[] = {
        {u".//C:.//C:/M%", u".\\C:.\\C:\\M%"},
        {u".\\C:.\\C:\\M%", u".\\C:.\\C:\\M%"},
        {u"C:.\\C:\\M%", u"C:C:\\M%"},
        {u"./C:x", u".\\C:x"},
        {u"a\\..\\C:x", u".\\C:x"},
        {u"./C:", u".\\C:"},
        {u"./a:b:c", u".\\a:b:c"},
        {u"./ab:c", u"ab:c"},
        {u"./:x", u":x"},
        {u"C:\\x\\.\\D:y", u"C:\\x\\D:y"},
        {u"\\\\s\\sh\\.\\D:y", u"\\\\s\\sh\\D:y"},
        // A separator before ":" is no drive letter.
        {u"\\..\\.\\:.", u"\\:."},
        {u"/:x/../y", u"\\y"},
    };
    // In "a\..\C:x" the steps cancel out and would leave "C:x", a path relative to drive C, so
    // normalising has to put a "." in front. "./ab:c" may lose its "." because a colon in third
    // place makes no drive. The second call proves that a result is not shortened further.
    for (const auto &c : cases) {
        const QString normal = pathrules::normalise(QString::fromUtf16(c.path), Style::Windows);
        EXPECT_EQ(normal, QString::fromUtf16(c.normal)) << vectors::show(QString::fromUtf16(c.path));
        EXPECT_EQ(pathrules::normalise(normal, Style::Windows), normal) << vectors::show(normal);
    }
    // The same for every path of up to a dozen pieces drawn from those that
    // make drives, shares, roots and steps.
    const QStringView pieces[] = {u"a", u"C", u":", u".", u"\\", u"/", u"?", u"UNC"};
    // The fixed seed repeats the same engine output on every run, so a failure can be reproduced.
    // How the distributions map that output is left to the standard library, so the paths may
    // differ between toolchains.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 12);
    // Both bounds of the distribution are inclusive, hence the - 1 to stay inside the array.
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    int unstable = 0;
    // The limit keeps a broken rule from flooding the report. It is tested once per path and a
    // path can fail in both styles, so up to six failures may appear.
    for (int i = 0; i < 200000 && unstable < 5; ++i) {
        QString path;
        for (int n = length(random); n > 0; --n)
            path += pieces[piece(random)];
        for (const Style style : {Style::Windows, Style::Posix}) {
            const QString normal = pathrules::normalise(path, style);
            if (pathrules::normalise(normal, style) != normal) {
                ++unstable;
                ADD_FAILURE() << vectors::show(path) << " gives " << vectors::show(normal) << ", then "
                              << vectors::show(pathrules::normalise(normal, style));
            }
        }
    }
}

TEST(PathRules, HardCases)
{
    // Exactly two leading slashes survive; QDir::cleanPath would give "/b".
    EXPECT_EQ(pathrules::normalise(u"//a/../b", Style::Posix), u"//b");
    // Three or more leading slashes shrink to one, unlike exactly two; in both cases ".." removes
    // "a".
    EXPECT_EQ(pathrules::normalise(u"///a/../b", Style::Posix), u"/b");
    // A name that starts with a dot has no extension (QFileInfo::suffix says "bashrc").
    EXPECT_TRUE(pathrules::extension(u"/home/u/.bashrc", Style::Posix).isEmpty());
    // Only the leading dot is passed over: the later dot in ".config.json" still starts an
    // extension.
    EXPECT_EQ(pathrules::extension(u"/home/u/.config.json", Style::Posix), u".json");
    // A dot in a folder name does not count; the last name, "clip", has none.
    EXPECT_EQ(pathrules::extension(u"C:\\my.videos\\clip", Style::Windows), u"");
    EXPECT_EQ(pathrules::extension(u"song.mp3.part", Style::Posix), u".part");
    // Playlist entries on Windows.
    EXPECT_EQ(pathrules::make_absolute(u"..\\Albums\\b.mp3", u"D:\\Lists", Style::Windows), u"D:\\Albums\\b.mp3");
    // This entry has a root but no drive, so it takes D: from the base and drops "\Lists". The
    // share below brings its own drive part and replaces the base completely.
    EXPECT_EQ(pathrules::make_absolute(u"\\Music\\c.mp3", u"D:\\Lists", Style::Windows), u"D:\\Music\\c.mp3");
    EXPECT_EQ(pathrules::make_absolute(u"//server/music/a.flac", u"D:\\Lists", Style::Windows),
              u"\\\\server\\music\\a.flac");
    // A file at a drive root lies in no named folder.
    EXPECT_EQ(pathrules::base_name(pathrules::folder_name(u"C:\\a.mp3", Style::Windows), Style::Windows), u"");
    // The folder of "/a.mp3" is the root itself, and a root has no last name.
    EXPECT_EQ(pathrules::base_name(pathrules::folder_name(u"/a.mp3", Style::Posix), Style::Posix), u"");
    EXPECT_EQ(pathrules::normcase(u"C:/Music/A.MP3", Style::Windows), u"c:\\music\\a.mp3");
}
