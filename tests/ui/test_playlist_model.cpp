/*
 * Checks the playlist model through the calls a list view makes: reading roles, filtering, moving,
 * dropping and removing. Most tests share a fixture that fills the model, writes its signals into
 * a text log and compares that log and the shown rows with what is expected. Qt's model tester
 * watches the same signals; its complaints arrive as log messages, which a message handler gathers
 * in a global list that must be empty at the end of a test. Two numberings run through the checks:
 * view rows count what the filter lets through, source rows count the whole store. The last test
 * mixes random operations and compares the result with a fresh filter pass.
 */
#include "ui/playlist_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QUrl>

#include <memory>
#include <numeric>
#include <random>
#include <vector>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using playlist_model::PathRole;
using playlist_model::SourceRowRole;

namespace {

// Warnings of Qt's model tester, gathered for the running test.
QStringList g_tester_failures;

// Has the plain function shape that qInstallMessageHandler asks for, so it cannot capture the
// fixture and writes to a global list instead. Messages it does not gather go nowhere while it is
// installed, because it does not call the previous handler.
void gather_tester_failures(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category pointer may be null, so it is tested first. Wrapping it in a QByteArray
    // compares the text; a bare == would compare two addresses.
    if (context.category && QByteArray(context.category) == "qt.modeltest" && type != QtDebugMsg)
        g_tester_failures.append(message);
}

// Builds the entries with the store's own make_entry, so the tests need to know nothing of an
// entry's fields. Duplicates in `paths` stay in the result; dropping them is left to the model.
std::vector<store::PlaylistEntry> entries(const QStringList &paths)
{
    std::vector<store::PlaylistEntry> out;
    for (const QString &path : paths)
        out.push_back(store::make_entry(path));
    return out;
}

// Lets a row list be written inside EXPECT_EQ. The preprocessor splits macro arguments at commas
// that stand in braces but not at those in parentheses, so rows_of({4, 5}) passes as one argument
// where a bare std::vector<int>{4, 5} would be cut in two.
std::vector<int> rows_of(std::initializer_list<int> rows)
{
    return std::vector<int>(rows);
}

// Every model check runs under Qt's model tester, and every notification is
// written down so that a test can tell exactly what the view was told.
class PlaylistModelTest : public ::testing::Test
{
protected:
    // The handler has to be in place before the tester is made, because the tester runs its first
    // checks in its constructor. The tester also connects to the model before the log does, so it
    // sees each signal first.
    void SetUp() override
    {
        g_tester_failures.clear();
        _previous_handler = qInstallMessageHandler(gather_tester_failures);
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // The model serves as the context object of these connections, so they end when it is
        // destroyed.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { log << "reset"; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) {
                             log << QStringLiteral("insert %1-%2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) {
                             log << QStringLiteral("remove %1-%2").arg(first).arg(last);
                         });
        // The destination is Qt's insert-before row, counted before the move. The first of five
        // rows sent to the end is therefore logged as "move 0>5", not "move 0>4".
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex &, int start, int, const QModelIndex &, int destination) {
                             log << QStringLiteral("move %1>%2").arg(start).arg(destination);
                         });
        // Only the row span is written down; columns and the list of changed roles are left out,
        // so a test cannot tell from the log which roles were named.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &top_left, const QModelIndex &bottom_right) {
                             log << QStringLiteral("changed %1-%2").arg(top_left.row()).arg(bottom_right.row());
                         });
    }

    // The tester goes first, while its messages are still gathered. The old handler is back before
    // the expectation runs, so a failure report is printed with normal logging in place.
    void TearDown() override
    {
        tester.reset();
        qInstallMessageHandler(_previous_handler);
        EXPECT_TRUE(g_tester_failures.isEmpty()) << g_tester_failures.join('\n').toStdString();
    }

    // Adds the paths and forgets the notifications of adding them.
    void fill(const QStringList &paths)
    {
        model.append_entries(entries(paths));
        log.clear();
    }

    // "/m/0.mp3" .. "/m/<n-1>.mp3"
    void fill_numbered(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << QStringLiteral("/m/%1.mp3").arg(i);
        fill(paths);
    }

    // The paths in view order, read through the public data() call as a view would read them, so a
    // wrong mapping from view row to source row shows up here.
    QStringList shown_paths() const
    {
        QStringList out;
        for (int v = 0; v < model.rowCount(); ++v)
            out << model.data(model.index(v), PathRole).toString();
        return out;
    }

    // Reads the display role, so queue marks such as "[next]" are part of the result.
    QStringList shown_names() const
    {
        QStringList out;
        for (int v = 0; v < model.rowCount(); ++v)
            out << model.data(model.index(v)).toString();
        return out;
    }

    // Declared before the tester that points at it: members are destroyed in reverse order, so the
    // model outlives the tester even if TearDown did not run.
    PlaylistModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // One line for each signal, in the order sent. Tests clear it after their preparations so that
    // the next comparison covers only the call under test.
    QStringList log;

private:
    // What qInstallMessageHandler answered in SetUp; null is a valid value and means Qt's default
    // handler.
    QtMessageHandler _previous_handler = nullptr;
};

// Wraps raw bytes in the model's own format without going through row_payload, so that malformed
// payloads can be dropped as well.
std::unique_ptr<QMimeData> payload(const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(playlist_model::ROW_MIME), bytes);
    return data;
}

}  // namespace

// ---- Item data and flags -------------------------------------------------------------

TEST_F(PlaylistModelTest, RolesOfARow)
{
    // The name is a full-width A and B, an ideographic space and a full-width 1. It tells the
    // roles apart, since only some of them turn it into "AB 1".
    const QString wide = QString::fromUtf16(u"/music/\uFF21\uFF22\u3000\uFF11.mp3");
    fill({"/music/Band/one.mp3", wide});
    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first).toString(), "one.mp3");
    EXPECT_EQ(model.data(first, Qt::AccessibleTextRole).toString(), "one.mp3");
    EXPECT_EQ(model.data(first, Qt::ToolTipRole).toString(), "/music/Band/one.mp3");
    EXPECT_EQ(model.data(first, PathRole).toString(), "/music/Band/one.mp3");
    EXPECT_EQ(model.data(first, SourceRowRole).toInt(), 0);
    EXPECT_FALSE(model.data(first, Qt::FontRole).isValid());
    EXPECT_FALSE(model.data(first, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.data(first, Qt::DecorationRole).isValid());

    // Full-width forms are drawn plain; the accessible text and the path keep them.
    const QModelIndex second = model.index(1);
    EXPECT_EQ(model.data(second).toString(), "AB 1.mp3");
    EXPECT_EQ(model.data(second, Qt::AccessibleTextRole).toString(), QString::fromUtf16(u"\uFF21\uFF22\u3000\uFF11.mp3"));
    EXPECT_EQ(model.data(second, Qt::ToolTipRole).toString(), "/music/AB 1.mp3");
    EXPECT_EQ(model.data(second, PathRole).toString(), wide);

    // Indexes that name no row answer nothing.
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    // Taken while two rows are shown; the search for "one" then leaves a single row.
    // QModelIndex::isValid looks only at the index itself and stays true, so data() must compare
    // the row with the current row count before it looks anything up.
    const QModelIndex stale = model.index(1);
    model.set_filter("one");
    EXPECT_TRUE(stale.isValid());
    for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), PathRole, SourceRowRole})
        EXPECT_FALSE(model.data(stale, role).isValid());  // past the end of the shown rows
    model.set_filter("");
    // View rows run from 0 to rowCount() - 1. One step outside at either end must answer -1
    // instead of reading past the mapping.
    EXPECT_EQ(model.source_row(-1), -1);
    EXPECT_EQ(model.source_row(model.rowCount()), -1);
    EXPECT_EQ(model.path_at_view(1), wide);
    EXPECT_FALSE(model.path_at_view(2).has_value());
    EXPECT_EQ(model.rowCount(model.index(0)), 0);  // a list: no children
}

// Queue marks and the playing row are two separate decorations, and the test puts both on one row
// to see them combined. The mark is part of the shown name, while the playing state appears in the
// font, the colour and the accessible text.
TEST_F(PlaylistModelTest, QueueMarksAndThePlayingRow)
{
    fill({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    EXPECT_EQ(shown_names(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    // The function answers a path's place in the queue: 0 gives no mark, 1 gives "[next]" and 3
    // gives "[next 3]". Setting it sends no signal, which is why the log checked after
    // set_current(2) holds only that call's own line.
    model.set_queued([](const QString &path) { return path == "/m/b.mp3" ? 1 : path == "/m/c.mp3" ? 3 : 0; });
    EXPECT_EQ(shown_names(), (QStringList{"a.mp3", "[next]  b.mp3", "[next 3]  c.mp3"}));

    model.set_current(2);
    EXPECT_EQ(log, (QStringList{"changed 2-2"}));
    EXPECT_EQ(model.data(model.index(2), Qt::AccessibleTextRole).toString(), "Playing: [next 3]  c.mp3");
    EXPECT_EQ(model.data(model.index(2)).toString(), "[next 3]  c.mp3");
    const QFont font = model.data(model.index(2), Qt::FontRole).value<QFont>();
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(model.data(model.index(2), Qt::ForegroundRole).value<QColor>(), QColor("#19c8e6"));
    EXPECT_FALSE(model.data(model.index(1), Qt::FontRole).isValid());
    EXPECT_EQ(model.data(model.index(1), Qt::AccessibleTextRole).toString(), "[next]  b.mp3");

    log.clear();
    model.set_current(2);  // the same row: nothing is sent
    EXPECT_TRUE(log.isEmpty());
    // Both rows need repainting: the one that loses the highlight is announced first, then the one
    // that gains it.
    model.set_current(0);
    EXPECT_EQ(log, (QStringList{"changed 2-2", "changed 0-0"}));
    log.clear();
    model.set_accent(QColor("#ffff00"));
    EXPECT_EQ(log, (QStringList{"changed 0-0"}));
    EXPECT_EQ(model.data(model.index(0), Qt::ForegroundRole).value<QColor>(), QColor("#ffff00"));
    log.clear();
    // Leaving row 0 sends the one line expected below. The step from -1 to 42 adds nothing,
    // because neither value names one of the three rows.
    model.set_current(-1);
    model.set_current(42);  // any value is kept; a row not shown is not repainted
    EXPECT_EQ(model.current(), 42);
    EXPECT_EQ(log, (QStringList{"changed 0-0"}));

    model.set_queued([](const QString &) { return 0; });
    EXPECT_EQ(shown_names(), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
}

// Repaint requests must name view rows, must be silent when there is nothing to paint and must
// match paths exactly: "/m/B.mp3" sends nothing although "/m/b.mp3" is there.
TEST_F(PlaylistModelTest, Repaints)
{
    model.refresh_all();  // nothing shown: nothing sent
    fill({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    model.refresh_all();
    model.refresh_path("/m/b.mp3");
    model.refresh_path("/m/B.mp3");
    EXPECT_EQ(log, (QStringList{"changed 0-2", "changed 1-1"}));
    log.clear();
    model.set_filter("c");
    log.clear();
    model.refresh_path("/m/a.mp3");  // filtered out
    model.refresh_path("/m/c.mp3");
    model.refresh_all();
    // With the search "c" only c.mp3 is left, at view row 0 though its source row is 2. One line
    // comes from refresh_path, the other from refresh_all over the single shown row.
    EXPECT_EQ(log, (QStringList{"changed 0-0", "changed 0-0"}));
}

// Rows can be dragged and the empty root index accepts drops, which is how Qt asks about positions
// between rows. A filter takes both away, even one that hides nothing as here, because a position
// among filtered rows does not say where the row belongs in the full list.
TEST_F(PlaylistModelTest, Flags)
{
    fill({"/m/a.mp3"});
    const auto row = model.flags(model.index(0));
    EXPECT_EQ(row, Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    model.set_filter("a");
    EXPECT_EQ(model.flags(model.index(0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

// ---- Appending, removing, clearing ------------------------------------------------------

TEST_F(PlaylistModelTest, Appending)
{
    // The second "/m/a.mp3" is skipped, so two rows are added and the insert signal covers exactly
    // 0 to 1. The later call with known paths only must send no signal, since an announced but
    // empty insertion would break the view's row count.
    EXPECT_EQ(model.append_entries(entries({"/m/a.mp3", "/m/b.mp3", "/m/a.mp3"})), 2);
    EXPECT_EQ(log, (QStringList{"insert 0-1"}));
    log.clear();
    EXPECT_EQ(model.append_entries(entries({"/m/b.mp3", "/m/a.mp3"})), 0);
    EXPECT_EQ(model.append_entries({}), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(model.rowCount(), 2);
}

// The answer of append_entries counts what the store took, while the insert signal covers only the
// rows that pass the filter. The two numbers differ in most of the calls here.
TEST_F(PlaylistModelTest, AppendingUnderAFilterTestsOnlyTheNewRows)
{
    fill({"/m/copper 1.mp3", "/m/tin.mp3"});
    model.set_filter("copper");
    log.clear();
    EXPECT_EQ(model.append_entries(entries({"/m/iron.mp3", "/m/zinc.mkv"})), 2);  // none matches
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.append_entries(entries({"/m/copper 2.mp3", "/m/lead.mp3", "/m/copper 3.mkv"})), 3);
    // The store now holds copper 1, tin, iron, zinc, copper 2, lead and copper 3. The two matches
    // have source rows 4 and 6, yet they are neighbours in the view and go out as one insertion of
    // view rows 1 to 2.
    EXPECT_EQ(log, (QStringList{"insert 1-2"}));
    EXPECT_EQ(shown_paths(), (QStringList{"/m/copper 1.mp3", "/m/copper 2.mp3", "/m/copper 3.mkv"}));
    EXPECT_EQ(model.source_row(2), 6);
    model.set_kind("video");
    log.clear();
    EXPECT_EQ(model.append_entries(entries({"/m/copper 4.mp3", "/m/copper 5.mp4"})), 2);
    // Under "video" only copper 3.mkv was left, at view row 0. Of the two new files only the .mp4
    // passes, so it becomes view row 1.
    EXPECT_EQ(log, (QStringList{"insert 1-1"}));
    // The hidden ones are there once the filter goes.
    model.set_filter("", "all");
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_FALSE(model.filtered());
}

// The playing position follows its file when rows go: a removal above it lowers it by one, one
// below leaves it, and removing the playing row itself gives -1. These shifts send no "changed"
// line of their own; the one in the log comes from set_current.
TEST_F(PlaylistModelTest, RemovingOneRowKeepsThePlayingFile)
{
    fill_numbered(5);
    model.set_current(2);
    EXPECT_EQ(model.remove_source(3), "/m/3.mp3");  // after the playing row
    EXPECT_EQ(model.current(), 2);
    EXPECT_EQ(model.remove_source(0), "/m/0.mp3");  // before it
    EXPECT_EQ(model.current(), 1);
    EXPECT_EQ(model.remove_source(1), "/m/2.mp3");  // the playing row itself
    EXPECT_EQ(model.current(), -1);
    EXPECT_EQ(log, (QStringList{"changed 2-2", "remove 3-3", "remove 0-0", "remove 1-1"}));
    log.clear();
    // Two rows are left, so 2 is just past the end. An invalid row answers an empty optional and
    // leaves both list and log untouched.
    EXPECT_FALSE(model.remove_source(2).has_value());
    EXPECT_FALSE(model.remove_source(-1).has_value());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(shown_paths(), (QStringList{"/m/1.mp3", "/m/4.mp3"}));
}

// remove_source takes a source row, whatever the view shows. Even a hidden row that sends no
// signal must lower the stored source rows behind it, or later look-ups through the view would hit
// the wrong file.
TEST_F(PlaylistModelTest, RemovingUnderAFilter)
{
    fill({"/m/a1.mp3", "/m/b1.mp3", "/m/a2.mp3", "/m/b2.mp3", "/m/a3.mp3"});
    model.set_filter("a");
    log.clear();
    EXPECT_EQ(model.remove_source(1), "/m/b1.mp3");  // hidden: nothing is sent
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(shown_paths(), (QStringList{"/m/a1.mp3", "/m/a2.mp3", "/m/a3.mp3"}));
    // Before the removal a2 was source row 2 at view row 1. With b1 gone it is source row 1, still
    // at view row 1.
    EXPECT_EQ(model.source_row(1), 1);
    EXPECT_EQ(model.remove_source(1), "/m/a2.mp3");  // shown at view row 1
    EXPECT_EQ(log, (QStringList{"remove 1-1"}));
    EXPECT_EQ(shown_paths(), (QStringList{"/m/a1.mp3", "/m/a3.mp3"}));
    EXPECT_EQ(model.source_row(1), 2);
    EXPECT_EQ(model.view_row(1), -1);  // b2 is filtered out
}

TEST_F(PlaylistModelTest, RemovingSeveralRows)
{
    fill_numbered(10);
    // Once the duplicate 5 is merged and -1 and 99 are dropped, a single row remains.
    const std::vector<int> one{5, 5, -1, 99};
    EXPECT_EQ(model.remove_sources(one), QStringList{"/m/5.mp3"});
    EXPECT_EQ(log, (QStringList{"remove 5-5"}));  // the one-row road, no reset
    log.clear();
    // The list has nine rows by now, 0 to 8, so 9 is out of range as well and nothing is left to
    // remove.
    EXPECT_TRUE(model.remove_sources(std::vector<int>{-1, 9}).isEmpty());
    EXPECT_TRUE(log.isEmpty());

    // Rows 2 and 7 of a fresh list of ten, while row 9 plays: it becomes row 7.
    model.clear();
    fill_numbered(10);
    model.set_current(9);
    log.clear();
    // The rows may come in any order; the removed paths are answered in list order. Two of the
    // removed rows lay above the playing row 9, which gives 9 - 2 = 7.
    EXPECT_EQ(model.remove_sources(rows_of({7, 2})), (QStringList{"/m/2.mp3", "/m/7.mp3"}));
    EXPECT_EQ(log, (QStringList{"reset"}));
    EXPECT_EQ(model.current(), 7);
    EXPECT_EQ(model.data(model.index(7), PathRole).toString(), "/m/9.mp3");

    model.set_current(6);  // "/m/8.mp3"
    model.remove_sources(rows_of({6, 0}));
    EXPECT_EQ(model.current(), -1);
}

// Only a2 of the three removed files is visible, yet the change goes out as one reset. The source
// rows are rebuilt as well: a4 moves from 4 to 1, and the playing a5 from 5 to 2.
TEST_F(PlaylistModelTest, RemovingSeveralRowsUnderAFilter)
{
    fill({"/m/a0.mp3", "/m/b1.mp3", "/m/a2.mp3", "/m/b3.mp3", "/m/a4.mp3", "/m/a5.mp3"});
    model.set_filter("a");
    model.set_current(5);
    log.clear();
    EXPECT_EQ(model.remove_sources(rows_of({1, 2, 3})), (QStringList{"/m/b1.mp3", "/m/a2.mp3", "/m/b3.mp3"}));
    EXPECT_EQ(log, (QStringList{"reset"}));
    EXPECT_EQ(shown_paths(), (QStringList{"/m/a0.mp3", "/m/a4.mp3", "/m/a5.mp3"}));
    EXPECT_EQ(model.source_row(1), 1);
    EXPECT_EQ(model.source_row(2), 2);
    EXPECT_EQ(model.current(), 2);
}

// Clearing empties the list and forgets the playing row but keeps the search words, so files added
// afterwards are still filtered: x.mp3 stays hidden and ya.mp3 shows.
TEST_F(PlaylistModelTest, Clearing)
{
    fill({"/m/a.mp3", "/m/b.mp3"});
    model.set_current(1);
    model.set_filter("a");
    log.clear();
    model.clear();
    EXPECT_EQ(log, (QStringList{"reset"}));
    EXPECT_TRUE(model.filtered());  // the search stays on, showing nothing
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.current(), -1);
    EXPECT_EQ(model.query_words(), QStringList{"a"});
    model.append_entries(entries({"/m/x.mp3", "/m/ya.mp3"}));
    EXPECT_EQ(shown_paths(), QStringList{"/m/ya.mp3"});

    model.set_filter("");
    model.clear();
    EXPECT_FALSE(model.filtered());
    EXPECT_EQ(model.rowCount(), 0);
}

// ---- Search and type filter ----------------------------------------------------------------

class PlaylistFilterTest : public PlaylistModelTest
{
protected:
    // GoogleTest calls only the most derived SetUp, so the base version has to be called here, and
    // before fill, which needs the handler, the tester and the log connections. The numbers beside
    // the paths are the source rows the tests below refer to.
    void SetUp() override
    {
        PlaylistModelTest::SetUp();
        fill({
            "/music/The Tinmakers/Copper Road.flac",   // 0
            "/music/Other/Copper Song.mp3",            // 1
            "/music/flac rips/x.ogg",                  // 2
            QString::fromUtf16(u"/music/Stra\u00DFenmusik/a.mp3"),  // 3
            "/The Tinmakers/deeper/b.mkv",             // 4
            "/video/copper clip.mp4",                  // 5
            "/notes/copper.txt",                       // 6
        });
    }

    // Translates the shown rows back to source rows, so that expected results can be written as
    // the numbers in the list above and do not depend on how the view counts.
    std::vector<int> shown_sources() const
    {
        std::vector<int> out;
        for (int v = 0; v < model.rowCount(); ++v)
            out.push_back(model.source_row(v));
        return out;
    }
};

// A row matches when every word is found in its file name or its immediate folder, in any word
// order and regardless of case. Row 4 shows the limit: "tinmakers" is one folder too high to
// count. Case folding turns the sharp s into "ss", which lets "strasse" find row 3.
TEST_F(PlaylistFilterTest, Searches)
{
    struct Case {
        const char16_t *text;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {u"tinmakers copper", {0}},
        {u"copper tinmakers", {0}},
        {u"COPPER TinMakers", {0}},
        {u"flac", {0, 2}},
        {u"strasse", {3}},
        {u"STRA\u00DFE", {3}},
        {u"deeper", {4}},
        {u"musik", {3}},
        {u"music", {}},    // only the immediate folder is searched
        {u"absent", {}},
    };
    // The filter is not cleared between cases, so each search starts from the last one's result. A
    // pass that wrongly reused the old matches would therefore lose rows here.
    for (const Case &c : cases) {
        const int count = model.set_filter(QString::fromUtf16(c.text));
        EXPECT_EQ(shown_sources(), c.rows) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(count, static_cast<int>(c.rows.size()));
        EXPECT_TRUE(model.filtered());
    }
    log.clear();
    EXPECT_EQ(model.set_filter("   "), 7);  // blank with All: no filter
    EXPECT_FALSE(model.filtered());
    EXPECT_EQ(log, (QStringList{"reset"}));
    // Dropping the filter shows the store as it is; no row has to be tested, which last_pass_rows
    // reports as -1.
    EXPECT_EQ(model.last_pass_rows(), -1);
}

// A search may reuse the previous matches only if it cannot match anything they lack. In these
// steps that holds when the old words keep their places and at most gain letters or are followed
// by more words; otherwise rows hidden so far could match and the whole store is tested.
TEST_F(PlaylistFilterTest, NarrowerSearchesRunOverTheMatches)
{
    struct Step {
        const char16_t *text;
        int tested;  // rows the pass tested: 7 = all, -1 = no pass
    };
    const Step steps[] = {
        {u"cop", 7},             // first search: full pass
        {u"copp", 4},            // more letters: over the 4 matches of "cop"
        {u"cop", 7},             // a letter deleted: full pass
        {u"copper", 4},
        {u"copper road", 4},     // a word added: over the matches
        {u"copper", 7},          // a word removed: full pass
        {u"a copper", 7},        // words in another order: full pass
        {u"copper a", 7},
        {u"copper ab", 1},       // "a" grew at its own place
        {u"Copper  AB ", -1},    // only case and spaces changed: nothing at all
    };
    // The steps build on each other, so their order matters. "copper a" leaves only row 0, whose
    // folder and name contain an "a", and that is why "copper ab" tests one row. The last step
    // splits into the same words as the one before and must not even send a reset.
    for (const Step &step : steps) {
        log.clear();
        const QString text = QString::fromUtf16(step.text);
        const int count = model.set_filter(text);
        EXPECT_EQ(model.last_pass_rows(), step.tested) << text.toStdString();
        EXPECT_EQ(log, step.tested < 0 ? QStringList{} : QStringList{"reset"}) << text.toStdString();
        // The narrower pass finds what a full pass finds.
        EXPECT_EQ(shown_sources(), model.store().filter_rows(store::split_query(text))) << text.toStdString();
        EXPECT_EQ(count, model.rowCount());
    }
}

// Leaving the type out keeps the current one, while an empty or unknown type means All. Type names
// are case-sensitive, so "Audio" switches the type filter off. The .txt row belongs to neither
// type and shows only under All.
TEST_F(PlaylistFilterTest, TypeFilter)
{
    EXPECT_EQ(model.set_filter("", "video"), 2);
    EXPECT_EQ(shown_sources(), rows_of({4, 5}));
    EXPECT_EQ(model.kind(), QString("video"));
    EXPECT_EQ(model.set_filter("copper"), 1);  // the text alone keeps the type
    EXPECT_EQ(shown_sources(), rows_of({5}));
    EXPECT_EQ(model.set_filter(""), 2);  // an empty text, type left out: every video row
    EXPECT_EQ(model.set_filter("", "audio"), 4);
    EXPECT_EQ(shown_sources(), rows_of({0, 1, 2, 3}));  // the .txt row is neither
    EXPECT_EQ(model.set_filter("", "Audio"), 7);  // not a type name: All
    EXPECT_FALSE(model.kind().has_value());
    EXPECT_FALSE(model.filtered());
}

// Going from All to one type can only take rows away, so the old matches are enough. From one type
// to another, or back to All with words, hidden rows may come in and the store is tested afresh.
TEST_F(PlaylistFilterTest, TypeChanges)
{
    struct Step {
        const char16_t *text;
        const char16_t *kind;  // nullptr: left out
        int tested;
        std::vector<int> rows;
    };
    const Step steps[] = {
        {u"copper", nullptr, 7, {0, 1, 5, 6}},
        {u"copper", u"video", 4, {5}},      // All to Video, same words: over the matches
        {u"copper", u"audio", 7, {0, 1}},   // Video to Audio: full pass
        {u"copper", u"", 7, {0, 1, 5, 6}},  // a type to All with words: full pass
        {u"", u"video", 7, {4, 5}},
        {u"", u"", -1, {0, 1, 2, 3, 4, 5, 6}},  // Video to All, no words: no filter, no pass
    };
    for (const Step &step : steps) {
        log.clear();
        const QString text = QString::fromUtf16(step.text);
        // A missing type and an empty one are different requests, so the null pointer has to
        // choose the one-argument call.
        if (step.kind)
            model.set_filter(text, QString::fromUtf16(step.kind));
        else
            model.set_filter(text);
        EXPECT_EQ(model.last_pass_rows(), step.tested);
        EXPECT_EQ(shown_sources(), step.rows);
        EXPECT_EQ(log, QStringList{"reset"});
    }
    EXPECT_FALSE(model.filtered());
    // set_kind keeps the words.
    model.set_filter("Copper");
    // "copper" matched the four rows 0, 1, 5 and 6; the switch to video tests just those and keeps
    // row 5. Asking for the same type again is no change and sends nothing.
    EXPECT_EQ(model.set_kind("video"), 1);
    EXPECT_EQ(model.query_words(), QStringList{"copper"});
    EXPECT_EQ(model.last_pass_rows(), 4);
    log.clear();
    EXPECT_EQ(model.set_kind("video"), 1);
    EXPECT_TRUE(log.isEmpty());
}

// The words come back lower-cased and split at any run of spaces. Editing the returned list must
// not reach the model, whose next narrowing step compares against its own words.
TEST_F(PlaylistFilterTest, QueryWordsAreACopy)
{
    model.set_filter("Foo  BAR");
    QStringList words = model.query_words();
    EXPECT_EQ(words, (QStringList{"foo", "bar"}));
    words.append("more");
    words[0] = "changed";
    EXPECT_EQ(model.query_words(), (QStringList{"foo", "bar"}));
}

// A filter is active because words or a type are set, not because it hides something; with no rows
// at all it still counts.
TEST(PlaylistFilter, EmptyPlaylist)
{
    PlaylistModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(model.set_filter("x"), 0);
    EXPECT_TRUE(model.filtered());
    EXPECT_EQ(model.set_filter("", "audio"), 0);
    EXPECT_TRUE(model.filtered());
}

// The store may take fewer entries than it is offered, and the insert signal must cover just
// those. In Fatal mode the tester ends the program at the first mismatch, such as ten announced
// rows with seven present. The store is created first because the model works on it by address and
// must be destroyed before it.
TEST(PlaylistModelLimits, AFullStoreAnnouncesOnlyWhatItTakes)
{
    // Each path has 8 characters: seven make 56, and an eighth would make 64, beyond the limit of
    // 60.
    store::PlaylistStore full(store::identity_normcase, 60);  // room for 7 rows like "/m/0.mp3"
    PlaylistModel model(&full);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    EXPECT_EQ(model.append_entries(entries(paths)), 7);
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(&model.store(), &full);
}

// ---- Moving rows -------------------------------------------------------------------

TEST_F(PlaylistModelTest, MoveSource)
{
    // `dst` is the row's final place, while Qt wants the row to insert before, counted with the
    // moved row still in the list. Upwards the two are equal (2 to 0 gives 0); downwards Qt's
    // number is one higher (0 to 4 gives 5).
    struct Case {
        int src, dst;
        int qt_destination;  // the insert-before row Qt is told
        QStringList order;
    };
    const Case cases[] = {
        {2, 0, 0, {"/m/2.mp3", "/m/0.mp3", "/m/1.mp3", "/m/3.mp3", "/m/4.mp3"}},
        {0, 4, 5, {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/0.mp3"}},
        {1, 2, 3, {"/m/0.mp3", "/m/2.mp3", "/m/1.mp3", "/m/3.mp3", "/m/4.mp3"}},
    };
    for (const Case &c : cases) {
        model.clear();
        fill_numbered(5);
        // Read after the refill, since filling the list may change the version too. A move must
        // raise it by exactly one, so that an order computed for the earlier list is recognised as
        // out of date.
        const std::uint64_t version = model.store().version();
        ASSERT_TRUE(model.move_source(c.src, c.dst));
        EXPECT_EQ(log, QStringList{QStringLiteral("move %1>%2").arg(c.src).arg(c.qt_destination)});
        EXPECT_EQ(shown_paths(), c.order);
        EXPECT_EQ(model.store().version(), version + 1);
    }
    log.clear();
    // The first pair moves a row to its own place; the others have one end outside the rows 0 to
    // 4.
    for (const auto &[src, dst] : {std::pair{3, 3}, {-1, 0}, {0, 5}, {5, 0}})
        EXPECT_FALSE(model.move_source(src, dst));
    model.set_filter("mp3");
    EXPECT_FALSE(model.move_source(0, 1));  // not while a filter is active
    model.set_filter("", "audio");
    EXPECT_FALSE(model.move_source(0, 1));
    // These two lines come from the two set_filter calls; the refused moves add none.
    EXPECT_EQ(log, (QStringList{"reset", "reset"}));
}

// The playing position must keep naming the same file after a move. A row taken from above and put
// at or below the playing one lowers it by one, a row going the other way raises it by one, and a
// move entirely on one side leaves it alone.
TEST_F(PlaylistModelTest, MoveKeepsThePlayingFile)
{
    struct Case {
        int current, src, dst, after;
    };
    const Case cases[] = {
        {2, 2, 4, 4}, {2, 0, 3, 1}, {2, 4, 1, 3}, {2, 3, 4, 2}, {-1, 0, 4, -1}, {2, 0, 1, 2},
        // The playing row exactly at the drop position: it makes room, towards the moved row's old place.
        {2, 0, 2, 1}, {2, 4, 2, 3},
    };
    for (const Case &c : cases) {
        model.clear();
        fill_numbered(5);
        model.set_current(c.current);
        // Remembered before the move, so the check below compares files and not just numbers. For
        // -1 nothing plays and that check is skipped.
        const QString playing = model.store().path(c.current);
        ASSERT_TRUE(model.move_source(c.src, c.dst));
        EXPECT_EQ(model.current(), c.after) << c.src << ">" << c.dst;
        if (c.current >= 0) {
            EXPECT_EQ(model.store().path(model.current()), playing);
        }
    }
}

// Qt's moveRows takes an insert-before destination, which the model has to translate into a final
// place. It accepts one row at a time and no parent on either side, since a list has no nested
// rows.
TEST_F(PlaylistModelTest, QtMoveRequests)
{
    fill_numbered(5);
    EXPECT_FALSE(model.moveRows(QModelIndex(), 0, 2, QModelIndex(), 4));  // two rows
    EXPECT_FALSE(model.moveRows(model.index(0), 0, 1, QModelIndex(), 4));
    EXPECT_FALSE(model.moveRows(QModelIndex(), 0, 1, model.index(0), 4));
    EXPECT_FALSE(model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 2));  // before the next row: no move
    EXPECT_FALSE(model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 1));
    EXPECT_TRUE(log.isEmpty());
    // An out-of-range destination is brought back into range before anything is sent, so the log
    // below shows 5 for the 99 and 0 for the -7.
    EXPECT_TRUE(model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 99));  // beyond the end: to the end
    EXPECT_EQ(model.store().path(4), "/m/1.mp3");
    EXPECT_TRUE(model.moveRows(QModelIndex(), 3, 1, QModelIndex(), -7));  // negative: to the top
    EXPECT_EQ(model.store().path(0), "/m/4.mp3");
    // Inserting row 0 before row 2 makes it row 1: 4, 0, 2, 3, 1 becomes 0, 4, 2, 3, 1.
    EXPECT_TRUE(model.moveRow(QModelIndex(), 0, QModelIndex(), 2));
    EXPECT_EQ(shown_paths(), (QStringList{"/m/0.mp3", "/m/4.mp3", "/m/2.mp3", "/m/3.mp3", "/m/1.mp3"}));
    EXPECT_EQ(log, (QStringList{"move 1>5", "move 3>0", "move 0>2"}));
    // Rows never go through Qt's generic removal or insertion (a finished move
    // drag asks the model to remove the dragged rows unless the drop moved them).
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_FALSE(model.insertRows(0, 1));
    EXPECT_EQ(model.rowCount(), 5);
}

// Qt 6's list view, on an internal drag with the move action, calls moveRow for
// each selected row itself (with persistent indexes) instead of dropMimeData, so a
// drag of several rows would move them one by one. The model takes each single-row
// request; a view that must keep multi-row drags from moving anything has to handle
// the drop itself. This shows what the model does with such a sequence.
TEST_F(PlaylistModelTest, ListViewStyleMovesOfSeveralRows)
{
    fill_numbered(6);
    std::vector<QPersistentModelIndex> selected{model.index(1), model.index(3)};
    int target = 6;  // dropped below the last row
    // The first move sends /m/1.mp3 to row 5, so the next target is 6. /m/3.mp3 has slid from row
    // 3 to row 2 by then, and only a persistent index knows that; it goes to the end, which pushes
    // /m/1.mp3 back to row 4.
    for (const QPersistentModelIndex &index : selected) {
        EXPECT_TRUE(model.moveRow(QModelIndex(), index.row(), QModelIndex(), target));
        target = index.row() + 1;
    }
    EXPECT_EQ(shown_paths(), (QStringList{"/m/0.mp3", "/m/2.mp3", "/m/4.mp3", "/m/5.mp3", "/m/1.mp3", "/m/3.mp3"}));
    EXPECT_EQ(selected[0].row(), 4);  // persistent indexes follow their rows
    EXPECT_EQ(selected[1].row(), 5);
}

// An order may be computed from an earlier state of the list, so the caller can pass the version
// it was made for. The model applies it only if that version is still the current one.
TEST_F(PlaylistModelTest, Reorder)
{
    fill_numbered(4);
    model.set_current(1);
    log.clear();
    const std::uint64_t version = model.store().version();
    const std::vector<int> reverse{3, 2, 1, 0};
    ASSERT_TRUE(model.reorder(reverse, version));
    EXPECT_EQ(log, QStringList{"reset"});
    EXPECT_EQ(model.store().version(), version + 1);
    EXPECT_EQ(shown_paths(), (QStringList{"/m/3.mp3", "/m/2.mp3", "/m/1.mp3", "/m/0.mp3"}));
    EXPECT_EQ(model.current(), 2);  // the playing file, at its new place
    log.clear();
    EXPECT_FALSE(model.reorder(reverse, version));  // made for an older list
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(model.reorder(reverse));  // no version: always applied
    EXPECT_EQ(model.current(), 1);

    // An order that is not a permutation is refused before anything is sent.
    log.clear();
    const std::uint64_t now = model.store().version();
    // In turn: a repeated row, a missing row, a row 4 that four rows do not have, and an empty
    // order. The current version is passed, so only the order itself can be the reason for the
    // refusal.
    for (const std::vector<int> &bad : {std::vector<int>{0, 0, 1, 2}, {0, 1, 2}, {1, 2, 3, 4}, {}})
        EXPECT_FALSE(model.reorder(bad, now));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(model.store().version(), now);
    EXPECT_EQ(model.current(), 1);
}

TEST_F(PlaylistModelTest, ReorderUnderAFilter)
{
    fill({"/m/a1.mp3", "/m/b.mp3", "/m/a2.mp3", "/m/a3.mp3"});
    model.set_filter("a");
    model.set_current(7);  // outside the list: left as it is
    // Each element names the old row that goes to that place. The store becomes a3, b, a1, a2, and
    // with b hidden view row 1 is a1 at source row 2.
    const std::vector<int> order{3, 1, 0, 2};
    ASSERT_TRUE(model.reorder(order));
    EXPECT_EQ(shown_paths(), (QStringList{"/m/a3.mp3", "/m/a1.mp3", "/m/a2.mp3"}));
    EXPECT_EQ(model.source_row(1), 2);
    EXPECT_EQ(model.current(), 7);
}

// ---- Drag and drop -------------------------------------------------------------------

TEST_F(PlaylistModelTest, DragPayload)
{
    fill_numbered(6);
    EXPECT_EQ(model.mimeTypes(), QStringList{"application/x-orvo-playlist-rows"});
    EXPECT_EQ(model.supportedDragActions(), Qt::MoveAction);
    EXPECT_EQ(model.supportedDropActions(), Qt::MoveAction | Qt::CopyAction);

    // mimeData hands over a new object that the caller owns. The doubled row 4 is written once and
    // the rows come out in ascending order, whatever the order of the selection.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(4), model.index(1), model.index(4)}));
    EXPECT_EQ(data->formats(), QStringList{"application/x-orvo-playlist-rows"});
    EXPECT_EQ(data->data("application/x-orvo-playlist-rows"), "1,4");
    const QModelIndex stale = model.index(5);
    model.set_filter("0");
    // Neither index names a shown row, so the payload is empty. The format is set all the same,
    // and the data still counts as a drag of playlist rows.
    data.reset(model.mimeData({QModelIndex(), stale}));  // row 5 is not shown now
    model.set_filter("");
    EXPECT_EQ(data->data("application/x-orvo-playlist-rows"), "");
    EXPECT_TRUE(data->hasFormat("application/x-orvo-playlist-rows"));

    // Under a filter the payload names source rows.
    model.set_filter("4");
    // Removing the hidden first row shifts /m/4.mp3 from source row 4 to 3, the number the payload
    // must carry. Only one row is shown, so index(1) is invalid and is skipped.
    model.remove_source(0);
    ASSERT_EQ(model.rowCount(), 1);
    data.reset(model.mimeData({model.index(0), model.index(1)}));
    EXPECT_EQ(data->data("application/x-orvo-playlist-rows"), "3");

    EXPECT_EQ(playlist_model::row_payload({12, -1, 3, 12, 0}), "0,3,12");
    // Empty pieces between commas are skipped and spaces around a number are allowed. A negative
    // number is read as it stands; refusing it is left to the drop.
    for (const auto &[bytes, rows] : {std::pair<QByteArray, std::vector<long long>>{"3,", {3}},
                                      {"", {}},
                                      {",,", {}},
                                      {"1,4", {1, 4}},
                                      {" 7 ", {7}},
                                      {"-2", {-2}}})
        EXPECT_EQ(playlist_model::read_row_payload(bytes), rows) << bytes.toStdString();
    // One unreadable piece spoils the whole payload, so "1,x" does not yield row 1. The twenty
    // digits exceed what a long long can hold, and a lone space is refused although an empty
    // payload is not.
    for (const QByteArray &bad : {QByteArray("x"), QByteArray("1,x"), QByteArray("1.5"), QByteArray("\xc3\xa9"),
                                  QByteArray("99999999999999999999"), QByteArray(" "), QByteArray("-"), QByteArray("3 4")})
        EXPECT_FALSE(playlist_model::read_row_payload(bad).has_value()) << bad.toStdString();
}

// A drop names either a gap between rows, a row it lands on, or neither. A gap is an insert-before
// position, a row means the place before that row, and neither means the end. Row 1 dropped in gap
// 4 therefore ends up as row 3.
TEST_F(PlaylistModelTest, Drops)
{
    struct Case {
        QByteArray bytes;
        Qt::DropAction action;
        int row;         // drop position between rows, or -1
        int onto;        // the row dropped onto, or -1
        QStringList order;
    };
    const QStringList unchanged{"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3"};
    const Case cases[] = {
        {"1", Qt::MoveAction, 4, -1, {"/m/0.mp3", "/m/2.mp3", "/m/3.mp3", "/m/1.mp3", "/m/4.mp3"}},
        {"3,", Qt::MoveAction, 0, -1, {"/m/3.mp3", "/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/4.mp3"}},
        {"0", Qt::MoveAction, -1, -1, {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/0.mp3"}},  // below the rows
        {"4", Qt::MoveAction, -1, 1, {"/m/0.mp3", "/m/4.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}},   // onto row 1
        {"2", Qt::CopyAction, 0, -1, {"/m/2.mp3", "/m/0.mp3", "/m/1.mp3", "/m/3.mp3", "/m/4.mp3"}},   // copy moves too
        {"2", Qt::MoveAction, 2, -1, unchanged},  // onto itself
        {"2", Qt::MoveAction, 3, -1, unchanged},  // just below itself
        {"1,3", Qt::MoveAction, 0, -1, unchanged},  // several rows move nothing
        {"x", Qt::MoveAction, 0, -1, unchanged},
        {"", Qt::MoveAction, 0, -1, unchanged},
        {"5", Qt::MoveAction, 0, -1, unchanged},  // the row is gone
        {"-1", Qt::MoveAction, 0, -1, unchanged},
    };
    for (const Case &c : cases) {
        model.clear();
        fill_numbered(5);
        const auto data = payload(c.bytes);
        const QModelIndex parent = c.onto >= 0 ? model.index(c.onto) : QModelIndex();
        // Only the format and the state of the model decide whether a drop is possible; the bytes
        // are read at the drop itself, so even "x" is accepted here.
        EXPECT_TRUE(model.canDropMimeData(data.get(), c.action, c.row, 0, parent));
        // After a move drag whose drop was accepted, Qt's item views ask for the dragged rows to
        // be removed. The model has already moved the row itself, so it must not report the drop
        // as a move still to be finished.
        EXPECT_FALSE(model.dropMimeData(data.get(), c.action, c.row, 0, parent));  // false even after a move
        EXPECT_EQ(shown_paths(), c.order) << c.bytes.toStdString() << " at " << c.row;
        EXPECT_EQ(model.rowCount(), 5);
    }
}

// Files dragged in carry a URL list but not the row format, so the model turns them down, as it
// does a null pointer. With a filter on, even a well-formed payload is refused and the store keeps
// its order.
TEST_F(PlaylistModelTest, DropsThatAreRefused)
{
    fill_numbered(3);
    QMimeData links;
    links.setUrls({QUrl::fromLocalFile("/m/new.mp3")});
    EXPECT_FALSE(model.canDropMimeData(&links, Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(&links, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.canDropMimeData(nullptr, Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(nullptr, Qt::MoveAction, 0, 0, QModelIndex()));
    model.set_filter("mp3");
    log.clear();
    const auto data = payload("2");
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(model.store().path(2), "/m/2.mp3");
    EXPECT_EQ(model.rowCount(), 3);
}

// ---- Everything at once ---------------------------------------------------------------

// Random operations of every kind under the model tester, with the shown rows
// checked against a fresh filter pass after each one.
TEST_F(PlaylistModelTest, RandomOperations)
{
    // A fixed seed repeats the same sequence on each run, so a failing step can be reached again.
    std::mt19937 random(99);
    const QStringList words{"", "a", "ab", "b", "c", "a b", "ca", "mp", "zz"};
    const QStringList kinds{"", "audio", "video"};
    const QStringList exts{".mp3", ".mkv", ".txt"};
    int next_name = 0;
    const auto pick = [&](const QStringList &from) { return from[static_cast<int>(random() % from.size())]; };
    for (int step = 0; step < 1500; ++step) {
        const int n = model.store().size();
        // Yields -1 to n, one step past each end: with 5 rows the values are -1 to 5. Invalid rows
        // thus turn up regularly, and an empty list still gives a valid range for the modulo.
        const auto any_row = [&] { return static_cast<int>(random() % static_cast<unsigned>(n + 2)) - 1; };
        switch (random() % 10) {
        case 0:
        case 1: {
            QStringList paths;
            for (unsigned i = random() % 8; i > 0; --i) {
                // Writes a running number in base 3 with the letters a, b and c, so 5 is "12" and
                // becomes "bc". Names never repeat, yet they consist of the letters the search
                // words use, so filters hit often.
                const QString name = QString::number(next_name++, 3).replace('0', 'a').replace('1', 'b').replace('2', 'c');
                paths << QStringLiteral("/%1/%2%3").arg(pick(words).left(1), name, pick(exts));
            }
            model.append_entries(entries(paths));
            break;
        }
        case 2:
            model.remove_source(any_row());
            break;
        case 3: {
            // Up to five rows, possibly repeated or out of range, so this reaches the empty, the
            // one-row and the several-row case of remove_sources.
            std::vector<int> rows;
            for (unsigned i = random() % 6; i > 0; --i)
                rows.push_back(any_row());
            model.remove_sources(rows);
            break;
        }
        case 4:
            model.move_source(any_row(), any_row());
            break;
        case 5: {
            std::vector<int> order(static_cast<std::size_t>(n));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            // About one call in four passes an outdated version and must leave the list as it is.
            model.reorder(order, random() % 4 == 0 ? model.store().version() - 1 : model.store().version());
            break;
        }
        case 6:
            // Two times out of three the type is left out and stays as it was, which mixes
            // narrowing by words with type changes.
            if (random() % 3 == 0)
                model.set_filter(pick(words), pick(kinds));
            else
                model.set_filter(pick(words));
            break;
        case 7:
            model.set_current(any_row());
            break;
        case 8: {
            const auto data = payload(QByteArray::number(any_row()));
            model.dropMimeData(data.get(), Qt::MoveAction, any_row(), 0, QModelIndex());
            break;
        }
        default:
            // Case 9 is the only one to get here, so a clear comes about once in 300 steps, some
            // five times in the run. More often would keep the list too short to test much.
            if (random() % 30 == 0)
                model.clear();
            break;
        }
        // A fresh pass over the whole store is the yardstick for the model's mapping, which was
        // updated piece by piece. An absent type is passed as an empty string, meaning All. ASSERT
        // stops at the first wrong step, since later ones would only repeat the error.
        if (model.filtered()) {
            const auto expected = model.store().filter_rows(model.query_words(), model.kind().value_or(QString()));
            std::vector<int> shown;
            for (int v = 0; v < model.rowCount(); ++v)
                shown.push_back(model.source_row(v));
            ASSERT_EQ(shown, expected) << "step " << step;
        } else {
            ASSERT_EQ(model.rowCount(), model.store().size());
        }
    }
}
