// The fullscreen title pill: a frameless tool window that takes no input and
// draws the text it was given on a rounded pill.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QTest>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class CountingPill : public FullscreenTitlePill
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        FullscreenTitlePill::paintEvent(event);
    }
};

TEST(FullscreenTitlePill, WindowThatTakesNoInputAndNoFocus)
{
    QWidget owner;
    FullscreenTitlePill pill(&owner);
    EXPECT_TRUE(pill.isWindow());
    EXPECT_EQ(pill.windowType(), Qt::ToolTip);
    const Qt::WindowFlags flags = pill.windowFlags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags & flag) << int(flag);
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(pill.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(pill.isHidden());
    EXPECT_TRUE(pill.text().isEmpty());
    EXPECT_FALSE(pill.high_contrast);
}

TEST(FullscreenTitlePill, EverySetTextRepaints)
{
    CountingPill pill;
    pill.setGeometry(100, 50, 400, 44);
    pill.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    QCoreApplication::processEvents();
    const int before = pill.paints;
    pill.setText(QStringLiteral("Copper Song"));
    QCoreApplication::processEvents();
    EXPECT_EQ(pill.paints, before + 1);
    pill.setText(QStringLiteral("Copper Song"));  // the same text again
    QCoreApplication::processEvents();
    EXPECT_EQ(pill.paints, before + 2);
    EXPECT_EQ(pill.text(), "Copper Song");
}

struct PillLook
{
    bool high_contrast;
    QColor fill;  // composed over nothing, as the window is
};

TEST(FullscreenTitlePill, PaintsThePillOfItsTheme)
{
    const PillLook looks[] = {
        {false, QColor(18, 18, 18, 225)},
        {true, QColor(0, 0, 0, 245)},
    };
    for (const PillLook &look : looks) {
        SCOPED_TRACE(look.high_contrast ? "high contrast" : "normal");
        FullscreenTitlePill pill;
        pill.resize(400, 44);
        pill.high_contrast = look.high_contrast;  // set while hidden: the next paint shows it
        pill.setText(QString());                 // the bare pill
        const QImage image = pill.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.pixelColor(200, 22), look.fill);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);    // outside the rounded end
        EXPECT_EQ(image.pixelColor(399, 43).alpha(), 0);
        // The outline, blended by antialiasing: lighter than the fill and of
        // the outline's hue (grey, or yellow in high contrast).
        const QColor top = image.pixelColor(200, look.high_contrast ? 1 : 0);
        EXPECT_GT(top.red(), look.fill.red() + 40);
        EXPECT_EQ(top.red(), top.green());
        if (look.high_contrast)
            EXPECT_LT(top.blue(), top.red() / 2);
        else
            EXPECT_EQ(top.blue(), top.red());
    }
}

TEST(FullscreenTitlePill, DrawsTheTextCentredInWhiteWithoutElidingIt)
{
    FullscreenTitlePill pill;
    pill.resize(120, 44);
    pill.setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));  // far wider than the pill
    const QImage image = pill.grab().toImage();
    // The text reaches both edges: it is clipped by the window, not elided.
    int white_columns = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 10; y < 34; ++y)
            if (image.pixelColor(x, y).lightness() > 200) {
                ++white_columns;
                break;
            }
    EXPECT_GT(white_columns, image.width() * 8 / 10);
    EXPECT_TRUE(pill.text().endsWith(QStringLiteral("WWW")));
}

}  // namespace
