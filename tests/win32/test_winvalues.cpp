// The numbers platform_win names are Windows' own: each is compared with the
// value the Windows headers give the same name.
#include "platform/win32/winvalues.h"

#include <cstdint>
#include <string_view>

// Every name that platform_win shares with the Windows headers.
#define ORVO_WINDOWS_VALUES(X)                                                                   \
    X(DRIVE_UNKNOWN)                                                                             \
    X(DRIVE_NO_ROOT_DIR)                                                                         \
    X(DRIVE_REMOVABLE)                                                                           \
    X(DRIVE_FIXED)                                                                               \
    X(DRIVE_REMOTE)                                                                              \
    X(DRIVE_CDROM)                                                                               \
    X(DRIVE_RAMDISK)                                                                             \
    X(FO_DELETE)                                                                                 \
    X(FOF_SILENT)                                                                                \
    X(FOF_NOCONFIRMATION)                                                                        \
    X(FOF_ALLOWUNDO)                                                                             \
    X(FOF_WANTNUKEWARNING)                                                                       \
    X(SPI_GETHIGHCONTRAST)                                                                       \
    X(HCF_HIGHCONTRASTON)                                                                        \
    X(GWL_STYLE)                                                                                 \
    X(WS_CAPTION)                                                                                \
    X(SWP_NOSIZE)                                                                                \
    X(SWP_NOMOVE)                                                                                \
    X(SWP_NOZORDER)                                                                              \
    X(SWP_NOACTIVATE)                                                                            \
    X(SWP_FRAMECHANGED)                                                                          \
    X(REG_NONE)                                                                                  \
    X(REG_SZ)

namespace {

// The name is a view of a string literal made by the table macros, so it stays valid for the whole
// program. The value is a long long because the list mixes negative numbers such as GWL_STYLE with
// unsigned 32-bit styles, and both fit without changing.
struct Named {
    std::string_view name;
    long long value;
};

// Ours, taken before the Windows headers turn these names into their macros.
#define ORVO_OURS(name) Named{#name, static_cast<long long>(platform_win::name)},
// The list macro calls ORVO_OURS once per name, and the comma that macro ends with separates the
// rows. This must stay above the Windows includes: after them a name such as DRIVE_FIXED is
// replaced by its number, and platform_win::DRIVE_FIXED would no longer compile.
constexpr Named OURS[] = {ORVO_WINDOWS_VALUES(ORVO_OURS)};
#undef ORVO_OURS
constexpr long long OUR_FRAME_BITS = platform_win::WS_FRAME_BITS;
// The argument picks the route: false gives the bits for recycling, true those for permanent
// deletion.
constexpr long long OUR_RECYCLE = platform_win::recycle_flags(false);
constexpr long long OUR_PERMANENT = platform_win::recycle_flags(true);

}  // namespace

#include <windows.h>
#include <shellapi.h>
#include <winreg.h>

#include <gtest/gtest.h>

namespace {

#define ORVO_SDK(name) Named{#name, static_cast<long long>(name)},
// The same list expanded a second time, now with the bare names meaning the headers' macros. The #
// operator takes its argument unexpanded, so the first column still holds the spelled names and
// row i here pairs with row i of OURS.
constexpr Named SDK[] = {ORVO_WINDOWS_VALUES(ORVO_SDK)};
#undef ORVO_SDK

// Compares row by row without any lookup, which works because both tables come from one list in
// one order.
constexpr bool same_tables()
{
    // The loop is bounded by OURS but also indexes SDK, so the lengths must agree first.
    static_assert(std::size(OURS) == std::size(SDK));
    for (std::size_t i = 0; i < std::size(OURS); ++i)
        if (OURS[i].name != SDK[i].name || OURS[i].value != SDK[i].value)
            return false;
    return true;
}
// A single differing row stops the build. The message covers the whole table and cannot say which
// row it was.
static_assert(same_tables(), "a platform_win value differs from the Windows headers");

// The frame bits are the overlapped-window style: caption, window menu,
// sizing frame, minimise and maximise boxes.
static_assert(OUR_FRAME_BITS ==
              (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
// The header's composite also includes WS_OVERLAPPED, which is zero, so it equals the five bits
// above.
static_assert(OUR_FRAME_BITS == WS_OVERLAPPEDWINDOW);

}  // namespace

TEST(WindowsValues, EveryNameHasTheHeadersValue)
{
    // The same comparison as above, reported name by name.
    for (std::size_t i = 0; i < std::size(OURS); ++i) {
        // EXPECT lets the loop go on after a mismatch, so one run lists each row that differs.
        EXPECT_EQ(OURS[i].name, SDK[i].name);
        EXPECT_EQ(OURS[i].value, SDK[i].value) << OURS[i].name;
    }
}

TEST(WindowsValues, RecycleFlagsAreTheShellBitsOfEachRoute)
{
    EXPECT_EQ(OUR_PERMANENT, FOF_NOCONFIRMATION | FOF_SILENT);
    // FOF_SILENT is 0x04 and FOF_NOCONFIRMATION is 0x10, together 0x14. The literal pins the
    // number itself next to the symbolic form.
    EXPECT_EQ(OUR_PERMANENT, 0x14);
    EXPECT_EQ(OUR_RECYCLE, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_WANTNUKEWARNING);
    // The permanent route's 0x14 plus FOF_ALLOWUNDO 0x40 and FOF_WANTNUKEWARNING 0x4000 gives
    // 0x4054.
    EXPECT_EQ(OUR_RECYCLE, 0x4054);
    // The shell's error messages stay on for both routes.
    EXPECT_EQ(OUR_PERMANENT & FOF_NOERRORUI, 0);
    EXPECT_EQ(OUR_RECYCLE & FOF_NOERRORUI, 0);
}
