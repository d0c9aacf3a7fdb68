// Loop mode, the Shuffle switch and "Remove played".
#include "ui/mainwindow.h"

#include "ui/theme.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

void MediaWindow::cycle_loop_mode()
{
    set_loop_mode(logic::next_loop_mode(_loop_mode));
}

void MediaWindow::set_loop_mode(const QString &mode)
{
    const bool known = std::find_if(logic::LOOP_MODES.begin(), logic::LOOP_MODES.end(), [&mode](const char *m) {
                           return mode == QLatin1String(m);
                       }) != logic::LOOP_MODES.end();
    const bool was_one = _loop_mode == QLatin1String(logic::LOOP_ONE);
    _loop_mode = known ? mode : QString::fromLatin1(logic::LOOP_OFF);
    const bool one = _loop_mode == QLatin1String(logic::LOOP_ONE);
    _quick_end_streak = 0;

    // Loop All greys out "Remove played" and keeps the user's own choice aside
    // until Loop All is left; this change is not the user's and is not recorded.
    const logic::RemovePlayedState box =
        logic::remove_played_for_loop(_loop_mode, remove_played_checkbox->isChecked(), _remove_played_saved);
    _remove_played_saved = box.saved;
    {
        const QSignalBlocker quiet(remove_played_checkbox);
        remove_played_checkbox->setChecked(box.ticked);
    }
    remove_played_checkbox->setEnabled(box.enabled);
    remove_played_checkbox->setToolTip(
        QLatin1String(box.enabled ? logic::REMOVE_PLAYED_TIP : logic::REMOVE_PLAYED_LOOP_ALL_TIP));
    _update_loop_button();

    // The file handed to the engine ahead follows the new mode; without
    // gapless playback only Loop One hands one ahead, its own repeat.
    if ((settings.gapless || one || was_one) && current_index() >= 0 && _engine_busy())
        _prefetch_next();

    if (one)
        _status(QStringLiteral("Loop One: the track that is playing will repeat."), true);
    else if (_loop_mode == QLatin1String(logic::LOOP_ALL))
        _status(QStringLiteral("Loop All: the list starts again after the last track (\"Remove played\" is off)."),
                true);
    else
        _status(QStringLiteral("Loop is off."), true);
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
    // While Loop All holds the user's choice aside, the box is not the user's.
    if (!_remove_played_saved)
        settings.remove_played = checked;
}

void MediaWindow::set_shuffle(bool enabled)
{
    shuffle_enabled = enabled;
    // Every switch starts a new round and forgets the way back.
    _played_paths.clear();
    _history.clear();
    if (enabled) {
        if (const std::optional<QString> path = current_path())
            _played_paths.insert(*path);
    }
    if (_gapless_next)
        _prefetch_next();
}
