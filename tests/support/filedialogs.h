// Answers the file dialogs a test makes the window open (widget tests only).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace testsupport {

// What the answered dialog showed when it was answered.
struct DialogSeen {
    QString caption;
    int depth = -1;  // what `depth` answered then
};

// Answers the next file dialog once it is up: picks `choice` (a file, or a
// folder to be in), or cancels when there is none. Answers again while that
// dialog still exists: an answer that came before its event loop ran is
// otherwise lost.
inline void answer_file_dialog(QObject *context, const std::optional<QString> &choice, DialogSeen *seen,
                               std::function<int()> depth = [] { return -1; })
{
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    auto was_answered = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        QFileDialog *dialog = *answered;
        if (*was_answered && !dialog) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        if (!dialog) {
            dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            *answered = dialog;
            *was_answered = true;
            seen->caption = dialog->windowTitle();
            seen->depth = depth();
        }
        if (choice && QFileInfo(*choice).isDir()) {
            dialog->setDirectory(*choice);
            static_cast<QDialog *>(dialog)->accept();  // public there
        } else if (choice) {
            // Typed into the name box: a choice by selection is not taken
            // while that box has the focus.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(*choice);
            else
                dialog->selectFile(*choice);
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
    poll->start();
}

}  // namespace testsupport
