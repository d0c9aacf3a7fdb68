// Answers the modal dialogs a widget test makes the program open, and ends
// the wait on a dialog nobody answers (widget tests only).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace testsupport {

// Closes, as a failure, a dialog that no test answers within ten seconds, so
// that an unexpected dialog ends its test instead of holding it.
inline void watch_for_stuck_dialogs(QObject *context)
{
    auto *timer = new QTimer(context);
    auto seen = std::make_shared<std::pair<QPointer<QWidget>, QElapsedTimer>>();
    QObject::connect(timer, &QTimer::timeout, context, [seen] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != seen->first) {
            seen->first = modal;
            seen->second.start();
        } else if (modal && seen->second.elapsed() > 10000) {
            ADD_FAILURE() << "a dialog nobody answered: " << modal->windowTitle().toStdString();
            modal->close();
        }
    });
    timer->start(200);
}

// Answers the next modal window of type T once it shows: `answer` gets it and
// must close it. Nothing is answered once `context` is gone.
template <typename T>
void answer_next_modal(std::function<void(T *)> answer, QObject *context = qApp)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

}  // namespace testsupport
