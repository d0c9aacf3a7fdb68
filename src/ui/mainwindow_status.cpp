// The status line, the error notice, screen-reader announcements and the
// modal guard.
#include "ui/mainwindow.h"

#include "core/media.h"

#include <QLabel>

MediaWindow::ModalGuard::ModalGuard(MediaWindow *window) : w(window) {}

MediaWindow::ModalGuard::~ModalGuard()
{
    exit();
}

void MediaWindow::ModalGuard::enter()
{
    // Only the depth and the open-dialog mark so far; the pointer and the
    // fullscreen controls come with the fullscreen code.
    if (_entered || !w)
        return;
    _entered = true;
    ++w->_modal_depth;
    w->_dialog_active = true;
}

void MediaWindow::ModalGuard::exit()
{
    if (!std::exchange(_entered, false) || !w)
        return;
    w->_modal_depth = std::max(0, w->_modal_depth - 1);
    if (w->_modal_depth == 0)
        w->_dialog_active = false;
}

std::unique_ptr<MediaWindow::ModalGuard> MediaWindow::_modal()
{
    auto guard = std::make_unique<ModalGuard>(this);
    guard->enter();
    return guard;
}

void MediaWindow::notify_error(const QString &text)
{
    if (_closing)
        return;
    _status(text);
}

void MediaWindow::_status(const QString &text, bool announce)
{
    if (status_label)
        status_label->setText(media::screen_text(text));
    if (announce)
        _announce(text);
}

void MediaWindow::_announce(const QString &text)
{
    // Qt 6.4 has no screen-reader announcements: the status line is all.
    Q_UNUSED(text);
}
