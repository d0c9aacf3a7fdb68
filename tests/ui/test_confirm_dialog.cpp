// The confirmation dialog: No is the default and has the focus, Enter and
// Escape answer No, the message is plain text.
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// Opens a CustomConfirmDialog over a plain parent widget, sends it key and mouse events, and reads
// back its buttons, result and geometry. The fixture's open_dialog() returns a dialog that is
// already shown and active, which matters because several tests send keys to whatever widget
// QApplication reports as focused. A table runs each way of answering on a dialog of its own and
// compares the finished signal, result() and visibility. The size test changes the style sheet of
// the whole application and has to put it back. PrintTo makes GoogleTest print a QString as quoted
// text when a comparison fails.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class ConfirmDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { owner.resize(300, 200); }

    // The caller owns the dialog although `owner` is its parent. The pointer is a local of the
    // test, so the dialog is deleted first and takes itself off the parent's child list; nothing
    // is deleted twice.
    std::unique_ptr<CustomConfirmDialog> open_dialog(const QString &message = QStringLiteral("Delete it?"))
    {
        auto dialog = std::make_unique<CustomConfirmDialog>(&owner, QStringLiteral("Delete file"), message,
                                                            QStringLiteral("Delete"), QStringLiteral("Keep"));
        dialog->show();
        // Keys go to QApplication::focusWidget(), which is null until a window of the program is
        // active, so the wait comes before any key. EXPECT is used because ASSERT cannot return
        // from a function that has a return value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    QWidget owner;
};

TEST_F(ConfirmDialogTest, NoIsTheDefaultAndHasTheFocus)
{
    const auto dialog = open_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Delete file");
    EXPECT_EQ(dialog->btn_yes->text(), "Delete");
    EXPECT_EQ(dialog->btn_no->text(), "Keep");
    EXPECT_TRUE(dialog->btn_no->isDefault());
    EXPECT_FALSE(dialog->btn_yes->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), dialog->btn_no);
    EXPECT_EQ(dialog->btn_yes->objectName(), "dialogButton");
    EXPECT_EQ(dialog->btn_no->objectName(), "dialogButton");
    // Yes on the left of No.
    EXPECT_LT(dialog->btn_yes->geometry().x(), dialog->btn_no->geometry().x());
    // The hint is a single bit, so a nonzero result of the mask means that it is set.
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
}

struct AnswerCase
{
    const char *name;
    // Has to end the dialog before it returns: the loop reads the finished signal right after the
    // call, without waiting.
    std::function<void(CustomConfirmDialog &)> act;
    QDialog::DialogCode expected;
};

TEST_F(ConfirmDialogTest, HowEachWayOfAnsweringEnds)
{
    // The outer lambda only stores the key. The focus widget is looked up when the case runs,
    // because no dialog is open yet while the table is being built.
    auto key = [](Qt::Key k) {
        return [k](CustomConfirmDialog &) { QTest::keyClick(QApplication::focusWidget(), k); };
    };
    const AnswerCase cases[] = {
        {"Enter right away", key(Qt::Key_Return), QDialog::Rejected},
        {"keypad Enter right away", key(Qt::Key_Enter), QDialog::Rejected},
        {"Space right away", key(Qt::Key_Space), QDialog::Rejected},
        {"Escape", key(Qt::Key_Escape), QDialog::Rejected},
        {"closing the window", [](CustomConfirmDialog &d) { d.close(); }, QDialog::Rejected},
        {"clicking No", [](CustomConfirmDialog &d) { QTest::mouseClick(d.btn_no, Qt::LeftButton); },
         QDialog::Rejected},
        {"clicking Yes", [](CustomConfirmDialog &d) { QTest::mouseClick(d.btn_yes, Qt::LeftButton); },
         QDialog::Accepted},
        // Selecting the message text puts the focus on it; Enter then still answers No.
        {"Enter after selecting the message",
         [](CustomConfirmDialog &d) {
             auto *message = d.findChild<QLabel *>(QStringLiteral("dialogMessage"));
             // An ASSERT inside this lambda leaves the lambda only. The dialog then stays
             // unanswered, and the count of finished signals in the loop ends the test.
             ASSERT_NE(message, nullptr);
             // The press near the left edge and the release at half the width have to be different
             // points, or the drag would select no text.
             QTest::mousePress(message, Qt::LeftButton, {}, QPoint(2, message->height() / 2));
             QTest::mouseMove(message, QPoint(message->width() / 2, message->height() / 2));
             QTest::mouseRelease(message, Qt::LeftButton, {}, QPoint(message->width() / 2, message->height() / 2));
             ASSERT_EQ(QApplication::focusWidget(), message);
             ASSERT_TRUE(message->hasSelectedText());
             QTest::keyClick(message, Qt::Key_Return);
         },
         QDialog::Rejected},
        {"keypad Enter with the focus on the message",
         [](CustomConfirmDialog &d) {
             auto *message = d.findChild<QLabel *>(QStringLiteral("dialogMessage"));
             ASSERT_NE(message, nullptr);
             QTest::mouseClick(message, Qt::LeftButton);
             ASSERT_EQ(QApplication::focusWidget(), message);
             QTest::keyClick(message, Qt::Key_Enter);
         },
         QDialog::Rejected},
        {"Tab to Yes, then Enter",
         [](CustomConfirmDialog &) {
             // Backtab moves the focus back from No to Yes. The focus widget is asked for again
             // for Return, so that key reaches Yes and not the button that had the focus before.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         },
         QDialog::Accepted},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto dialog = open_dialog();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        c.act(*dialog);
        // Zero signals would mean that the dialog is still open, two that one action answered it
        // twice. The check also guards the at(0) below.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.expected);
        EXPECT_EQ(dialog->result(), c.expected);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(ConfirmDialogTest, MarkupInTheMessageShowsAsTyped)
{
    const QString message = QStringLiteral("Delete <b>song</b> &amp; <img src=x>.mp3?");
    const auto dialog = open_dialog(message);
    const auto *label = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), message);
    // text() would return the typed string even if the label rendered it as rich text, so it is
    // the format that proves the tags are shown.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ConfirmDialogTest, NeverNarrowerThan420NorSmallerThanItsContents)
{
    // 36 characters repeated 20 times make 720, far too many for one line at the widths tested
    // here.
    const QString long_message = QStringLiteral("This file will be deleted for good. ").repeated(20);
    for (bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "with the program's sheet" : "plain");
        // The sheet is set before the dialog is built, so that its fonts and paddings count in the
        // sizes. An empty string removes the sheet again.
        qApp->setStyleSheet(themed ? theme::stylesheet(false) : QString());
        const auto dialog = open_dialog(long_message);
        EXPECT_GE(dialog->width(), 420);
        EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetMinimumSize);
        // Asks for less than the minimum on purpose; resize() stops at the minimum size, which the
        // next two checks read.
        dialog->resize(100, 50);
        EXPECT_GE(dialog->width(), 420);
        EXPECT_GE(dialog->height(), dialog->layout()->minimumSize().height());
        const auto *label = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        EXPECT_GE(label->width(), 380);
        EXPECT_GT(label->height(), 2 * label->fontMetrics().height());  // wrapped over several lines
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));  // every line in sight
    }
    // The sheet belongs to the application, which outlives this test, so later tests would inherit
    // it.
    qApp->setStyleSheet(QString());
}

TEST_F(ConfirmDialogTest, DefaultButtonTextsAreYesAndNo)
{
    CustomConfirmDialog dialog(&owner, QStringLiteral("Title"), QStringLiteral("Sure?"));
    EXPECT_EQ(dialog.btn_yes->text(), "Yes");
    EXPECT_EQ(dialog.btn_no->text(), "No");
}

TEST_F(ConfirmDialogTest, OpensAgainAfterBeingAnswered)
{
    // The foreground request has no call on this system; the dialog works all the same.
    const auto dialog = open_dialog();
    // Escape leaves the result at Rejected, so the Accepted at the end can only come from the
    // second showing of the same object.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->btn_yes, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

}  // namespace
