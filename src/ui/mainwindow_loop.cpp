// Loop mode, the Shuffle switch and "Remove played".
#include "ui/mainwindow.h"

#include "ui/theme.h"

#include <QPushButton>

void MediaWindow::cycle_loop_mode()
{
    _not_built("cycle_loop_mode");
}

void MediaWindow::set_loop_mode(const QString &mode)
{
    Q_UNUSED(mode);
    _not_built("set_loop_mode");
}

void MediaWindow::_update_loop_button()
{
    const QString label = logic::mode_text(logic::LOOP_LABELS, _loop_mode);
    loop_button->setText(label);
    loop_button->setAccessibleName(label);
    const bool looping = _loop_mode != QLatin1String(logic::LOOP_OFF);
    loop_button->setIcon(theme::make_icon(
        QStringLiteral("loop"), looping ? theme::accent(_high_contrast) : theme::icon_color(_high_contrast), 16));
    loop_button->setToolTip(logic::mode_text(logic::LOOP_TIPS, _loop_mode));
}

void MediaWindow::_remove_played_toggled(bool checked)
{
    Q_UNUSED(checked);
    _not_built("_remove_played_toggled");
}

void MediaWindow::set_shuffle(bool enabled)
{
    Q_UNUSED(enabled);
    _not_built("set_shuffle");
}
