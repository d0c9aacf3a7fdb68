// Small helpers of the main window's tests.
#pragma once

#include "support/testsupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace windowsupport {

// Lets a new window's deferred calls run (the last comes after 400 ms) and
// forgets what they reported.
inline void settle(testsupport::PendingCalls &pending)
{
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return testsupport::PendingCalls::calls().contains(QStringLiteral("_start_media_controls")); }, 10000));
    pending.take();
}

// Shows the window and makes it the active one.
inline bool shown_active(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

}  // namespace windowsupport
