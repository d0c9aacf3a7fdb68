// The playlist panel of the normal window, TV mode and large buttons.
#include "ui/mainwindow.h"

#include <QApplication>
#include <QSplitter>
#include <QVBoxLayout>

void MediaWindow::set_playlist_panel(bool visible, bool automatic)
{
    _panel_wanted = visible;
    _panel_auto_hidden = automatic && !visible;
    if (_is_fullscreen)
        return;  // the drawer's turn; leaving fullscreen follows the wish
    // Asked before hiding: Qt moves the focus on by itself when its widget hides.
    QWidget *focus = QApplication::focusWidget();
    const bool focus_in_panel = focus && right_panel->isAncestorOf(focus);
    right_panel->setVisible(_panel_wanted);
    if (_panel_wanted) {
        const QList<int> sizes = splitter->sizes();
        // A panel the user made 200 px or wider keeps its width.
        if (sizes.size() == 2 && sizes.at(1) < 200)
            splitter->setSizes(ui::playlist_split(std::max(splitter->width(), 600)));
        return;
    }
    if (focus_in_panel)
        video->setFocus();
}

void MediaWindow::_apply_tv_mode()
{
    _not_built("_apply_tv_mode");
}

void MediaWindow::_update_panel_min_width()
{
    const QMargins margins = right_layout->contentsMargins();
    right_panel->setMinimumWidth(
        std::max(250, options_widget_1->minimumSizeHint().width() + margins.left() + margins.right()));
}

void MediaWindow::_apply_fs_scale(double f)
{
    Q_UNUSED(f);
    _not_built("_apply_fs_scale");
}

void MediaWindow::set_large_buttons(const QString &value)
{
    Q_UNUSED(value);
    _not_built("set_large_buttons");
}
