// The window module's plain rules: the playlist split, the fullscreen order,
// the first placement on a screen, the bin's name and the control bar's
// sizes and layout choice.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <QDir>

#include <limits>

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
#ifdef Q_OS_WIN
    EXPECT_EQ(ui::BIN(), "Recycle Bin");
#else
    EXPECT_EQ(ui::BIN(), "Trash");
#endif
    EXPECT_EQ(ui::LINUX_AUTOSTART_DIR(), QDir::homePath() + "/.config/autostart");
    EXPECT_EQ(ui::LINUX_DESKTOP_FILE(), QDir::homePath() + "/.config/autostart/orvo.desktop");
    EXPECT_EQ(ui::ICON_PX, 18);
    EXPECT_DOUBLE_EQ(ui::PLAYLIST_SHARE, 0.25);
}

TEST(UiRules, TvFactorsFollowTheSettingTheScreenAndTheScreenCheck)
{
    // Physical sizes in millimetres of a few screens (16:9 unless said).
    const std::optional<double> tv55_w = 1217.7, tv55_h = 685.0;
    const std::optional<double> mon27_w = 597.7, mon27_h = 336.2;
    const std::optional<double> mon24_w = 531.4, mon24_h = 298.9;
    const std::optional<double> wide34_w = 797.0, wide34_h = 333.0;  // 21:9
    const std::optional<double> none;
    const struct {
        const char *what;
        const char *mode;
        bool fullscreen;
        ui::TvScreen screen;
        ui::TvFactors factors;
    } cases[] = {
        {"55-inch TV, 1080 lines", "auto", true, {1080, tv55_w, tv55_h, {}}, {2.0, 2.0}},
        {"55-inch TV, 2160 lines", "auto", true, {2160, tv55_w, tv55_h, {}}, {3.0, 2.0}},
        {"55-inch TV, 900 lines", "auto", true, {900, tv55_w, tv55_h, {}}, {900 / 540.0, 900 / 540.0}},
        {"55-inch TV, normal window", "auto", false, {1080, tv55_w, tv55_h, {}}, {1.0, 1.0}},
        {"27-inch monitor", "auto", true, {1080, mon27_w, mon27_h, {}}, {1.0, 1.0}},
        {"27-inch monitor, check says monitor", "auto", true, {1080, mon27_w, mon27_h, false}, {1.0, 1.0}},
        {"check says TV, Qt says 24 inches", "auto", true, {1080, mon24_w, mon24_h, true}, {2.0, 2.0}},
        {"check says monitor, no size", "auto", true, {1080, none, none, false}, {1.0, 1.0}},
        {"check says monitor, unbelievable size", "auto", true, {1080, 0.0, 0.0, false}, {1.0, 1.0}},
        {"no check, no size", "auto", true, {1080, none, none, {}}, {2.0, 2.0}},
        {"check says monitor, Qt says 55 inches", "auto", true, {1080, tv55_w, tv55_h, false}, {2.0, 2.0}},
        {"ultrawide 34-inch", "auto", true, {1440, wide34_w, wide34_h, {}}, {1.0, 1.0}},
        {"ultrawide 34-inch, check says TV", "auto", true, {1440, wide34_w, wide34_h, true}, {2.0 + 2 / 3.0, 2.0}},
        {"always, normal window, 768 lines", "always", false, {768, mon24_w, mon24_h, {}}, {1.5, 1.0}},
        {"always, fullscreen monitor", "always", true, {1080, mon27_w, mon27_h, false}, {2.0, 2.0}},
        {"always, fullscreen, 600 lines", "always", true, {600, mon24_w, mon24_h, {}}, {1.5, 1.5}},
        {"always, fullscreen, 2160 lines", "always", true, {2160, mon27_w, mon27_h, {}}, {3.0, 2.0}},
        {"never, fullscreen TV", "never", true, {2160, tv55_w, tv55_h, true}, {1.0, 1.0}},
        {"no screen", "always", true, {0, none, none, {}}, {1.0, 1.0}},
        {"unknown mode counts as auto", "huge", true, {1080, tv55_w, tv55_h, {}}, {2.0, 2.0}},
        {"unknown mode, normal window", "huge", false, {1080, tv55_w, tv55_h, {}}, {1.0, 1.0}},
    };
    for (const auto &c : cases) {
        const ui::TvFactors f = ui::tv_factors(QString::fromLatin1(c.mode), c.fullscreen, c.screen);
        EXPECT_DOUBLE_EQ(f.start_screen, c.factors.start_screen) << c.what;
        EXPECT_DOUBLE_EQ(f.panels, c.factors.panels) << c.what;
    }
}

TEST(UiRules, TypingInTheDrawerIsRecentForEightSecondsAndZeroIsNever)
{
    const struct {
        double key_time;
        double now;
        bool typing;
    } cases[] = {
        {100.0, 100.0, true},  {100.0, 107.9, true}, {100.0, 108.0, false}, {100.0, 250.0, false},
        // 0 is the time of no key at all, also on a clock that started moments ago.
        {0.0, 0.5, false},     {0.0, 7.0, false},    {0.0, 1000.0, false},
        {3.0, 5.0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::typing_recently(c.key_time, c.now), c.typing) << c.key_time << " at " << c.now;
    EXPECT_DOUBLE_EQ(ui::FS_TYPING_SECONDS, 8.0);
}

TEST(UiRules, BarSizesScaleWithHalvesToTheEvenNeighbour)
{
    const struct {
        double v, k;
        int px;
    } cases[] = {
        {175, 1.0, 175}, {175, 1.5, 262},  // 262.5 goes down to the even 262
        {148, 1.5, 222}, {130, 1.5, 195}, {140, 1.5, 210}, {494, 1.5, 741}, {320, 1.5, 480},
        {18, 1.25, 22},                    // 22.5 goes down to the even 22
        {18, 1.5, 27},   {104, 1.25, 130}, {48, 1.75, 84}, {13, 1.5, 20},  // 19.5 goes up to the even 20
        {175, std::numeric_limits<double>::quiet_NaN(), 175},
        {175, std::numeric_limits<double>::infinity(), 175},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::bar_px(c.v, c.k), c.px) << c.v << " x " << c.k;
}

TEST(UiRules, BarModeHysteresis)
{
    // Needs of 700 (wide) and 500 (compact).
    const std::optional<QString> none;
    const std::optional<QString> wide = QStringLiteral("wide");
    const std::optional<QString> compact = QStringLiteral("compact");
    const std::optional<QString> narrow = QStringLiteral("narrow");
    const struct {
        int width;
        std::optional<QString> current;
        const char *mode;
    } cases[] = {
        // A compact bar stays compact up to 715 and widens at 716.
        {700, compact, "compact"}, {715, compact, "compact"}, {716, compact, "wide"},
        // A wide bar stays wide down to 700, is compact at 699 and narrow at 499.
        {700, wide, "wide"}, {699, wide, "compact"}, {500, wide, "compact"}, {499, wide, "narrow"},
        // A compact bar falls to narrow below its own need.
        {500, compact, "compact"}, {499, compact, "narrow"},
        // A narrow bar becomes compact only at 516 and wide only at 716.
        {500, narrow, "narrow"}, {515, narrow, "narrow"}, {516, narrow, "compact"},
        {715, narrow, "compact"}, {716, narrow, "wide"},
        // The first decision uses no hysteresis.
        {700, none, "wide"}, {699, none, "compact"}, {500, none, "compact"}, {499, none, "narrow"},
        {0, none, "narrow"}, {-5, wide, "narrow"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui::choose_bar_mode(c.width, 700, 500, c.current), QLatin1String(c.mode))
            << c.width << " from " << c.current.value_or("none").toStdString();
}
