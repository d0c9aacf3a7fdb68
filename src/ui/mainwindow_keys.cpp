// Keyboard shortcuts and the window's own keys.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>

#include <functional>

// Binds keys to the window's actions along two routes. Shortcuts are registered in one setup call
// and Qt matches them before ordinary key delivery, whereas plain navigation keys reach
// keyPressEvent only when the focused widget leaves them unhandled. Both routes end in the same
// member calls, and the fullscreen flags decide what Escape, Back and Backspace do.
void MediaWindow::_setup_shortcuts()
{
    // The window holds each shortcut as its child for its whole life.
    const auto add = [this](const QKeySequence &keys, std::function<void()> target,
                            Qt::ShortcutContext context = Qt::WindowShortcut) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, std::move(target));
    };
    // Qt lets a focused text field claim printable keys ahead of a shortcut, so typing an "f" into
    // a line edit does not toggle fullscreen.
    add(QKeySequence(Qt::Key_F), [this] { _toggle_fullscreen(); });
    add(QKeySequence(Qt::Key_M), [this] { _toggle_mute(); });
    add(QKeySequence(Qt::Key_A), [this] { _cycle_aspect(); });
    // Works in both states: in fullscreen it flips the drawer, otherwise the playlist panel beside
    // the video.
    add(QKeySequence(Qt::Key_P), [this] { _toggle_fs_playlist(); });
    add(QKeySequence(QStringLiteral("Ctrl+F")), [this] { _focus_search(); });
    add(QKeySequence(QStringLiteral("Ctrl+O")), [this] { choose_files(); });
    add(QKeySequence(QStringLiteral("Ctrl+Shift+O")), [this] { choose_folder(); });
    add(QKeySequence(QStringLiteral("Ctrl+,")), [this] { show_settings(); });
    add(QKeySequence(QStringLiteral("Ctrl+S")), [this] { save_playlist_m3u(); });
    add(QKeySequence(Qt::Key_S), [this] { take_snapshot(); });
    add(QKeySequence(Qt::Key_L), [this] { cycle_loop_mode(); });
    add(QKeySequence(Qt::Key_E), [this] { toggle_enhance(); });
    add(QKeySequence(Qt::Key_B), [this] { toggle_ab_loop(); });
    add(QKeySequence(Qt::Key_Period), [this] { frame_step(1); });
    add(QKeySequence(Qt::Key_Comma), [this] { frame_step(-1); });
    add(QKeySequence(Qt::Key_F1), [this] { show_help(); });
    add(QKeySequence(Qt::Key_Escape), [this] {
        // In a normal window the shortcut still consumes Escape but does nothing, since the toggle
        // would otherwise enter fullscreen.
        if (_is_fullscreen)
            _toggle_fullscreen();
    });
    // Media keys work while any window of the program is active.
    const struct {
        Qt::Key key;
        const char *command;
    } media_keys[] = {
        {Qt::Key_MediaPlay, "play"},   {Qt::Key_MediaPause, "pause"}, {Qt::Key_MediaTogglePlayPause, "toggle"},
        {Qt::Key_MediaStop, "stop"},   {Qt::Key_MediaNext, "next"},   {Qt::Key_MediaPrevious, "previous"},
    };
    for (const auto &media : media_keys) {
        // Captured by value below, because the lambda outlives this loop and its table.
        const QString command = QLatin1String(media.command);
        add(
            QKeySequence(media.key), [this, command] { media_command(command, QStringLiteral("key")); },
            Qt::ApplicationShortcut);
    }
}

void MediaWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // A keypad key counts as the same key on the main block.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;

    if (key == Qt::Key_Back || (key == Qt::Key_Backspace && mods == Qt::NoModifier)) {
        // Both calls below are toggles, so an answer must fit the current flags: "close_drawer"
        // while the drawer is closed would open it. An empty answer matches neither name, and the
        // key is still accepted.
        const std::optional<QString> action = logic::back_action(_is_fullscreen, _fs_drawer_wanted);
        if (action == QLatin1String("close_drawer"))
            _toggle_fs_playlist();
        else if (action == QLatin1String("leave_fullscreen"))
            _toggle_fullscreen();
        event->accept();
        return;
    }
    // An exact match: Shift+Right does not seek and goes to the base class.
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Space:
            play_or_resume();
            break;
        case Qt::Key_Right:
            _seek_relative(5);
            break;
        case Qt::Key_Left:
            _seek_relative(-5);
            break;
        case Qt::Key_Up:
            // The slider clamps the value to its own range, so steps near either end need no check
            // here.
            volume_slider->setValue(volume_slider->value() + 5);
            break;
        case Qt::Key_Down:
            volume_slider->setValue(volume_slider->value() - 5);
            break;
        case Qt::Key_PageUp:
            previous_track();
            break;
        case Qt::Key_PageDown:
            next_track();
            break;
        default:
            // Returns before the accept below, leaving unknown keys to Qt's default handling.
            QMainWindow::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    }
    if (mods == Qt::ControlModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        chapter_step(key == Qt::Key_Right ? 1 : -1);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
