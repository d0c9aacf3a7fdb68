// Dark window frames off X11 (Qt's offscreen platform here): nothing is set
// up and nothing is logged.
#include "platform/x11_theme.h"

#include "core/logsetup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

TEST(DarkFramesOffX11, InstallDoesNothing)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QTemporaryDir logs;
    logsetup::setup_logging(QStringLiteral("keep"), logs.path());
    int made = 0;
    EXPECT_EQ(x11_theme::install(qApp, [&made] {
                  ++made;
                  return std::unique_ptr<x11_theme::DarkDisplay>();
              }),
              nullptr);
    EXPECT_EQ(x11_theme::install(qApp), nullptr);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(qApp->findChildren<x11_theme::DarkTitleBars *>().isEmpty());
    EXPECT_FALSE(QFile::exists(logs.filePath(QStringLiteral("orvo.log"))));  // not a single record
}
