// Fullscreen: entering and leaving it, the floating control bar and playlist
// drawer with their auto-hide, and the title pill.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "platform/platform_win.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Switches a window's painting off for as long as it lives, and back on also
// when a step in between throws.
class UpdatesOff
{
public:
    explicit UpdatesOff(QWidget *widget) : _widget(widget) { _widget->setUpdatesEnabled(false); }
    ~UpdatesOff() { _widget->setUpdatesEnabled(true); }
    UpdatesOff(const UpdatesOff &) = delete;
    UpdatesOff &operator=(const UpdatesOff &) = delete;

private:
    QWidget *_widget;
};

// Whether `widget` is `outer` or lies inside it.
bool holds(const QWidget *outer, const QWidget *widget)
{
    return widget && (widget == outer || outer->isAncestorOf(widget));
}

// The pointer lies on a shown, not empty widget.
bool pointer_on(const QWidget *widget, const QPoint &global_pos)
{
    return widget->isVisible() && widget->width() > 0
           && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global_pos);
}

}  // namespace

bool MediaWindow::_bar_floats() const
{
    return control_panel_widget->parentWidget() == this;
}

void MediaWindow::_set_fs_title(const QString &name)
{
    _fs_title_full = media::screen_text(name);
    _fs_title_key.reset();
    _layout_fs_title();
}

int MediaWindow::_drawer_width() const
{
    if (right_panel->parentWidget() != this || !right_panel->isVisible())
        return 0;
    return int(std::min(560.0, std::max(300.0, 0.28 * width())));
}

void MediaWindow::_layout_fs_title()
{
    const int area_w = std::max(300, width() - _drawer_width());
    auto key = std::make_tuple(_fs_title_full, area_w, width());
    if (_fs_title_key == key)
        return;
    _fs_title_key = std::move(key);

    QFont font = fullscreen_title_label->font();
    font.setPixelSize(FullscreenTitlePill::FONT_PX);
    const QFontMetrics metrics(font);
    const int avail = area_w - 140;
    // The text with 26 px on each side, never wider than the room left.
    const QString text = metrics.elidedText(_fs_title_full, Qt::ElideMiddle, std::max(120, avail - 52));
    const int w = std::min(avail, metrics.horizontalAdvance(text) + 52);
    fullscreen_title_label->setText(text);
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    fullscreen_title_label->setGeometry(corner.x() + (area_w - w) / 2, corner.y() + 28, w, 44);
}

void MediaWindow::_enter_fullscreen_ui()
{
    if (_bar_floats())
        return;
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() == 2 && sizes.at(1) > 0)
        _pre_fs_split = sizes;
    else
        _pre_fs_split.reset();
    // Native windows of their own, so that they lie above the engine's video
    // window rather than under it.
    // Made at once, while hidden: a window made later than the engine's lies
    // above it.
    left_layout->removeWidget(control_panel_widget);
    control_panel_widget->setParent(this);
    control_panel_widget->setAttribute(Qt::WA_NativeWindow, true);
    control_panel_widget->hide();
    (void)control_panel_widget->winId();
    right_panel->setParent(this);  // out of the splitter
    right_panel->setAttribute(Qt::WA_NativeWindow, true);
    right_panel->hide();
    (void)right_panel->winId();
    playlist_toggle_button->show();
    fs_close_button->show();
    _update_fs_button();
    if (_bar_mode)
        _apply_bar_mode(*_bar_mode);
}

void MediaWindow::_exit_fullscreen_ui()
{
    if (!_bar_floats())
        return;
    left_layout->addWidget(control_panel_widget);
    control_panel_widget->show();
    splitter->addWidget(right_panel);
    right_panel->setVisible(_panel_wanted);
    if (_panel_wanted && _pre_fs_split)
        splitter->setSizes(*_pre_fs_split);
    fs_close_button->hide();
    _update_fs_button();
    if (_bar_mode)
        _apply_bar_mode(*_bar_mode);
}

void MediaWindow::_layout_overlay()
{
    if (!_bar_floats())
        return;
    const int W = width();
    const int H = height();
    const int dw = _drawer_width();
    const int h = control_panel_widget->sizeHint().height();
    // Never narrower than 300 px, even where it then lies over the drawer.
    control_panel_widget->setGeometry(0, std::max(0, H - h), std::max(300, W - dw), h);
    if (dw != 0) {
        right_panel->setGeometry(W - dw, 0, dw, H);
        right_panel->raise();
    }
    control_panel_widget->raise();
}

void MediaWindow::_show_fs_overlays()
{
    if (!_bar_floats())
        return;
    const bool wanted = _fs_drawer_wanted;
    const bool newly = !control_panel_widget->isVisible() || wanted != right_panel->isVisible();
    right_panel->setVisible(wanted);
    control_panel_widget->show();
    if (newly) {
        _layout_overlay();
        QTimer::singleShot(0, this, &MediaWindow::_layout_fs_title);
    }
}

void MediaWindow::_poll_fs_cursor()
{
    if (!_is_fullscreen) {
        _fs_cursor_timer->stop();
        _fs_cursor_last.reset();
        return;
    }
    const QPoint pos = QCursor::pos();
    // The first sample only records where the pointer rests.
    if (_fs_cursor_last && *_fs_cursor_last != pos)
        _on_fs_activity();
    _fs_cursor_last = pos;
}

void MediaWindow::_on_fs_activity()
{
    _show_cursor();
    _show_fs_overlays();
    if (!fullscreen_title_label->isVisible()) {
        fullscreen_title_label->show();
        QTimer::singleShot(0, this, &MediaWindow::_layout_fs_title);
    }
    hide_timer->start();
}

void MediaWindow::_hide_fullscreen_overlays()
{
    if (!_is_fullscreen || _is_scrubbing)
        return;
    // An open menu, message box or dialog, or the start screen: all stays.
    if (QApplication::activePopupWidget() || _dialog_active || QApplication::activeModalWidget()
        || welcome_widget->isVisible()) {
        _show_cursor();
        hide_timer->start();
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    if (right_panel->isVisible() && holds(right_panel, focus) && ui::typing_recently(_fs_key_time, monotonic())) {
        hide_timer->start();
        return;
    }
    if (holds(control_panel_widget, focus) && focus != video) {
        hide_timer->start();
        return;
    }
    const QPoint pos = QCursor::pos();
    if (pointer_on(control_panel_widget, pos) || pointer_on(right_panel, pos)) {
        hide_timer->start();
        return;
    }
    _hide_cursor();
    if (_bar_floats()) {
        control_panel_widget->hide();
        right_panel->hide();
    }
    fullscreen_title_label->hide();
    hide_timer->stop();
    video->setFocus();
}

void MediaWindow::_toggle_fs_playlist()
{
    if (!_is_fullscreen) {
        set_playlist_panel(!_panel_wanted);
        return;
    }
    _fs_drawer_wanted = !_fs_drawer_wanted;
    _fs_title_key.reset();  // the free width changes
    _on_fs_activity();
    QTimer::singleShot(0, this, &MediaWindow::_layout_overlay);
}

void MediaWindow::_update_fs_button()
{
    const QString color = theme::icon_color(_high_contrast);
    if (_is_fullscreen) {
        fullscreen_button->setIcon(theme::make_icon(QStringLiteral("exitfullscreen"), color, ui::ICON_PX));
        fullscreen_button->setToolTip(QStringLiteral("Exit fullscreen  (Esc / F)"));
        fullscreen_button->setAccessibleName(QStringLiteral("Leave fullscreen"));
    } else {
        fullscreen_button->setIcon(theme::make_icon(QStringLiteral("fullscreen"), color, ui::ICON_PX));
        fullscreen_button->setToolTip(QStringLiteral("Fullscreen  (F)"));
        fullscreen_button->setAccessibleName(QStringLiteral("Fullscreen"));
    }
}

void MediaWindow::_toggle_fullscreen()
{
    // Windows changes the layout first, with painting off, and the window
    // state after it; elsewhere the state goes first.
    const bool one_step = ui::layout_first_fullscreen(platform_name);
    if (!_is_fullscreen) {
        _pre_fs_maximized = isMaximized();
        _pre_fs_geometry.reset();
        if (!isMaximized())
            _pre_fs_geometry = geometry();
        if (one_step) {
            _is_fullscreen = true;
            {
                const UpdatesOff frozen(this);
                _enter_fullscreen_ui();
                _apply_tv_mode();
            }
            showFullScreen();
        } else {
            showFullScreen();
            _is_fullscreen = true;
            _enter_fullscreen_ui();
        }
        _fs_drawer_wanted = false;
        if (const std::optional<QString> path = current_path())
            _set_fs_title(store::PlaylistStore::name_of(*path));
        fullscreen_title_label->hide();  // the first activity shows it
        if (!welcome_widget->isVisible())
            _hide_cursor();
        // The pointer poll stays stopped: moves over the engine's video
        // window reach the window's own handlers, on Windows and on X11
        // (the engine takes no pointer input there).
        hide_timer->start();
    } else {
        if (one_step) {
            _is_fullscreen = false;
            const UpdatesOff frozen(this);
            _exit_fullscreen_ui();
            fullscreen_title_label->hide();
            main_layout->setContentsMargins(0, 0, 0, 0);
            _apply_tv_mode();
        }
        if (_pre_fs_maximized)
            showMaximized();
        else
            showNormal();
        if (!one_step) {
            _is_fullscreen = false;
            _exit_fullscreen_ui();
        }
        if (!_pre_fs_maximized) {
            if (_pre_fs_geometry)
                setGeometry(*_pre_fs_geometry);
            else
                _size_to_screen();
        }
        if (one_step) {
            // The bar picks its layout for the restored width at once.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            _update_bar_mode();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        QTimer::singleShot(250, this, &MediaWindow::_check_window_frame);
        _show_cursor();
        hide_timer->stop();
        fullscreen_title_label->hide();
        main_layout->setContentsMargins(0, 0, 0, 0);
    }
    _update_fs_button();
    _apply_tv_mode();
    QTimer::singleShot(0, this, &MediaWindow::_layout_overlay);
    video->setFocus();
}

void MediaWindow::_check_window_frame()
{
    if (_is_fullscreen || _closing)
        return;
    // Only Windows can lose the title bar; elsewhere the repair answers false.
    const quintptr handle = quintptr(winId());
    if (frame_repair ? frame_repair(handle) : platform_win::restore_window_frame(handle))
        logsetup::info(QStringLiteral("Title bar was missing after leaving fullscreen; restored it"));
}

void MediaWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (_is_fullscreen)
        _on_fs_activity();
    QMainWindow::mouseMoveEvent(event);
}
