#include "core/logsetup.h"
#include "core/playlist_read.h"
#include "core/playlist_write.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using pathrules::Style;

namespace {

QString q(const char16_t *s)
{
    return QString::fromUtf16(s);
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PlaylistFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    QString path(const QString &name) const { return QDir::cleanPath(_dir.filePath(name)); }

    QString touch(const QString &name, const QByteArray &content = {}) const
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(content);
        return p;
    }

    QTemporaryDir _dir;
};

}  // namespace

TEST(PlaylistDecoding, Stages)
{
    // UTF-16 after its mark, in both byte orders; what does not decode becomes U+FFFD.
    EXPECT_EQ(media::decode_playlist_bytes(QByteArray("\xff\xfe" "a\x00\xe9\x00", 6)), q(u"a\u00e9"));
    EXPECT_EQ(media::decode_playlist_bytes(QByteArray("\xfe\xff\x00" "a\x00\xe9", 6)), q(u"a\u00e9"));
    EXPECT_EQ(media::decode_playlist_bytes(QByteArray("\xff\xfe" "a\x00\x00\xd8" "b\x00", 8)), q(u"a\ufffdb"));
    EXPECT_EQ(media::decode_playlist_bytes(QByteArray("\xff\xfe" "a\x00\x00\xd8" "b", 7)), q(u"a\ufffd"));
    // UTF-8, with or without a mark.
    EXPECT_EQ(media::decode_playlist_bytes("\xef\xbb\xbf" "Caf\xc3\xa9"), q(u"Caf\u00e9"));
    EXPECT_EQ(media::decode_playlist_bytes("Caf\xc3\xa9"), q(u"Caf\u00e9"));
    // The caller's encoding comes before Windows-1252.
    EXPECT_EQ(media::decode_playlist_bytes("\xcf\xf0\xe8\xe2\xe5\xf2", "cp1251"), q(u"\u041f\u0440\u0438\u0432\u0435\u0442"));
    EXPECT_EQ(media::decode_playlist_bytes("\x83\x65\x83\x58\x83\x67", "shift_jis"), q(u"\u30c6\u30b9\u30c8"));
    // An unknown encoding, or bytes it cannot decode, pass the step over.
    EXPECT_EQ(media::decode_playlist_bytes("Caf\xe9", "no-such-encoding"), q(u"Caf\u00e9"));
    EXPECT_EQ(media::decode_playlist_bytes("Caf\xe9 \x98", "cp1251"), q(u"Caf\u00e9 \u02dc"));
    EXPECT_EQ(media::decode_playlist_bytes("Caf\xe9 \x80"), q(u"Caf\u00e9 \u20ac"));
    // Bytes undefined in Windows-1252: Latin-1 for the whole text.
    EXPECT_EQ(media::decode_playlist_bytes("Caf\xe9 \x80\x9d"), q(u"Caf\u00e9 \u0080\u009d"));
}

TEST(PlaylistEntries, ToPath)
{
    struct Case {
        const char16_t *entry;
        const char16_t *base;
        Style style;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {u"file:///C:/Music/My%20Song.mp3", u"D:\\Lists", Style::Windows, q(u"C:\\Music\\My Song.mp3")},
        {u"file://localhost/C:/x.mp3", u"D:\\Lists", Style::Windows, q(u"C:\\x.mp3")},
        {u"FILE://LocalHost/C:/x.mp3", u"D:\\Lists", Style::Windows, q(u"C:\\x.mp3")},
        {u"file://server/music/a.flac", u"D:\\Lists", Style::Windows, q(u"\\\\server\\music\\a.flac")},
        {u"..\\Albums\\b.mp3", u"D:\\Lists", Style::Windows, q(u"D:\\Albums\\b.mp3")},
        {u"\\Music\\c.mp3", u"D:\\Lists", Style::Windows, q(u"D:\\Music\\c.mp3")},
        {u"C:/Music/./d.mp3", u"D:\\Lists", Style::Windows, q(u"C:\\Music\\d.mp3")},
        {u"\\\\nas\\share\\e.mp3", u"D:\\Lists", Style::Windows, q(u"\\\\nas\\share\\e.mp3")},
        {u"sub/f.mp3", u"\\\\nas\\share\\lists", Style::Windows, q(u"\\\\nas\\share\\lists\\sub\\f.mp3")},
        {u"file:///home/u/a.mp3", u"/x", Style::Posix, q(u"/home/u/a.mp3")},
        {u"file:/home/u/a.mp3", u"/x", Style::Posix, q(u"/home/u/a.mp3")},
        {u"file://server/music/a.flac", u"/x", Style::Posix, q(u"//server/music/a.flac")},
        // A literal "#" or "?" ends the path; percent-encoded they are part of the name.
        {u"file:///m/a#b.mp3", u"/x", Style::Posix, q(u"/m/a")},
        {u"file:///m/a?b.mp3", u"/x", Style::Posix, q(u"/m/a")},
        {u"file:///m/a%23b%3F.mp3", u"/x", Style::Posix, q(u"/m/a#b?.mp3")},
        // They also end the host.
        {u"file://server?x/y.mp3", u"/x", Style::Posix, q(u"//server")},
        {u"file://server#x/y.mp3", u"/x", Style::Posix, q(u"//server")},
        {u"file://localhost?x/y.mp3", u"/x", Style::Posix, q(u".")},
        // Percent-encoded UTF-8; invalid bytes and lone "%" signs.
        {u"file:///m/Caf%C3%A9%20%E2%82%AC.mp3", u"/x", Style::Posix, q(u"/m/Caf\u00e9 \u20ac.mp3")},
        {u"file:///m/bad%FF%zz%4.mp3", u"/x", Style::Posix, q(u"/m/bad\ufffd%zz%4.mp3")},
        {u"file:///m/\u00e9%C3%A9.mp3", u"/x", Style::Posix, q(u"/m/\u00e9\u00e9.mp3")},
        {u"file:///m/x\t.mp3", u"/x", Style::Posix, q(u"/m/x.mp3")},
        {u"file:///m/../n/./a.mp3", u"/x", Style::Posix, q(u"/n/a.mp3")},
        // A relative name that looks like a drive keeps the "." in front of it.
        {u"FILE:.//C:.//C:/M%", u"D:\\Lists", Style::Windows, q(u".\\C:.\\C:\\M%")},
        // Plain paths on Linux: relative ones are joined to the playlist's folder.
        {u"a.mp3", u"/lists", Style::Posix, q(u"/lists/a.mp3")},
        {u"../music//b.mp3", u"/lists/sub", Style::Posix, q(u"/lists/music/b.mp3")},
        {u"/abs/c.mp3", u"/lists", Style::Posix, q(u"/abs/c.mp3")},
        {u"C:\\Music\\x.mp3", u"/lists", Style::Posix, q(u"/lists/C:\\Music\\x.mp3")},
        {u"http://example.com/a.mp3", u"/lists", Style::Posix, q(u"/lists/http:/example.com/a.mp3")},
        // An unmatched bracket in the host part cannot be read.
        {u"file://[::1/x.mp3", u"/x", Style::Posix, std::nullopt},
        {u"file://host]/x.mp3", u"/x", Style::Posix, std::nullopt},
        {u"file://[::1]/x.mp3", u"/x", Style::Posix, q(u"//[::1]/x.mp3")},
    };
    for (const Case &c : cases) {
        const QString entry = QString::fromUtf16(c.entry);
        EXPECT_EQ(media::playlist_entry_to_path(entry, QString::fromUtf16(c.base), c.style), c.path)
            << entry.toStdString();
    }
}

TEST_F(PlaylistFolder, M3uKeepsExistingMediaFilesInOrder)
{
    const QString a = touch("music/a.mp3");
    const QString b = touch(q(u"music/Caf\u00e9 #1.flac"));
    const QString c = touch("other/c.MKV");
    touch("music/list.m3u8");
    touch("music/album.cue");
    QDir().mkpath(path("music/folder.mp3"));
    const QString url = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(b, "/"));
    const QString list = touch("music/list.m3u",
                               QString("#EXTM3U\r\n"
                                       "#EXTINF:123,Artist - Title\r\n"
                                       "a.mp3\r\n"
                                       "   \r\n"
                                       "  # a comment\r"
                                       "%1\n"
                                       "../other/c.MKV\x0b"
                                       "list.m3u8\n"
                                       "album.cue\n"
                                       "folder.mp3\n"
                                       "missing.mp3\n"
                                       "http://example.com/a.mp3\n"
                                       "C:\\Music\\x.mp3\n"
                                       "notes.txt\n"
                                       "%2\n"
                                       "  a.mp3  \n")
                                   .arg(url, a)
                                   .toUtf8());
    touch("music/notes.txt");
    EXPECT_EQ(media::read_playlist_file(list), (QStringList{a, b, c, a, a}));
}

TEST_F(PlaylistFolder, EncodingsOfTheFile)
{
    const QString cafe = touch(q(u"Caf\u00e9.mp3"));
    const QString utf16 = path("utf16.m3u");
    {
        QFile f(utf16);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xff\xfe", 2);
        const QString content = q(u"#EXTM3U\r\nCaf\u00e9.mp3\r\n");
        f.write(reinterpret_cast<const char *>(content.utf16()), content.size() * 2);
    }
    EXPECT_EQ(media::read_playlist_file(utf16), QStringList{cafe});
    EXPECT_EQ(media::read_playlist_file(touch("bom.m3u", "\xef\xbb\xbf" "Caf\xc3\xa9.mp3\n")), QStringList{cafe});
    EXPECT_EQ(media::read_playlist_file(touch("plain.m3u8", "Caf\xc3\xa9.mp3\n")), QStringList{cafe});
    EXPECT_EQ(media::read_playlist_file(touch("ansi.m3u", "Caf\xe9.mp3\r\n")), QStringList{cafe});
    const QString cyrillic = touch(q(u"\u041f\u0440\u0438\u0432\u0435\u0442.mp3"));
    EXPECT_EQ(media::read_playlist_file(touch("cp1251.m3u", "\xcf\xf0\xe8\xe2\xe5\xf2.mp3\n"), "cp1251"),
              QStringList{cyrillic});
}

TEST_F(PlaylistFolder, PlsEntries)
{
    const QString a = touch("a.mp3");
    const QString b = touch("sub/b.mp3");
    const QString c = touch("c.ogg");
    // Only the first "=" ends the key: a name holding "=" keeps it.
    const QString equals = touch("x=y.mp3");
    touch("y.mp3");
    const QString list = touch("list.PLS",
                               QString("[playlist]\n"
                                       "File1=%1\n"
                                       "Title1=a.mp3\n"
                                       "Length1=12\n"
                                       "file3 = sub/b.mp3\n"
                                       "FILE7=  c.ogg  \n"
                                       "File8=x=y.mp3\n"
                                       "Title8=x=y\n"
                                       "NumberOfEntries=3\n"
                                       "Version=2\n"
                                       "# File9=a.mp3\n"
                                       "Filec.ogg\n")
                                   .arg(a)
                                   .toUtf8());
    // "Filec.ogg" has no "=": the whole line is the entry.
    const QString whole = touch("Filec.ogg");
    EXPECT_EQ(media::read_playlist_file(list), (QStringList{a, b, c, equals, whole}));
    // The same lines in an M3U file are paths; only the last one names a file.
    EXPECT_EQ(media::read_playlist_file(touch("list.m3u", read_all(list))), QStringList{whole});
}

TEST_F(PlaylistFolder, UnreadableAndMalformed)
{
    const QString log_dir = path("log");
    ASSERT_TRUE(logsetup::setup_logging(logsetup::LOG_MODE_KEEP, log_dir).has_value());
    EXPECT_TRUE(media::read_playlist_file(path("missing.m3u")).isEmpty());
    const QString log = QString::fromUtf8(read_all(log_dir + "/" + logsetup::LOG_NAME));
    EXPECT_EQ(log.count("Could not read playlist " + path("missing.m3u")), 1) << log.toStdString();
    EXPECT_EQ(log.count(" ERROR "), 1) << log.toStdString();

    EXPECT_TRUE(media::read_playlist_file(_dir.path()).isEmpty());
    EXPECT_TRUE(media::read_playlist_file(touch("empty.m3u")).isEmpty());
    // A URL that cannot be parsed ends the reading; what came before is kept.
    const QString a = touch("a.mp3"), b = touch("b.mp3");
    EXPECT_EQ(media::read_playlist_file(touch("bad.m3u", "a.mp3\nfile://[x/b.mp3\nb.mp3\n")), QStringList{a});
    EXPECT_EQ(QString::fromUtf8(read_all(log_dir + "/" + logsetup::LOG_NAME)).count("Could not read playlist " + path("bad.m3u")), 1);
    // Binary junk decodes as Latin-1 and yields nothing.
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.push_back(char((i * 7919) & 0xFF));
    EXPECT_TRUE(media::read_playlist_file(touch("junk.m3u", junk)).isEmpty());
    EXPECT_EQ(media::read_playlist_file(touch("ok.m3u", "b.mp3")), QStringList{b});
}

TEST_F(PlaylistFolder, LongListsKeepTheirOrderAndStopAtABadUrl)
{
    // Long enough to be looked up in several slices at once: every third
    // entry exists, every fifth is no media file, the rest are missing.
    QByteArray list;
    QStringList expected;
    for (int i = 0; i < 30000; ++i) {
        const QString name = QStringLiteral("d%1/%2.%3").arg(i % 7).arg(i).arg(i % 5 == 0 ? "txt" : "mp3");
        if (i % 3 == 0) {
            const QString file = touch(name);
            if (i % 5 != 0)
                expected << file;
        }
        list += name.toUtf8() + (i % 2 ? "\r\n" : "\n");
    }
    EXPECT_EQ(media::read_playlist_file(touch("long.m3u", list)), expected);
    // A bad URL late in the list keeps what came before it, in order.
    const qsizetype cut = list.indexOf("d3/21003.mp3");
    ASSERT_GT(cut, 0);
    list.insert(cut, "file://[x/y.mp3\n");
    const qsizetype before = expected.indexOf(path("d3/21003.mp3"));
    ASSERT_GT(before, 0);
    EXPECT_EQ(media::read_playlist_file(touch("bad-late.m3u", list)), expected.first(before));
}

TEST_F(PlaylistFolder, ListsLongerThanOneReadKeepTheirOrder)
{
    // Several megabytes, so that the list is read and given out in several
    // blocks: long folder names, line ends of every kind (a CR LF pair or a lone
    // CR may fall on the end of a read), a UTF-8 mark and accented names. Runs of
    // one folder are long, so that its listing answers too; in the first folder
    // a sub-folder and two links are named like media files.
    const QString long_name = QString(200, u'x') + u'/' + QString(200, u'y');
    const char *const ends[] = {"\n", "\r\n", "\r", "\xe2\x80\xa8"};
    QByteArray list("\xef\xbb\xbf#EXTM3U\n");
    QStringList expected;
    int i = 0;
    for (; list.size() < 3 * 1024 * 1024 + 512; ++i) {
        const QString name = QStringLiteral("%1 %2/%3 caf\u00e9 %4.mp3").arg(long_name).arg(i / 500).arg(i).arg(QString(150, u'z'));
        if (i % 7 != 0)
            expected << touch(name);
        list += name.toUtf8() + ends[i % 4];
        if (i == 20) {
            const QString folder = path(QStringLiteral("%1 0").arg(long_name));
            ASSERT_TRUE(QDir().mkpath(folder + "/dir.mp3"));
            ASSERT_EQ(::symlink(QFile::encodeName(expected.front()).constData(),
                                QFile::encodeName(folder + "/link.mp3").constData()), 0);
            ASSERT_EQ(::symlink("dir.mp3", QFile::encodeName(folder + "/link-dir.mp3").constData()), 0);
            list += (folder + "/dir.mp3\n" + folder + "/link.mp3\n" + folder + "/link-dir.mp3\n").toUtf8();
            expected << folder + "/link.mp3";
        }
    }
    const QString file = touch("long.m3u8", list);
    EXPECT_EQ(media::read_playlist_file(file), expected);
    media::PlaylistReader reader(file);
    QStringList joined;
    int blocks = 0;
    while (!reader.at_end()) {
        joined += reader.next_block();
        ++blocks;
    }
    EXPECT_GE(blocks, 3);
    EXPECT_EQ(joined, expected);
    EXPECT_TRUE(reader.next_block().isEmpty());

    // A bad URL in a later block keeps everything before it, from every block.
    const int pick = (i - 1) % 7 != 0 ? i - 1 : i - 2;  // the last file the list names that exists
    const QByteArray late = QStringLiteral("%1 %2/%3 caf\u00e9 %4.mp3").arg(long_name).arg(pick / 500).arg(pick).arg(QString(150, u'z')).toUtf8();
    const qsizetype cut = list.indexOf(late);
    ASSERT_GT(cut, 2 * 1024 * 1024);
    list.insert(cut, "file://[x/y.mp3\n");
    const qsizetype before = expected.indexOf(path(QString::fromUtf8(late)));
    ASSERT_GT(before, 0);
    EXPECT_EQ(media::read_playlist_file(touch("bad-late.m3u8", list)), expected.first(before));
}

TEST_F(PlaylistFolder, AByteThatIsNoUtf8FarIntoTheListDecidesForTheWholeList)
{
    // Two megabytes of plain lines, then one Windows-1252 byte: the whole list,
    // its first lines too, is read as Windows-1252.
    const QString cafe = touch(q(u"Caf\u00e9.mp3"));
    const QString first = touch(q(u"first.mp3"));
    QByteArray list("first.mp3\n");
    for (int i = 0; list.size() < 2 * 1024 * 1024; ++i)
        list += "missing/" + QByteArray::number(i) + ".mp3\n";
    list += "Caf\xe9.mp3\n";
    EXPECT_EQ(media::read_playlist_file(touch("ansi.m3u", list)), QStringList({first, cafe}));
}

TEST_F(PlaylistFolder, WritingAndTheByteOrderMark)
{
    const QStringList files{"/music/a b.mp3", q(u"/music/Caf\u00e9.flac"), "C:\\Music\\x.mp3"};
    const QByteArray body = QByteArray("#EXTM3U\n/music/a b.mp3\n/music/Caf\xc3\xa9.flac\nC:\\Music\\x.mp3\n");
    struct Case {
        const char *name;
        bool bom;
    };
    for (const Case c : {Case{"a.m3u8", false}, Case{"b.M3U8", false}, Case{"c.m3u", true}, Case{"d.txt", true}}) {
        const QString p = path(c.name);
        const media::WriteResult result = media::write_playlist_file(p, files);
        EXPECT_TRUE(result.ok) << c.name << ": " << result.error.toStdString();
        EXPECT_EQ(read_all(p), (c.bom ? QByteArray("\xef\xbb\xbf") : QByteArray()) + body) << c.name;
    }
    // An empty list: only the header line.
    ASSERT_TRUE(media::write_playlist_file(path("empty.m3u"), QStringList()).ok);
    EXPECT_EQ(read_all(path("empty.m3u")), QByteArray("\xef\xbb\xbf#EXTM3U\n"));
    ASSERT_TRUE(media::write_playlist_file(path("empty.m3u8"), QStringList()).ok);
    EXPECT_EQ(read_all(path("empty.m3u8")), QByteArray("#EXTM3U\n"));
    // An existing file is replaced whole.
    ASSERT_TRUE(media::write_playlist_file(path("a.m3u8"), {"/x.mp3"}).ok);
    EXPECT_EQ(read_all(path("a.m3u8")), QByteArray("#EXTM3U\n/x.mp3\n"));
}

TEST_F(PlaylistFolder, WrittenFilesReadBack)
{
    const QStringList files{touch(q(u"\u65e5\u672c \u00e9.mp3")), touch("sub/b.flac"), touch("c.mkv")};
    for (const char *name : {"back.m3u", "back.m3u8"}) {
        ASSERT_TRUE(media::write_playlist_file(path(name), files).ok);
        EXPECT_EQ(media::read_playlist_file(path(name)), files) << name;
    }
}

TEST_F(PlaylistFolder, AStopEndsTheReadingAtTheLineItComesAt)
{
    // One block, one slice: the stop is asked before the block and at each line.
    QByteArray list;
    for (int i = 0; i < 1000; ++i)
        list += touch(QStringLiteral("music/%1.mp3").arg(i)).toUtf8() + '\n';
    const QString file = touch("stopped.m3u8", list);
    std::atomic<int> asked{0};
    media::PlaylistReader reader(file, {}, [&] { return ++asked >= 10; });
    EXPECT_TRUE(reader.next_block().isEmpty());
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(asked, 10);
    // A stop that never comes leaves the list whole.
    media::PlaylistReader whole(file, {}, [] { return false; });
    EXPECT_EQ(whole.next_block().size(), 1000);
}

TEST_F(PlaylistFolder, ACueAlbumReadsBackAsItsSheet)
{
    // An album kept as one file is listed, and saved, as its sheet: what is
    // written must read back as the same rows, in both forms.
    const QString before = touch("a.mp3");
    touch("album/Album.flac");
    const QString sheet = touch("album/Album.cue", "FILE \"Album.flac\" WAVE\n  TRACK 01 AUDIO\n");
    touch("other/Other.wav");
    const QString renamed = touch("other/Other.cue", "FILE \"Other.wav\" WAVE\n");  // its album is the .wav
    const QString after = touch("sub/b.flac");
    const QStringList files{before, sheet, renamed, after};
    for (const char *name : {"cue.m3u", "cue.m3u8"}) {
        ASSERT_TRUE(media::write_playlist_file(path(name), files).ok);
        EXPECT_EQ(media::read_playlist_file(path(name)), files) << name;
    }
    // Relative entries and a PLS file name sheets the same way.
    EXPECT_EQ(media::read_playlist_file(touch("rel.m3u", "a.mp3\nalbum/Album.cue\n")), (QStringList{before, sheet}));
    EXPECT_EQ(media::read_playlist_file(touch("list.pls", "[playlist]\nFile1=album/Album.cue\n")), QStringList{sheet});

    // Sheets that play no album file stay out, as they do when opened alone: the
    // album is gone, the sheet names two files or none, or the sheet itself is
    // missing or a folder.
    const QString gone = touch("gone/Gone.cue", "FILE \"Gone.flac\" WAVE\n");
    touch("two/a.flac");
    touch("two/b.flac");
    const QString two = touch("two/Two.cue", "FILE a.flac WAVE\nFILE b.flac WAVE\n");
    const QString empty = touch("two/Empty.cue");
    QDir().mkpath(path("dir.cue"));
    ASSERT_TRUE(media::write_playlist_file(path("dropped.m3u8"),
                                           {gone, before, two, empty, path("missing.cue"), path("dir.cue"), sheet})
                    .ok);
    EXPECT_EQ(media::read_playlist_file(path("dropped.m3u8")), (QStringList{before, sheet}));
}

TEST_F(PlaylistFolder, APathWithALineBreakIsLeftOutAndCounted)
{
    // Written on a line of its own, "x<LF>y.mp3" would read back as "x" and, beside
    // the list, "y.mp3": another file. Other white space inside a name is kept.
    const QString first = touch("a.mp3");
    const QString other = touch("y.mp3");
    const QString tab = touch("x\ty.mp3");
    QStringList files{first};
    for (const char16_t *name : {u"x\ny.mp3", u"x\ry.mp3", u"x\r\ny.mp3", u"x\vy.mp3", u"x\u0085y.mp3",
                                 u"x\u2028y.mp3", u"x\u2029y.mp3"})
        files << touch(q(name));
    files << tab << other;
    for (const char *name : {"nl.m3u8", "nl.m3u"}) {
        const media::WriteResult result = media::write_playlist_file(path(name), files);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.left_out, 7) << name;
        EXPECT_EQ(media::read_playlist_file(path(name)), QStringList({first, tab, other})) << name;
    }
    EXPECT_EQ(read_all(path("nl.m3u8")),
              "#EXTM3U\n" + first.toUtf8() + '\n' + tab.toUtf8() + '\n' + other.toUtf8() + '\n');
    EXPECT_EQ(media::write_playlist_file(path("plain.m3u8"), {first, other}).left_out, 0);
}

TEST(PlaylistLines, ALongListIsWrittenInItsOrderWithItsLeftOutAndUnwritablePaths)
{
    // Long enough to be written on several threads: what each part finds
    // counts as if one thread had written the list from its start.
    constexpr int COUNT = 100000;
    QStringList files;
    files.reserve(COUNT);
    QByteArray expected;
    for (int i = 0; i < COUNT; ++i) {
        files << QStringLiteral("/music/Caf\u00e9 %1/\U0001F600 %2.flac").arg(i % 97).arg(i);
        if (i % 20011 == 5) {
            files.last().insert(3, u'\n');
        } else {
            expected += files.last().toUtf8() + '\n';
        }
    }
    const media::M3uLines whole = media::m3u_lines(files);
    EXPECT_FALSE(whole.unwritable);
    EXPECT_EQ(whole.left_out, 5);  // rows 5, 20016, 40027, 60038, 80049
    EXPECT_EQ(whole.lines, expected);

    // Two paths without a UTF-8 form, far apart: the first one is named.
    QString lone_early = QStringLiteral("/music/early");
    lone_early.append(QChar(char16_t(0xDC00)));
    QString lone_late = QStringLiteral("/music/late");
    lone_late.append(QChar(char16_t(0xD800)));
    files[70000] = lone_early;
    files[90000] = lone_late;
    EXPECT_EQ(media::m3u_lines(files).unwritable, lone_early);
    EXPECT_EQ(media::m3u_lines({QStringLiteral("/a.mp3"), lone_late}).unwritable, lone_late);
    EXPECT_TRUE(media::m3u_lines(QStringList()).lines.isEmpty());
}

TEST_F(PlaylistFolder, APathWithoutAUtf8FormFailsTheWriteWhereverItStands)
{
    // A long list is made on several threads, a slice each: a bad path at the
    // very first or last row, or on either side of a cut between two slices,
    // fails the whole write as it does anywhere else. The list is cut into
    // two to eight equal slices, as the machine has cores: every such cut.
    constexpr qsizetype COUNT = 100000;
    QStringList files;
    files.reserve(COUNT);
    for (qsizetype i = 0; i < COUNT; ++i)
        files << QStringLiteral("/music/Caf\u00e9 %1/track %2.flac").arg(i % 97).arg(i);
    std::map<qsizetype, std::string> rows = {{0, "the first row"}, {1, "the second row"}, {COUNT - 1, "the last row"}};
    for (qsizetype slices = 2; slices <= 8; ++slices) {
        const qsizetype step = (COUNT + slices - 1) / slices;
        for (qsizetype cut = step; cut < COUNT; cut += step) {
            rows.try_emplace(cut - 1, "the last row before a cut");
            rows.try_emplace(cut, "the first row after a cut");
        }
    }
    const QByteArray old("#EXTM3U\n/old.mp3\n");
    for (const auto &[row, what] : rows) {
        SCOPED_TRACE(what + " (" + std::to_string(row) + ")");
        QStringList list = files;
        list[row] = QStringLiteral("/music/lone ") + QChar(char16_t(0xDC00)) + QStringLiteral(" surrogate.flac");
        const std::optional<QString> named = media::m3u_lines(list).unwritable;
        EXPECT_TRUE(named == list[row]) << (named ? "another path was named" : "no path was named");
        const QString target = touch("saved.m3u8", old);
        const media::WriteResult result = media::write_playlist_file(target, list);
        EXPECT_FALSE(result.ok) << "reported as saved";
        EXPECT_TRUE(result.error.startsWith("A file name cannot be written as UTF-8: ")) << result.error.toStdString();
        const QByteArray kept = read_all(target);
        EXPECT_TRUE(kept == old) << "the old list was replaced by " << kept.count('\n') - 1 << " lines";
    }
}

TEST_F(PlaylistFolder, WriteFailuresAreReportedAndKeepTheOldFile)
{
    const QString target = touch("keep.m3u8", "#EXTM3U\n/old.mp3\n");
    // A name that UTF-8 cannot hold (a lone surrogate).
    QString lone = "/music/x";
    lone.append(QChar(char16_t(0xD800)));
    media::WriteResult result = media::write_playlist_file(target, {"/a.mp3", lone});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(read_all(target), QByteArray("#EXTM3U\n/old.mp3\n"));
    // A folder that does not exist, and a folder in place of the file.
    EXPECT_FALSE(media::write_playlist_file(path("no-folder/x.m3u"), {"/a.mp3"}).ok);
    QDir().mkpath(path("a-folder.m3u"));
    EXPECT_FALSE(media::write_playlist_file(path("a-folder.m3u"), {"/a.mp3"}).ok);

    // The disk fills up while writing (a file-size limit stands in for a full disk).
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(QStringLiteral("/music/a long folder name/track number %1.flac").arg(i));
    {
        const testsupport::FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        result = media::write_playlist_file(target, many);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(read_all(target), QByteArray("#EXTM3U\n/old.mp3\n"));
    EXPECT_EQ(QDir(_dir.path()).entryList({"keep.m3u8*"}, QDir::Files | QDir::Hidden), QStringList{"keep.m3u8"})
        << "no temporary file is left behind";
}

TEST_F(PlaylistFolder, FileWritableInAFolderThatTakesNoNewFiles)
{
    // The user may write the playlist, but not create files beside it: it is
    // written in place. Where the folder allows it, it is replaced whole.
    const QString folder = path("shared");
    const QString list = touch("shared/list.m3u8", "#EXTM3U\n/old.mp3\n");
    const QString other = touch("open/list.m3u8", "#EXTM3U\n/old.mp3\n");
    for (const QString &entry : {_dir.path(), folder, path("open")})
        ASSERT_EQ(::chmod(QFile::encodeName(entry).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("open")).constData(), 0777), 0);
    for (const QString &file : {list, other}) {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), testsupport::NOBODY_ID, testsupport::NOBODY_ID), 0);
    }
    const auto inode = [](const QString &file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
    };
    const auto list_inode = inode(list);
    const auto other_inode = inode(other);
    const bool written = testsupport::as_ordinary_user([&] {
        const media::WriteResult in_place = media::write_playlist_file(list, {"/new.mp3", "/b.mp3"});
        const media::WriteResult replaced = media::write_playlist_file(other, {"/new.mp3"});
        return in_place.ok && replaced.ok;
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(read_all(list), QByteArray("#EXTM3U\n/new.mp3\n/b.mp3\n"));
    EXPECT_EQ(read_all(other), QByteArray("#EXTM3U\n/new.mp3\n"));
    EXPECT_EQ(inode(list), list_inode);    // the same file, written over
    EXPECT_NE(inode(other), other_inode);  // a new file renamed into its place
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"list.m3u8"});
}

// The mpv player must read the files we write (with and without a byte-order mark)
// as the same list of entries.
TEST_F(PlaylistFolder, MpvReadsWhatWeWrite)
{
    const QString mpv = QStandardPaths::findExecutable("mpv");
    if (mpv.isEmpty())
        GTEST_SKIP() << "mpv is not installed: the cross-check with another player is skipped";
    const QByteArray tone = read_all(testsupport::media_file("tone.wav"));
    ASSERT_FALSE(tone.isEmpty());
    const QStringList files{touch("a b.wav", tone), touch(q(u"Caf\u00e9 \u65e5\u672c.wav"), tone),
                            touch("sub/#3 [x].wav", tone)};
    // A file whose name holds a line break is left out, not written as two entries.
    QStringList offered = files;
    offered.insert(1, touch("two\nlines.wav", tone));
    for (const char *name : {"list.m3u", "list.m3u8"}) {
        ASSERT_TRUE(media::write_playlist_file(path(name), offered).ok);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(mpv, {"--no-config", "--vo=null", "--ao=null", "--frames=0", "--playlist=" + path(name)});
        ASSERT_TRUE(process.waitForFinished(60000)) << "mpv did not finish";
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        QStringList played;
        const QRegularExpression playing("^Playing: (.*)$", QRegularExpression::MultilineOption);
        for (auto it = playing.globalMatch(output); it.hasNext();)
            played.push_back(it.next().captured(1));
        EXPECT_EQ(played, files) << name << "\n" << output.toStdString();
    }
}
