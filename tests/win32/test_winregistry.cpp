// The registry calls under the registration, made for real (under Wine): the
// tree delete and where it must stop, reading a key's default text, and the
// one value the start-up clean-up deletes. Each case works on keys of its own.
#include "platform/win32/registration.h"
#include "platform/win32/winregistry.h"
#include "support/regkeys.h"
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

using namespace regkeys;
using wintest::utf8;
namespace pw = platform_win;

extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);

TEST(RegistryTree, DeletesAKeyWithEverythingBelowIt)
{
    const std::wstring top = L"Software\\OrvoTreeTest";
    remove_tree(top);
    for (int i = 0; i < 12; ++i) {
        const std::wstring branch = top + L"\\b" + std::to_wstring(i);
        set_text(branch, L"v", L"x");
        set_text(branch + L"\\deeper\\deepest", L"", L"y");
    }
    set_text(top, L"own", L"z");
    set_text(L"Software\\OrvoTreeTestSibling", L"kept", L"1");  // a name that begins the same
    EXPECT_FALSE(winregistry::delete_tree(top).has_value());
    EXPECT_FALSE(has_key(top));
    EXPECT_TRUE(has_value(L"Software\\OrvoTreeTestSibling", L"kept"));
    // A key that is not there is no error.
    EXPECT_FALSE(winregistry::delete_tree(top).has_value());
    remove_tree(L"Software\\OrvoTreeTestSibling");
}

TEST(RegistryTree, StopsWhenASubKeyComesBack)
{
    // A link key whose target does not exist: listed by its parent, but it
    // can be neither opened nor deleted by its name.
    const std::wstring top = L"Software\\OrvoLinkTest";
    remove_tree(top);
    set_text(top + L"\\before", L"", L"x");
    HKEY link = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (top + L"\\stuck").c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr,
                              &link, nullptr),
              ERROR_SUCCESS);
    const std::wstring target = L"\\Registry\\User\\OrvoNowhere\\Software\\Missing";
    ASSERT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE *>(target.c_str()),
                             DWORD(target.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(link);

    auto deleting = std::async(std::launch::async, [&] { return winregistry::delete_tree(top); });
    if (deleting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the tree delete went round for ever";
        std::fflush(stdout);
        std::_Exit(1);
    }
    const winregistry::Outcome error = deleting.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(utf8(error->key), utf8(top + L"\\stuck"));
    EXPECT_NE(error->text.find(L"could not be deleted"), std::wstring::npos) << utf8(error->text);
    EXPECT_FALSE(has_key(top + L"\\before"));  // what came before it stays deleted

    HKEY stuck = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (top + L"\\stuck").c_str(), REG_OPTION_OPEN_LINK, DELETE, &stuck),
              ERROR_SUCCESS);
    NtDeleteKey(stuck);
    RegCloseKey(stuck);
    remove_tree(top);
}

TEST(RegistryValues, DefaultTextAndKeysAsTheyAre)
{
    const std::wstring top = L"Software\\OrvoValueTest";
    remove_tree(top);
    set_text(top + L"\\text", L"", L"\"C:\\A B\\ORVO.exe\" \"%1\"");
    const DWORD number = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (top + L"\\number").c_str(), nullptr, REG_DWORD, &number,
                              sizeof(number)),
              ERROR_SUCCESS);
    set_text(top + L"\\named", L"x", L"y");
    set_text(top + L"\\long", L"", std::wstring(1000, L'a'));
    EXPECT_EQ(winregistry::default_text(top + L"\\text"), L"\"C:\\A B\\ORVO.exe\" \"%1\"");
    EXPECT_EQ(winregistry::default_text(top + L"\\long"), std::wstring(1000, L'a'));
    EXPECT_FALSE(winregistry::default_text(top + L"\\number").has_value());
    EXPECT_FALSE(winregistry::default_text(top + L"\\named").has_value());
    EXPECT_FALSE(winregistry::default_text(top + L"\\missing").has_value());
    EXPECT_TRUE(winregistry::key_exists(top + L"\\named"));
    EXPECT_TRUE(winregistry::key_exists(L"SOFTWARE\\ORVOVALUETEST\\NAMED"));
    EXPECT_FALSE(winregistry::key_exists(top + L"\\missing"));
    remove_tree(top);
}

TEST(RegistryValues, DeletesOneValueOfTheRunKeyOnly)
{
    const std::wstring run = pw::wide_name(pw::LEGACY_RUN_KEY);
    const std::wstring legacy = pw::wide_name(pw::LEGACY_RUN_VALUE);
    set_text(run, legacy, L"\"C:\\Old\\ORVO.exe\"");
    set_text(run, L"OtherProgram", L"other.exe");
    EXPECT_FALSE(winregistry::delete_value(run, legacy).has_value());
    EXPECT_FALSE(has_value(run, legacy));
    EXPECT_TRUE(has_value(run, L"OtherProgram"));
    // Once gone, nothing more happens.
    EXPECT_FALSE(winregistry::delete_value(run, legacy).has_value());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run.c_str(), L"OtherProgram");
    // A key that cannot be opened is the error.
    const winregistry::Outcome missing = winregistry::delete_value(L"Software\\OrvoNoSuchKey", legacy);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(has_key(L"Software\\OrvoNoSuchKey"));
}
