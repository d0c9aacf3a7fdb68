// The dialogs without a real screen: reading the shipped text files, the
// building blocks and row kinds of the Settings window, the Help pages (read
// back with an HTML parser), the About window's texts and files, the text
// viewer, and the Settings window's frame and size rule.
#include "core/logsetup.h"
#include "core/orvo.h"
#include "core/paths.h"
#include "core/screensize.h"
#include "core/settings.h"
#include "dialog_testing.h"
#include "engine/player.h"
#include "recording_window.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

// Exercises the functions and windows behind the dialogs: input goes in as files, arguments or a
// recording window, and the outcome is read back from strings, widgets and layouts. Text file
// tests write exact bytes to a temporary folder and read them through read_text_path(). The help
// pages pass through a Python parser into a JSON tree, which small helpers walk and compare with
// tables of expected texts. Checks on a window opened by a click are handed to when_modal_opens()
// before that click. The Settings tests build the dialog on a RecordingWindow, whose list of calls
// shows what the dialog asked for.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using dialog_testing::button_named;
using dialog_testing::when_modal_opens;

using testsupport::UrlCatcher;

// ---- Reading text files ---------------------------------------------------------------------

class TextFiles : public ::testing::Test
{
protected:
    // Writes the bytes unchanged and returns the full path. Opening for writing empties an
    // existing file, so calls with the default name replace each other's contents; a caller has to
    // finish reading before it writes again. Comparing the written size catches a short write.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("file.txt"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // A new folder for each test, removed with the fixture.
    QTemporaryDir dir;
};

struct DecodeCase {
    const char *what;
    // A QByteArray made from a plain literal ends at the first zero byte, which is why the case
    // with a NUL byte passes its length of 3.
    QByteArray bytes;
    QString text;
};

TEST_F(TextFiles, DecodesAsUtf8WithLineFeedsReplacementsAndTheByteOrderMark)
{
    const QChar fffd(0xfffd);
    // Literals such as "a\xff" "b" are split because b is a hex digit and would be read as part of
    // the escape. For line ends, CR CR LF counts as a lone CR and one CR LF, so it gives two line
    // feeds. For bad input, a sequence that is merely cut short gives one mark (E2 82), while
    // bytes that can never form a character give one mark each (ED A0 80 gives three).
    const DecodeCase cases[] = {
        {"plain", "Licence\n", "Licence\n"},
        {"a byte-order mark stays", "\xef\xbb\xbfGPL", QString(QChar(0xfeff)) + "GPL"},
        {"CR LF", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"a lone CR", "one\rtwo\r", "one\ntwo\n"},
        {"CR CR LF", "a\r\r\nb", "a\n\nb"},
        {"LF CR", "a\n\rb", "a\n\nb"},
        {"a bad byte", "a\xff" "b", QString("a") + fffd + "b"},
        {"two bad bytes, two marks", "a\xff\xfe" "b", QString("a") + fffd + fffd + "b"},
        {"a cut sequence, one mark", "a\xe2\x82" "b", QString("a") + fffd + "b"},
        {"a cut four-byte sequence at the end", "a\xf0\x9f\x98", QString("a") + fffd},
        {"an encoded surrogate", "\xed\xa0\x80", QString(3, fffd)},
        {"an overlong slash", "\xc0\xaf", QString(2, fffd)},
        {"a character beyond U+FFFF", "\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"a NUL byte", QByteArray("a\0b", 3), QString("a") + QChar(0) + "b"},
        {"an empty file", "", ""},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> text = dialogs::read_text_path(write(c.bytes));
        // An empty file has to give an empty text, which is not the same as no value; no value is
        // kept for files that cannot be read.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
}

struct LimitCase {
    const char *what;
    QByteArray bytes;
    // Counts characters of the finished text, after line ends and bad bytes have been converted,
    // so neither bytes nor UTF-16 units.
    qint64 limit;
    QString text;
};

TEST_F(TextFiles, TheLimitCountsCodePointsAndNeverSplitsAPair)
{
    const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units
    // Traced for "a\r\nb\r\nc" with a limit of 3: a, one line feed, b, and the rest is dropped.
    // Three smiles with a limit of 2 give two whole pairs, which are four UTF-16 units. A limit
    // below zero behaves like zero and gives an empty text, not a missing one.
    const LimitCase cases[] = {
        {"ten of many", QByteArray(100, 'x'), 10, QString(10, 'x')},
        {"pairs count once", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2, smile + smile},
        {"the cut falls after a pair", "a\xf0\x9f\x98\x80" "b", 2, "a" + smile},
        {"CR LF counts once", "a\r\nb\r\nc", 3, "a\nb"},
        {"a bad sequence counts once", "\xe2\x82" "abc", 2, QString(QChar(0xfffd)) + "a"},
        {"the mark counts", "\xef\xbb\xbf" "abc", 2, QString(QChar(0xfeff)) + "a"},
        {"zero", "abc", 0, ""},
        {"below zero", "abc", -5, ""},
        {"more than there is", "abc", 10, "abc"},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> text = dialogs::read_text_path(write(c.bytes), c.limit);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }

    // The default: 400,000 of a file of 500,000 characters, cut without a mark.
    QByteArray big;
    // The letters run through the alphabet instead of repeating one, so a piece lost or read twice
    // between two reads would shift the text and show in the comparison.
    for (int i = 0; i < 500000; ++i)
        big += char('a' + i % 26);
    const std::optional<QString> text = dialogs::read_text_path(write(big));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QString::fromLatin1(big.left(400000)));
    // Four-byte characters: the 400,000 characters take 1.6 MB of the file.
    QByteArray wide;
    // 450,000 characters of four bytes are 1.8 MB. A reader that took 400,000 for a number of
    // bytes would stop after 100,000 characters.
    for (int i = 0; i < 450000; ++i)
        wide += "\xf0\x9f\x98\x80";
    const std::optional<QString> wide_text = dialogs::read_text_path(write(wide, "wide.txt"));
    ASSERT_TRUE(wide_text.has_value());
    // Each of the 400,000 characters takes two UTF-16 units, and QString::size() counts units.
    EXPECT_EQ(wide_text->size(), 800000);
    EXPECT_EQ(*wide_text, smile.repeated(400000));
}

// Bytes this process has read through read() and friends so far.
qint64 bytes_read_by_process()
{
    QFile io(QStringLiteral("/proc/self/io"));
    // Without this file the function gives -1, which the caller's check of the first value turns
    // into a failure.
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(io.readAll());
    // The kernel's rchar value covers bytes handed over by read calls even when they came from the
    // page cache. Reading this file adds to the count as well, so a difference of two calls
    // includes a little of the measuring itself.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("rchar: (\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TEST_F(TextFiles, AHugeFileIsNeverReadWhole)
{
    // A sparse file of 8 GiB takes no space; reading it whole would take
    // minutes and more memory than a text can hold.
    const QString path = dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 8 << 30 does not fit in an int. The new length
        // of 8,589,934,592 bytes reads as zeros.
        ASSERT_TRUE(file.resize(qint64(8) << 30));
    }
    const qint64 before = bytes_read_by_process();
    ASSERT_GE(before, 0);
    const std::optional<QString> text = dialogs::read_text_path(path, 1000);
    const qint64 read = bytes_read_by_process() - before;
    ASSERT_TRUE(text.has_value());
    // A zero byte is a valid character of one byte, so the text is a thousand NUL characters and
    // not an empty string.
    EXPECT_EQ(*text, QString(1000, QChar(0)));
    // A UTF-8 character takes at most four bytes, so 1000 characters never need more than 4000.
    // The other 4096 leave room for buffering and for the reading of the counter, which makes 8096
    // in all.
    EXPECT_LE(read, 4 * 1000 + 4096) << "bytes read: " << read;

    // With the default limit: at most four bytes per character.
    const qint64 before_default = bytes_read_by_process();
    const std::optional<QString> default_text = dialogs::read_text_path(path);
    const qint64 read_default = bytes_read_by_process() - before_default;
    ASSERT_TRUE(default_text.has_value());
    EXPECT_EQ(default_text->size(), 400000);
    EXPECT_LE(read_default, 4 * 400000 + 4096);
}

TEST_F(TextFiles, WhatCannotBeReadGivesNothing)
{
    EXPECT_FALSE(dialogs::read_text_path(dir.filePath(QStringLiteral("missing.txt"))).has_value());
    // A folder with the name of a text file: the path exists but cannot be read as a file, so this
    // must give no value just like a missing path.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LICENSE")));
    EXPECT_FALSE(dialogs::read_text_path(dir.filePath(QStringLiteral("LICENSE"))).has_value());
    // Nothing ships next to the test program.
    EXPECT_FALSE(dialogs::read_text_file(QStringLiteral("LICENSE")).has_value());
    EXPECT_FALSE(dialogs::read_text_file(QStringLiteral("THIRD-PARTY-NOTICES.txt")).has_value());
    // The name is taken relative to the program's folder.
    EXPECT_EQ(paths::get_resource_path(QStringLiteral("LICENSE")), paths::app_dir() + QStringLiteral("/LICENSE"));
}

TEST(OpenLogFolder, MakesTheFolderThenHandsItToTheDesktop)
{
    UrlCatcher desktop;
    // From here on, file addresses opened through QDesktopServices go to this object's "open" slot
    // and not to a file manager. The handler is global to the program, so it has to be taken off
    // before the object goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    const QString folder = paths::get_log_dir();
    // Removed first, so that the folder found afterwards can only have been made by the call under
    // test.
    QDir(folder).removeRecursively();
    ASSERT_FALSE(QFileInfo(folder).exists());
    EXPECT_TRUE(dialogs::open_log_folder());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // A file where the folder should be: the desktop is asked all the same.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // Opening for writing creates an empty file at the folder's own path, so no folder can be
        // made there. The scope closes the file before the call.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(dialogs::open_log_folder());
    EXPECT_EQ(desktop.opened.size(), 2);
    // Takes the blocking file away again; otherwise the log folder could not be made by later
    // tests in this process.
    QFile::remove(folder);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// ---- Building blocks and row kinds ------------------------------------------------------------

TEST(BuildingBlocks, TitlesNotesAndRules)
{
    // The label comes back without a parent, so the test has to own it. Inside a window the
    // layout's widget would take that part.
    std::unique_ptr<QLabel> title(dialogs::_section(QStringLiteral("Look and size")));
    EXPECT_EQ(title->text(), "Look and size");
    EXPECT_EQ(title->objectName(), "sectionTitle");
    EXPECT_FALSE(title->wordWrap());

    // Splitting at an empty string gives an empty part, each letter, and another empty part.
    // Joining those 62 parts gives 121 characters, with a space at every place where a line may
    // break.
    const QString long_text = QString(60, 'w').split(QString()).join(QLatin1Char(' '));
    std::unique_ptr<QLabel> note(dialogs::_note(long_text));
    EXPECT_EQ(note->text(), long_text);
    EXPECT_EQ(note->objectName(), "dimLabel");
    EXPECT_TRUE(note->wordWrap());
    // A note wraps in a narrow place; a title keeps its one line.
    EXPECT_GT(note->heightForWidth(100), note->heightForWidth(2000));

    std::unique_ptr<QFrame> rule(dialogs::_line());
    EXPECT_EQ(rule->frameShape(), QFrame::HLine);
    EXPECT_EQ(rule->frameShadow(), QFrame::Plain);
}

TEST(RowKinds, ACheckBoxRowStartsBeforeItListens)
{
    QWidget page;
    auto *lay = new QVBoxLayout(&page);
    QList<bool> calls;
    // The row starts out checked. Had the callback been connected before the state was set, the
    // box would have reported true while being built, and the empty list below would fail.
    QCheckBox *box = dialogs::_check_row(
        lay, QStringLiteral("Play videos in fullscreen"), true, [&](bool on) { calls << on; },
        QStringLiteral("A tip"));
    EXPECT_EQ(box->text(), "Play videos in fullscreen");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->toolTip(), "A tip");
    EXPECT_EQ(lay->indexOf(box), 0);
    EXPECT_TRUE(calls.isEmpty());  // building called nothing
    // Two real changes, so two calls in this order. Setting a box to the state it already has
    // would report nothing.
    box->setChecked(false);
    box->setChecked(true);
    EXPECT_EQ(calls, (QList<bool>{false, true}));

    QCheckBox *plain = dialogs::_check_row(lay, QStringLiteral("Other"), false, [&](bool on) { calls << on; });
    EXPECT_FALSE(plain->isChecked());
    EXPECT_TRUE(plain->toolTip().isEmpty());
    EXPECT_EQ(lay->indexOf(plain), 1);
    EXPECT_EQ(calls.size(), 2);
}

TEST(RowKinds, AChoiceRowStartsBeforeItListensAndPassesRowsOnly)
{
    QWidget page;
    auto *lay = new QVBoxLayout(&page);
    QList<int> chosen;
    // Made without a parent; it goes to the page when the row takes it in, and is deleted with the
    // page.
    auto *extra = new QPushButton(QStringLiteral("Apply now"));
    const QStringList labels = dialogs::choice_labels(settings::VIDEO_SIZE_CHOICES);
    EXPECT_EQ(labels, (QStringList{"Fit (whole picture)", "Fill (cropped)", "Stretch"}));
    // The labels above put "Fill (cropped)" second, so the stored value "fill" has to give index
    // 1.
    const int index = dialogs::choice_index(settings::VIDEO_SIZE_CHOICES, u"fill");
    QComboBox *box = dialogs::_choice_row(lay, QStringLiteral("Video size:"), labels, index,
                                          QStringLiteral("Video size"), [&](int i) { chosen << i; }, extra);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->accessibleName(), "Video size");
    EXPECT_TRUE(chosen.isEmpty());

    // The row is a layout inside the page's layout, so it is reached through layout(); widget()
    // would be null for this item.
    auto *row = qobject_cast<QHBoxLayout *>(lay->itemAt(0)->layout());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 3);
    auto *label = qobject_cast<QLabel *>(row->itemAt(0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Video size:");
    // The buddy ties the caption to its box.
    EXPECT_EQ(label->buddy(), box);
    EXPECT_EQ(row->itemAt(1)->widget(), box);
    // A stretch of 1 lets the box take the spare width of the row.
    EXPECT_EQ(row->stretch(1), 1);
    EXPECT_EQ(row->itemAt(2)->widget(), extra);

    box->setCurrentIndex(2);
    // Clearing a combo box changes its current index to -1 and signals that as well. The callback
    // has to be spared this value, because a caller that used it as a row of its table would reach
    // outside it. The list therefore still holds only the 2.
    box->clear();  // -1: no row
    EXPECT_EQ(chosen, QList<int>{2});

    // A value that is none of the table's gives the first row.
    EXPECT_EQ(dialogs::choice_index(settings::VIDEO_SIZE_CHOICES, u"zoom"), 0);
    EXPECT_EQ(dialogs::choice_index(settings::LOG_MODE_CHOICES, u"off"), 2);
    EXPECT_EQ(dialogs::choice_labels(settings::SCALE_CHOICES).first(), "Automatic (bigger on a TV)");
}

// ---- Help window ----------------------------------------------------------------------------

// The element tree of an HTML fragment, as Python's own HTML parser reads it.
QJsonObject parse_html(const QString &html)
{
    // Sends the page through a separate Python process and returns the tree that its script prints
    // as JSON. If Python cannot be started, takes too long or ends with an error, the result is an
    // empty object; a caller has to check for that before it reads children.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVO_SOURCE_DIR "/tests/ui/html_tree.py")});
    if (!python.waitForStarted(30000))
        return {};
    python.write(html.toUtf8());
    // Closing the input marks the end of the page for the script. Without it, a script that reads
    // to the end would keep waiting until the time limit below.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The elements among `children`, in order.
QList<QJsonObject> elements(const QJsonArray &children)
{
    QList<QJsonObject> out;
    for (const QJsonValue &child : children) {
        // Text between elements is stored as JSON strings and is skipped here.
        if (child.isObject())
            out << child.toObject();
    }
    return out;
}

// The content of an element written back: text as it is, bold parts inside
// <b> and </b>; any other element fails the test.
QString inner(const QJsonObject &element)
{
    // Works from the parsed tree, where entities are already characters, so the expected texts
    // hold ">" and "&" as a reader sees them. Bold parts are written back by recursion. An
    // unexpected tag is reported with EXPECT, so the comparison of the whole text still follows
    // and shows where it was.
    QString out;
    for (const QJsonValue &child : element.value(QStringLiteral("children")).toArray()) {
        if (child.isString()) {
            out += child.toString();
            continue;
        }
        const QJsonObject e = child.toObject();
        const QString tag = e.value(QStringLiteral("tag")).toString();
        EXPECT_EQ(tag, "b") << "unexpected element inside " << element.value("tag").toString().toStdString();
        out += QStringLiteral("<b>") + inner(e) + QStringLiteral("</b>");
    }
    return out;
}

// Every tag anywhere below `element`.
void collect_tags(const QJsonObject &element, QStringList &tags)
{
    for (const QJsonObject &e : elements(element.value(QStringLiteral("children")).toArray())) {
        // Notes an element before its descendants and keeps duplicates; the element passed in is
        // not listed itself.
        tags << e.value(QStringLiteral("tag")).toString();
        collect_tags(e, tags);
    }
}

struct Topic {
    const char *heading;
    const char *paragraph;  // ">" where the page writes "&gt;"
};

// The position in this table is used as the topic's number further down: 8 is the default player
// topic and 11 the privacy topic. A topic added in front of them shifts both numbers, and the
// expected count of twelve has to change with it.
const Topic TOPICS[] = {
    {"Play music or videos",
     "Click <b>Add Files</b> or <b>Add Folder</b>, or drag files and folders onto the window.\nThe first track "
     "starts at once, even while a big folder is still being added."},
    {"Find a song in a long list",
     "Type a few letters in the search box above the playlist (or press <b>Ctrl+F</b>).\nPress <b>Enter</b> to "
     "play the first match."},
    {"Play a song next", "Right-click it in the playlist and choose <b>Play next</b>."},
    {"Change the order of the playlist",
     "Drag a track up or down with the mouse (one at a time, while no search or Video / Audio filter is on),\nor "
     "right-click it and choose <b>Move up</b> / <b>Move down</b>."},
    {"Picture, sync and subtitle files",
     "Right-click the video: <b>Picture</b> (brighter, contrast, gamma), <b>Frame by frame</b>,\n<b>Audio and "
     "subtitle sync</b> (0.1 s steps) and <b>Subtitles > Load subtitle file...</b>\n(.srt, .ass, .vtt from your "
     "PC). These only change the file that is playing; the next file starts as it is."},
    {"Albums with a .cue sheet",
     "A folder with one big album file and its .cue sheet (album.flac + album.cue) is listed once; the songs\nare "
     "chapters (marks on the seek bar, Ctrl+Left / Ctrl+Right)."},
    {"Bigger text and buttons",
     "On a TV ORVO is already bigger (<b>Interface size: Automatic</b>). To choose yourself, click the\n<b>gear</b> "
     "button, then choose an <b>Interface size</b> and press <b>Apply now</b>.\n<b>High contrast</b> (black, white "
     "and yellow) is there too, and on the half-circle button."},
    {"Stop playing after a while",
     "Click the <b>clock</b> button and choose a time, or <b>At the end of this track</b>.\nThe sound fades out "
     "gently during the last minute."},
    {"Make ORVO open your music and videos",
     "Gear button > <b>Make ORVO my default player</b>. Windows then shows its own page where you\nclick <b>Set "
     "default</b> (Windows asks you to do this last step yourself)."},
    {"Quiet and loud songs",
     "Gear button > <b>Even out loud and quiet parts</b>. For quiet files you can also allow the\nvolume to go up "
     "to 150%."},
    {"Is my download real?",
     "There is no ready-made ORVO download to check: ORVO is built from its source code on your own computer (the "
     "README says how), so do not run a built copy that comes from anywhere else."},
    {"ORVO and your privacy",
     "ORVO never connects to the internet. It keeps its settings and a small log in the <b>Data</b>\nfolder next "
     "to ORVO.exe, so deleting the ORVO folder removes everything. The log is cleared when\nORVO closes, unless "
     "something went wrong (Settings > Privacy and files). It is never sent anywhere."},
};

// The topics that speak of the platform, as Linux shows them: the desktop
// makes ORVO the default at once, and ORVO writes outside its Data folder.
const std::pair<int, const char *> LINUX_PARAGRAPHS[] = {
    {8, "Gear button > <b>Make ORVO my default player</b>. ORVO puts itself in the app menu and becomes\nthe player "
        "for music and video files at once, for your Linux account only (nothing more to click)."},
    {11, "ORVO never connects to the internet. It keeps its settings and a small log in the <b>Data</b>\nfolder next "
         "to the ORVO program. Elsewhere it writes only the entries you turn on under Settings > Linux\nand small "
         "working files while it runs (Settings > Privacy and files says where). The log is cleared when\nORVO "
         "closes, unless something went wrong (Settings > Privacy and files). It is never sent anywhere."},
};

// The privacy topic wherever the files are: the Data folder that
// ORVO_DATA_DIR names, or the per-user folders because the folder next to
// the program, or the named one, cannot be written.
const char *const PRIVACY_TAIL =
    "The log is cleared when\nORVO closes, unless something went wrong (Settings > Privacy and files). It is never "
    "sent anywhere.";
// Stands between the sentence on the folders and the closing words on Linux. Windows has its own
// addition in that place, or none.
const char *const LINUX_ELSEWHERE =
    "Elsewhere it writes only the entries you turn on under Settings > Linux\nand small working files while it runs "
    "(Settings > Privacy and files says where). ";
const struct {
    const char *name;
    // The folders contain an ampersand, a character that HTML has to escape. The expected texts
    // hold it plain, since they are compared after parsing.
    dialogs::DataPlace place;
    const char *where;            // after "ORVO never connects to the internet. "
    // Empty for both cases with per-user folders, so there the closing words follow `where`
    // directly.
    const char *windows_addition;  // after `where`, on Windows only
} PLACES[] = {
    {"the named Data folder", {"/srv/a & b", true, "/srv/a & b", "/srv/a & b"},
     "It keeps its settings and a small log in the folder that ORVO_DATA_DIR names,\n/srv/a & b. ",
     "Deleting that folder and the ORVO folder removes everything. "},
    {"per-user folders", {"", false, "/home/a & b/.config/ORVO", "/home/a & b/.cache/ORVO"},
     "The ORVO folder cannot be written to, so it keeps its settings in\n/home/a & b/.config/ORVO and a small log in "
     "/home/a & b/.cache/ORVO. ",
     ""},
    {"per-user folders for the named one", {"/srv/a & b", false, "/home/a & b/.config/ORVO", "/home/a & b/.cache/ORVO"},
     "The folder that ORVO_DATA_DIR names (/srv/a & b) cannot be written to, so it keeps its settings in\n"
     "/home/a & b/.config/ORVO and a small log in /home/a & b/.cache/ORVO. ",
     ""},
};

TEST(HelpPages, TheHowToPageHoldsTheTwelveTopicsInOrder)
{
    // Both platforms are paired with four places each, which makes eight pages. The place -1
    // stands for a default DataPlace and the others are rows of PLACES.
    for (const auto &[is_linux, place] :
         {std::pair(false, -1), std::pair(true, -1), std::pair(false, 0), std::pair(true, 0), std::pair(false, 1),
          std::pair(true, 1), std::pair(false, 2), std::pair(true, 2)}) {
        SCOPED_TRACE(is_linux ? "Linux" : "Windows");
        SCOPED_TRACE(place < 0 ? "the Data folder next to the program" : PLACES[place].name);
        const QString html = dialogs::how_to_html(is_linux, place < 0 ? dialogs::DataPlace{} : PLACES[place].place);
        const QJsonObject root = parse_html(html);
        ASSERT_FALSE(root.isEmpty());
        const QJsonArray children = root.value(QStringLiteral("children")).toArray();
        // A line feed, then per topic: heading, line feed, paragraph, line feed.
        ASSERT_EQ(children.size(), 1 + 12 * 4);
        EXPECT_EQ(children[0].toString(), "\n");
        for (int t = 0; t < 12; ++t) {
            SCOPED_TRACE(TOPICS[t].heading);
            QString paragraph = QString::fromUtf8(TOPICS[t].paragraph);
            // Starts from the Windows wording and swaps in the Linux one for the topics that have
            // it, which are 8 and 11. The other topics have to read the same on both platforms.
            for (const auto &[topic, text] : LINUX_PARAGRAPHS) {
                if (is_linux && topic == t)
                    paragraph = QString::fromUtf8(text);
            }
            // Comes after the Linux replacement and so wins over it: with a named or per-user
            // place, topic 11 is put together anew from its parts for either platform.
            if (place >= 0 && t == 11) {
                paragraph = QStringLiteral("ORVO never connects to the internet. ")
                            + QString::fromUtf8(PLACES[place].where)
                            + QString::fromUtf8(is_linux ? LINUX_ELSEWHERE : PLACES[place].windows_addition)
                            + QString::fromUtf8(PRIVACY_TAIL);
            }
            // Each topic takes four children after the first line feed. Topic 0 has its heading at
            // 1 and its paragraph at 3; topic 11 has them at 45 and 47, and its closing line feed
            // is child 48, the last of 49.
            const QJsonObject h3 = children[1 + t * 4].toObject();
            const QJsonObject p = children[3 + t * 4].toObject();
            EXPECT_EQ(h3.value(QStringLiteral("tag")).toString(), "h3");
            EXPECT_EQ(inner(h3), QString::fromUtf8(TOPICS[t].heading));
            EXPECT_EQ(children[2 + t * 4].toString(), "\n");
            EXPECT_EQ(p.value(QStringLiteral("tag")).toString(), "p");
            EXPECT_EQ(inner(p), paragraph);
            EXPECT_EQ(children[4 + t * 4].toString(), "\n");
        }
        // No links and no pictures.
        QStringList tags;
        collect_tags(root, tags);
        // With duplicates gone and the rest sorted, comparing the list means comparing the set: a
        // link or picture anywhere would add a tag, and a page without bold text would lack one.
        tags.removeDuplicates();
        tags.sort();
        EXPECT_EQ(tags, (QStringList{"b", "h3", "p"}));
        // No topic holds a web address.
        EXPECT_FALSE(html.contains(QStringLiteral("http")));
        // Linux is told nothing of Windows' ways.
        EXPECT_EQ(html.contains(QStringLiteral("Windows")) || html.contains(QStringLiteral(".exe")), !is_linux);
    }
}

TEST(HelpPages, TheHelpPromisesNothingTheReadmeDoesNotSay)
{
    // The README that the help sends the user to says how ORVO is built,
    // and every way of checking a download that the help names.
    QFile file(testsupport::source_dir() + "/README.md");
    // The README is read from the source tree, so a change to that file alone can make this test
    // fail.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    for (const bool is_linux : {false, true}) {
        const QString html = dialogs::how_to_html(is_linux, dialogs::DataPlace{});
        ASSERT_TRUE(html.contains("README"));
        EXPECT_TRUE(readme.contains("`make run`") && readme.contains("builds"));
        for (const char *promise : {"SHA-256", "checksum", "signature", "releases page"}) {
            // Each word is looked up only if the help uses it. A help page that names none of them
            // passes, but a word that is added there has to be in the README too. Upper and lower
            // case do not matter on either side.
            if (html.contains(QLatin1String(promise), Qt::CaseInsensitive)) {
                EXPECT_TRUE(readme.contains(QLatin1String(promise), Qt::CaseInsensitive)) << promise;
            }
        }
    }
}

TEST(HelpPages, ThePrivacyTopicNamesTheFoldersInUse)
{
    // This program's folder was never chosen as the Data folder: the help names
    // the per-user folders, as the Settings window's note does.
    ASSERT_FALSE(paths::data_dir_is_portable());
    // Called without a place, so the page has to find out the folders in use by itself. The other
    // tests pass one in and do not depend on the machine.
    const QString html = dialogs::how_to_html(true);
    EXPECT_TRUE(html.contains(QStringLiteral("keeps its settings in\n") + paths::get_settings_dir()
                              + QStringLiteral(" and a small log in ") + paths::get_log_dir() + u'.'))
        << html.toStdString();
    EXPECT_EQ(paths::get_settings_dir(), QDir::homePath() + "/.config/ORVO");
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Data</b>")));
}

// The order is that of the page. Row 18, counted from zero, is "Ctrl+,", which the test of the
// Help window looks up by its number.
const std::pair<const char *, const char *> KEYS[] = {
    {"Space", "Play / pause"},
    {"F  /  Esc", "Fullscreen / leave fullscreen"},
    {"Backspace / remote Back", "In fullscreen: close the playlist, then leave fullscreen"},
    {"Left / Right", "Go back / forward 5 seconds"},
    {"Up / Down", "Volume (in the playlist: move up and down the list)"},
    {"Page Up / Page Down", "Previous / next track"},
    {"Ctrl+Left / Ctrl+Right", "Previous / next chapter (files with chapters show marks on the seek bar)"},
    {"B", "A-B repeat: press at the start, again at the end of a part; a third time stops it"},
    {"M", "Mute"},
    {"A", "Video size: Fit, Fill, Stretch"},
    {"S", "Save a picture of the video (in your Pictures folder)"},
    {"L", "Loop: Off, One (this track), All (whole playlist). Always Off when ORVO starts."},
    {"E", "Picture sharpening off / on (low-quality videos), to compare"},
    {".  /  ,", "Next / previous frame (the video stays paused)"},
    {"Click the time", "Switch between elapsed and remaining time (remembered)"},
    {"P", "Show / hide the playlist"},
    {"Ctrl+F", "Search the playlist"},
    {"Ctrl+O / Ctrl+Shift+O", "Add files / add a folder"},
    {"Ctrl+,", "Settings"},
    {"Enter", "Play the selected playlist item"},
    {"Delete / Shift+Delete", "Remove from the list / delete the file (asks first)"},
    {"Ctrl+click / Shift+click", "Select several items in the playlist (then Delete or Shift+Delete)"},
    {"Menu key or right-click", "More choices for the selected item (Play next, Show in folder...)"},
    {"Tab / Shift+Tab", "Move between buttons; Space presses the button that has the yellow frame"},
    {"F1", "This help"},
    {"Double-click the video", "Fullscreen"},
};

TEST(HelpPages, TheKeyboardPageIsOneTableOfTheTwentySixRows)
{
    const QString html = dialogs::keyboard_html();
    // Checked on the raw text because the parsed tree no longer shows which quotes the page used
    // or what stands at its very start.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<table cellpadding='6'><tr>")));
    const QJsonObject root = parse_html(html);
    const QJsonArray top = root.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(top.size(), 1);  // nothing around the table
    const QJsonObject table = top[0].toObject();
    EXPECT_EQ(table.value(QStringLiteral("tag")).toString(), "table");
    // Compares the whole set of attributes, so an extra one fails as well.
    EXPECT_EQ(table.value(QStringLiteral("attrs")).toObject(), (QJsonObject{{"cellpadding", "6"}}));
    const QJsonArray rows = table.value(QStringLiteral("children")).toArray();
    // Text between the rows, even a line feed, would be a child of the table and raise this count.
    ASSERT_EQ(rows.size(), 26);  // no header row, nothing between rows
    for (int r = 0; r < 26; ++r) {
        SCOPED_TRACE(KEYS[r].first);
        const QJsonObject tr = rows[r].toObject();
        EXPECT_EQ(tr.value(QStringLiteral("tag")).toString(), "tr");
        const QJsonArray cells = tr.value(QStringLiteral("children")).toArray();
        ASSERT_EQ(cells.size(), 2);
        const QJsonObject keys = cells[0].toObject();
        const QJsonObject what = cells[1].toObject();
        EXPECT_EQ(keys.value(QStringLiteral("tag")).toString(), "td");
        EXPECT_EQ(what.value(QStringLiteral("tag")).toString(), "td");
        // The keys column is bold and nothing else.
        EXPECT_EQ(inner(keys), QStringLiteral("<b>") + QString::fromUtf8(KEYS[r].first) + QStringLiteral("</b>"));
        EXPECT_EQ(inner(what), QString::fromUtf8(KEYS[r].second));
    }
}

// The tab widget of a Help window.
QTabWidget *tabs_of(QDialog &dialog)
{
    return dialog.findChild<QTabWidget *>();
}

TEST(HelpWindow, TwoTabsOfFixedTextsAndNoLinkFollowing)
{
    HelpDialog help;
    EXPECT_EQ(help.windowTitle(), "ORVO help");
    EXPECT_EQ(help.size(), QSize(680, 600));
    QTabWidget *tabs = tabs_of(help);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "How do I...");
    EXPECT_EQ(tabs->tabText(1), "Keyboard");
    const struct {
        int tab;
        const char *accessible_name;
    } panes[] = {{0, "How do I"}, {1, "Keyboard shortcuts"}};
    for (const auto &pane : panes) {
        auto *browser = qobject_cast<QTextBrowser *>(tabs->widget(pane.tab));
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->objectName(), "helpText");
        EXPECT_EQ(browser->accessibleName(), pane.accessible_name);
        // With both switched off, a click on a link would neither change the page inside the pane
        // nor start a browser.
        EXPECT_FALSE(browser->openLinks());
        EXPECT_FALSE(browser->openExternalLinks());
    }
    // What the panes show: the twelve headings, and a table of 26 rows by 2.
    auto *how_to = qobject_cast<QTextBrowser *>(tabs->widget(0));
    int headings = 0;
    // Qt keeps the level of a heading in its block's format, so an h3 in the source is counted as
    // a block of level 3 in the document that is really shown.
    for (QTextBlock block = how_to->document()->begin(); block.isValid(); block = block.next())
        headings += block.blockFormat().headingLevel() == 3 ? 1 : 0;
    EXPECT_EQ(headings, 12);
    auto *keyboard = qobject_cast<QTextBrowser *>(tabs->widget(1));
    // A table is a frame within the document's root frame. Exactly one child frame therefore means
    // one table and no other frame beside it.
    const QList<QTextFrame *> frames = keyboard->document()->rootFrame()->childFrames();
    ASSERT_EQ(frames.size(), 1);
    auto *table = qobject_cast<QTextTable *>(frames.first());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 26);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->cellAt(18, 0).firstCursorPosition().block().text(), "Ctrl+,");
    // The keys column is bold, the other is not.
    EXPECT_GE(table->cellAt(18, 0).firstCursorPosition().block().begin().fragment().charFormat().fontWeight(),
              QFont::Bold);
    EXPECT_LT(table->cellAt(18, 1).firstCursorPosition().block().begin().fragment().charFormat().fontWeight(),
              QFont::Bold);

    // The list covers the whole window, so a button added anywhere in it fails the comparison. The
    // order is the one in which the buttons became children.
    const QList<QPushButton *> buttons = help.findChildren<QPushButton *>();
    QStringList texts;
    for (QPushButton *b : buttons)
        texts << b->text();
    EXPECT_EQ(texts, (QStringList{"About ORVO...", "Close"}));
}

TEST(HelpWindow, TheStartTabAndIndexesThatNameNoTab)
{
    // Pairs of the index asked for and the tab shown. Only 0 and 1 exist; 2, -1 and 99 all fall
    // back to the first tab.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {99, 0}};
    for (const auto &[start, shown] : cases) {
        HelpDialog help(nullptr, start);
        EXPECT_EQ(tabs_of(help)->currentIndex(), shown) << start;
    }
}

TEST(HelpWindow, EachAboutPressOpensANewModalAboutThatGoesWithTheHelpWindow)
{
    auto help = std::make_unique<HelpDialog>();
    help->show();
    QPushButton *about = nullptr;
    for (QPushButton *b : help->findChildren<QPushButton *>()) {
        if (b->text() == "About ORVO...")
            about = b;
    }
    ASSERT_NE(about, nullptr);
    // QPointer turns null when its object is deleted, so these can be checked after the windows
    // are gone without touching freed memory.
    QList<QPointer<AboutDialog>> opened;
    for (int press = 0; press < 2; ++press) {
        // Registered before the click, because the checks are to run while the new window is open.
        when_modal_opens(
            [&](QDialog *dialog) {
                auto *about_dialog = qobject_cast<AboutDialog *>(dialog);
                ASSERT_NE(about_dialog, nullptr);
                EXPECT_EQ(about_dialog->parent(), help.get());
                EXPECT_TRUE(about_dialog->isModal());
                // No engine line: program, toolkit, system, screen.
                const QStringList lines = about_dialog->info_text.split(QLatin1Char('\n'));
                // Four lines that each end in a line break split into five parts, the last of them
                // empty. With an engine line there would be six.
                ASSERT_EQ(lines.size(), 5);
                EXPECT_TRUE(lines[2].startsWith(QStringLiteral("System: "))) << lines[2].toStdString();
                EXPECT_TRUE(lines[4].isEmpty());
                opened << about_dialog;
            },
            help.get());
        about->click();
    }
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    // Both windows still exist after being closed: they stay children of the Help window and are
    // deleted with it, which the checks after the reset show.
    EXPECT_FALSE(opened[0].isNull());
    EXPECT_FALSE(opened[1].isNull());
    help.reset();
    EXPECT_TRUE(opened[0].isNull());
    EXPECT_TRUE(opened[1].isNull());
}

// ---- About window ---------------------------------------------------------------------------

TEST(EngineLine, TheReportsThatCameBackJoined)
{
    using R = dialogs::EngineReport;
    // The first member is the value that came back and the second the error text. This one has
    // neither, the next one only an error.
    const R none{std::nullopt, std::nullopt};
    const R failed{std::nullopt, QStringLiteral("property unavailable")};
    // A part is left out when it has no value or an empty one, whatever the error says, and the
    // comma appears only between two parts. With both left out the line is empty altogether,
    // without its "Playback engine:" beginning.
    const struct {
        const char *what;
        R mpv;
        R ffmpeg;
        const char *line;
    } cases[] = {
        {"both", {QStringLiteral("mpv 0.40.0"), {}}, {QStringLiteral("n7.1"), {}},
         "Playback engine: mpv 0.40.0, FFmpeg n7.1"},
        {"the engine's only", {QStringLiteral("mpv 0.40.0"), {}}, failed, "Playback engine: mpv 0.40.0"},
        {"FFmpeg's only", failed, {QStringLiteral("n7.1"), {}}, "Playback engine: FFmpeg n7.1"},
        {"an empty report is left out", {QStringLiteral(""), {}}, {QStringLiteral("n7.1"), {}},
         "Playback engine: FFmpeg n7.1"},
        {"no value is left out", none, {QStringLiteral("n7.1"), {}}, "Playback engine: FFmpeg n7.1"},
        {"neither", failed, failed, ""},
        {"nothing at all", none, none, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialogs::engine_line(c.mpv, c.ffmpeg), QString::fromUtf8(c.line)) << c.what;
}

TEST(EngineLine, ARunningEngineReportsItsOwnVersions)
{
    // Without an engine there is nothing to ask, and the answer is an empty text.
    EXPECT_EQ(dialogs::describe_engine(nullptr), "");
    // The library has to be loaded before an engine is started.
    player::load_engine_library(QCoreApplication::applicationDirPath());
    // The null outputs for picture and sound let the engine start on a machine without a display
    // or a sound device.
    player::OptionList options{{QStringLiteral("vo"), QStringLiteral("null")},
                               {QStringLiteral("ao"), QStringLiteral("null")}};
    const player::EngineStart engine = player::start_mpv(player::create_engine, options);
    ASSERT_NE(engine.handle, nullptr);
    // The versions are asked for while the engine is alive. The line is a copy, so it can be
    // checked after the engine has been ended.
    const QString line = dialogs::describe_engine(engine.handle);
    player::end_engine(engine.handle, nullptr);
    // The versions depend on the installed libraries, so only the form is checked: three numbers
    // for mpv with an optional suffix, and any word without spaces for FFmpeg.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Playback engine: mpv \\d+\\.\\d+\\.\\d+\\S*, FFmpeg \\S+$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}

TEST(VersionInfo, LinesEachEndedByALineBreak)
{
    // The engine line is the first argument but the third line of the text; program and toolkit
    // come before it.
    EXPECT_EQ(dialogs::version_info(QStringLiteral("Playback engine: mpv 0.40.0, FFmpeg n7.1"),
                                    QStringLiteral("C++ (GCC 12.2.0), Qt 6.4.2"), QStringLiteral("Debian 12"),
                                    QStringLiteral("Screen: 24 inch, 100%")),
              "ORVO 8.6.2\nC++ (GCC 12.2.0), Qt 6.4.2\nPlayback engine: mpv 0.40.0, FFmpeg n7.1\nSystem: Debian 12\n"
              "Screen: 24 inch, 100%\n");
    // No engine: no line for it, not even an empty one.
    EXPECT_EQ(dialogs::version_info(QString(), QStringLiteral("C++ (GCC 12.2.0), Qt 6.4.2"),
                                    QStringLiteral("Debian 12"), QStringLiteral("Screen: 24 inch, 100%")),
              "ORVO 8.6.2\nC++ (GCC 12.2.0), Qt 6.4.2\nSystem: Debian 12\nScreen: 24 inch, 100%\n");

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^C\\+\\+ \\((GCC|Clang) \\d+\\.\\d+\\.\\d+\\), Qt "))
                    .match(dialogs::toolkit_text())
                    .hasMatch())
        << dialogs::toolkit_text().toStdString();
    EXPECT_TRUE(dialogs::toolkit_text().endsWith(QStringLiteral(", Qt ") + QString::fromLatin1(qVersion())));
    const QString system = dialogs::system_text();
    // A line break in the system's name would add a line to the version text and shift the ones
    // that other tests find by number.
    EXPECT_FALSE(system.contains(QLatin1Char('\n')));
    EXPECT_TRUE(system.contains(QSysInfo::kernelVersion())) << system.toStdString();
    EXPECT_TRUE(system.startsWith(QSysInfo::prettyProductName())) << system.toStdString();
}

TEST(AboutWindow, ItsTextsAndWidgets)
{
    AboutDialog about(nullptr, QStringLiteral("Playback engine: mpv 0.40.0, FFmpeg n7.1"));
    EXPECT_EQ(about.windowTitle(), "About ORVO");
    EXPECT_EQ(about.minimumWidth(), 520);

    // Built from the same functions that the window uses, so the texts agree on any machine. What
    // is checked here is that the window puts them together in this order with its own engine
    // line.
    const QString info = dialogs::version_info(QStringLiteral("Playback engine: mpv 0.40.0, FFmpeg n7.1"),
                                               dialogs::toolkit_text(), dialogs::system_text(),
                                               screensize::screen_report());
    EXPECT_EQ(about.info_text, info);
    EXPECT_TRUE(about.info_text.startsWith(QStringLiteral("ORVO 8.6.2\nC++ (")));
    EXPECT_EQ(about.info_text.split(QLatin1Char('\n'))[2], "Playback engine: mpv 0.40.0, FFmpeg n7.1");

    const QList<QLabel *> labels = about.findChildren<QLabel *>();
    // The labels are told apart by position below, so their number is checked first; a fourth
    // label would shift them.
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), "Orvo Media Player\nVersion 8.6.2");
    EXPECT_EQ(labels[0]->objectName(), "playlistTitle");
    // A sentence of its own, an empty line, then the version text, so the label shows exactly what
    // info_text holds.
    EXPECT_EQ(labels[1]->text(), QStringLiteral("A player for the music and video files on this PC, by the ORVO "
                                                "authors.\nFree software under the GNU GPL (see Licence (GPL)...)."
                                                "\n\n") +
                                     info);
    EXPECT_EQ(labels[1]->objectName(), "helpText");
    EXPECT_TRUE(labels[1]->wordWrap());
    EXPECT_EQ(about.releases_text,
              "Newer versions: orvo.example.org/releases\nORVO never connects to the internet; open this address "
              "yourself to look for a newer version.");
    EXPECT_EQ(labels[2]->text(), about.releases_text);
    EXPECT_EQ(labels[2]->objectName(), "helpText");
    EXPECT_TRUE(labels[2]->wordWrap());
    // Selecting by mouse and by keyboard are separate flags, and the address is meant to be copied
    // either way.
    EXPECT_TRUE(labels[2]->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(labels[2]->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    ASSERT_NE(about.copy_link, nullptr);
    EXPECT_EQ(about.copy_link->text(), "Copy link");
    EXPECT_EQ(about.copy_link->toolTip(), "Copies the address only. ORVO does not open a browser or check anything.");
    EXPECT_EQ(about.copy_link->accessibleName(), "Copy the address of the releases page");

    // The four buttons in their grid, then Close.
    auto *grid = about.findChild<QGridLayout *>();
    ASSERT_NE(grid, nullptr);
    const struct {
        int row;
        int column;
        const char *text;
    } cells[] = {{0, 0, "Licence (GPL)..."},
                 {0, 1, "Third-party notices..."},
                 {1, 0, "Open log folder"},
                 {1, 1, "Copy version info"}};
    for (const auto &cell : cells) {
        // Found by row and column, so two buttons that swapped places would fail even though both
        // texts are still there.
        auto *b = qobject_cast<QPushButton *>(grid->itemAtPosition(cell.row, cell.column)->widget());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), cell.text);
    }
    EXPECT_EQ(button_named(about, QStringLiteral("Open log folder"))->toolTip(), paths::get_log_dir());
    EXPECT_NE(button_named(about, QStringLiteral("Close")), nullptr);
}

TEST(AboutWindow, TheLogFolderButtonHandsTheFolderToTheDesktop)
{
    // Declared before the window, so it still exists while the button is clicked. It is unset as
    // the handler at the end because the setting outlives this test.
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    AboutDialog about;
    button_named(about, QStringLiteral("Open log folder"))->click();
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(paths::get_log_dir())});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Depends on neither file lying next to the test program, which the tests of reading text files
// check. Each button then opens the viewer with a message in place of the file's text.
TEST(AboutWindow, AMissingFileShowsWhereToFindIt)
{
    AboutDialog about;
    const struct {
        const char *button;
        const char *title;
        const char *file;
    } cases[] = {{"Licence (GPL)...", "Licence", "LICENSE"},
                 {"Third-party notices...", "Third-party notices", "THIRD-PARTY-NOTICES.txt"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // The checks run only if a window opens. Without this flag a button that opened nothing
        // would pass unnoticed.
        bool seen = false;
        when_modal_opens(
            [&](QDialog *dialog) {
                seen = true;
                EXPECT_NE(qobject_cast<TextDialog *>(dialog), nullptr);
                EXPECT_EQ(dialog->parent(), &about);
                EXPECT_EQ(dialog->windowTitle(), c.title);
                auto *pane = dialog->findChild<QPlainTextEdit *>();
                ASSERT_NE(pane, nullptr);
                EXPECT_EQ(pane->toPlainText(),
                          QString::fromLatin1(c.file) +
                              " was not found next to ORVO.\n\nIt is included in the ORVO zip file and on the "
                              "project page: orvo.example.org");
            },
            &about);
        button_named(about, QString::fromLatin1(c.button))->click();
        EXPECT_TRUE(seen);
    }
}

// ---- Text viewer ----------------------------------------------------------------------------

TEST(TextViewer, ShowsPlainTextThatCannotBeEdited)
{
    QWidget owner;
    // Holds a tag and a line break, so reading it as markup would change both the text and its
    // lines.
    const QString text = QStringLiteral("<b>not bold</b>\nline two");
    TextDialog viewer(&owner, QStringLiteral("Licence"), text);
    EXPECT_EQ(viewer.parent(), &owner);
    EXPECT_EQ(viewer.windowTitle(), "Licence");
    EXPECT_EQ(viewer.size(), QSize(720, 560));
    auto *pane = viewer.findChild<QPlainTextEdit *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->toPlainText(), text);  // no markup read
    EXPECT_TRUE(pane->isReadOnly());
    EXPECT_EQ(pane->accessibleName(), "Licence");
    auto *layout = qobject_cast<QVBoxLayout *>(viewer.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), pane);
    auto *close = qobject_cast<QPushButton *>(layout->itemAt(1)->widget());
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    EXPECT_EQ(layout->itemAt(1)->alignment(), Qt::AlignRight);

    // Typing changes nothing.
    viewer.show();
    pane->setFocus();
    // The pane has the focus and gets real key events, so this tests the behaviour and not just
    // the read-only flag above.
    QTest::keyClicks(pane, QStringLiteral("typed"));
    EXPECT_EQ(pane->toPlainText(), text);

    // Close is expected to accept the dialog, not merely hide it, so the signal is what counts.
    QSignalSpy accepted(&viewer, &QDialog::accepted);
    close->click();
    EXPECT_EQ(accepted.size(), 1);

    // An empty file is a valid text to show and must give an empty pane that is still read-only.
    TextDialog empty(&owner, QStringLiteral("Third-party notices"), QString());
    EXPECT_EQ(empty.findChild<QPlainTextEdit *>()->toPlainText(), "");
    EXPECT_TRUE(empty.findChild<QPlainTextEdit *>()->isReadOnly());
}

// ---- Settings window frame --------------------------------------------------------------------

TEST(SettingsSize, TheRuleOnScreensOfManySizes)
{
    // The width is the hint plus 48, raised to 640 and then cut to 95% of the screen: 700 gives
    // 748, and 500 gives 548 and so 640. On a screen 640 wide the cap of 608 wins over the
    // minimum. The height is 760 or 92% of the screen if that is less: 728 * 0.92 = 669.76 gives
    // 669. Without a screen the size is fixed and the hint is ignored.
    const struct {
        std::optional<QSize> available;
        int hint;
        QSize size;
    } cases[] = {
        {QSize(1920, 1040), 700, {748, 760}},
        {QSize(1920, 1040), 500, {640, 760}},      // at least 640
        {QSize(1920, 1040), 5000, {1824, 760}},    // at most 95% of the width
        {QSize(1366, 728), 5000, {1297, 669}},     // shares rounded down
        {QSize(1366, 728), 600, {648, 669}},
        {QSize(640, 480), 700, {608, 441}},
        {QSize(3840, 2160), 592, {640, 760}},
        {std::nullopt, 700, {600, 640}},          // no screen
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialogs::settings_window_size(c.available, c.hint), c.size) << c.hint;
}

// The texts of the section titles on the page, in order.
QStringList section_titles(SettingsDialog &dialog)
{
    QStringList titles;
    auto *lay = qobject_cast<QVBoxLayout *>(dialog._page->layout());
    // The loop condition also stops at once if the page has no such layout, and the result is then
    // an empty list. Items that hold a layout or a stretch have no widget; the cast turns that
    // null into null and they are skipped.
    for (int i = 0; lay && i < lay->count(); ++i) {
        auto *label = qobject_cast<QLabel *>(lay->itemAt(i)->widget());
        if (label && label->objectName() == "sectionTitle")
            titles << label->text();
    }
    return titles;
}

TEST(SettingsFrame, TheScrollPageTheSectionsAndTheBottomRow)
{
    // Declared before the dialog, so it outlives the dialog, which refers to it as its parent and
    // through `win`.
    RecordingWindow win;
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.parent(), &win);
    EXPECT_EQ(dialog.win, &win);
    EXPECT_EQ(dialog.windowTitle(), "ORVO settings");

    auto *outer = qobject_cast<QVBoxLayout *>(dialog.layout());
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->count(), 2);
    auto *scroll = qobject_cast<QScrollArea *>(outer->itemAt(0)->widget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->objectName(), "settingsScroll");
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(scroll->widget(), dialog._page);
    EXPECT_EQ(dialog._page->objectName(), "settingsPage");
    auto *lay = qobject_cast<QVBoxLayout *>(dialog._page->layout());
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->spacing(), 8);

    // Six sections, each from its title to a rule, then a stretch.
    EXPECT_EQ(section_titles(dialog),
              (QStringList{"Look and size", "Linux", "Playback", "Music", "Subtitles", "Privacy and files"}));
    bool in_section = false;
    int rules = 0;
    // Walks the page as a small state machine: a title opens a section and a rule closes it. A
    // title inside an open section or a rule outside one fails. The last item is left out because
    // it is the stretch checked afterwards.
    for (int i = 0; i < lay->count() - 1; ++i) {
        QWidget *w = lay->itemAt(i)->widget();
        auto *label = qobject_cast<QLabel *>(w);
        // QLabel is itself a QFrame, so this cast succeeds for labels too; the branch for rules
        // therefore asks that the widget is no label.
        auto *frame = qobject_cast<QFrame *>(w);
        if (label && label->objectName() == "sectionTitle") {
            EXPECT_FALSE(in_section) << "a section began before the last one ended";
            in_section = true;
        } else if (frame && !label && frame->frameShape() == QFrame::HLine) {
            EXPECT_TRUE(in_section);
            in_section = false;
            ++rules;
        }
    }
    // The last section has to be closed by its own rule as well.
    EXPECT_FALSE(in_section);
    EXPECT_EQ(rules, 6);
    QLayoutItem *last = lay->itemAt(lay->count() - 1);
    ASSERT_NE(last->spacerItem(), nullptr);
    EXPECT_EQ(lay->stretch(lay->count() - 1), 1);

    // The bottom row: Help, About ORVO, a stretch, Close (the default button).
    auto *bottom = qobject_cast<QHBoxLayout *>(outer->itemAt(1)->layout());
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->count(), 4);
    auto *help = qobject_cast<QPushButton *>(bottom->itemAt(0)->widget());
    auto *about = qobject_cast<QPushButton *>(bottom->itemAt(1)->widget());
    auto *close = qobject_cast<QPushButton *>(bottom->itemAt(3)->widget());
    ASSERT_TRUE(help && about && close);
    EXPECT_EQ(help->text(), "Help");
    EXPECT_EQ(about->text(), "About ORVO");
    EXPECT_NE(bottom->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(bottom->stretch(2), 1);
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(close->isDefault());
    EXPECT_FALSE(help->isDefault() || about->isDefault());

    // Building called nothing; the buttons call the window.
    EXPECT_TRUE(win.calls.isEmpty());
    // The window only notes the calls, so no Help or About window opens here.
    help->click();
    about->click();
    EXPECT_EQ(win.calls, (QStringList{"show_help", "show_about"}));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    close->click();
    EXPECT_EQ(accepted.size(), 1);
    // Close must not reach the window: the list still holds just the two calls from before.
    EXPECT_EQ(win.calls.size(), 2);
}

TEST(SettingsFrame, TheSecondSectionFollowsThePlatform)
{
    RecordingWindow win;
    // The platform is passed in, so both layouts can be checked on either system.
    SettingsDialog windows(win, false);
    EXPECT_EQ(section_titles(windows),
              (QStringList{"Look and size", "Windows", "Playback", "Music", "Subtitles", "Privacy and files"}));
    // Without the argument the dialog has to choose by the platform it was built for.
    SettingsDialog here(win);
    EXPECT_EQ(section_titles(here)[1], dialogs::IS_LINUX ? "Linux" : "Windows");
}

TEST(SettingsFrame, OpeningAndClosingCallsNothingAndSavesNothing)
{
    RecordingWindow win;
    // A box that cannot show this value has to start on some other row. If the dialog wrote that
    // row back while opening or closing, 1.1 would be lost, which the check after the loop would
    // show.
    win.values.ui_scale = 1.1;  // a value no row shows
    const QString settings_file = settings::settings_path();
    const bool existed = QFileInfo::exists(settings_file);
    // Run on the spot so that the variable can stay const. A file that is missing or cannot be
    // opened gives an empty array, and the comparison at the end is made only if the file existed.
    const QByteArray before = [&] {
        QFile f(settings_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const bool close_by_escape : {false, true}) {
        auto dialog = std::make_unique<SettingsDialog>(win);
        // The dialog deletes itself once it is closed. Until then the unique_ptr owns it, so an
        // early return from the ASSERT below still frees it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<SettingsDialog> alive(dialog.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (close_by_escape)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            dialog->close();
        // Gives up ownership without deleting, since the close has already scheduled the deletion.
        // Leaving the pointer in charge would delete the dialog a second time.
        dialog.release();
        // The scheduled deletion happens only when events are processed, so the test waits for it,
        // for five seconds at most. Anything the destructor might save is then done before the
        // file is compared.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    }
    EXPECT_TRUE(win.calls.isEmpty());
    EXPECT_EQ(win.values.ui_scale, std::optional<double>(1.1));
    // Covers both directions: a missing file must not appear and an existing one must not vanish.
    EXPECT_EQ(QFileInfo::exists(settings_file), existed);
    QFile after(settings_file);
    if (existed) {
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
    }
}

TEST(SettingsFrame, EnterPressesClose)
{
    RecordingWindow win;
    SettingsDialog dialog(win);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // The key goes to the dialog itself and not to the widget with the focus, so QDialog's own
    // handling presses the default button, which is Close.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_TRUE(win.calls.isEmpty());
}

}  // namespace
