// The logo picture: icon.png, then icon.ico, then the drawn play icon.
#include "ui/widgets.h"

#include "support/testsupport.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// Checks which picture widgets::logo_pixmap returns for a folder, and at what size and pixel
// ratio. Most tests build a temporary folder, put icon files into it, and then read back the size,
// the pixel ratio or a sampled pixel of the result. PNG and ICO files get different fill colours,
// so one pixel in the middle tells which file was used. The drawn play icon is recognised by its
// pixmap cache key instead. One test reads the real icons from the source tree and so needs that
// tree at run time.
enum class Source { Picture, Garbage, Absent };

const QColor PNG_COLOUR(0xd0, 0x30, 0x30);
const QColor ICO_COLOUR(0x30, 0xb0, 0x40);

// A failed ASSERT_TRUE in here only leaves this function: the test is marked as failed, but its
// caller carries on with the next statement.
void place(const QString &path, Source source, const QColor &colour, QSize size = {64, 64})
{
    // Must come before the open, which would create an empty file and turn "absent" into
    // "unreadable".
    if (source == Source::Absent)
        return;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (source == Source::Garbage) {
        file.write("this is not a picture\n");
        return;
    }
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(&file, path.endsWith(QLatin1String(".ico")) ? "ICO" : "PNG"));
}

QColor centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The colour of the icon's tile beside the play symbol.
std::string tile(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    // Coordinates are in device pixels: a 120 by 120 logo is sampled at (20, 60).
    return image.pixelColor(image.width() / 6, image.height() / 2).name().toStdString();
}

struct FallbackCase
{
    const char *name;
    Source png;
    Source ico;
    QColor expected;  // invalid: the drawn play icon
};

TEST(LogoPixmap, FallsBackInOrder)
{
    const FallbackCase cases[] = {
        {"both present", Source::Picture, Source::Picture, PNG_COLOUR},
        {"png absent", Source::Absent, Source::Picture, ICO_COLOUR},
        {"png unreadable", Source::Garbage, Source::Picture, ICO_COLOUR},
        {"only png", Source::Picture, Source::Absent, PNG_COLOUR},
        {"both absent", Source::Absent, Source::Absent, QColor()},
        {"both unreadable", Source::Garbage, Source::Garbage, QColor()},
        {"png absent, ico unreadable", Source::Absent, Source::Garbage, QColor()},
    };
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that an icon.png left by "both present" can't satisfy
        // "png absent".
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        place(dir.filePath(QStringLiteral("icon.png")), c.png, PNG_COLOUR);
        place(dir.filePath(QStringLiteral("icon.ico")), c.ico, ICO_COLOUR);
        const QPixmap logo = widgets::logo_pixmap(96, dir.path(), 1.0);
        ASSERT_FALSE(logo.isNull());
        if (c.expected.isValid()) {
            EXPECT_EQ(logo.size(), QSize(96, 96));
            EXPECT_EQ(centre(logo).name().toStdString(), c.expected.name().toStdString());
        } else {
            // The play icon in the accent colour: its triangle covers the middle.
            const QPixmap play = theme::make_icon(QStringLiteral("play"), QString::fromLatin1(theme::ACCENT), 96)
                                     .pixmap(96, 96);
            // Equal cache keys mean the same pixmap data, not just the same look; two icons drawn
            // separately would differ here.
            EXPECT_EQ(logo.cacheKey(), play.cacheKey());
            EXPECT_EQ(logo.size(), QSize(96, 96));
            // QColor::name() gives lower-case "#rrggbb", so the theme constant has to be spelled
            // that way to match.
            EXPECT_EQ(centre(logo).name().toStdString(), theme::ACCENT);
        }
    }
}

struct RatioCase
{
    int size;
    double ratio;
    int device_side;
};

TEST(LogoPixmap, SharpAtTheScreensRatio)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Larger than the biggest result below, 240 pixels, so every case scales the picture down.
    place(dir.filePath(QStringLiteral("icon.png")), Source::Picture, PNG_COLOUR, {256, 256});
    const RatioCase cases[] = {
        {120, 2.0, 240}, {132, 1.25, 165}, {121, 1.25, 151}, {132, 1.0, 132},
        // A ratio that is no ratio counts as 1.
        {50, 0.0, 50}, {50, -1.5, 50}, {50, std::nan(""), 50}, {50, std::numeric_limits<double>::infinity(), 50},
    };
    for (const RatioCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.ratio));
        const QPixmap logo = widgets::logo_pixmap(c.size, dir.path(), c.ratio);
        EXPECT_EQ(logo.size(), QSize(c.device_side, c.device_side));
        // Infinity is greater than zero, so the sign test alone would let it through; isfinite
        // also rules out NaN.
        const double used = std::isfinite(c.ratio) && c.ratio > 0 ? c.ratio : 1.0;
        EXPECT_DOUBLE_EQ(logo.devicePixelRatio(), used);
        // Guards against rounding up: 121 at 1.25 is 151.25, and 151 device pixels show as 120.8,
        // while 152 would show as 121.6 and overflow the requested size.
        EXPECT_LE(logo.deviceIndependentSize().width(), c.size);
    }
}

TEST(LogoPixmap, WideSourceKeepsItsProportions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    place(dir.filePath(QStringLiteral("icon.png")), Source::Picture, PNG_COLOUR, {400, 200});
    // The longer side takes the requested size: 400 by 200 becomes 100 by 50, and twice that in
    // device pixels at ratio 2.
    EXPECT_EQ(widgets::logo_pixmap(100, dir.path(), 1.0).size(), QSize(100, 50));
    EXPECT_EQ(widgets::logo_pixmap(100, dir.path(), 2.0).size(), QSize(200, 100));
}

TEST(LogoPixmap, ReadsTheProgramsOwnIcon)
{
    // The icon that ships with the program, as it would be found next to it.
    const QString resources = testsupport::source_dir() + QStringLiteral("/resources");
    const QPixmap logo = widgets::logo_pixmap(120, resources, 1.0);
    EXPECT_EQ(logo.size(), QSize(120, 120));
    EXPECT_EQ(tile(logo), theme::ACCENT);
    EXPECT_EQ(centre(logo).name().toStdString(), theme::ICON_ON_ACCENT);
    // The .ico alone serves as well.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(resources + QStringLiteral("/icon.ico"), dir.filePath(QStringLiteral("icon.ico"))));
    const QPixmap from_ico = widgets::logo_pixmap(120, dir.path(), 1.0);
    EXPECT_EQ(from_ico.size(), QSize(120, 120));
    // The size can't tell the two apart, as the drawn fallback would also be 120 by 120; a
    // different key shows that the .ico was really read.
    EXPECT_NE(from_ico.cacheKey(), theme::make_icon(QStringLiteral("play"), QString::fromLatin1(theme::ACCENT), 120)
                                       .pixmap(120, 120)
                                       .cacheKey());
    EXPECT_EQ(tile(from_ico), theme::ACCENT);
}

TEST(LogoPixmap, NoSizeGivesNoPicture)
{
    // A size of zero or less gives a null pixmap, not the play icon that stands in for missing
    // files.
    EXPECT_TRUE(widgets::logo_pixmap(0, QDir::tempPath(), 1.0).isNull());
    EXPECT_TRUE(widgets::logo_pixmap(-5).isNull());
    // The program's folder: the test program has no icon files beside it.
    EXPECT_EQ(widgets::logo_pixmap(40).size(), QSize(40, 40));
}

}  // namespace
