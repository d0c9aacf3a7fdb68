// The engine drawing into the window on a real X screen (vo=x11, ao=null).
#include "ui/mainwindow.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// A shown window whose engine draws with X11 and makes no sound.
std::unique_ptr<MediaWindow> shown_window()
{
    qputenv("ORVO_VO", "x11");
    auto window = std::make_unique<MediaWindow>();
    if (window->player)
        player::set_prop(window->player, "ao", "null");
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 5000))
        return nullptr;
    return window;
}

// Plays `file` from `start` and answers the end reason the bridge carried.
QString play_to_end(MediaWindow &window, const QString &file, double start = 0)
{
    QSignalSpy ends(window._bridge, &Bridge::end_file);
    const player::CallResult load = player::command_named(
        window.player, "loadfile",
        {{"url", file}, {"flags", "replace"}, {"options", QVariantMap{{"start", QString::number(start)}}}});
    if (!load.ok())
        return QStringLiteral("<refused>");
    if (!ends.wait(20000))
        return QStringLiteral("<nothing>");
    return ends.at(0).at(0).toString();
}

}  // namespace

TEST(WindowEngineOnScreen, VideoIsDrawnInsideTheWindowAndEndsWithEof)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    std::unique_ptr<MediaWindow> window = shown_window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->player, nullptr) << window->status_label->text().toStdString();
    EXPECT_EQ(window->status_label->text(), "Media player engine ready.");
    EXPECT_EQ(player::get_int(window->player, "options/wid").value, qint64(window->video->winId()));
    EXPECT_NE(window->video->winId(), window->winId());  // a child window of its own

    QSignalSpy ends(window->_bridge, &Bridge::end_file);
    ASSERT_TRUE(player::command(window->player, {"loadfile", testsupport::media_file("clip.mp4")}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(window->player, "vo-configured").value == true; },
                                15000));
    EXPECT_EQ(player::get_text(window->player, "current-vo").value, "x11");
    ASSERT_TRUE(ends.wait(20000));
    EXPECT_EQ(ends.at(0).at(0).toString(), "EOF");
    EXPECT_EQ(play_to_end(*window, testsupport::media_file("tone.wav")), "EOF");
    window->close();
    EXPECT_EQ(window->player, nullptr);
}

TEST(WindowEngineOnScreen, ClosingRightAfterAFileEndsNeverEndsTheProcess)
{
    // An engine that outlives its X window gets an X error whose default
    // handler ends the whole process: this loop would not come back.
    for (int round = 0; round < 50; ++round) {
        std::unique_ptr<MediaWindow> window = shown_window();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->player, nullptr);
        ASSERT_EQ(play_to_end(*window, testsupport::media_file("clip.mp4"), 1.8), "EOF") << round;
        window->close();
        window.reset();
    }
}
