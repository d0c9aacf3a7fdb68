// The keyboard on a real X screen with a window manager, keys and clicks sent
// through the X server (xdotool): Tab walks the window in the order the
// screen shows, and after a click on any control of the bar, Space still
// plays and pauses, also when an earlier Tab had left the focus on the bar.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <string>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 10000;

void xdo(const QStringList &args)
{
    const testsupport::ProgramRun run = testsupport::run_program("xdotool", args);
    ASSERT_EQ(run.exit_code, 0) << run.err_text().toStdString();
}

std::string name_of(const QWidget *widget)
{
    if (!widget)
        return "nothing";
    const QString name = widget->accessibleName();
    return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) + " " + widget->property("text").toString()
                           : name)
        .toStdString();
}

// A shown, active window playing a long file with its playlist panel shown.
std::unique_ptr<MediaWindow> playing_window()
{
    auto w = windowsupport::playing_on_screen(windowsupport::media_files({"four-minutes.flac", "long.flac"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode.has_value(); }, WAIT_MS));
    return w;
}

// Presses Tab through X and waits for the focus to move.
QWidget *tab()
{
    QWidget *before = QApplication::focusWidget();
    xdo({"key", "Tab"});
    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 3000);
    return QApplication::focusWidget();
}

// Counts the left-button releases a widget receives.
class Releases : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MouseButtonRelease ? 1 : 0;
        return false;
    }
};

// Clicks `widget` through X and waits until the click has reached it (a
// drop-down list takes the release in its own list instead).
void click(QWidget *widget)
{
    Releases releases;
    widget->installEventFilter(&releases);
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return releases.count > 0 || QApplication::activePopupWidget(); }, WAIT_MS));
    widget->removeEventFilter(&releases);
}

}  // namespace

TEST(KeysOnScreen, TabFollowsTheOrderOnScreen)
{
    auto w = playing_window();
    w->video->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w->video; }, WAIT_MS));
    // The transport buttons first (from the video), along the row, then the
    // seek bar and volume, then down the playlist panel (the three filter
    // buttons are one stop, at the checked one, as a group of choices is),
    // the window itself and round again.
    const std::vector<QWidget *> expected = {
        w->previous_button,        w->play_button,       w->next_button,        w->speed_combo,
        w->tracks_button,          w->sleep_button,      w->contrast_button,    w->settings_button,
        w->playlist_toggle_button, w->fullscreen_button, w->progress_slider,    w->volume_slider,
        w->search_edit,            w->kind_buttons.at(std::nullopt),             w->playlist,
        w->add_media_button,       w->clear_playlist_button, w->remove_from_list_button, w->shuffle_checkbox,
        w->loop_button,            w->remove_played_checkbox, w.get(),           w->video,
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(name_of(tab()), name_of(expected[i])) << "Tab number " << i + 1;
        expected[i]->setFocus(Qt::TabFocusReason);  // one step off does not spoil the rest
    }
    w->close();
}

TEST(KeysOnScreen, AfterAClickOnAnyBarControlSpaceStillPlaysAndPauses)
{
    auto w = playing_window();
    enum Opens { NOTHING, POPUP, WINDOW };
    const struct {
        QWidget *control;
        Opens opens;
    } controls[] = {{w->sleep_button, POPUP},     {w->tracks_button, POPUP},
                    {w->speed_combo, POPUP},      {w->contrast_button, NOTHING},
                    {w->settings_button, WINDOW}, {w->playlist_toggle_button, NOTHING},
                    {w->volume_slider, NOTHING},  {w->progress_slider, NOTHING},
                    {w->play_button, NOTHING}};
    for (const bool tabbed : {false, true}) {
        for (const auto &[control, opens] : controls) {
            SCOPED_TRACE(name_of(control) + (tabbed ? ", the focus on Previous by Tab" : ", the focus on the video"));
            w->video->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w->video; }, WAIT_MS));
            if (tabbed) {
                ASSERT_EQ(tab(), w->previous_button);
            }
            click(control);
            // What the click opened (a menu, a list, the settings) is closed with Escape.
            if (opens == POPUP) {
                ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, WAIT_MS));
            } else if (opens == WINDOW) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != w.get(); }, WAIT_MS));
            }
            if (opens != NOTHING) {
                xdo({"key", "Escape"});
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return !QApplication::activePopupWidget() && QApplication::activeWindow() == w.get(); },
                    WAIT_MS));
            }
            const bool before = w->_is_playing();
            xdo({"key", "space"});
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->_is_playing() != before; }, 3000))
                << "the focus is on " << name_of(QApplication::focusWidget());
        }
    }
    w->close();
}
