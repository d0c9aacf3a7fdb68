// Small helpers of the dialogs' tests: finding a button by its text, and
// acting inside a modal dialog that a call under test runs.
#pragma once

#include "support/modals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>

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
    testsupport::answer_next_modal<QDialog>(
        [inside](QDialog *dialog) {
            inside(dialog);
            dialog->reject();
        },
        context);
}

}  // namespace dialog_testing
