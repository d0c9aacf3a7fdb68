// The search box, the type filter and the count pill.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// From this many rows on, the search waits longer after the last key.
constexpr int LARGE_LIST_ROWS = 50000;
constexpr int DEBOUNCE_MS = 150;
constexpr int LARGE_LIST_DEBOUNCE_MS = 250;
// Filter passes slower than this are logged.
constexpr double SLOW_FILTER_MS = 50.0;

// Runs one filter pass and logs it when it was slow; `what` names it in the log.
template <typename Pass>
void timed_filter_pass(const MediaWindow &w, const char *what, Pass &&pass)
{
    const double start = w.monotonic();
    pass();
    const double ms = (w.monotonic() - start) * 1000.0;
    if (ms > SLOW_FILTER_MS) {
        logsetup::info(QStringLiteral("%1 took %2 ms for %3 items")
                           .arg(QLatin1String(what), numbers::format_fixed(ms, 0))
                           .arg(w.store.size()));
    }
}

// Makes the playing row the list's current row and scrolls to it, when the
// filter shows it; otherwise (after the model's reset) no row is current.
void select_playing_row(MediaWindow &w)
{
    const int cur = w.current_index();
    const int view_row = cur >= 0 ? w.model->view_row(cur) : -1;
    if (view_row < 0)
        return;
    const QModelIndex index = w.model->index(view_row, 0);
    w.playlist->setCurrentIndex(index);
    w.playlist->scrollTo(index);
}

}  // namespace

void MediaWindow::_update_playlist_count()
{
    const int total = store.size();
    if (model->filtered()) {
        playlist_count_label->setText(QStringLiteral("%1 of %2").arg(numbers::group_thousands(model->rowCount()),
                                                                     numbers::group_thousands(total)));
    } else {
        playlist_count_label->setText(QStringLiteral("%1 item%2").arg(numbers::group_thousands(total),
                                                                      total == 1 ? QString() : QStringLiteral("s")));
    }
    // A panel hidden for one opened file comes back with the second row.
    if (_panel_auto_hidden && total > 1)
        set_playlist_panel(true);
}

void MediaWindow::_schedule_filter(const QString &_text)
{
    Q_UNUSED(_text);  // the box is read when the search runs
    _filter_timer->setInterval(store.size() < LARGE_LIST_ROWS ? DEBOUNCE_MS : LARGE_LIST_DEBOUNCE_MS);
    _filter_timer->start();  // every key pushes the search back by the whole wait
}

void MediaWindow::_apply_filter()
{
    timed_filter_pass(*this, "Playlist search", [this] { model->set_filter(search_edit->text()); });
    _update_playlist_count();
    select_playing_row(*this);
}

void MediaWindow::set_kind_filter(const std::optional<QString> &kind)
{
    // A waiting search is not run on its own: its text goes with the kind.
    _filter_timer->stop();
    timed_filter_pass(*this, "Playlist type filter",
                      [this, &kind] { model->set_filter(search_edit->text(), kind.value_or(QString())); });
    const auto button = kind_buttons.find(model->kind());
    if (button != kind_buttons.end() && button->second && !button->second->isChecked())
        button->second->setChecked(true);
    _update_playlist_count();
    select_playing_row(*this);
}

void MediaWindow::_play_first_visible()
{
    // Enter right after typing acts on everything typed.
    if (_filter_timer->isActive()) {
        _filter_timer->stop();
        _apply_filter();
    }
    if (model->rowCount() == 0)
        return;
    const int src = model->source_row(0);
    if (src < 0)
        return;
    play_index(src);
    _finish_search();
    video->setFocus();
}

void MediaWindow::_finish_search()
{
    if (search_edit->text().isEmpty())
        return;  // an active type filter is not applied again
    // Emptied with its signals, or the box keeps its clear button; the search
    // that this schedules is dropped, and the list is shown whole at once.
    search_edit->clear();
    _filter_timer->stop();
    _apply_filter();
}

void MediaWindow::_focus_search()
{
    if (_is_fullscreen && !_fs_drawer_wanted)
        _toggle_fs_playlist();
    search_edit->setFocus(Qt::ShortcutFocusReason);
    search_edit->selectAll();
}
