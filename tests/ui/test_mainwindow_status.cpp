// The window's modal guard, error notice and status line (offscreen).
#include "ui/mainwindow.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);


// A window whose pointer is hidden and whose auto-hide runs, as in
// fullscreen after a pause (with the controls floating, hidden, when asked).
std::unique_ptr<MediaWindow> idle_window(bool fullscreen)
{
    auto w = std::make_unique<MediaWindow>();
    w->_is_fullscreen = fullscreen;
    if (fullscreen)
        w->_enter_fullscreen_ui();
    w->_hide_cursor();
    w->hide_timer->start();
    return w;
}

struct GuardState {
    int depth;
    bool active;
    bool timer;
    bool pointer_hidden;
    friend bool operator==(const GuardState &, const GuardState &) = default;
};

GuardState state_of(const MediaWindow &w)
{
    return {w._modal_depth, w._dialog_active, w.hide_timer->isActive(), w._is_cursor_hidden};
}

void PrintTo(const GuardState &s, std::ostream *os)
{
    *os << "{depth " << s.depth << ", active " << s.active << ", timer " << s.timer << ", hidden "
        << s.pointer_hidden << "}";
}

}  // namespace

TEST(ModalGuard, OutsideFullscreenShowsThePointerAndStartsNoTimer)
{
    auto w = idle_window(false);
    {
        const auto guard = w->_modal();
        EXPECT_EQ(state_of(*w), (GuardState{1, true, false, false}));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(w->control_panel_widget->parentWidget(), w->left_panel);
        EXPECT_FALSE(w->control_panel_widget->isHidden());
    }
    EXPECT_EQ(state_of(*w), (GuardState{0, false, false, false}));
}

TEST(ModalGuard, InFullscreenTheControlsStayUpUntilTheLastDialogCloses)
{
    auto w = idle_window(true);
    ASSERT_TRUE(w->control_panel_widget->isHidden());
    auto outer = std::make_unique<MediaWindow::ModalGuard>(w.get());  // a window that stays open
    outer->enter();
    EXPECT_EQ(state_of(*w), (GuardState{1, true, false, false}));
    EXPECT_FALSE(w->control_panel_widget->isHidden()) << "the floating bar comes up";
    {
        const auto inner = w->_modal();  // a message box it opens
        EXPECT_EQ(state_of(*w), (GuardState{2, true, false, false}));
        w->hide_timer->start();  // pointer activity under the dialog
    }
    // Back to the settings window: still a dialog, and the auto-hide is left
    // as activity set it.
    EXPECT_EQ(w->_modal_depth, 1);
    EXPECT_TRUE(w->_dialog_active);
    w->hide_timer->stop();
    {
        const auto inner = w->_modal();
    }
    EXPECT_EQ(state_of(*w), (GuardState{1, true, false, false}));
    // The last one: the controls hide 3 s later unless something moves.
    outer->exit();
    EXPECT_EQ(state_of(*w), (GuardState{0, false, true, false}));
    EXPECT_EQ(w->hide_timer->interval(), 3000);
    // Released once: a second exit and the destructor change nothing.
    w->_modal_depth = 1;
    outer->exit();
    outer.reset();
    EXPECT_EQ(w->_modal_depth, 1);
}

TEST(ModalGuard, AnErrorInsideLeavesTheDepthAsItWasAndReachesTheCaller)
{
    auto w = idle_window(true);
    const auto outer = w->_modal();
    const auto open_failing_dialog = [&] {
        const auto guard = w->_modal();
        throw std::runtime_error("dialog failed");
    };
    EXPECT_THROW(open_failing_dialog(), std::runtime_error);
    EXPECT_EQ(state_of(*w), (GuardState{1, true, false, false}));
}

TEST(ModalGuard, ClosingInFullscreenStartsNoTimer)
{
    auto w = idle_window(true);
    {
        const auto guard = w->_modal();
        w->_closing = true;
    }
    EXPECT_EQ(state_of(*w), (GuardState{0, false, false, false}));
}

TEST(StatusLine, FullWidthFormsShowPlainButNotInTheErrorNotice)
{
    auto w = std::make_unique<MediaWindow>();
    const QString wide = QStringLiteral("Ｐｌａｙｉｎｇ：　ｓｏｎｇ．ｍｐ３");
    w->_status(wide);
    EXPECT_EQ(w->status_label->text(), "Playing: song.mp3");
    // Announced or not, the line is the same; Qt before 6.8 has no announcements.
    w->_status(wide, true);
    EXPECT_EQ(w->status_label->text(), "Playing: song.mp3");
    w->_status(QString());
    EXPECT_EQ(w->status_label->text(), "");

    w->notify_error(wide);
    EXPECT_EQ(w->status_label->text(), wide);
    w->_closing = true;
    w->notify_error(QStringLiteral("Something went wrong - ORVO kept running. Details were saved in orvo.log."));
    EXPECT_EQ(w->status_label->text(), wide);
}
