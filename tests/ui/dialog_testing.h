// Small helpers of the dialogs' tests: finding a button by its text, and
// acting inside a modal dialog that a call under test runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace dialog_testing {

// The push button of `window` that reads `text`; a test failure when none does.
inline QPushButton *button_named(QWidget &window, const QString &text)
{
    for (QPushButton *b : window.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Runs `inside` on the next modal dialog to open (and show), then closes it.
inline void when_modal_opens(const std::function<void(QDialog *)> &inside, QObject *context)
{
    QTimer::singleShot(0, context, [inside, context] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            when_modal_opens(inside, context);  // not open yet: look again on the next turn
            return;
        }
        inside(dialog);
        dialog->reject();
    });
}

}  // namespace dialog_testing
