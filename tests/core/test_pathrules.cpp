#include "core/pathrules.h"
#include "vectors.h"

#include <gtest/gtest.h>

using pathrules::Style;

namespace {

std::vector<vectors::Case> cases_of(const char *rule)
{
    return vectors::cases("pathrules.tsv", rule);
}

}  // namespace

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
        EXPECT_EQ(pathrules::make_absolute(p, u"/cwd/x", Style::Posix), field(9)) << where;
        EXPECT_EQ(pathrules::split_drive(p, Style::Posix).drive.size(), 0) << where;
        EXPECT_EQ(pathrules::normcase(p, Style::Posix), p) << where;
    }
}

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

TEST(PathRules, HardCases)
{
    // Exactly two leading slashes survive; QDir::cleanPath would give "/b".
    EXPECT_EQ(pathrules::normalise(u"//a/../b", Style::Posix), u"//b");
    EXPECT_EQ(pathrules::normalise(u"///a/../b", Style::Posix), u"/b");
    // A name that starts with a dot has no extension (QFileInfo::suffix says "bashrc").
    EXPECT_TRUE(pathrules::extension(u"/home/u/.bashrc", Style::Posix).isEmpty());
    EXPECT_EQ(pathrules::extension(u"/home/u/.config.json", Style::Posix), u".json");
    EXPECT_EQ(pathrules::extension(u"C:\\my.videos\\clip", Style::Windows), u"");
    EXPECT_EQ(pathrules::extension(u"song.mp3.part", Style::Posix), u".part");
    // Playlist entries on Windows.
    EXPECT_EQ(pathrules::make_absolute(u"..\\Albums\\b.mp3", u"D:\\Lists", Style::Windows), u"D:\\Albums\\b.mp3");
    EXPECT_EQ(pathrules::make_absolute(u"\\Music\\c.mp3", u"D:\\Lists", Style::Windows), u"D:\\Music\\c.mp3");
    EXPECT_EQ(pathrules::make_absolute(u"//server/music/a.flac", u"D:\\Lists", Style::Windows),
              u"\\\\server\\music\\a.flac");
    // A file at a drive root lies in no named folder.
    EXPECT_EQ(pathrules::base_name(pathrules::folder_name(u"C:\\a.mp3", Style::Windows), Style::Windows), u"");
    EXPECT_EQ(pathrules::base_name(pathrules::folder_name(u"/a.mp3", Style::Posix), Style::Posix), u"");
    EXPECT_EQ(pathrules::normcase(u"C:/Music/A.MP3", Style::Windows), u"c:\\music\\a.mp3");
}
