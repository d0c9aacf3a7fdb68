#include "core/orvo.h"
#include "ui/mainwindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

TEST(MainWindowOnScreen, ShowsWithTitleOnARealXScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MediaWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvo Media Player 8.6.2"));
    EXPECT_NE(window.winId(), 0u);
}
