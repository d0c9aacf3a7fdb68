// The status line's label: a text wider than its room ends in "…" where it
// is cut and is drawn exactly so, its tool tip then gives the whole text, and
// a text that fits is drawn whole with no tip.
#include "ui/widgets.h"

#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>

namespace {

const QString LOOP_ALL = QStringLiteral(
    "Loop All: the playlist will start again after the last track (\"Remove played\" is off meanwhile).");

// `label` drawn into a picture of its own size.
QImage drawn(QLabel &label)
{
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(ElidedLabel, ALongTextEndsInAnEllipsisAndItsTipGivesAllOfIt)
{
    qApp->setStyleSheet(theme::stylesheet(false));
    const struct {
        int width;
        bool cut;
    } cases[] = {{2000, false}, {420, true}, {60, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        ElidedLabel label(LOOP_ALL);
        label.setObjectName(QStringLiteral("statusLabel"));
        label.setTextFormat(Qt::PlainText);
        label.resize(c.width, 30);
        label.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

        const QString shown = label.shown_text();
        EXPECT_EQ(label.text().toStdString(), LOOP_ALL.toStdString()) << "the whole text stays the label's text";
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(LOOP_ALL.startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown.toStdString(), LOOP_ALL.toStdString());
        }
        // What is drawn is the shown text: a plain label given that text
        // draws the same pixels.
        QLabel plain(shown);
        plain.setObjectName(QStringLiteral("statusLabel"));
        plain.setTextFormat(Qt::PlainText);
        plain.resize(label.size());
        plain.ensurePolished();
        EXPECT_TRUE(drawn(label) == drawn(plain)) << "not drawn as " << shown.toStdString();

        QHelpEvent ask(QEvent::ToolTip, QPoint(10, 10), label.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&label, &ask);
        if (c.cut) {
            EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
            EXPECT_EQ(QToolTip::text().toStdString(), LOOP_ALL.toStdString());
        } else {
            EXPECT_FALSE(QToolTip::isVisible());
        }
        QToolTip::hideText();
        QTest::qWait(20);
    }
    qApp->setStyleSheet(QString());
}
