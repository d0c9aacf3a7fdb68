// The pointer's hover put right after a pop-up.
//
// A pop-up that opens under the pointer from a button press (a drop-down's
// list, a context menu) takes the pointer while the press still holds it, so
// Qt never tells the widget the pointer was over that it left. When the
// pop-up goes, Qt enters the widget the pointer is over then and leaves the
// old one alone: it stays "under the mouse", and its :hover look (a drop-down's
// accent ring, a check box's ring, a hovered row) stays on until the pointer
// comes back over it and goes again.
#pragma once

#include <QList>

class QApplication;
class QWidget;

namespace pointer_leave {

// Once the last pop-up of the application has gone, gives every widget that
// is still marked as under the pointer, but that the pointer is not over, the
// leave Qt lost: the mark cleared, then its Leave and, for widgets that follow
// the hover, its HoverLeave. Installed once; later calls do nothing.
void install(QApplication *app);

// The same put-right on its own, at once: the widgets it gave a leave to.
// The pointer counts as over a widget when the widget under it is that widget
// or one of its children.
QList<QWidget *> leave_stale_widgets();

}  // namespace pointer_leave
