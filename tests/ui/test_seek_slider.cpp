// The seek slider: a press away from the handle jumps there and becomes a
// grab; chapter and A-B ticks; repaints only when the marks change.
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>

namespace {

// The slider with the style's geometry in reach and its paints counted.
template <typename Base>
class Probe : public Base
{
public:
    // The sliders are horizontal because the test positions are worked out along x from the groove
    // and handle rectangles.
    Probe() : Base(Qt::Horizontal) {}

    // Asks the current style, with the option the slider itself would paint with, so the rectangle
    // follows its value, range, direction and style sheet. The subclass is needed because
    // initStyleOption() is protected, and `this->` because Base is a template parameter.
    QRect sub_rect(QStyle::SubControl control) const
    {
        QStyleOptionSlider option;
        this->initStyleOption(&option);
        return this->style()->subControlRect(QStyle::CC_Slider, &option, control, this);
    }
    QRect handle() const { return sub_rect(QStyle::SC_SliderHandle); }
    QRect groove() const { return sub_rect(QStyle::SC_SliderGroove); }

    // Counts from construction and is not reset, so a test notes it first and compares
    // differences.
    int paints = 0;
    QStringList events;  // the signals in the order they came

    // Reading value() while the press or release signal is being delivered shows whether the value
    // had already changed by then. The signals belong to QSlider and its bases, so the same
    // recording serves both kinds of slider and their lists can be compared.
    void record()
    {
        QObject::connect(this, &QSlider::valueChanged, this, [this](int v) { events << QStringLiteral("value %1").arg(v); });
        QObject::connect(this, &QSlider::sliderPressed, this,
                         [this] { events << QStringLiteral("pressed at %1").arg(this->value()); });
        QObject::connect(this, &QSlider::sliderMoved, this, [this](int v) { events << QStringLiteral("moved %1").arg(v); });
        QObject::connect(this, &QSlider::sliderReleased, this,
                         [this] { events << QStringLiteral("released at %1").arg(this->value()); });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        Base::paintEvent(event);
    }
};

using SliderProbe = Probe<ClickSeekSlider>;
using PlainProbe = Probe<QSlider>;

// Gives a shown slider at the minimum of its range with an empty event list. A failed wait is only
// an EXPECT, since ASSERT cannot be used in a function that returns a value.
template <typename Slider>
std::unique_ptr<Slider> make_slider(int minimum = 0, int maximum = 100)
{
    auto slider = std::make_unique<Slider>();
    slider->setRange(minimum, maximum);
    slider->resize(412, 24);
    slider->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
    // Connected last, so that signals from setting up do not end up in the list.
    slider->record();
    return slider;
}

// The x of the usable part of the groove at fraction f: where the handle's
// centre stands at that value.
int at_fraction(const SliderProbe &slider, double f)
{
    // The handle's centre can travel only the groove's width less one handle width. With a groove
    // from 0 of width 412 and a handle 12 wide, f = 0.5 gives 0 + 6 + 200 = 206; the int cast
    // drops any fraction of a pixel.
    const QRect groove = slider.groove();
    const QRect handle = slider.handle();
    return groove.left() + handle.width() / 2 + int((groove.width() - handle.width()) * f);
}

// The value must change before the press is announced, so a listener to sliderPressed reads 50 and
// not the old 0. While dragging, the order is the reverse: sliderMoved comes before valueChanged.
TEST(ClickSeekSlider, PressAwayFromHandleJumpsThenDragsAndReleases)
{
    auto slider = make_slider<SliderProbe>();
    const int y = slider->height() / 2;
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(at_fraction(*slider, 0.5), y));
    EXPECT_EQ(slider->value(), 50);
    EXPECT_TRUE(slider->isSliderDown());
    const int step = (slider->groove().width() - slider->handle().width()) / 10;  // a tenth of the range
    QTest::mouseMove(slider.get(), QPoint(at_fraction(*slider, 0.5) + step, y));
    QTest::mouseMove(slider.get(), QPoint(at_fraction(*slider, 0.5) + 2 * step, y));
    // Released where the last move ended, so the release adds no further move.
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(at_fraction(*slider, 0.5) + 2 * step, y));
    EXPECT_EQ(slider->events, QStringList({"value 50", "pressed at 50", "moved 60", "value 60", "moved 70",
                                           "value 70", "released at 70"}));
    EXPECT_FALSE(slider->isSliderDown());
}

// With no movement between press and release, no "moved" entry may appear: the jump itself counts
// as a value change, not a drag.
TEST(ClickSeekSlider, ClickWithoutMovingEndsAtTheClickedValue)
{
    auto slider = make_slider<SliderProbe>();
    const QPoint spot(at_fraction(*slider, 0.5), slider->height() / 2);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, spot);
    EXPECT_EQ(slider->events, QStringList({"value 50", "pressed at 50", "released at 50"}));
}

TEST(ClickSeekSlider, PressOnTheHandleKeepsValueAndOffset)
{
    auto slider = make_slider<SliderProbe>();
    slider->setValue(20);
    // setValue(20) has been recorded too; clearing leaves only what the mouse causes.
    slider->events.clear();
    // Were the handle centred on the pointer at the press, these 3 pixels could shift the value.
    // Keeping the offset, a drag of one tenth of the travel takes 20 to 30.
    const QPoint grab = slider->handle().center() + QPoint(3, 0);  // off the handle's centre
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, grab);
    EXPECT_EQ(slider->value(), 20);
    const int step = (slider->groove().width() - slider->handle().width()) / 10;
    QTest::mouseMove(slider.get(), grab + QPoint(step, 0));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, grab + QPoint(step, 0));
    EXPECT_EQ(slider->events, QStringList({"pressed at 20", "moved 30", "value 30", "released at 30"}));
}

// Inversion and right-to-left layout each swap the ends, so a press at the left then expects 100
// instead of 0.
struct EndCase
{
    const char *name;
    bool beyond_right;
    bool inverted;
    Qt::LayoutDirection direction;
    int expected;
};

TEST(ClickSeekSlider, PressesBeyondTheEndsGiveTheEnds)
{
    const EndCase cases[] = {
        {"left of the groove", false, false, Qt::LeftToRight, 0},
        {"right of the groove", true, false, Qt::LeftToRight, 100},
        {"left, inverted", false, true, Qt::LeftToRight, 100},
        {"right, inverted", true, true, Qt::LeftToRight, 0},
        {"left, right-to-left", false, false, Qt::RightToLeft, 100},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = make_slider<SliderProbe>();
        slider->setLayoutDirection(c.direction);
        slider->setInvertedAppearance(c.inverted);
        // Starting in the middle makes both 0 and 100 a real change.
        slider->setValue(50);
        // x is the widget's first or last pixel column; 12 is half the height of 24.
        QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(c.beyond_right ? slider->width() - 1 : 0, 12));
        EXPECT_EQ(slider->value(), c.expected);
        QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(c.beyond_right ? slider->width() - 1 : 0, 12));
    }
}

// A maximum of 0 gives the range 0 to 0, where there is nowhere to jump to.
struct StandardCase
{
    const char *name;
    Qt::MouseButton button;
    int maximum;
};

// A plain QSlider gets the same input and serves as the expected result, because what a style does
// with the middle button can differ.
TEST(ClickSeekSlider, OtherButtonsAndAnEmptyRangeBehaveLikeAStandardSlider)
{
    const StandardCase cases[] = {
        {"right button", Qt::RightButton, 100},
        {"middle button", Qt::MiddleButton, 100},
        {"left button, empty range", Qt::LeftButton, 0},
    };
    for (const StandardCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = make_slider<SliderProbe>(0, c.maximum);
        auto plain = make_slider<PlainProbe>(0, c.maximum);
        // At a width of 412 this is x = 309, well away from the handle at the minimum, so an
        // unwanted jump would show up in the value.
        const QPoint spot(3 * ours->width() / 4, 12);
        QTest::mousePress(ours.get(), c.button, {}, spot);
        QTest::mousePress(plain.get(), c.button, {}, spot);
        EXPECT_EQ(ours->value(), plain->value());
        EXPECT_EQ(ours->isSliderDown(), plain->isSliderDown());
        QTest::mouseRelease(ours.get(), c.button, {}, spot);
        QTest::mouseRelease(plain.get(), c.button, {}, spot);
        EXPECT_EQ(ours->events, plain->events);
    }
}

TEST(ClickSeekSlider, UnchangedMarksCauseNoRepaint)
{
    auto slider = make_slider<SliderProbe>();
    // Lets paints left over from showing the slider happen before the baseline is taken.
    QCoreApplication::processEvents();
    const int before = slider->paints;

    slider->set_marks({0.25, 0.5}, {0.1, std::nullopt});
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->paints, before + 1);

    // The same marks again, in fresh containers: the comparison must be by content, and the count
    // stays at one above the baseline.
    slider->set_marks({0.25, 0.5}, {0.1, std::nullopt});
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->paints, before + 1);

    // Only the second A-B mark differs, which is enough for a repaint.
    slider->set_marks({0.25, 0.5}, {0.1, 0.9});
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->paints, before + 2);

    slider->set_marks({}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->paints, before + 3);
    EXPECT_TRUE(slider->marks().empty());
    EXPECT_EQ(slider->ab_marks(), ClickSeekSlider::AbMarks{});
}

// The marks to set and the places to look at afterwards, all as fractions of the range from 0 to
// 1.
struct TickCase
{
    const char *name;
    std::vector<double> marks;
    ClickSeekSlider::AbMarks ab;
    std::vector<double> chapter_at;  // fractions where a chapter tick must show
    std::vector<double> amber_at;    // fractions where an amber tick must show
    std::vector<double> bare_at;     // fractions where no tick may show
};

TEST(ClickSeekSlider, TicksForChaptersAndTheTwoEndsOfALoop)
{
    // Set before the sliders are made, since both the groove's size and the text colour are read
    // from the styled widget. It applies to the whole application, so it is taken off again at the
    // end for the tests that follow.
    qApp->setStyleSheet(theme::stylesheet(false));
    const TickCase cases[] = {
        {"chapters", {0.25, 0.75}, {}, {0.25, 0.75}, {}, {0.5}},
        {"only A", {}, {0.4, std::nullopt}, {}, {0.4}, {0.6}},
        {"A and B, no chapters", {}, {0.3, 0.6}, {}, {0.3, 0.6}, {0.45}},
        {"both ends of the range", {0.0, 1.0}, {}, {0.0, 1.0}, {}, {0.5}},
        {"a fraction that is not a number draws nothing", {std::nan("")}, {}, {}, {}, {0.5}},
    };
    const QColor amber(0xFF, 0xB3, 0x00);
    for (const TickCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = make_slider<SliderProbe>(0, 1000);
        // The handle's centre is then at fraction 1.0, so the case with a chapter there also
        // expects its tick to show at the handle's own column.
        slider->setValue(1000);  // the handle out of the way at the right end
        slider->set_marks(c.marks, c.ab);
        const QImage image = slider->grab().toImage();
        const QRect groove = slider->groove();
        const int mid = groove.center().y();
        // For a groove 4 high, h is 8: chapter ticks are looked for at mid - 3 and amber ones at
        // mid - 7, above the chapter ticks' reach of 4. The minimum of 6 applies to grooves less
        // than 2 high.
        const int h = std::max(6, groove.height() + 4);
        const QColor text = slider->palette().color(slider->foregroundRole());
        // Chapter ticks reach h/2 above the middle, A-B ticks h: look just
        // above the groove, and above the chapter ticks for amber ones.
        auto colour_at = [&](double f, int y) { return image.pixelColor(at_fraction(*slider, f), y); };
        for (double f : c.chapter_at)
            EXPECT_EQ(colour_at(f, mid - h / 2 + 1), text) << f;
        for (double f : c.amber_at)
            EXPECT_EQ(colour_at(f, mid - h + 1), amber) << f;
        // Both heights are checked, so a tick of either kind in the wrong place fails.
        for (double f : c.bare_at) {
            EXPECT_NE(colour_at(f, mid - h / 2 + 1), text) << f;
            EXPECT_NE(colour_at(f, mid - h + 1), amber) << f;
        }
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
