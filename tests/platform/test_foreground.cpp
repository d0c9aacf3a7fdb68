// The foreground request: on this system there is no such call.
#include "platform/foreground.h"

#include <gtest/gtest.h>

TEST(Foreground, WithoutANativeWindowIsUnavailable)
{
    EXPECT_EQ(foreground::bring_to_front(0), foreground::Result::Unavailable);
}

#ifndef Q_OS_WIN
TEST(Foreground, OffWindowsIsUnavailable)
{
    for (quintptr handle : {quintptr(1), quintptr(0x2a00001), ~quintptr(0)})
        EXPECT_EQ(foreground::bring_to_front(handle), foreground::Result::Unavailable) << handle;
}
#endif
