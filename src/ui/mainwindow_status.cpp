// The status line, the error notice, screen-reader announcements and the
// modal guard.
#include "ui/mainwindow.h"

#include "core/media.h"

#include <QAccessible>
#include <QLabel>
#include <QTimer>

MediaWindow::ModalGuard::ModalGuard(MediaWindow *window) : w(window) {}

MediaWindow::ModalGuard::~ModalGuard()
{
    exit();
}

void MediaWindow::ModalGuard::enter()
{
    if (_entered || !w)
        return;
    _entered = true;
    ++w->_modal_depth;
    w->_dialog_active = true;
    // Pointer activity may start the auto-hide again while the dialog is up;
    // its slot leaves everything alone while a dialog is active.
    w->hide_timer->stop();
    w->_show_cursor();
    if (w->_is_fullscreen)
        w->_show_fs_overlays();
}

void MediaWindow::ModalGuard::exit()
{
    if (!std::exchange(_entered, false) || !w)
        return;
    w->_modal_depth = std::max(0, w->_modal_depth - 1);
    if (w->_modal_depth > 0)
        return;
    // Nothing is hidden here: what enter showed goes with the auto-hide,
    // 3 s after the last dialog closed.
    w->_dialog_active = false;
    if (w->_is_fullscreen && !w->_closing)
        w->hide_timer->start();
}

std::unique_ptr<MediaWindow::ModalGuard> MediaWindow::_modal()
{
    auto guard = std::make_unique<ModalGuard>(this);
    guard->enter();
    return guard;
}

void MediaWindow::notify_error(const QString &text)
{
    // The text as given: it reports an error, and converting it could fail too.
    if (_closing || !status_label)
        return;
    status_label->setText(text);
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
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (!status_label)
        return;
    QAccessibleAnnouncementEvent event(status_label, text);
    QAccessible::updateAccessibility(&event);
#else
    // Announcements exist from Qt 6.8 on; before, the status line is all.
    Q_UNUSED(text);
#endif
}
