// Albums played through their cue sheets with a real engine (ao=null, vo=null):
// a 3 s FLAC album made with ffmpeg and sheets of three tracks beside it, written
// in UTF-8 and in UTF-16 of both byte orders. Whatever the sheet's text, the
// engine plays the sheet's own path with its tracks as chapters, on every road a
// sheet reaches the engine: a row that is started, and the gapless hand-off into
// a sheet and out of it.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using windowsupport::fill;
using windowsupport::plays;
using windowsupport::status;
using windowsupport::window;

constexpr int WAIT_MS = 20000;

// The album file's name differs from the sheets': the engine finds it only by
// reading the FILE line, not by the sheet's own name.
const QString ALBUM = QString::fromUtf8("Größte Hits.flac");
const QString SHEET = QString::fromUtf8("PERFORMER \"Die Ärzte\"\r\n"
                                        "TITLE \"Größte Hits\"\r\n"
                                        "FILE \"Größte Hits.flac\" WAVE\r\n"
                                        "  TRACK 01 AUDIO\r\n    TITLE \"Eins – ä\"\r\n    INDEX 01 00:00:00\r\n"
                                        "  TRACK 02 AUDIO\r\n    TITLE \"Zwei\"\r\n    INDEX 01 00:01:00\r\n"
                                        "  TRACK 03 AUDIO\r\n    TITLE \"Drei ♪\"\r\n    INDEX 01 00:02:00\r\n");
const std::vector<double> TRACK_STARTS{0.0, 1.0, 2.0};

struct Encoding {
    const char *sheet;  // the sheet's file name
    QStringConverter::Encoding encoding;
};
const Encoding ENCODINGS[] = {
    {"album-utf8.cue", QStringConverter::Utf8},
    {"album-utf16le.cue", QStringConverter::Utf16LE},
    {"album-utf16be.cue", QStringConverter::Utf16BE},
};

// A folder with the album and one sheet for each encoding, all naming it.
class Album
{
public:
    Album()
    {
        EXPECT_TRUE(_dir.isValid());
        const testsupport::ProgramRun run = testsupport::run_program(
            "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "flac", _dir.filePath(ALBUM)});
        EXPECT_EQ(run.exit_code, 0) << run.err_text().toStdString();
        for (const Encoding &e : ENCODINGS) {
            QStringEncoder encode(e.encoding, QStringConverter::Flag::WriteBom);
            QByteArray bytes = encode(SHEET);
            if (e.encoding == QStringConverter::Utf8)
                bytes = SHEET.toUtf8();  // as most rippers write it: no mark
            QFile file(_dir.filePath(e.sheet));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            sheets << file.fileName();
        }
    }

    QStringList sheets;  // in the order of ENCODINGS

private:
    QTemporaryDir _dir;
};

// Every chapter list the window read while this lives, with the row it read it
// for, and every text its status line showed.
class ChapterReads
{
public:
    explicit ChapterReads(MediaWindow &w) : _w(w)
    {
        look();
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { look(); });
        _timer.start(1);
    }
    void look()
    {
        if (_w._chapters_for && _w._chapters_for != _last) {
            _last = _w._chapters_for;
            reads.emplace_back(*_last, _w._chapter_times);
        }
        if (statuses.isEmpty() || statuses.last() != status(_w))
            statuses << status(_w);
    }

    std::vector<std::pair<QString, std::vector<double>>> reads;
    QStringList statuses;

private:
    MediaWindow &_w;
    QTimer _timer;
    std::optional<QString> _last;
};

}  // namespace

TEST(CueAlbums, AStartedSheetPlaysItsAlbumWithItsTracksAsChapters)
{
    const Album album;
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, album.sheets);
    for (int row = 0; row < int(album.sheets.size()); ++row) {
        const QString sheet = album.sheets[row];
        SCOPED_TRACE(sheet.toStdString());
        w->play_index(row);
        // The engine holds the sheet's own path, not a copy of it.
        ASSERT_TRUE(plays(*w, sheet)) << status(*w).toStdString();
        player::set_property(w->player, "pause", true);  // the album is short
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->_chapters_for == sheet && w->_format_path == sheet; }, WAIT_MS));
        EXPECT_EQ(w->_chapter_times, TRACK_STARTS);
        EXPECT_EQ(w->progress_slider->marks().size(), 2u) << "a mark at the start of every track but the first";
        // The titles as the sheet writes them: the engine read its text rightly.
        EXPECT_EQ(player::get_text(w->player, "chapter-list/0/title").value, QString::fromUtf8("Eins – ä"));
        EXPECT_EQ(player::get_text(w->player, "chapter-list/2/title").value, QString::fromUtf8("Drei ♪"));
        EXPECT_EQ(status(*w), "Playing: " + store::PlaylistStore::name_of(sheet));
        // The label names the album file's format, found through the engine's path.
        EXPECT_EQ(w->format_label->text(), "FLAC - 16-bit / 44.1 kHz");
    }

    // A place to start from (a resumed album) goes to the engine with the sheet:
    // the first place the engine tells is already the third track's start. Just
    // after the seek it may tell a hair before the mark, so the chapter is read
    // once the album has played on a little.
    const QString le = album.sheets[1];
    w->play_index(1, false, 2.0);
    std::optional<double> first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = player::get_double(w->player, "time-pos").value;
            return player::get_text(w->player, "path").value == le && first;
        },
        WAIT_MS))
        << status(*w).toStdString();
    EXPECT_GE(*first, 1.9);
    ASSERT_TRUE(plays(*w, le, 2.05)) << status(*w).toStdString();
    EXPECT_EQ(player::get_int(w->player, "chapter").value, 2);
}

TEST(CueAlbums, TheGaplessHandOffGoesIntoSheetsAndOutOfThem)
{
    const Album album;
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    // The engine goes from each row to the next by itself: into a UTF-16 sheet
    // from a plain file and from a UTF-8 sheet, and out of one into either.
    const QString before = media_file("tone.wav");
    const QString after = media_file("half-1.wav");
    const QStringList rows{before, album.sheets[1], album.sheets[0], album.sheets[2], after};
    fill(*w, rows);
    w->set_gapless(true);
    w->play_index(0);
    ChapterReads seen(*w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status(*w) == "End of playlist. Press Play to start again."; },
                                WAIT_MS * 2))
        << status(*w).toStdString();
    seen.look();
    w->set_gapless(false);

    EXPECT_EQ(w->_loadfile_count, 1) << "every file after the first came through the hand-off";
    QStringList expected;
    for (const QString &path : rows)
        expected << "Playing: " + store::PlaylistStore::name_of(path);
    expected << "End of playlist. Press Play to start again.";
    EXPECT_EQ(seen.statuses, expected);
    std::vector<std::pair<QString, std::vector<double>>> sheets_read;
    for (const auto &read : seen.reads) {
        if (read.first.endsWith(".cue"))
            sheets_read.push_back(read);
    }
    const std::vector<std::pair<QString, std::vector<double>>> wanted{
        {rows[1], TRACK_STARTS}, {rows[2], TRACK_STARTS}, {rows[3], TRACK_STARTS}};
    EXPECT_EQ(sheets_read, wanted);
}
