#include "core/cuesheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace {

QString q(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// A folder of real files for the sheets to find.
class CueFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

    QString path(const QString &name) const { return _dir.filePath(name); }

    QString touch(const QString &name, const QByteArray &content = {}) const
    {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(content);
        return p;
    }

    QString sheet(const QString &name, const QString &content) const { return touch(name, content.toUtf8()); }

    QTemporaryDir _dir;
};

}  // namespace

TEST(CueText, DecodingOrder)
{
    EXPECT_EQ(media::cue_text("\xef\xbb\xbf" "FILE \"Caf\xc3\xa9.flac\""), q(u"FILE \"Caf\u00e9.flac\""));
    EXPECT_EQ(media::cue_text("Caf\xc3\xa9"), q(u"Caf\u00e9"));
    // Not UTF-8: Windows-1252, with the euro sign at 0x80.
    EXPECT_EQ(media::cue_text("Caf\xe9 \x80"), q(u"Caf\u00e9 \u20ac"));
    // One byte undefined in Windows-1252 makes the whole sheet Latin-1.
    EXPECT_EQ(media::cue_text("Caf\xe9 \x80\x81"), q(u"Caf\u00e9 \u0080\u0081"));
    for (const char byte : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'})
        EXPECT_EQ(media::cue_text(QByteArray(1, byte)), QString(QChar(char16_t(static_cast<unsigned char>(byte)))));
    EXPECT_EQ(media::cue_text(""), "");
    // UTF-16 after its byte-order mark, in both byte orders, the mark dropped;
    // what does not decode becomes U+FFFD.
    EXPECT_EQ(media::cue_text(QByteArray("\xff\xfe" "F\x00\xe9\x00", 6)), q(u"F\u00e9"));
    EXPECT_EQ(media::cue_text(QByteArray("\xfe\xff\x00" "F\x00\xe9", 6)), q(u"F\u00e9"));
    EXPECT_EQ(media::cue_text(QByteArray("\xff\xfe" "F\x00\x00\xd8", 6)), q(u"F\ufffd"));
    // Without a mark such bytes are no UTF-16: they read as before.
    EXPECT_EQ(media::cue_text(QByteArray("F\x00\xe9\x00", 4)), QString(QChar(u'F')) + QChar(0) + QChar(0xe9) + QChar(0));
}

TEST(CueFileNames, Lines)
{
    struct Case {
        const char16_t *text;
        QStringList names;
    };
    const Case cases[] = {
        {u"FILE \"Album.flac\" WAVE", {"Album.flac"}},
        {u"  file   Album.flac WAVE\r\n", {"Album.flac"}},
        {u"FILE \"My Album.flac\" WAVE\nFILE other.wav WAVE\n", {"My Album.flac", "other.wav"}},
        {u"FILE \"CD1\\Album.flac\" WAVE", {"Album.flac"}},
        {u"FILE CD1/Album.flac WAVE", {"Album.flac"}},
        {u"REM FILE x.flac\nTITLE \"FILE y.flac\"", {}},
        {u"FILEx.flac\nFILE\"y.flac\"", {}},
        // An empty or unclosed quote: the run of non-space characters is taken.
        {u"FILE \"\" WAVE", {"\"\""}},
        {u"FILE \"open.flac WAVE", {"\"open.flac"}},
        // Quotes holding only white space give nothing.
        {u"FILE \"   \" WAVE\nFILE b.flac", {"b.flac"}},
        // White space may run over a line end, and so may a quoted name.
        {u"FILE\n  next.flac", {"next.flac"}},
        {u"FILE \"two\nlines.flac\"", {"two\nlines.flac"}},
        // Repeats are kept; lone CR does not start a line.
        {u"FILE a.flac\nFILE a.flac", {"a.flac", "a.flac"}},
        {u"TITLE x\rFILE a.flac", {}},
        {u"\u0130LE", {}},
        {u"F\u0130LE a.flac\nf\u0131le b.flac\n\u3000FILE\u00a0c.flac", {"a.flac", "b.flac", "c.flac"}},
        {u"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(media::cue_file_names(QString::fromUtf16(c.text)), c.names) << QString::fromUtf16(c.text).toStdString();

    // Blank lines and lines of white space, up to the size of a whole sheet.
    const QString blank = QString(200000, u'\n') + " \t\n\n" + "  FILE  last.flac WAVE";
    EXPECT_EQ(media::cue_file_names(blank), QStringList{"last.flac"});
    EXPECT_EQ(media::cue_file_names("FILE" + QString(200000, u'\n')), QStringList{});
}

TEST_F(CueFolder, NamesOneFileInAnyCase)
{
    const QString album = touch("Album.flac");
    const QString cue = sheet("Album.cue", "FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nFILE \"album.FLAC\" WAVE\n");
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{album}), album);
    // Listed from disk when the caller gives no list.
    EXPECT_EQ(media::cue_audio_file(cue), album);
    EXPECT_EQ(media::source_file(cue), album);
    EXPECT_EQ(media::source_file(album), album);
}

TEST_F(CueFolder, FolderPartOfTheNameIsIgnored)
{
    const QString album = touch("Album.flac");
    for (const QString text : {"FILE \"CD1\\Album.flac\" WAVE", "FILE CD1/Album.flac WAVE"}) {
        const QString cue = sheet("a.cue", text);
        EXPECT_EQ(media::cue_audio_file(cue, QStringList{album}), album) << text.toStdString();
    }
}

TEST_F(CueFolder, TwoDifferentFilesPlayNothing)
{
    const QString a = touch("a.flac"), b = touch("b.flac");
    const QString cue = sheet("two.cue", "FILE a.flac WAVE\nFILE b.flac WAVE\n");
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{a, b}), std::nullopt);
    EXPECT_EQ(media::apply_cue_sheets({a, b}, {cue}), (QStringList{a, b}));
    EXPECT_EQ(media::source_file(cue), cue);
    EXPECT_EQ(media::cue_audio_file(sheet("none.cue", "TITLE x\n")), std::nullopt);
}

TEST_F(CueFolder, MissingFileFallsBackToTheOneAudioFileOfItsStem)
{
    const QString flac = touch("Album.flac");
    const QString cue = sheet("Album.cue", "FILE \"Album.wav\" WAVE\n");
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{flac}), flac);
    EXPECT_EQ(media::cue_audio_file(cue), flac);
    // A second candidate: no guess.
    const QString ape = touch("album.APE");
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{flac, ape}), std::nullopt);
    EXPECT_EQ(media::cue_audio_file(cue), std::nullopt);
    // A missing file with no candidate at all.
    EXPECT_EQ(media::cue_audio_file(sheet("gone.cue", "FILE gone.wav WAVE"), QStringList{flac}), std::nullopt);
}

TEST_F(CueFolder, NonAudioTargetsPlayNothing)
{
    const QString flac = touch("Album.flac");
    // A disk image that exists but is not among the media files.
    touch("Album.bin");
    EXPECT_EQ(media::cue_audio_file(sheet("image.cue", "FILE Album.bin BINARY"), QStringList{flac}), std::nullopt);
    // A video among the files.
    const QString video = touch("Album.mkv");
    EXPECT_EQ(media::cue_audio_file(sheet("video.cue", "FILE Album.mkv MOTION"), QStringList{flac, video}),
              std::nullopt);
    // A folder of that name.
    ASSERT_TRUE(QDir(_dir.path()).mkdir("Album.wav"));
    EXPECT_EQ(media::cue_audio_file(sheet("dir.cue", "FILE Album.wav WAVE"), QStringList{flac}), std::nullopt);
}

TEST_F(CueFolder, OnlyTheFirst256KiBAreRead)
{
    const QString album = touch("Album.flac");
    QByteArray late(int(media::CUE_MAX_BYTES), ' ');
    late.append("\nFILE Album.flac WAVE\n");
    EXPECT_EQ(media::cue_audio_file(touch("late.cue", late), QStringList{album}), std::nullopt);
    QByteArray early(int(media::CUE_MAX_BYTES) - 40, ' ');
    early.append("\nFILE Album.flac WAVE\n");
    EXPECT_EQ(media::cue_audio_file(touch("early.cue", early), QStringList{album}), album);
}

TEST_F(CueFolder, EncodingsOfTheSheet)
{
    const QString cafe = touch(q(u"Caf\u00e9.flac"));
    EXPECT_EQ(media::cue_audio_file(touch("cp1252.cue", "FILE \"Caf\xe9.flac\" WAVE\r\n"), QStringList{cafe}), cafe);
    EXPECT_EQ(media::cue_audio_file(touch("bom.cue", "\xef\xbb\xbf" "FILE \"Caf\xc3\xa9.flac\" WAVE\r\n"),
                                    QStringList{cafe}),
              cafe);
    // A byte undefined in Windows-1252: read as Latin-1, so the name is U+0081 and
    // U+00E9 ("\x81" then "é") and matches a file named that way.
    const QString odd = touch(q(u"\u0081\u00e9.flac"));
    EXPECT_EQ(media::cue_audio_file(touch("latin1.cue", "FILE \"\x81\xe9.flac\" WAVE"), QStringList{odd}), odd);

    // UTF-16 with a byte-order mark, as some rippers save their sheets, in both
    // byte orders; read from disk and with the folder listed from disk too.
    const QString album = q(u"REM GENRE Jazz\r\nPERFORMER \"Bj\u00f6rk\"\r\n"
                            u"FILE \"Caf\u00e9.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    for (const bool little : {true, false}) {
        QByteArray bytes = little ? QByteArray("\xff\xfe") : QByteArray("\xfe\xff");
        for (const QChar c : album) {
            const char lo = char(c.unicode() & 0xff), hi = char(c.unicode() >> 8);
            bytes.append(little ? lo : hi).append(little ? hi : lo);
        }
        const QString cue = touch(little ? "utf16le.cue" : "utf16be.cue", bytes);
        EXPECT_EQ(media::cue_audio_file(cue, QStringList{cafe}), cafe) << little;
        EXPECT_EQ(media::source_file(cue), cafe) << little;
        EXPECT_TRUE(media::is_utf16_cue(cue)) << little;
        // The same sheet without its mark names nothing, as before.
        const QString nomark = touch("nomark.cue", bytes.sliced(2));
        EXPECT_EQ(media::cue_audio_file(nomark, QStringList{cafe}), std::nullopt);
        EXPECT_FALSE(media::is_utf16_cue(nomark)) << little;
        // The mark makes a UTF-16 sheet of a sheet only.
        EXPECT_FALSE(media::is_utf16_cue(touch("marked.flac", bytes))) << little;
    }
    EXPECT_FALSE(media::is_utf16_cue(path("bom.cue")));
    EXPECT_FALSE(media::is_utf16_cue(path("cp1252.cue")));
    EXPECT_FALSE(media::is_utf16_cue(path("missing.cue")));
}

TEST_F(CueFolder, ReaderInPlaceOfTheFileSystem)
{
    const QString album = path("Album.flac");  // not on disk: only the given list counts
    const QString cue = path("x.cue");
    QStringList asked;
    const media::CueReader text_reader = [&](const QString &p) -> std::optional<media::CueContent> {
        asked.push_back(p);
        return media::CueContent(QString("FILE \"Album.flac\" WAVE"));
    };
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{album}, text_reader), album);
    EXPECT_EQ(asked, QStringList{cue});
    const media::CueReader bytes_reader = [](const QString &) -> std::optional<media::CueContent> {
        return media::CueContent(QByteArray("FILE \"Alb\xfcm.flac\" WAVE"));
    };
    const QString umlaut = path(q(u"Alb\u00fcm.flac"));
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{umlaut}, bytes_reader), umlaut);
    const media::CueReader failing = [](const QString &) -> std::optional<media::CueContent> { return std::nullopt; };
    EXPECT_EQ(media::cue_audio_file(cue, QStringList{album}, failing), std::nullopt);
    // A sheet that cannot be read, a folder that cannot be listed.
    EXPECT_EQ(media::cue_audio_file(path("missing.cue")), std::nullopt);
    EXPECT_EQ(media::cue_audio_file(path("no-folder/x.cue"), std::nullopt, text_reader), std::nullopt);
}

TEST_F(CueFolder, SheetsReplaceTheirAlbumFiles)
{
    const QString intro = touch("01 Intro.mp3");
    const QString album = touch("Album.flac");
    const QString outro = touch("Zed.ogg");
    // Two sheets claim one file: the first in code-point order wins (U+FF21 comes
    // before U+1F600, though not in UTF-16 order).
    const QString late = sheet(q(u"\U0001F600.cue"), "FILE Album.flac WAVE");
    const QString first = sheet(q(u"\uFF21.cue"), "FILE \"Album.flac\" WAVE");
    const QString unfit = sheet("unfit.cue", "FILE nothing.wav WAVE");
    const QStringList files{intro, album, outro};
    EXPECT_EQ(media::apply_cue_sheets(files, {late, unfit, first}), (QStringList{intro, first, outro}));
    EXPECT_EQ(media::apply_cue_sheets(files, {}), files);
    EXPECT_EQ(media::apply_cue_sheets(files, {unfit}), files);
    // The reader is handed on.
    int calls = 0;
    const media::CueReader reader = [&](const QString &) -> std::optional<media::CueContent> {
        ++calls;
        return media::CueContent(QString("FILE Zed.ogg WAVE"));
    };
    EXPECT_EQ(media::apply_cue_sheets(files, {unfit}, reader), (QStringList{intro, album, unfit}));
    EXPECT_EQ(calls, 1);
}

TEST_F(CueFolder, TheFirstFileOfANameInTheListAnswersForIt)
{
    // Names that differ only in letter case (a folder that keeps case): the
    // one that comes first in the folder's list is the one the sheet names.
    // The same for one sheet and for a folder's sheets together.
    const QString cue = sheet("Album.cue", "FILE \"album.flac\" WAVE");
    const QString missing = sheet("Missing.cue", "FILE \"Take.WAV\" WAVE");  // the album: one audio file of its stem
    const QString upper = path("ALBUM.FLAC");
    const QString lower = path("album.flac");
    const QString text = path("Album.Flac.txt");
    const QString take = path("TAKE.flac");
    struct Case {
        QString sheet;
        QStringList files;
        std::optional<QString> album;
    };
    const Case cases[] = {
        {cue, {upper, lower}, upper},
        {cue, {lower, upper}, lower},
        {cue, {text, path("album.FLAC.txt"), lower}, lower},
        {missing, {text, take}, take},
        {missing, {take, path("take.ape")}, std::nullopt},
        {missing, {path("take.flac"), path("take.flac")}, std::nullopt},
        {missing, {path("take.mkv"), take}, take},
    };
    for (const Case &c : cases) {
        const std::string trace = c.files.join(u' ').toStdString();
        EXPECT_EQ(media::cue_audio_file(c.sheet, c.files), c.album) << trace;
        QStringList replaced = c.files;
        if (c.album)
            replaced[c.files.indexOf(*c.album)] = c.sheet;
        EXPECT_EQ(media::apply_cue_sheets(c.files, {c.sheet}), replaced) << trace;
    }
}

TEST_F(CueFolder, ManyAlbumsOfOneFolderEachKeepTheirOwnSheet)
{
    // Thousands of albums in one folder, each sheet naming its own file in
    // another letter case; every tenth album has no sheet, and one sheet names
    // an album that another sheet claimed before it.
    QStringList files;
    QStringList sheets;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        const QString album = path(QStringLiteral("Album %1.flac").arg(i));
        files << album;
        if (i % 10 == 0) {
            expected << album;
            continue;
        }
        sheets << path(QStringLiteral("Album %1.cue").arg(i));
        expected << sheets.back();
    }
    sheets << path(QStringLiteral("Album 9999.cue"));
    const media::CueReader reader = [](const QString &sheet) -> std::optional<media::CueContent> {
        QString name = QFileInfo(sheet).completeBaseName().toUpper();
        if (name == u"ALBUM 9999")
            name = QStringLiteral("ALBUM 1");
        return media::CueContent(QStringLiteral("FILE \"%1.FLAC\" WAVE\n").arg(name));
    };
    EXPECT_EQ(media::apply_cue_sheets(files, sheets, reader), expected);
}

TEST_F(CueFolder, AStopEndsTheSheetsOfAFolderWithTheFilesUnchanged)
{
    const QString album = touch("Album.flac");
    const QStringList files{album, touch("Other.flac")};
    int reads = 0;
    const media::CueReader reader = [&](const QString &) -> std::optional<media::CueContent> {
        ++reads;
        return media::CueContent(QStringLiteral("FILE Album.flac WAVE"));
    };
    // Asked before each sheet.
    int asked = 0;
    const QStringList sheets{path("a.cue"), path("b.cue"), path("c.cue"), path("d.cue")};
    EXPECT_EQ(media::apply_cue_sheets(files, sheets, reader, [&] { return ++asked > 2; }), files);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(asked, 3);
}
