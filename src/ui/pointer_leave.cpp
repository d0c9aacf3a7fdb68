/*
 * Watches the application for pop-ups being hidden and, once none is open, sends the missed leave
 * events to widgets still marked as under the mouse. install hangs one event filter on the
 * application object; a pop-up's hide seen there queues a check that ends in leave_stale_widgets,
 * which can also be called directly.
 */
#include "ui/pointer_leave.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHoverEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace pointer_leave {

namespace {

// Hides of pop-ups lead to one put-right each, after the hide is done: Qt
// closes the pop-up's grab after the Hide event.
class PopupWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
            // Whether another pop-up is still open, as with a submenu closing before its parent
            // menu, is asked only when the timer fires. Passing `this` drops the call if the
            // filter is destroyed first.
            QTimer::singleShot(0, this, [] {
                if (!QApplication::activePopupWidget())
                    leave_stale_widgets();
            });
        }
        return false;
    }
};

int depth(const QWidget *widget)
{
    int n = 0;
    for (const QWidget *w = widget; w; w = w->parentWidget())
        ++n;
    return n;
}

}  // namespace

void install(QApplication *app)
{
    static const QString name = QStringLiteral("pointerLeave");
    // The named child is the record of an earlier install, so it goes away together with its
    // application object.
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *watch = new PopupWatch(app);
    watch->setObjectName(name);
    app->installEventFilter(watch);
}

QList<QWidget *> leave_stale_widgets()
{
    const QPoint pointer = QCursor::pos();
    const QWidget *over = QApplication::widgetAt(pointer);
    QList<QWidget *> stale;
    for (QWidget *widget : QApplication::allWidgets()) {
        // With no widget of the application under the pointer, `over` is null and the mark alone
        // makes a widget stale.
        if (widget->underMouse() && widget != over && !(over && widget->isAncestorOf(over)))
            stale << widget;
    }
    // Children first, as Qt leaves them.
    std::stable_sort(stale.begin(), stale.end(),
                     [](const QWidget *a, const QWidget *b) { return depth(a) > depth(b); });
    QList<QWidget *> left;
    for (QWidget *widget : stale) {
        // A handler of either event may delete this widget, so `alive` is tested after each send.
        const QPointer<QWidget> alive(widget);
        widget->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
        if (alive && alive->testAttribute(Qt::WA_Hover)) {
            QHoverEvent hover(QEvent::HoverLeave, QPointF(-1, -1), QPointF(pointer), alive->mapFromGlobal(QPointF(pointer)),
                              QGuiApplication::keyboardModifiers());
            QCoreApplication::sendEvent(alive, &hover);
        }
        if (alive) {
            alive->update();
            left << alive.data();
        }
    }
    return left;
}

}  // namespace pointer_leave
