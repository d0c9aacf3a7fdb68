// The rows a list command acts on, removing rows from the list and clearing it
// (offscreen; with a real engine where playback goes on after the playing row).
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using windowsupport::engine_idle;
using windowsupport::fill;
using windowsupport::status;
using windowsupport::window;
using windowsupport::window_without_engine;

constexpr int WAIT_MS = 15000;

// Ten long silent files 0.flac ... 9.flac, each a link to the long test file.
QStringList ten_files(const QTemporaryDir &dir)
{
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.flac").arg(i));
        if (!QFile::link(testsupport::media_file("long.flac"), path))
            ADD_FAILURE() << "could not link " << path.toStdString();
        files << path;
    }
    return files;
}

// Selects exactly these view rows; the first becomes the current row.
void select_rows(MediaWindow &w, std::initializer_list<int> rows)
{
    QItemSelectionModel *selection = w.playlist->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->select(w.model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The engine plays `path`.
bool engine_plays(MediaWindow &w, const QString &path)
{
    return QTest::qWaitFor(
        [&] {
            return player::get_text(w.player, "path").value == path
                && player::get_double(w.player, "time-pos").value.has_value();
        },
        WAIT_MS);
}


}  // namespace

// ---- The rows a command acts on ------------------------------------------------------

TEST(ChosenRows, SelectionInListOrderElseTheCurrentRowElseNone)
{
    auto w = window_without_engine();
    fill(*w, {"/m/a.mp3", "/m/b.mkv", "/m/c.mp3", "/m/d.mkv", "/m/e.mp3"});
    EXPECT_EQ(w->_selected_source_row(), -1);
    EXPECT_TRUE(w->_selected_source_rows().empty());

    // Under the Audio filter, view rows 2 and 0 are source rows 4 and 0.
    w->set_kind_filter(QStringLiteral("audio"));
    select_rows(*w, {2, 0, 2});
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({0, 4}));
    // Only a current row: that one.
    w->playlist->selectionModel()->clearSelection();
    w->playlist->selectionModel()->setCurrentIndex(w->model->index(1, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(w->_selected_source_row(), 2);
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({2}));
    // A selection without a current row: the first selected row.
    w->set_kind_filter(std::nullopt);
    w->playlist->selectionModel()->select(w->model->index(3, 0), QItemSelectionModel::Select);
    ASSERT_FALSE(w->playlist->currentIndex().isValid());
    EXPECT_EQ(w->_selected_source_row(), 3);
    // The whole list.
    w->playlist->selectAll();
    EXPECT_EQ(w->_selected_source_rows(), std::vector<int>({0, 1, 2, 3, 4}));
}

// ---- Removing rows ----------------------------------------------------------------------

TEST(RemoveRows, OneRowNamesItselfAndTheNextRowTakesItsPlace)
{
    auto w = window_without_engine();
    fill(*w, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3", "/m/e.mp3"});
    w->queue = {"/m/b.mp3", "/m/d.mp3"};
    QSignalSpy changed(w->model, &QAbstractItemModel::dataChanged);

    w->playlist->setCurrentIndex(w->model->index(1, 0));
    w->remove_from_playlist();
    EXPECT_EQ(status(*w), "Removed from list: b.mp3");
    EXPECT_EQ(w->playlist_count_label->text(), "4 items");
    EXPECT_EQ(w->playlist->currentIndex().row(), 1) << "c took its place";
    EXPECT_EQ(w->queue, QStringList({"/m/d.mp3"}));
    EXPECT_EQ(w->model->data(w->model->index(2, 0)).toString(), "[next]  d.mp3");
    EXPECT_FALSE(changed.isEmpty()) << "d's mark moved up";

    // The last row: the new last row is chosen.
    w->playlist->setCurrentIndex(w->model->index(3, 0));
    w->remove_from_playlist();
    EXPECT_EQ(status(*w), "Removed from list: e.mp3");
    EXPECT_EQ(w->playlist->currentIndex().row(), 2);
    EXPECT_EQ(w->model->path_at_view(2), "/m/d.mp3");

    // The only match of a search: no row is left to choose.
    w->search_edit->setText("c.mp3");
    w->_apply_filter();
    ASSERT_EQ(w->model->rowCount(), 1);
    w->playlist->setCurrentIndex(w->model->index(0, 0));
    w->remove_from_playlist();
    EXPECT_FALSE(w->playlist->currentIndex().isValid());
    EXPECT_EQ(w->playlist_count_label->text(), "0 of 2");

    // Nothing chosen: the warning, and nothing changes.
    QString seen;
    testsupport::answer_next_modal<QMessageBox>([&](QMessageBox *box) {
        seen = box->windowTitle() + " | " + box->text() + (w->_dialog_active ? " (guarded)" : "");
        box->accept();
    });
    w->remove_from_playlist();
    EXPECT_EQ(seen, "Remove from List | Please select a file to remove. (guarded)");
    EXPECT_FALSE(w->_dialog_active);
    EXPECT_EQ(w->store.size(), 2);
}

TEST(RemoveRows, ThePlayingRowGoesAndTheRowAfterItPlays)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    const QStringList files = ten_files(dir);
    fill(*w, files);

    // Rows 2, 5, 6 and 7 with row 6 playing: the file of row 8 plays, now row 4.
    w->play_index(6);
    ASSERT_TRUE(engine_plays(*w, files[6]));
    select_rows(*w, {7, 2, 6, 5});
    w->remove_from_playlist();
    EXPECT_EQ(w->current_index(), 4);
    EXPECT_EQ(w->current_path(), files[8]);
    EXPECT_TRUE(engine_plays(*w, files[8]));
    EXPECT_EQ(w->playlist->currentIndex().row(), 4);
    EXPECT_EQ(w->playlist_count_label->text(), "6 items");

    // Rows that do not hold the playing one: it plays on, its mark moves.
    const int loads = w->_loadfile_count;
    select_rows(*w, {0, 1});
    w->remove_from_playlist();
    EXPECT_EQ(w->current_index(), 2);
    EXPECT_EQ(w->current_path(), files[8]);
    EXPECT_EQ(w->_loadfile_count, loads);
    EXPECT_EQ(status(*w), "Removed 2 items from the list (the files are kept)");
    EXPECT_EQ(w->playlist->currentIndex().row(), 0);

    // One playing row with a queued file still in the list: that file.
    w->queue = {dir.filePath("gone.flac"), files[3]};
    w->playlist->setCurrentIndex(w->model->index(2, 0));
    w->remove_from_playlist();
    EXPECT_EQ(w->current_path(), files[3]);
    EXPECT_TRUE(w->queue.isEmpty());
    EXPECT_TRUE(engine_plays(*w, files[3]));

    // The playing last row: the first row.
    const int last = w->store.size() - 1;
    w->play_index(last);
    w->playlist->setCurrentIndex(w->model->index(last, 0));
    w->remove_from_playlist();
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_TRUE(engine_plays(*w, w->store.path(0)));

    // Every row: the welcome screen, Play, an empty slider, an idle engine.
    w->playlist->selectAll();
    w->remove_from_playlist();
    EXPECT_TRUE(w->store.empty());
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_FALSE(w->welcome_widget->isHidden());
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_EQ(w->progress_slider->maximum(), 1);
    EXPECT_EQ(w->progress_slider->value(), 0);
    EXPECT_FALSE(w->track_timer->isActive());
    EXPECT_TRUE(engine_idle(*w));
}

// ---- Clearing the list --------------------------------------------------------------------

TEST(ClearPlaylist, EverythingGoesButTheSwitchesAndTheType)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    QTemporaryDir dir;
    const QStringList files = ten_files(dir);
    fill(*w, files);
    w->set_shuffle(true);  // as the ticked box says
    w->play_index(2);
    w->play_index(4);
    ASSERT_TRUE(engine_plays(*w, files[4]));
    w->queue_next(files[7]);
    w->set_loop_mode(QStringLiteral("one"));
    w->remove_played_checkbox->click();
    w->set_kind_filter(QStringLiteral("audio"));
    w->search_edit->setText("flac");
    w->_apply_filter();
    w->_removed_played_count = 3;
    w->_autoplay_pending = false;
    ASSERT_FALSE(w->_history.isEmpty());

    w->clear_playlist_button->click();
    EXPECT_EQ(status(*w), "Playlist cleared. Drag & drop files to start again.");
    EXPECT_TRUE(w->store.empty());
    EXPECT_EQ(w->current_index(), -1);
    EXPECT_TRUE(w->queue.isEmpty());
    EXPECT_TRUE(w->_history.isEmpty());
    EXPECT_TRUE(w->_played_paths.isEmpty());
    EXPECT_TRUE(w->_autoplay_pending);
    EXPECT_EQ(w->_removed_played_count, 0);
    EXPECT_EQ(w->progress_slider->maximum(), 0);
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    EXPECT_FALSE(w->track_timer->isActive());
    EXPECT_TRUE(w->audio_art_label->isHidden());
    EXPECT_FALSE(w->welcome_widget->isHidden());
    EXPECT_TRUE(engine_idle(*w));
    // The search box is emptied like an edit (its search waits); the type stays.
    EXPECT_EQ(w->search_edit->text(), "");
    EXPECT_TRUE(w->_filter_timer->isActive());
    EXPECT_EQ(w->model->kind(), "audio");
    EXPECT_EQ(w->playlist_count_label->text(), "0 of 0");
    // The switches stay.
    EXPECT_EQ(w->_loop_mode, "one");
    EXPECT_TRUE(w->shuffle_enabled);
    EXPECT_TRUE(w->remove_played_checkbox->isChecked());
}
