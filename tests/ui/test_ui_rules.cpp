// The window module's plain rules: the playlist split, the fullscreen order,
// the first placement on a screen and the bin's name.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(UiRules, PlaylistTakesAQuarterRoundedDown)
{
    const struct {
        int width;
        QList<int> split;
    } cases[] = {
        {1200, {900, 300}}, {1103, {828, 275}}, {600, {450, 150}}, {1000, {750, 250}},
        {0, {0, 0}},        {3, {3, 0}},        {4, {3, 1}},       {7, {6, 1}},
        {-5, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::playlist_split(c.width), c.split) << c.width;
}

TEST(UiRules, OnlyWindowsChangesTheLayoutBeforeTheWindowState)
{
    EXPECT_TRUE(ui::layout_first_fullscreen(QStringLiteral("win32")));
    EXPECT_FALSE(ui::layout_first_fullscreen(QStringLiteral("linux")));
    EXPECT_FALSE(ui::layout_first_fullscreen(QStringLiteral("darwin")));
    EXPECT_FALSE(ui::layout_first_fullscreen(QStringLiteral("")));
#ifdef Q_OS_WIN
    EXPECT_TRUE(ui::layout_first_fullscreen());
#else
    EXPECT_FALSE(ui::layout_first_fullscreen());
#endif
}

TEST(UiRules, FirstPlacementFitsAndCentresOnTheAvailableArea)
{
    const struct {
        QRect available;
        QRect window;
        QList<int> split;
    } cases[] = {
        // A full HD screen less a task bar: the largest window, centred.
        {{0, 0, 1920, 1040}, {360, 160, 1200, 720}, {900, 300}},
        // A small laptop screen: 92 % and 90 % of the area.
        {{0, 0, 910, 480}, {36, 24, 837, 432}, {628, 209}},
        {{0, 0, 1000, 600}, {40, 30, 920, 540}, {690, 230}},
        // 1600 x 900 at an interface scale of 1.5 (1066 x 600 logical pixels).
        {{0, 0, 1066, 600}, {43, 30, 980, 540}, {735, 245}},
        // An area that does not start at the origin (a second screen, a
        // task bar on the left or top): the offset is kept.
        {{1920, 30, 1280, 994}, {1971, 167, 1177, 720}, {883, 294}},
        {{0, 0, 1301, 801}, {52, 40, 1196, 720}, {897, 299}},  // odd spare room: halves rounded down
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        const ui::FirstPlacement place = ui::first_placement(c.available);
        EXPECT_EQ(place.geometry, c.window) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(place.split, c.split) << c.available.width();
        EXPECT_TRUE(c.available.isEmpty() || c.available.contains(place.geometry));
    }
}

TEST(UiRules, BinNameAndLinuxStartEntry)
{
    EXPECT_EQ(ui::bin_name_for(QStringLiteral("linux")), "Trash");
    EXPECT_EQ(ui::bin_name_for(QStringLiteral("win32")), "Recycle Bin");
#ifdef Q_OS_WIN
    EXPECT_EQ(ui::BIN(), "Recycle Bin");
#else
    EXPECT_EQ(ui::BIN(), "Trash");
#endif
    EXPECT_EQ(ui::LINUX_AUTOSTART_DIR(), QDir::homePath() + "/.config/autostart");
    EXPECT_EQ(ui::LINUX_DESKTOP_FILE(), QDir::homePath() + "/.config/autostart/orvo.desktop");
    EXPECT_EQ(ui::ICON_PX, 18);
    EXPECT_EQ(ui::CHUNK_ROWS, 5000);
    EXPECT_DOUBLE_EQ(ui::PLAYLIST_SHARE, 0.25);
}
