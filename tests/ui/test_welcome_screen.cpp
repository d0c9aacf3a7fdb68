// The welcome screen: its widget tree, the sound bars, TV sizes, dropping
// extras on a short window and the animation that runs only while shown.
#include "core/orvo.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Builds welcome screens without the main window and checks them through their accessors, through
// grabbed pictures and through widgets::welcome_bars, which gives the bars as plain numbers. The
// painting test asks that same function where a bar must stand and then reads the pixel there.
// Scale, height, phase and visibility are state kept by a screen, so the order of calls inside the
// later tests matters. The height test also sets the application's style sheet and clears it at
// its end. PrintTo stays outside the anonymous namespace because GoogleTest finds it by
// argument-dependent lookup, and QString lives in the global namespace.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

TEST(WelcomeScreen, WidgetTreeAndButtons)
{
    // Neither shown nor resized, so the checks below see the state the constructor leaves: no
    // sheets, normal size and no animation.
    WelcomeScreen screen;
    EXPECT_TRUE(screen.objectName().isEmpty());
    EXPECT_TRUE(screen.styleSheet().isEmpty());
    EXPECT_FALSE(screen.high_contrast());
    EXPECT_EQ(screen.tv_scale(), 1.0);
    EXPECT_EQ(screen.phase(), 0.0);
    EXPECT_FALSE(screen.animating());

    EXPECT_EQ(screen.logo_label()->accessibleName(), "ORVO logo");
    EXPECT_FALSE(screen.logo_label()->pixmap().isNull());
    struct Label
    {
        QLabel *label;
        QString text;
        // The name by which a style sheet can select the label. The hint and the version share
        // one, so a rule for it reaches both.
        QString object_name;
        bool wraps;
    };
    const Label labels[] = {
        {screen.title_label(), QString::fromUtf8(orvo::APP_TITLE), "welcomeTitle", true},
        {screen.tagline_label(), "Press play on anything.", "welcomeTagline", false},
        {screen.hint_label(), "or drag and drop files and folders here   |   F1 for help", "welcomeHint", true},
        {screen.version_label(), "Version 8.6.2", "welcomeHint", false},
    };
    for (const Label &l : labels) {
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->objectName(), l.object_name);
        EXPECT_EQ(l.label->wordWrap(), l.wraps);
        EXPECT_EQ(l.label->alignment(), Qt::AlignCenter);
        // Plain text keeps Qt from reading a label's content as markup.
        EXPECT_EQ(l.label->textFormat(), Qt::PlainText);
    }

    struct Button
    {
        QPushButton *button;
        QString text, object_name, accessible, tooltip;
    };
    const Button buttons[] = {
        {screen.btn_files, "Add Files", "welcomePrimary", "Add files", "Choose songs or videos to play  (Ctrl+O)"},
        {screen.btn_folder, "Add Folder", "welcomeSecondary", "Add folder",
         "Play everything in a folder  (Ctrl+Shift+O)"},
    };
    for (const Button &b : buttons) {
        SCOPED_TRACE(b.text.toStdString());
        EXPECT_EQ(b.button->text(), b.text);
        EXPECT_EQ(b.button->objectName(), b.object_name);
        EXPECT_EQ(b.button->accessibleName(), b.accessible);
        EXPECT_EQ(b.button->toolTip(), b.tooltip);
        EXPECT_EQ(b.button->cursor().shape(), Qt::PointingHandCursor);
    }
    // The margins count towards the height the layout needs: 24 + 90 = 114 pixels before any
    // widget, which bears on when the extras are dropped.
    const QMargins margins = screen.layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(24, 24, 24, 90));
    EXPECT_EQ(screen.layout()->spacing(), 10);
}

TEST(WelcomeScreen, EachButtonEmitsItsOwnSignal)
{
    WelcomeScreen screen;
    screen.resize(800, 600);
    screen.show();
    // The simulated clicks aim at the middle of a button, so the layout must have placed the
    // buttons first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QSignalSpy files(&screen, &WelcomeScreen::add_files_requested);
    QSignalSpy folder(&screen, &WelcomeScreen::add_folder_requested);
    QTest::mouseClick(screen.btn_files, Qt::LeftButton);
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(folder.size(), 0);
    QTest::mouseClick(screen.btn_folder, Qt::LeftButton);
    // The spies count from their creation on, so the earlier click still stands at 1 and the
    // second must not add to it.
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(folder.size(), 1);
}

// ---- Sound bars ---------------------------------------------------------------------

TEST(WelcomeBars, CountFollowsTheWidth)
{
    const struct
    {
        int width;
        // One bar for each full 16 pixels, but at least 24: 399 / 16 is 24.9 and gives 24, 400 /
        // 16 gives 25, and a width of 10 still gives 24.
        std::size_t bars;
    } cases[] = {{10, 24}, {399, 24}, {400, 25}, {640, 40}, {1920, 120}};
    for (const auto &c : cases)
        EXPECT_EQ(widgets::welcome_bars(c.width, 300, 0.0, false).size(), c.bars) << c.width;
    const auto bars = widgets::welcome_bars(640, 300, 0.0, false);
    // 640 pixels shared by 40 bars make steps of 16, and a bar fills 55 % of its step: 8.8.
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), 8.8);
    EXPECT_DOUBLE_EQ(bars[1].rect.center().x() - bars[0].rect.center().x(), 16.0);
}

TEST(WelcomeBars, NothingBelowTenPixels)
{
    EXPECT_TRUE(widgets::welcome_bars(9, 300, 0.0, false).empty());
    EXPECT_TRUE(widgets::welcome_bars(300, 9, 0.0, false).empty());
    // Ten by ten is the smallest area with bars, though 24 of them then share 10 pixels, less than
    // half a pixel each.
    EXPECT_FALSE(widgets::welcome_bars(10, 10, 0.0, false).empty());
}

TEST(WelcomeBars, EnvelopeShapesHeightAndAlpha)
{
    // At this height the bars stand on 0.95 x 500 = 475, grow to 80 pixels at most and so stay
    // below 395.
    const int h = 500;
    for (bool hc : {false, true}) {
        SCOPED_TRACE(hc ? "high contrast" : "normal");
        // The phase may move the heights between their limits, but the alpha values and the two
        // end bars must stay the same at each of these times.
        for (double phase : {0.0, 0.05, 3.7, 1234.5}) {
            const auto bars = widgets::welcome_bars(383, h, phase, hc);  // 24 bars
            ASSERT_EQ(bars.size(), 24u);
            // The envelope is at its lowest at both ends: the height rests on its floor of 3
            // pixels and the alpha on its smallest value.
            for (const auto &bar : {bars.front(), bars.back()}) {
                EXPECT_DOUBLE_EQ(bar.rect.height(), 3.0);
                EXPECT_EQ(bar.alpha, hc ? 90 : 28);
            }
            // With 24 bars none stands exactly in the middle. The two beside it fall just short of
            // the peak: 89 instead of 90, or 209 instead of 210.
            EXPECT_EQ(bars[11].alpha, hc ? 209 : 89);
            EXPECT_EQ(bars[12].alpha, hc ? 209 : 89);
            for (const auto &bar : bars) {
                // The tiny allowance is for floating-point rounding only.
                EXPECT_LE(bar.rect.height(), 0.16 * h + 1e-9);
                EXPECT_GE(bar.rect.height(), 3.0);
                EXPECT_DOUBLE_EQ(bar.rect.bottom(), 0.95 * h);
                EXPECT_GE(bar.rect.top(), 0.79 * h - 1e-9);  // inside the band a tick repaints
            }
        }
    }
    const auto odd = widgets::welcome_bars(400, h, 0.0, true);  // 25 bars: one at the middle
    EXPECT_EQ(odd[12].alpha, 210);
    EXPECT_EQ(widgets::welcome_bars(400, h, 0.0, false)[12].alpha, 90);
}

// ---- Painting -----------------------------------------------------------------------

TEST(WelcomeScreen, HighContrastPaintsBlackWithYellowBars)
{
    // One screen goes through both looks, so the switch is tested on a screen that already exists.
    WelcomeScreen screen;
    screen.resize(640, 400);
    for (bool hc : {false, true}) {
        SCOPED_TRACE(hc ? "high contrast" : "normal");
        screen.set_high_contrast(hc);
        EXPECT_EQ(screen.high_contrast(), hc);
        // grab paints a screen that was never shown. The animation is not running then, so the
        // phase is the same when the bars are worked out below.
        const QImage image = screen.grab().toImage();
        const QColor corner = image.pixelColor(2, 2);
        if (hc) {
            EXPECT_EQ(corner, QColor(Qt::black));
        } else {
            // The top of the wallpaper gradient, lit a little by the glow.
            EXPECT_NEAR(corner.red(), 0x0b, 6);
            EXPECT_NEAR(corner.green(), 0x1b, 10);
            EXPECT_NEAR(corner.blue(), 0x26, 10);
        }
        // The middle of a bar near the centre, just above the bottom line.
        const auto bars = widgets::welcome_bars(640, 400, screen.phase(), hc);
        // The same size, phase and look as in the picture give the same rectangles, so the pixel
        // can be found without searching.
        const QRectF bar = bars[bars.size() / 2].rect;
        // The bottom line is at 0.95 x 400 = 380, so the pixel is read near 378. A bar is at least
        // 3 pixels high, which keeps this point inside it at any phase.
        const QColor lit = image.pixelColor(int(bar.center().x()), int(bar.bottom()) - 2);
        if (hc) {
            EXPECT_GT(lit.red(), 200);
            EXPECT_GT(lit.green(), 200);
            EXPECT_LT(lit.blue(), 40);
        } else {
            // Here the bars are translucent, with an alpha of at most 90, so the wallpaper shows
            // through and only the order of the channels is checked.
            EXPECT_GT(lit.blue(), lit.red());
            EXPECT_GT(lit.green(), lit.red());
        }
    }
}

// ---- TV scale -----------------------------------------------------------------------

struct TvCase
{
    double factor;
    // Expected sizes in pixels after scaling, in the order of the sheets below; hint holds for the
    // version label too.
    int button_font, pad_v, pad_h, radius, min_w, min_h, title, tagline, hint;
};

TEST(WelcomeScreen, TvScaleSetsSizeSheets)
{
    // Half of the 2.0 row gives the normal sizes. At 1.25 the radius of 10 becomes 12.5 and rounds
    // to 12, while the width of 150 becomes 187.5 and rounds to 188.
    const TvCase cases[] = {
        {1.5, 24, 20, 48, 15, 225, 78, 45, 24, 20},
        {2.0, 32, 26, 64, 20, 300, 104, 60, 32, 26},
        {3.0, 48, 39, 96, 30, 450, 156, 90, 48, 39},
        {1.25, 20, 16, 40, 12, 188, 65, 38, 20, 16},  // halves go to the even neighbour
    };
    for (const TvCase &c : cases) {
        SCOPED_TRACE(c.factor);
        // A new screen for each factor, so that no size is left over from the factor before.
        WelcomeScreen screen;
        screen.resize(1600, 900);
        screen.set_tv_scale(c.factor);
        EXPECT_EQ(screen.tv_scale(), c.factor);
        // Compared as a whole string: the order of the properties and the spaces count.
        const QString button_sheet = QStringLiteral("font-size: %1px; padding: %2px %3px; border-radius: %4px;")
                                         .arg(c.button_font)
                                         .arg(c.pad_v)
                                         .arg(c.pad_h)
                                         .arg(c.radius);
        for (QPushButton *button : {screen.btn_files, screen.btn_folder}) {
            EXPECT_EQ(button->styleSheet(), button_sheet);
            EXPECT_EQ(button->minimumSize(), QSize(c.min_w, c.min_h));
        }
        EXPECT_EQ(screen.title_label()->styleSheet(), QStringLiteral("font-size: %1px;").arg(c.title));
        EXPECT_EQ(screen.tagline_label()->styleSheet(), QStringLiteral("font-size: %1px;").arg(c.tagline));
        EXPECT_EQ(screen.hint_label()->styleSheet(), QStringLiteral("font-size: %1px;").arg(c.hint));
        EXPECT_EQ(screen.version_label()->styleSheet(), QStringLiteral("font-size: %1px;").arg(c.hint));
        const QPixmap logo = screen.logo_label()->pixmap();
        // A pixmap is measured in device pixels; divided by its ratio, the width is in the logical
        // pixels that tv_px gives.
        EXPECT_EQ(qRound(logo.width() / logo.devicePixelRatio()), widgets::tv_px(120, c.factor));
    }
}

TEST(WelcomeScreen, TvScaleIgnoresSmallChangesAndFactorsBelowOne)
{
    WelcomeScreen screen;
    // A change of 0.005 is too small to act on, which saves setting all the sheets again.
    screen.set_tv_scale(1.005);
    EXPECT_EQ(screen.tv_scale(), 1.0);
    screen.set_tv_scale(0.5);
    EXPECT_EQ(screen.tv_scale(), 1.0);
    // A NaN counts as normal size and must not get into the sizes or the stored scale.
    screen.set_tv_scale(std::nan(""));
    EXPECT_EQ(screen.tv_scale(), 1.0);
    EXPECT_TRUE(screen.btn_files->styleSheet().isEmpty());

    screen.set_tv_scale(1.5);
    // The small step is judged against the current scale, here 1.5, and not against 1.
    screen.set_tv_scale(1.505);
    EXPECT_EQ(screen.tv_scale(), 1.5);

    screen.set_tv_scale(0.5);  // back to normal size
    // The 0.5 that changed nothing above takes effect here: it counts as 1, and from 1.5 that is a
    // real change.
    EXPECT_EQ(screen.tv_scale(), 1.0);
    // Normal size means no sheet at all, not one with the normal numbers, so the application's
    // sheet decides again.
    for (QWidget *w : std::initializer_list<QWidget *>{screen.btn_files, screen.btn_folder, screen.title_label(),
                                                      screen.tagline_label(), screen.hint_label(),
                                                      screen.version_label()})
        EXPECT_TRUE(w->styleSheet().isEmpty());
    // Qt's own default, which means that no minimum is set.
    EXPECT_EQ(screen.btn_files->minimumSize(), QSize(0, 0));
    EXPECT_EQ(screen.btn_folder->minimumSize(), QSize(0, 0));
    const QPixmap logo = screen.logo_label()->pixmap();
    EXPECT_EQ(qRound(logo.width() / logo.devicePixelRatio()), 120);
}

// ---- Fitting to the height ----------------------------------------------------------

TEST(WelcomeScreen, ShortWindowsDropLogoThenVersionThenHint)
{
    // Set before the screen is built, because fonts and padding from the theme go into the heights
    // measured below.
    qApp->setStyleSheet(theme::stylesheet(false));
    // As in the window: a child of the video surface, sized with it.
    QWidget surface;
    auto *screen = new WelcomeScreen(&surface);
    auto resize = [&](int height) {
        // No layout ties the two together, so the helper sizes both, as the window would.
        surface.resize(800, height);
        screen->setGeometry(0, 0, 800, height);
    };
    resize(1000);
    surface.show();
    // The focus can only be moved for real in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&surface));
    // A focused button wears a thicker border, which Qt does not measure
    // again until its sheet changes: keep the focus away from the buttons.
    auto *elsewhere = new QWidget(&surface);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->show();
    elsewhere->setFocus();
    // The focus holder was made later and lies on top; this puts the screen above it again.
    screen->raise();
    QCoreApplication::processEvents();
    auto shown = [&] {
        QStringList out;
        // isHidden asks whether the label itself was hidden, not whether a parent is, so it shows
        // the screen's own decision.
        if (!screen->logo_label()->isHidden())
            out << "logo";
        if (!screen->version_label()->isHidden())
            out << "version";
        if (!screen->hint_label()->isHidden())
            out << "hint";
        return out;
    };
    // Hidden widgets do not count, so the value falls with each extra dropped and must be read
    // anew after each step.
    auto needed = [&] { return screen->layout()->totalMinimumSize().height(); };
    ASSERT_EQ(shown(), QStringList({"logo", "version", "hint"}));

    // Each step: exactly the height needed keeps what is shown; one pixel
    // less drops the next extra.
    const int full = needed();
    const QStringList steps[] = {{"version", "hint"}, {"hint"}, {}};
    int height = full;
    // Traced for the first step: at the full height all three extras stay, at one pixel less the
    // logo goes, and the height needed without it starts the next step.
    for (const QStringList &after : steps) {
        resize(height);
        EXPECT_NE(shown(), after);
        resize(height - 1);
        EXPECT_EQ(shown(), after);
        height = needed();
    }
    // Still shorter: the title, tagline and buttons stay.
    resize(40);
    EXPECT_EQ(shown(), QStringList());
    EXPECT_FALSE(screen->title_label()->isHidden());
    EXPECT_FALSE(screen->tagline_label()->isHidden());
    EXPECT_FALSE(screen->btn_files->isHidden());

    // Dropping is no one-way street: with enough room all the extras return.
    resize(full);
    EXPECT_EQ(shown(), QStringList({"logo", "version", "hint"}));

    // A larger TV scale needs more room: the extras go without a resize.
    screen->set_tv_scale(3.0);
    // How many extras go depends on the fonts, so only a change is demanded.
    EXPECT_NE(shown(), QStringList({"logo", "version", "hint"}));
    screen->set_tv_scale(1.0);
    EXPECT_EQ(shown(), QStringList({"logo", "version", "hint"}));

    // Showing fits too: extras dropped while hidden come back when it fits.
    screen->hide();
    resize(40);
    resize(full);
    screen->show();
    EXPECT_EQ(shown(), QStringList({"logo", "version", "hint"}));
    // Cleared for the tests that follow in the same process.
    qApp->setStyleSheet(QString());
}

// ---- Animation ----------------------------------------------------------------------

TEST(WelcomeScreen, AnimatesOnlyWhileShownAndNotMinimised)
{
    WelcomeScreen screen;
    screen.resize(640, 400);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Showing the screen is enough to start the animation; nothing else is called.
    EXPECT_TRUE(screen.animating());

    // Called by name through Qt's meta-object system, and in the same thread, so the tick has run
    // when the call returns. Each one adds 0.05, hence 0.1 after two from zero.
    QMetaObject::invokeMethod(&screen, "_tick");
    QMetaObject::invokeMethod(&screen, "_tick");
    EXPECT_DOUBLE_EQ(screen.phase(), 0.1);

    screen.hide();
    // Hiding stops the ticks but leaves the phase alone, so the bars do not jump when the screen
    // returns.
    EXPECT_FALSE(screen.animating());
    EXPECT_DOUBLE_EQ(screen.phase(), 0.1);
    screen.show();
    EXPECT_TRUE(screen.animating());
    EXPECT_DOUBLE_EQ(screen.phase(), 0.1);  // goes on from where it stopped

    screen.showMinimized();
    ASSERT_TRUE(screen.isMinimized());
    // A tick that arrives while the window is minimised must change nothing, so it is sent by hand
    // here.
    QMetaObject::invokeMethod(&screen, "_tick");
    EXPECT_DOUBLE_EQ(screen.phase(), 0.1);
}

TEST(WelcomeScreen, ChildOfAHiddenSurfaceDoesNotAnimate)
{
    QWidget surface;
    auto *screen = new WelcomeScreen(&surface);
    // Under a hidden parent this only marks the child as wanted; its show event comes when the
    // parent appears. The animation must follow real visibility.
    screen->show();
    EXPECT_FALSE(screen->animating());
    surface.resize(640, 400);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    EXPECT_TRUE(screen->animating());
    // Hiding the parent hides the child with it, without a call on the child, and that must stop
    // the animation as well.
    surface.hide();
    EXPECT_FALSE(screen->animating());
}

}  // namespace
