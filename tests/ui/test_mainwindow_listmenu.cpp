// The window's list commands (offscreen): the playlist's context menu, copying
// paths and showing a file in its folder; moving rows and the background sort;
// the "+ Add Media" menu; saving and opening playlist files.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "core/store.h"
#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/ui.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// ---- Helpers -----------------------------------------------------------------------

using testsupport::answer_next_modal;
using testsupport::watch_for_stuck_dialogs;

// A window on the offscreen screen, shown so that its list has rows to click.
std::unique_ptr<MediaWindow> shown_window()
{
    settings::save_settings(json::Object());
    auto w = std::make_unique<MediaWindow>();
    watch_for_stuck_dialogs(w.get());
    if (w->player)
        player::set_prop(w->player, "ao", "null");
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

// Puts paths into the list the way the window does, through the model.
void fill(MediaWindow &w, const QStringList &paths)
{
    std::vector<store::PlaylistEntry> entries;
    entries.reserve(std::size_t(paths.size()));
    for (const QString &path : paths)
        entries.push_back(store::make_entry(path));
    w.model->append_entries(std::move(entries));
}

QStringList numbered(const QString &pattern, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << pattern.arg(i, 5, 10, QLatin1Char('0'));
    return paths;
}

// The window's menu that is open now (a direct child of the window), if any.
QMenu *open_menu(MediaWindow &w)
{
    for (QMenu *menu : w.findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (menu->isVisible())
            return menu;
    }
    return nullptr;
}

// A menu's entries top to bottom, "-" for a separator and "(off)" after a
// disabled entry.
QStringList entries(const QMenu *menu)
{
    QStringList out;
    if (!menu)
        return out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else
            out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return out;
}

QAction *entry(const QMenu *menu, const QString &text)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Right-clicks view row `row` (or below the last row when -1) and answers the
// menu that opens; the menu stays open.
QMenu *right_click(MediaWindow &w, int row)
{
    const QRect cell = w.playlist->visualRect(w.model->index(std::max(row, 0), 0));
    const QPoint pos = row >= 0 ? cell.center() : QPoint(5, w.playlist->viewport()->height() - 2);
    emit w.playlist->customContextMenuRequested(pos);
    return open_menu(w);
}

void close_menus(MediaWindow &w)
{
    while (QMenu *menu = open_menu(w))
        menu->close();
}

// Selects exactly these view rows.
void select_rows(MediaWindow &w, std::initializer_list<int> rows)
{
    QItemSelectionModel *selection = w.playlist->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->select(w.model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// What a file dialog showed.
struct FileDialogSeen {
    bool shown = false;
    QString title;
    QStringList filters;
    QString proposed;
    bool guarded = false;  // the window's modal guard was held
};

// Answers the next file dialog with `path`, or cancels it when `path` is empty.
std::shared_ptr<FileDialogSeen> answer_file_dialog(MediaWindow &w, const QString &path)
{
    auto seen = std::make_shared<FileDialogSeen>();
    answer_next_modal<QFileDialog>([seen, &w, path](QFileDialog *dialog) {
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->filters = dialog->nameFilters();
        seen->proposed = dialog->selectedFiles().value(0);
        seen->guarded = w._dialog_active;
        // Typed into the name box, as a user would.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (path.isEmpty() || !name) {
            dialog->reject();
        } else {
            name->setText(path);
            static_cast<QDialog *>(dialog)->accept();  // the file dialog's own accept checks the name
        }
    });
    return seen;
}

// What a message box showed: "title | text", and whether the window's modal
// guard was held.
struct BoxSeen {
    QString text;
    bool guarded = false;
};

// Answers the next message box with `button`; `then` runs after the answer.
std::shared_ptr<BoxSeen> answer_box(MediaWindow &w, QMessageBox::StandardButton button,
                                    std::function<void()> then = {})
{
    auto seen = std::make_shared<BoxSeen>();
    answer_next_modal<QMessageBox>([seen, &w, button, then](QMessageBox *box) {
        seen->text = box->windowTitle() + QStringLiteral(" | ") + box->text();
        seen->guarded = w._dialog_active;
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->close();
        if (then)
            then();
    });
    return seen;
}

// The file is written on a thread of its own; the status tells its result.
void wait_saved(MediaWindow &w)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return w._saves_running == 0; }, 30000)) << "the save ends";
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray m3u(const QStringList &files, bool bom)
{
    QByteArray out = bom ? QByteArray("\xef\xbb\xbf") : QByteArray();
    out += "#EXTM3U\n";
    for (const QString &file : files)
        out += file.toUtf8() + '\n';
    return out;
}

// The files the mpv player plays from a playlist file, in its order (it names
// them only for a list of two or more).
std::optional<QStringList> mpv_plays(const QString &list)
{
    if (!testsupport::have_tool(QStringLiteral("mpv")))
        return std::nullopt;
    const testsupport::ProgramRun run = testsupport::run_program(
        QStringLiteral("mpv"), {"--no-config", "--vo=null", "--ao=null", "--frames=0", "--playlist=" + list});
    QStringList played;
    const QRegularExpression playing("^Playing: (.*)$", QRegularExpression::MultilineOption);
    for (auto it = playing.globalMatch(run.out_text() + run.err_text()); it.hasNext();)
        played.push_back(it.next().captured(1));
    return played;
}

// The names of this process's threads.
QStringList thread_names()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

}  // namespace

// ---- The sort order ----------------------------------------------------------------------

namespace {

QStringList sorted(const QStringList &paths, const QString &how)
{
    store::PlaylistStore s(store::identity_normcase);
    s.extend(paths);
    const QList<int> order = ui::sort_order(s.snapshot(), how);
    QStringList out;
    for (const int row : order)
        out << paths.value(row, QStringLiteral("<bad row>"));
    return out;
}

}  // namespace

TEST(SortOrder, ByNameByFolderAndReversed)
{
    const struct {
        const char *how;
        QStringList in;
        QStringList out;
    } cases[] = {
        // Numbers by value, letters without regard to case.
        {"name", {"/m/Track 10.mp3", "/m/track 2.mp3", "/m/Track 1.mp3"},
         {"/m/Track 1.mp3", "/m/track 2.mp3", "/m/Track 10.mp3"}},
        // The same name in two folders: the whole path decides.
        {"name", {"/z/Song.mp3", "/a/b/Song.mp3", "/a/Song.mp3", "/m/Aria.mp3"},
         {"/m/Aria.mp3", "/a/b/Song.mp3", "/a/Song.mp3", "/z/Song.mp3"}},
        // Folder by folder: "A" before "A b" because the separator sorts first.
        {"folder", {"/m/A b/1.mp3", "/m/A/2.mp3", "/m/A/10.mp3", "/m/a/3.mp3", "/m/Z.mp3"},
         {"/m/A/2.mp3", "/m/a/3.mp3", "/m/A/10.mp3", "/m/A b/1.mp3", "/m/Z.mp3"}},
        // Any other word sorts by folder too.
        {"other", {"/m/b/1.mp3", "/m/a/2.mp3"}, {"/m/a/2.mp3", "/m/b/1.mp3"}},
        {"reverse", {"/A", "/B", "/C"}, {"/C", "/B", "/A"}},
        {"reverse", {"/only"}, {"/only"}},
        {"name", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sorted(c.in, c.how), c.out) << c.how << ": " << c.in.join(", ").toStdString();
}

TEST(SortOrder, EqualKeysKeepTheirOrder)
{
    // These paths differ only in letter case, leading zeros and separators,
    // so their folder keys are equal: either input order stays as it was.
    const QStringList a{"/M/01.mp3", "/m//1.mp3", "/m/1.MP3"};
    QStringList b = a;
    std::reverse(b.begin(), b.end());
    EXPECT_EQ(sorted(a, "folder"), a);
    EXPECT_EQ(sorted(b, "folder"), b);
}

TEST(SortOrder, SavedNamesGetTheM3u8Ending)
{
    const struct {
        const char *chosen;
        const char *saved;
    } cases[] = {
        {"/x/party", "/x/party.m3u8"},         {"/x/party.m3u8", "/x/party.m3u8"},
        {"/x/party.M3U", "/x/party.M3U"},      {"/x/party.M3u8", "/x/party.M3u8"},
        {"/x/party.pls", "/x/party.pls.m3u8"}, {"/x/party.m3u.txt", "/x/party.m3u.txt.m3u8"},
        {"/x/m3u", "/x/m3u.m3u8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::playlist_save_name(c.chosen), c.saved) << c.chosen;
}

// ---- Sorting in the window ---------------------------------------------------------------

TEST(WindowSort, SortsOnItsOwnThreadAndKeepsThePlayingRow)
{
    auto w = shown_window();
    // Many rows, so that the worker is still busy when the checks below run.
    QStringList paths = numbered(QStringLiteral("/music/folder/Track %1.flac"), 30000);
    std::reverse(paths.begin(), paths.end());
    paths << "/music/folder/Track 2.flac" << "/music/folder/track 10.flac";
    fill(*w, paths);
    const QString playing = paths[5];
    w->set_current_index(5);
    w->playlist->setCurrentIndex(w->model->index(7, 0));

    w->sort_playlist("name");
    EXPECT_TRUE(w->_sort_busy);
    // The worker's thread is looked for at once, without the event loop: a loaded
    // machine may give it the time to finish before the first wait below.
    bool named = false;
    QElapsedTimer looking;
    looking.start();
    while (!named && looking.elapsed() < 5000)
        named = thread_names().contains("orvo-sort");
    EXPECT_EQ(w->status_label->text(), "Sorting the playlist...");
    // A second request while one runs is ignored, and the sort entries are off.
    w->sort_playlist("reverse");
    QMenu menu;
    w->_fill_sort_menu(&menu);
    EXPECT_EQ(entries(&menu), QStringList({"By name (2 before 10) (off)", "By folder, then name (off)",
                                           "Reverse the order (off)"}));
    EXPECT_EQ(w->status_label->text(), "Sorting the playlist...");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            named = named || thread_names().contains("orvo-sort");
            return !w->_sort_busy;
        },
        60000));
    EXPECT_TRUE(named) << "no thread named orvo-sort was seen";
    EXPECT_EQ(w->status_label->text(), "Playlist sorted by name.");

    const QStringList now = w->files();
    ASSERT_EQ(now.size(), paths.size());
    // Equal numbers: the name as written decides ("0" before "2", "T" before "t").
    EXPECT_EQ(now.mid(0, 4), QStringList({"/music/folder/Track 00000.flac", "/music/folder/Track 00001.flac",
                                          "/music/folder/Track 00002.flac", "/music/folder/Track 2.flac"}));
    EXPECT_EQ(now.indexOf("/music/folder/track 10.flac"), now.indexOf("/music/folder/Track 00010.flac") + 1);
    // The playing row follows its file and is scrolled into view, unselected.
    ASSERT_EQ(w->files().value(w->current_index()), playing);
    const QRect cell = w->playlist->visualRect(w->model->index(w->current_index(), 0));
    EXPECT_TRUE(w->playlist->viewport()->rect().intersects(cell)) << cell.y();
    EXPECT_FALSE(w->playlist->selectionModel()->hasSelection());

    // The menus offer the sort again.
    QMenu again;
    w->_fill_sort_menu(&again);
    EXPECT_EQ(entries(&again),
              QStringList({"By name (2 before 10)", "By folder, then name", "Reverse the order"}));
}

TEST(WindowSort, MenuEntriesSortAndEveryOutcomeHasItsText)
{
    auto w = shown_window();
    fill(*w, {"/m/A b/1.mp3", "/m/A/2.mp3", "/m/A/10.mp3", "/m/B.mp3"});
    const auto sort_by_menu = [&](const QString &text) {
        QMenu menu;
        w->_fill_sort_menu(&menu);
        QAction *action = entry(&menu, text);
        EXPECT_TRUE(action && action->isEnabled()) << text.toStdString();
        if (action)
            action->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->_sort_busy; }, 30000));
    };
    sort_by_menu("By folder, then name");
    EXPECT_EQ(w->files(), QStringList({"/m/A/2.mp3", "/m/A/10.mp3", "/m/A b/1.mp3", "/m/B.mp3"}));
    EXPECT_EQ(w->status_label->text(), "Playlist sorted by folder.");
    sort_by_menu("Reverse the order");
    EXPECT_EQ(w->files(), QStringList({"/m/B.mp3", "/m/A b/1.mp3", "/m/A/10.mp3", "/m/A/2.mp3"}));
    EXPECT_EQ(w->status_label->text(), "Playlist sorted in reverse order.");
    sort_by_menu("By name (2 before 10)");
    EXPECT_EQ(w->files(), QStringList({"/m/A b/1.mp3", "/m/A/2.mp3", "/m/A/10.mp3", "/m/B.mp3"}));
    EXPECT_EQ(w->status_label->text(), "Playlist sorted by name.");

    // A failed worker, and a sort word without words of its own.
    w->_sort_busy = true;
    emit w->_bridge->sorted_ready(std::nullopt, w->store.version(), "name");
    EXPECT_FALSE(w->_sort_busy);
    EXPECT_EQ(w->status_label->text(), "The playlist could not be sorted (details in orvo.log).");
    emit w->_bridge->sorted_ready(QList<int>{0, 1, 2, 3}, w->store.version(), "odd");
    EXPECT_EQ(w->status_label->text(), "Playlist sorted.");

    // One row: it stays, with the success text.
    w->model->clear();
    fill(*w, {"/m/one.mp3"});
    sort_by_menu("Reverse the order");
    EXPECT_EQ(w->files(), QStringList({"/m/one.mp3"}));
    EXPECT_EQ(w->status_label->text(), "Playlist sorted in reverse order.");
}

TEST(WindowSort, EntriesAreOffWhileTheListCannotBeSorted)
{
    auto w = shown_window();
    const QStringList all_off{"By name (2 before 10) (off)", "By folder, then name (off)",
                              "Reverse the order (off)"};
    const auto sort_menu = [&] {
        QMenu menu;
        w->_fill_sort_menu(&menu);
        return entries(&menu);
    };
    EXPECT_EQ(sort_menu(), all_off) << "empty list";
    w->sort_playlist("name");
    EXPECT_FALSE(w->_sort_busy) << "an empty list is not sorted";
    fill(*w, {"/m/b.mp3", "/m/a.mp3"});
    w->_scan_active = true;
    EXPECT_EQ(sort_menu(), all_off) << "scan running";
    w->_scan_active = false;
    w->_pending.emplace_back();
    EXPECT_EQ(sort_menu(), all_off) << "scanned entries waiting";
    w->_pending.clear();
    EXPECT_EQ(sort_menu(), QStringList({"By name (2 before 10)", "By folder, then name", "Reverse the order"}));
}

TEST(WindowSort, AResultForAnOlderListIsRefused)
{
    auto w = shown_window();
    fill(*w, {"/m/c.mp3", "/m/b.mp3", "/m/a.mp3"});
    w->sort_playlist("name");
    // Rows arrive (as from a scan) before the result is handled.
    fill(*w, {"/m/0.mp3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_sort_busy; }, 30000));
    EXPECT_EQ(w->status_label->text(), "The playlist changed while sorting - please sort again.");
    EXPECT_EQ(w->files(), QStringList({"/m/c.mp3", "/m/b.mp3", "/m/a.mp3", "/m/0.mp3"}));

    // A search is applied again to the new order.
    w->model->set_filter("a");
    w->sort_playlist("reverse");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_sort_busy; }, 30000));
    EXPECT_EQ(w->files(), QStringList({"/m/0.mp3", "/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}));
    EXPECT_EQ(w->model->rowCount(), 1);
    EXPECT_EQ(w->model->path_at_view(0), "/m/a.mp3");
}

TEST(WindowSort, TheWindowMayCloseWhileTheWorkerRuns)
{
    auto w = shown_window();
    fill(*w, numbered(QStringLiteral("/music/a rather long folder name/sub folder/Track %1 of the album.flac"),
                      150000));
    w->sort_playlist("name");
    ASSERT_TRUE(w->_sort_busy);
    w->close();
    w.reset();
    // The worker was still at work when the window went, and ends by itself.
    EXPECT_TRUE(thread_names().contains("orvo-sort"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !thread_names().contains("orvo-sort"); }, 60000));
    QTest::qWait(50);  // whatever it sent finds no window
    QCoreApplication::sendPostedEvents();
}

// ---- Moving rows -------------------------------------------------------------------------

TEST(WindowMove, MoveUpAndDownKeepTheRowCurrentAndThePlayingFile)
{
    auto w = shown_window();
    fill(*w, {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"});
    w->set_current_index(1);
    const auto current_row = [&] { return w->playlist->currentIndex().row(); };

    // Row 2 up across the playing row: the playing row moves down one.
    w->playlist->setCurrentIndex(w->model->index(2, 0));
    w->_move_selected(-1);
    EXPECT_EQ(w->files(), QStringList({"/m/0.mp3", "/m/2.mp3", "/m/1.mp3", "/m/3.mp3"}));
    EXPECT_EQ(current_row(), 1);
    EXPECT_TRUE(w->playlist->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(w->current_index(), 2);
    // A second move up moves it again; at the top nothing happens.
    w->_move_selected(-1);
    w->_move_selected(-1);
    EXPECT_EQ(w->files(), QStringList({"/m/2.mp3", "/m/0.mp3", "/m/1.mp3", "/m/3.mp3"}));
    EXPECT_EQ(current_row(), 0);
    // The playing row itself moves down and stays playing.
    w->playlist->setCurrentIndex(w->model->index(2, 0));
    w->_move_selected(1);
    EXPECT_EQ(w->files(), QStringList({"/m/2.mp3", "/m/0.mp3", "/m/3.mp3", "/m/1.mp3"}));
    EXPECT_EQ(w->current_index(), 3);
    w->_move_selected(1);
    EXPECT_EQ(w->files().last(), "/m/1.mp3");

    // Under a search nothing moves.
    w->model->set_filter("mp3");
    w->playlist->setCurrentIndex(w->model->index(1, 0));
    const quint64 version = w->store.version();
    w->_move_selected(-1);
    w->_move_selected(1);
    EXPECT_EQ(w->store.version(), version);
    // Without a current row nothing moves either.
    w->model->set_filter("");
    w->playlist->setCurrentIndex(QModelIndex());
    w->_move_selected(1);
    EXPECT_EQ(w->store.version(), version);
}

// ---- The playlist's context menu ---------------------------------------------------------

TEST(PlaylistMenu, FormsForSeveralOneAndNoRow)
{
    auto w = shown_window();
    const QStringList lower{"Sort the playlist", "Add files...", "Add folder..."};
    // No row: the lower half only, without "Clear the playlist" on an empty list.
    EXPECT_EQ(entries(right_click(*w, -1)), lower);
    close_menus(*w);

    fill(*w, numbered(QStringLiteral("/m/%1.mp3"), 12));
    // Rows 3, 5 and 9 selected, a right-click on 5 keeps all three.
    select_rows(*w, {3, 5, 9});
    EXPECT_EQ(entries(right_click(*w, 5)),
              QStringList({"Play", "-", "Remove 3 items from list (Delete)", "Copy 3 file paths", "-",
                           "Delete 3 files... (Shift+Delete)", "-"})
                  + lower + QStringList({"Clear the playlist"}));
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({3, 5, 9}));
    EXPECT_EQ(w->playlist->currentIndex().row(), 5);
    close_menus(*w);

    // A right-click on 7 selects 7 alone: the one-row menu.
    const QStringList one{"Play", "Play next", "-", "Move up", "Move down", "-", "Remove from list (Delete)",
                          "Show in folder", "Copy file path", "-", "Delete file... (Shift+Delete)", "-"};
    EXPECT_EQ(entries(right_click(*w, 7)), one + lower + QStringList({"Clear the playlist"}));
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({7}));
    close_menus(*w);

    // Below the last row, the current row's menu.
    EXPECT_EQ(entries(right_click(*w, -1)).value(0), "Play");
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({7}));
    close_menus(*w);

    // The first and the last row cannot move past the ends.
    EXPECT_TRUE(entries(right_click(*w, 0)).contains("Move up (off)"));
    close_menus(*w);
    QStringList last = entries(right_click(*w, 11));
    EXPECT_TRUE(last.contains("Move up") && last.contains("Move down (off)")) << last.join(", ").toStdString();
    close_menus(*w);

    // A queued row offers to leave the queue.
    w->queue << "/m/00004.mp3";
    EXPECT_EQ(entries(right_click(*w, 4)).value(1), "Remove from \"Play next\"");
    close_menus(*w);

    // Under a search both moves are shown and off.
    w->model->set_filter("0000");
    const QStringList filtered = entries(right_click(*w, 3));
    EXPECT_TRUE(filtered.contains("Move up (off)") && filtered.contains("Move down (off)"));
    close_menus(*w);

    // Counts are never grouped.
    w->model->set_filter("");
    w->model->clear();
    fill(*w, numbered(QStringLiteral("/m/%1.mp3"), 12000));
    w->playlist->selectAll();
    const QStringList many = entries(right_click(*w, 2));
    EXPECT_EQ(many.value(2), "Remove 12000 items from list (Delete)");
    EXPECT_EQ(many.value(3), "Copy 12000 file paths");
    close_menus(*w);

    // A one-row list: neither move.
    w->model->clear();
    fill(*w, {"/m/only.mp3"});
    const QStringList single = entries(right_click(*w, 0));
    EXPECT_TRUE(single.contains("Move up (off)") && single.contains("Move down (off)"));
    close_menus(*w);
}

TEST(PlaylistMenu, OpensAtTheClickAndEntriesActOnTheirRow)
{
    auto w = shown_window();
    // Room right of the list on the 800 px offscreen screen: the window, no
    // narrower than its control bar allows, stands partly left of it.
    w->setGeometry(-200, 0, 600, 400);
    QTest::qWait(20);
    fill(*w, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    const QRect cell = w->playlist->visualRect(w->model->index(1, 0));
    QMenu *menu = right_click(*w, 1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->pos(), w->playlist->viewport()->mapToGlobal(cell.center()));
    // The list changes while the menu is open: the entry keeps its file.
    w->model->remove_source(1);
    entry(menu, "Copy file path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/m/b.mp3");
    close_menus(*w);

    // The move entries move the clicked row; the menu is deleted once it closes.
    QPointer<QMenu> first = right_click(*w, 0);
    entry(first, "Move down")->trigger();
    EXPECT_EQ(w->files(), QStringList({"/m/c.mp3", "/m/a.mp3"}));
    close_menus(*w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    entry(right_click(*w, 1), "Move up")->trigger();
    close_menus(*w);
    EXPECT_EQ(w->files(), QStringList({"/m/a.mp3", "/m/c.mp3"}));
    EXPECT_EQ(w->playlist->currentIndex().row(), 0);

    // The sort submenu is there with its entries.
    menu = right_click(*w, 0);
    QAction *sort = entry(menu, "Sort the playlist");
    ASSERT_TRUE(sort && sort->menu());
    EXPECT_EQ(entries(sort->menu()),
              QStringList({"By name (2 before 10)", "By folder, then name", "Reverse the order"}));
    close_menus(*w);
}

TEST(PlaylistMenu, EntriesActOnTheClickedRowsWhenTheListChangesUnderTheMenu)
{
    // Ways in which the list's rows change while the menu is open: a search
    // typed just before the right-click runs, the type filter changes, the
    // background sort's result arrives, the next track starts (which makes
    // its row the list's current one).
    struct Change {
        const char *what;
        std::function<void(MediaWindow &)> change;
    };
    const Change changes[] = {
        {"the search typed before runs",
         [](MediaWindow &w) {
             ASSERT_TRUE(w._filter_timer->isActive());
             ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->filtered(); }, 5000));
         }},
        {"the type filter changes", [](MediaWindow &w) { w.set_kind_filter(QStringLiteral("audio")); }},
        {"the sort's result arrives",
         [](MediaWindow &w) {
             w.sort_playlist(QStringLiteral("reverse"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !w._sort_busy; }, 5000));
         }},
        {"the next track starts", [](MediaWindow &w) { w.play_index(5); }},
    };
    // The one-row entries and the several-rows entries that act on the rows;
    // `before` is the list as it is once it changed.
    struct Entry {
        const char *text;
        std::initializer_list<int> rows;  // view rows clicked (the first) and selected
        std::function<void(MediaWindow &, const QStringList &chosen, const QStringList &before)> check;
    };
    QTemporaryDir dir;
    QStringList names;
    for (const char *name : {"blue 1.mp3", "red 2.mp3", "blue 3.mp3", "red 4.mp3", "blue 5.mp3", "red 6.mp3"}) {
        names << dir.filePath(name);
        QFile file(names.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The question of a deletion, answered No: the files it names.
    const auto asked_about = [](MediaWindow &w, const std::function<void()> &act) {
        QString message;
        answer_next_modal<CustomConfirmDialog>([&message](CustomConfirmDialog *dialog) {
            message = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text();
            dialog->btn_no->click();
        }, &w);
        act();
        return message;
    };
    const Entry entries_[] = {
        {"Play", {3},
         [](MediaWindow &w, const QStringList &chosen, const QStringList &) {
             EXPECT_EQ(w.current_path(), chosen.front());
         }},
        {"Move down", {3},
         [](MediaWindow &w, const QStringList &chosen, const QStringList &before) {
             QStringList moved = before;
             if (!w.model->filtered()) {  // a filtered list keeps its order
                 const qsizetype at = moved.indexOf(chosen.front());
                 moved.move(at, at + 1);
             }
             EXPECT_EQ(w.files(), moved);
         }},
        {"Remove from list (Delete)", {3},
         [](MediaWindow &w, const QStringList &chosen, const QStringList &) {
             EXPECT_EQ(w.store.size(), 5);
             EXPECT_FALSE(w.store.contains(chosen.front()));
         }},
        {"Remove 2 items from list (Delete)", {1, 3},
         [](MediaWindow &w, const QStringList &chosen, const QStringList &) {
             EXPECT_EQ(w.store.size(), 4);
             for (const QString &path : chosen)
                 EXPECT_FALSE(w.store.contains(path)) << path.toStdString();
         }},
        {"Copy 2 file paths", {1, 3},
         [](MediaWindow &w, const QStringList &chosen, const QStringList &) {
             QStringList in_list_order;  // as the list holds them now
             for (const QString &path : w.files()) {
                 if (chosen.contains(path))
                     in_list_order << path;
             }
             ASSERT_EQ(in_list_order.size(), 2);
             EXPECT_EQ(QGuiApplication::clipboard()->text(), in_list_order.join("\r\n"));
         }},
    };
    for (const Change &change : changes) {
        const auto opened = [&](MediaWindow &w, std::initializer_list<int> rows) -> QMenu * {
            fill(w, names);
            w.set_current_index(0);
            select_rows(w, rows);
            if (QString(change.what).contains("search"))
                w.search_edit->setText("blue");  // its wait is still running
            return right_click(w, *rows.begin());
        };
        for (const Entry &e : entries_) {
            SCOPED_TRACE(std::string(change.what) + ", " + e.text);
            auto w = shown_window();
            QMenu *menu = opened(*w, e.rows);
            ASSERT_TRUE(menu);
            QPointer<QAction> action = entry(menu, e.text);
            ASSERT_TRUE(action);
            ASSERT_NO_FATAL_FAILURE(change.change(*w));
            const QStringList before = w->files();
            ASSERT_TRUE(action);
            action->trigger();
            close_menus(*w);
            QStringList chosen;
            for (const int row : e.rows)
                chosen << names.at(row);
            e.check(*w, chosen, before);
        }
        // Deleting asks about the files chosen, and about nothing else.
        SCOPED_TRACE(std::string(change.what) + ", deleting");
        auto w = shown_window();
        QPointer<QAction> one = entry(opened(*w, {3}), "Delete file... (Shift+Delete)");
        ASSERT_NO_FATAL_FAILURE(change.change(*w));
        ASSERT_TRUE(one);
        const QString asked = asked_about(*w, [&] { one->trigger(); });
        close_menus(*w);
        EXPECT_TRUE(asked.contains("red 4.mp3") && !asked.contains("blue 1.mp3")) << asked.toStdString();
        auto several_window = shown_window();
        QPointer<QAction> several = entry(opened(*several_window, {1, 3}), "Delete 2 files... (Shift+Delete)");
        ASSERT_NO_FATAL_FAILURE(change.change(*several_window));
        ASSERT_TRUE(several);
        const QString asked_several = asked_about(*several_window, [&] { several->trigger(); });
        close_menus(*several_window);
        EXPECT_TRUE(asked_several.contains("red 2.mp3") && asked_several.contains("red 4.mp3")
                    && !asked_several.contains("blue 1.mp3"))
            << asked_several.toStdString();
        EXPECT_EQ(several_window->store.size(), 6);
    }
}

TEST(PlaylistMenu, ALongSelectionIsKeptWholeWhileTheListIsSortedUnderTheMenu)
{
    // Enough rows that the menu keys them on several threads.
    auto w = shown_window();
    const QStringList paths = numbered(QStringLiteral("/m/%1 track.mp3"), 100000);
    fill(*w, paths);
    const int chosen = 70000;
    w->playlist->selectionModel()->select(QItemSelection(w->model->index(0, 0), w->model->index(chosen - 1, 0)),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QPointer<QAction> remove = entry(right_click(*w, 0), "Remove 70000 items from list (Delete)");
    ASSERT_TRUE(remove);
    w->sort_playlist(QStringLiteral("reverse"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_sort_busy; }, 10000));
    ASSERT_EQ(w->files().first(), paths.last());  // the rows moved under the menu
    ASSERT_TRUE(remove);
    remove->trigger();
    close_menus(*w);
    QStringList left = paths.mid(chosen);
    std::reverse(left.begin(), left.end());
    EXPECT_EQ(w->files(), left);
}

TEST(PlaylistMenu, CopyJoinsThePathsWithCrLfInListOrder)
{
    auto w = shown_window();
    fill(*w, {"/m/A.mp3", "/m/x.mp3", QString::fromUtf8("/m/B caf\u00e9.flac"), "/m/C.mkv"});
    QGuiApplication::clipboard()->clear();
    // Selected in the order C, A, B.
    w->playlist->selectionModel()->select(w->model->index(3, 0), QItemSelectionModel::Select);
    w->playlist->selectionModel()->select(w->model->index(0, 0), QItemSelectionModel::Select);
    w->playlist->selectionModel()->select(w->model->index(2, 0), QItemSelectionModel::Select);
    QMenu *menu = right_click(*w, 2);
    ASSERT_TRUE(entry(menu, "Copy 3 file paths"));
    entry(menu, "Copy 3 file paths")->trigger();
    close_menus(*w);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("/m/A.mp3\r\n/m/B caf\u00e9.flac\r\n/m/C.mkv"));
    EXPECT_EQ(w->status_label->text(), "Copied 3 file paths");

    // One row: the path as stored, with no status text.
    w->_status("before");
    entry(right_click(*w, 1), "Copy file path")->trigger();
    close_menus(*w);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/m/x.mp3");
    EXPECT_EQ(w->status_label->text(), "before");
}

TEST(PlaylistMenu, ShowInFolderOpensTheFoldersOfFilesThatAreThere)
{
    auto w = shown_window();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString there = dir.filePath("sub folder/song.mp3");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub folder")));
    QFile(there).open(QIODevice::WriteOnly);
    testsupport::UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");

    w->show_in_folder(there);
    EXPECT_EQ(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(dir.filePath("sub folder"))}));

    desktop.opened.clear();
    w->_status("before");
    w->show_in_folder(std::nullopt);
    w->show_in_folder(QString());
    EXPECT_EQ(w->status_label->text(), "before");
    w->show_in_folder(dir.filePath("gone.mp3"));
    EXPECT_EQ(w->status_label->text(), "That file is no longer there.");
    EXPECT_TRUE(desktop.opened.isEmpty());

    // Through the menu: the file of the clicked row.
    fill(*w, {there});
    entry(right_click(*w, 0), "Show in folder")->trigger();
    close_menus(*w);
    EXPECT_EQ(desktop.opened.size(), 1);
    QDesktopServices::unsetUrlHandler("file");
}

// ---- The "+ Add Media" menu --------------------------------------------------------------

TEST(AddMediaMenu, EntriesInTheirOrderUnderTheButton)
{
    auto w = shown_window();
    w->setGeometry(0, 0, 560, 420);  // room below and right of the button on the offscreen screen
    QTest::qWait(20);
    w->add_media_button->click();
    QPointer<QMenu> menu = open_menu(*w);
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(menu),
              QStringList({"Add files...  (Ctrl+O)", "Add folder...  (Ctrl+Shift+O)",
                           "Open a playlist file (.m3u, .pls)...", "-", "Save playlist as M3U...",
                           "Sort the playlist", "-", "Sleep timer", "High contrast theme", "Settings...  (Ctrl+,)",
                           "Help  (F1)", "About ORVO"}));
    EXPECT_EQ(menu->pos(), w->add_media_button->mapToGlobal(QPoint(0, w->add_media_button->height())));
    for (const QAction *action : menu->actions())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    EXPECT_EQ(entries(entry(menu, "Sort the playlist")->menu()),
              QStringList({"By name (2 before 10) (off)", "By folder, then name (off)", "Reverse the order (off)"}));
    EXPECT_FALSE(entry(menu, "High contrast theme")->isChecked());
    // Choosing the theme entry passes the new state on.
    entry(menu, "High contrast theme")->trigger();
    EXPECT_TRUE(entry(menu, "High contrast theme")->isChecked());
    EXPECT_TRUE(w->_high_contrast);
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 5000)) << "a closed menu is deleted";

    // The next click builds a new menu with the state of that moment.
    w->_high_contrast = true;
    fill(*w, {"/m/a.mp3"});
    w->add_media_button->click();
    QMenu *second = open_menu(*w);
    ASSERT_TRUE(second);
    EXPECT_TRUE(entry(second, "High contrast theme")->isChecked());
    entry(second, "High contrast theme")->trigger();
    EXPECT_FALSE(entry(second, "High contrast theme")->isChecked());
    EXPECT_EQ(entries(entry(second, "Sort the playlist")->menu()).value(0), "By name (2 before 10)");
    second->close();
    EXPECT_FALSE(w->_high_contrast);
    EXPECT_EQ(w->status_label->text(), "High contrast theme is off.");
}

// ---- Saving and opening playlist files ---------------------------------------------------

TEST(SavePlaylist, RefusalsComeBeforeTheDialog)
{
    auto w = shown_window();
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(w->status_label->text(), "The playlist is empty - nothing to save.");
    fill(*w, {"/m/a.mp3"});
    w->_scan_active = true;
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(w->status_label->text(), "Still adding files - please wait until loading has finished, then save.");
    w->_scan_active = false;
    w->_pending.emplace_back();
    w->_status("x");
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(w->status_label->text(), "Still adding files - please wait until loading has finished, then save.");
    w->_pending.clear();
    w->model->set_filter("nothing like this");
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(w->status_label->text(), "Nothing is shown in the playlist - nothing to save.");
    EXPECT_EQ(w->files_to_save(), QStringList());
}

TEST(SavePlaylist, AFilteredListSavesTheShownRowsInListOrder)
{
    auto w = shown_window();
    QTemporaryDir dir;
    QStringList all;
    QStringList shown;
    for (int i = 0; i < 5000; ++i) {
        // 1,234 rows match "keep", spread over the list.
        const bool keep = i % 4 == 1 && shown.size() < 1234;
        all << QStringLiteral("/music/%1 %2.flac").arg(keep ? "keep" : "other").arg(i);
        if (keep)
            shown << all.last();
    }
    fill(*w, all);
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/Music"));
    w->model->set_filter("keep");
    ASSERT_EQ(w->model->rowCount(), 1234);
    EXPECT_EQ(w->files_to_save(), shown);

    const auto seen = answer_file_dialog(*w, dir.filePath("kept"));
    w->save_playlist_m3u();
    wait_saved(*w);
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->title, "Save the 1,234 items shown (search or filter is on) as a playlist");
    EXPECT_EQ(seen->filters, QStringList({"Playlist (*.m3u8 *.m3u)"}));
    EXPECT_EQ(seen->proposed, QDir::homePath() + "/Music/ORVO-playlist.m3u8");
    EXPECT_TRUE(seen->guarded);
    EXPECT_FALSE(w->_dialog_active);
    EXPECT_EQ(read_all(dir.filePath("kept.m3u8")), m3u(shown, false));
    EXPECT_EQ(w->status_label->text(), "Saved 1,234 items to kept.m3u8 (only what is shown, of 5,000)");

    // Without the filter: everything, under the plain title; rows that
    // "Remove played" took are mentioned.
    w->model->set_filter("");
    w->_removed_played_count = 2;
    const auto plain = answer_file_dialog(*w, dir.filePath("all.m3u8"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(plain->title, "Save Playlist");
    EXPECT_EQ(read_all(dir.filePath("all.m3u8")), m3u(all, false));
    EXPECT_EQ(w->status_label->text(),
              "Saved 5,000 items to all.m3u8 (items already played and removed are not included)");

    // Cancelling changes nothing and says nothing.
    w->_status("before");
    const auto cancelled = answer_file_dialog(*w, QString());
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_TRUE(cancelled->shown);
    EXPECT_EQ(w->status_label->text(), "before");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"all.m3u8", "kept.m3u8"}));
}

TEST(SavePlaylist, TheNameDecidesTheEndingAndTheByteOrderMark)
{
    auto w = shown_window();
    QTemporaryDir dir;
    // Real files, so that the mpv player can show it reads every list.
    const QByteArray tone = read_all(testsupport::media_file("tone.wav"));
    QStringList files;
    for (const QString &name : {QStringLiteral("a b.wav"), QString::fromUtf8("Caf\u00e9 \u65e5\u672c.wav"),
                               QStringLiteral("#3 [x].wav"), QString::fromUtf8("caf\u00e9 2.wav")}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tone);
        files << dir.filePath(name);
    }
    fill(*w, files);
    const struct {
        const char *typed;
        const char *saved;
        bool bom;
    } cases[] = {
        {"party", "party.m3u8", false},
        {"party.M3U", "party.M3U", true},
        {"party.pls", "party.pls.m3u8", false},
        {"mixed.M3u8", "mixed.M3u8", false},
    };
    for (const auto &c : cases) {
        answer_file_dialog(*w, dir.filePath(c.typed));
        w->save_playlist_m3u();
        wait_saved(*w);
        EXPECT_EQ(read_all(dir.filePath(c.saved)), m3u(files, c.bom)) << c.typed;
        EXPECT_EQ(w->status_label->text(), QStringLiteral("Saved 4 items to %1").arg(c.saved));
        if (const auto played = mpv_plays(dir.filePath(c.saved))) {
            EXPECT_EQ(*played, files) << c.saved;
        }
    }
    // A filtered list, read by mpv too.
    w->model->set_filter("caf");
    answer_file_dialog(*w, dir.filePath("shown.m3u"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(read_all(dir.filePath("shown.m3u")), m3u({files[1], files[3]}, true));
    if (const auto played = mpv_plays(dir.filePath("shown.m3u"))) {
        EXPECT_EQ(*played, QStringList({files[1], files[3]}));
    }
}

TEST(SavePlaylist, AFileWithALineBreakInItsNameIsLeftOutAndSaid)
{
    auto w = shown_window();
    QTemporaryDir dir;
    const QByteArray tone = read_all(testsupport::media_file("tone.wav"));
    QStringList files;
    for (const QString &name : {QStringLiteral("keep one.wav"), QStringLiteral("keep\ntwo.wav"),
                                QStringLiteral("other.wav"), QStringLiteral("c\rd.wav")}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tone);
        files << dir.filePath(name);
    }
    fill(*w, files);
    answer_file_dialog(*w, dir.filePath("nl"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(read_all(dir.filePath("nl.m3u8")), m3u({files[0], files[2]}, false));
    EXPECT_EQ(w->status_label->text(), "Saved 2 items to nl.m3u8; 2 files left out (their names hold a line break)");
    if (const auto played = mpv_plays(dir.filePath("nl.m3u8"))) {
        EXPECT_EQ(*played, QStringList({files[0], files[2]}));
    }

    // One, while a search shows part of the list.
    w->model->set_filter("keep");
    answer_file_dialog(*w, dir.filePath("shown.m3u8"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(read_all(dir.filePath("shown.m3u8")), m3u({files[0]}, false));
    EXPECT_EQ(w->status_label->text(),
              "Saved 1 items to shown.m3u8 (only what is shown, of 4); 1 file left out (its name holds a line break)");
}

TEST(SavePlaylist, ACompletedNameAsksBeforeReplacingAFile)
{
    auto w = shown_window();
    QTemporaryDir dir;
    const QString existing = dir.filePath("party.m3u8");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n/old.mp3\n");
    }
    fill(*w, {"/m/new.mp3"});

    // "No" keeps the file and says nothing.
    w->_status("before");
    answer_file_dialog(*w, dir.filePath("party"));
    const auto no = answer_box(*w, QMessageBox::No);
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(no->text, "Save Playlist | party.m3u8 already exists.\nDo you want to replace it?");
    EXPECT_TRUE(no->guarded);
    EXPECT_EQ(read_all(existing), QByteArray("#EXTM3U\n/old.mp3\n"));
    EXPECT_EQ(w->status_label->text(), "before");

    // "Yes" replaces it.
    answer_file_dialog(*w, dir.filePath("party"));
    const auto yes = answer_box(*w, QMessageBox::Yes);
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_FALSE(yes->text.isEmpty());
    EXPECT_EQ(read_all(existing), m3u({"/m/new.mp3"}, false));
    EXPECT_EQ(w->status_label->text(), "Saved 1 items to party.m3u8");
}

TEST(SavePlaylist, AWaitingSearchRunsFirst)
{
    auto w = shown_window();
    QTemporaryDir dir;
    fill(*w, {"/m/blue.mp3", "/m/red.mp3", "/m/blue note.flac"});
    // Typed a moment ago: the search still waits when Save is chosen.
    w->search_edit->setText("blue");
    ASSERT_TRUE(w->_filter_timer->isActive());
    ASSERT_FALSE(w->model->filtered());
    const auto seen = answer_file_dialog(*w, dir.filePath("blue"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_FALSE(w->_filter_timer->isActive());
    EXPECT_EQ(seen->title, "Save the 2 items shown (search or filter is on) as a playlist");
    EXPECT_EQ(read_all(dir.filePath("blue.m3u8")), m3u({"/m/blue.mp3", "/m/blue note.flac"}, false));
    EXPECT_EQ(w->playlist_count_label->text(), "2 of 3");
}

TEST(SavePlaylist, AFullDiskShowsItsBoxAndKeepsTheOldFile)
{
    auto w = shown_window();
    QTemporaryDir dir;
    fill(*w, numbered(QStringLiteral("/music/a long folder name/track number %1.flac"), 20000));
    const QString old = dir.filePath("full.m3u8");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n/old.mp3\n");
    }
    // A file-size limit stands in for a full disk.
    std::optional<testsupport::FileSizeLimit> full(64 * 1024);
    ASSERT_TRUE(full->active());

    w->_status("before");
    std::shared_ptr<BoxSeen> box;
    answer_file_dialog(*w, old);
    // The dialog asks about the existing file first.
    const auto replace = answer_box(*w, QMessageBox::Yes, [&] { box = answer_box(*w, QMessageBox::Ok); });
    w->save_playlist_m3u();
    // The limit holds until the file is written.
    wait_saved(*w);
    full.reset();
    EXPECT_TRUE(replace->text.contains("already exists")) << replace->text.toStdString();
    ASSERT_TRUE(box);
    const QString head = "Save Playlist | Could not save the playlist:\n";
    EXPECT_TRUE(box->text.startsWith(head)) << box->text.toStdString();
    EXPECT_GT(box->text.size(), head.size()) << "the reason follows";
    EXPECT_TRUE(box->guarded);
    EXPECT_FALSE(w->_dialog_active);
    EXPECT_EQ(w->status_label->text(), "The playlist could not be saved.");
    EXPECT_EQ(read_all(old), QByteArray("#EXTM3U\n/old.mp3\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"full.m3u8"}));
}

TEST(SavePlaylist, TheFileIsWrittenAwayFromTheWindowAndAClosingWaitsForIt)
{
    auto w = shown_window();
    QTemporaryDir dir;
    const QStringList all = numbered(QStringLiteral("/music/a long folder name/track number %1.flac"), 200000);
    fill(*w, all);
    answer_file_dialog(*w, dir.filePath("big"));
    w->save_playlist_m3u();
    // Back at once, before the file is written; then closed at once.
    EXPECT_EQ(w->status_label->text(), "Saving the playlist...");
    EXPECT_EQ(w->_saves_running, 1);
    w->close();
    EXPECT_EQ(read_all(dir.filePath("big.m3u8")), m3u(all, false)) << "written whole before the window went";
}

// A read-only folder stops only an ordinary user, so this runs as the user
// "nobody" in a child copy of this program.
TEST(SavePlaylist, AReadOnlyFolderShowsTheErrorAndNeverSaved)
{
    if (geteuid() != 0 || !testsupport::have_tool("setpriv") || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root, setpriv and the user nobody";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + "/list.m3u8";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n/old.mp3\n");
    }
    for (const QString &path : {dir.path(), folder, old})
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), testsupport::NOBODY_ID, testsupport::NOBODY_ID), 0);
    // Neither a new file nor the old one can be written there.
    ASSERT_EQ(chmod(QFile::encodeName(old).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_READONLY_FOLDER", folder);
    env.insert("HOME", dir.path());
    env.insert("TMPDIR", dir.path());
    env.remove("ORVO_DATA_DIR");
    const testsupport::ProgramRun child = testsupport::run_program(
        "setpriv",
        {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", QCoreApplication::applicationFilePath(),
         "--gtest_filter=SaveAsNobodyChild.*"},
        90, env);
    const std::string output = (child.out_text() + child.err_text()).toStdString();
    EXPECT_EQ(child.exit_code, 0) << output;
    EXPECT_TRUE(child.out_text().contains("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ(read_all(old), QByteArray("#EXTM3U\n/old.mp3\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"list.m3u8"}));
}

// The child's part, started by AReadOnlyFolderShowsTheErrorAndNeverSaved.
TEST(SaveAsNobodyChild, ReadOnlyFolder)
{
    const QString folder = qEnvironmentVariable("ORVO_READONLY_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as a child of AReadOnlyFolderShowsTheErrorAndNeverSaved";
    ASSERT_NE(geteuid(), 0u);
    auto w = shown_window();
    fill(*w, {"/m/a.mp3", "/m/b.mp3"});
    w->_status("before");
    // A new file, and the old one by its completed name.
    const QString head = "Save Playlist | Could not save the playlist:\n";
    answer_file_dialog(*w, folder + "/new.m3u8");
    const auto refused = answer_box(*w, QMessageBox::Ok);
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_TRUE(refused->text.startsWith(head)) << refused->text.toStdString();
    EXPECT_EQ(w->status_label->text(), "The playlist could not be saved.");

    std::shared_ptr<BoxSeen> warned;
    answer_file_dialog(*w, folder + "/list");
    const auto asked = answer_box(*w, QMessageBox::Yes, [&] { warned = answer_box(*w, QMessageBox::Ok); });
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_TRUE(asked->text.contains("list.m3u8 already exists")) << asked->text.toStdString();
    ASSERT_TRUE(warned);
    EXPECT_TRUE(warned->text.startsWith(head)) << warned->text.toStdString();
    EXPECT_EQ(w->status_label->text(), "The playlist could not be saved.");
}

TEST(OpenPlaylist, ASavedPlaylistOpensAsTheSameRowsWithItsCueAlbum)
{
    auto w = shown_window();
    QTemporaryDir dir;
    // A song, an album kept as one file with its sheet (listed as the sheet),
    // a second album whose sheet names a .wav that was compressed later.
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const QByteArray tone = read_all(testsupport::media_file("tone.wav"));
    const QByteArray flac = read_all(testsupport::media_file("tagged.flac"));
    put("music/01 song.wav", tone);
    put("music/One/One.flac", flac);
    put("music/One/One.cue", "FILE \"One.flac\" WAVE\n  TRACK 01 AUDIO\n");
    put("music/Two/Two.flac", flac);
    put("music/Two/Two.cue", "FILE \"Two.wav\" WAVE\n  TRACK 01 AUDIO\n");
    const QStringList rows = {dir.filePath("music/01 song.wav"), dir.filePath("music/One/One.cue"),
                              dir.filePath("music/Two/Two.cue")};
    const auto settled = [&] { return !w->_scan_active && !w->_chunk_running && w->_pending.empty(); };
    w->scan_targets({dir.filePath("music")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && w->store.size() == 3; }, 15000));
    ASSERT_EQ(w->files(), rows);

    answer_file_dialog(*w, dir.filePath("albums"));
    w->save_playlist_m3u();
    wait_saved(*w);
    EXPECT_EQ(w->status_label->text(), "Saved 3 items to albums.m3u8");
    w->clear_playlist();
    ASSERT_TRUE(w->store.empty());

    const auto seen = answer_file_dialog(*w, dir.filePath("albums.m3u8"));
    w->choose_playlist_file();
    EXPECT_TRUE(seen->shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled() && w->store.size() == 3; }, 15000)) << w->store.size();
    EXPECT_EQ(w->files(), rows);
}

TEST(OpenPlaylist, TheChosenFileGoesToTheScanQueue)
{
    auto w = shown_window();
    w->_scan_active = true;  // a scan runs: the file waits behind it
    const auto cancelled = answer_file_dialog(*w, QString());
    w->choose_playlist_file();
    EXPECT_TRUE(cancelled->shown);
    EXPECT_TRUE(w->_scan_queue.empty());

    QTemporaryDir dir;
    const QString list = dir.filePath("list.pls");
    QFile(list).open(QIODevice::WriteOnly);
    const auto seen = answer_file_dialog(*w, list);
    w->choose_playlist_file();
    EXPECT_EQ(seen->title, "Open Playlist");
    EXPECT_EQ(seen->filters, QStringList({"Playlists (*.m3u *.m3u8 *.pls)"}));
    EXPECT_TRUE(seen->guarded);
    ASSERT_EQ(w->_scan_queue.size(), 1u);
    EXPECT_EQ(w->_scan_queue.back().targets, QStringList({list}));
    EXPECT_FALSE(w->_scan_queue.back().external);
}

