// The registration lists as plain data: which rows and removals, in which
// order, for a given program path and extension list. Plain C++: this file
// also runs under Wine (tests/win32/test_registration_lists.cpp), where text
// is UTF-16.
#include "platform/win32/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pw = platform_win;

namespace {

// The space matters: without quotes a command line would break this path after "C:\Program".
const std::wstring SPACED = L"C:\\Program Files\\ORVO\\ORVO.exe";

// Every text a list puts into the registry.
std::vector<std::wstring> data_of(const std::vector<pw::RegistryEntry> &rows)
{
    std::vector<std::wstring> out;
    for (const pw::RegistryEntry &row : rows)
        out.push_back(row.data.value_or(L"<none>"));
    return out;
}

// Builds a text row, the kind most expectations here need. An empty name stands for the default
// value of the key. The arguments are taken by value and moved on, so callers can pass literals
// and joined strings alike.
pw::RegistryEntry sz(std::wstring key, std::wstring name, std::wstring data)
{
    return {std::move(key), std::move(name), std::move(data), pw::REG_SZ};
}

}  // namespace

TEST(RegistrationLists, CommandsKeepThePathWholeAndPercentOneLiteral)
{
    // The program path is quoted and so is "%1", which Windows replaces by the chosen file; either
    // may hold spaces.
    EXPECT_EQ(pw::_cmd(SPACED), L"\"C:\\Program Files\\ORVO\\ORVO.exe\" \"%1\"");
    // A path that itself holds "%1" or "%2" is not a template.
    EXPECT_EQ(pw::_cmd(L"C:\\100%1 %2\\ORVO.exe"), L"\"C:\\100%1 %2\\ORVO.exe\" \"%1\"");
    // One extension gives ten rows, five for playing and then five for adding. Within each five
    // the icon is the third and the command the last, hence the positions 2, 4 and 9 below. The
    // "%1" in the folder name has to come through unchanged in all three.
    const std::vector<pw::RegistryEntry> files = pw::file_verb_entries(L"D:\\x%1\\ORVO.exe", {L".mp3"});
    ASSERT_EQ(files.size(), 10u);
    EXPECT_EQ(files[4].data, L"\"D:\\x%1\\ORVO.exe\" \"%1\"");
    EXPECT_EQ(files[9].data, L"\"D:\\x%1\\ORVO.exe\" --add \"%1\"");
    EXPECT_EQ(files[2].data, L"\"D:\\x%1\\ORVO.exe\",0");
    // Two spellings of one file are two different commands.
    EXPECT_NE(pw::_cmd(L"C:\\PROGRA~1\\ORVO\\ORVO.exe"), pw::_cmd(SPACED));
    // The path is used as given, with no change of case and no lookup of short names.
    EXPECT_NE(pw::_cmd(L"c:\\program files\\orvo\\orvo.exe"), pw::_cmd(SPACED));
}

TEST(RegistrationLists, DefaultAppsRowsInTheirOrder)
{
    const std::vector<pw::RegistryEntry> rows = pw::default_player_entries(SPACED, {L".mp3", L".MKV", L".mp3"});
    // Ten fixed rows come first, then three for each extension passed. The repeated ".mp3" counts
    // again, so there are 19 rows: 10 to 12 for the first ".mp3", 13 to 15 for ".MKV" and 16 to 18
    // for the second ".mp3".
    ASSERT_EQ(rows.size(), 10u + 3 * 3);
    const std::wstring open = L"\"" + SPACED + L"\" \"%1\"";
    // The order is part of what is checked. The last row holds the path of the Capabilities key as
    // its data, and it comes after the rows that fill that key.
    const std::vector<pw::RegistryEntry> fixed = {
        sz(L"Software\\Classes\\ORVO.Media", L"", L"ORVO Media File"),
        sz(L"Software\\Classes\\ORVO.Media\\DefaultIcon", L"", L"\"" + SPACED + L"\",0"),
        sz(L"Software\\Classes\\ORVO.Media\\shell\\open\\command", L"", open),
        sz(L"Software\\Classes\\ORVO.Media\\shell\\open", L"MultiSelectModel", L"Player"),
        sz(L"Software\\Classes\\Applications\\ORVO.exe", L"FriendlyAppName", L"ORVO Media Player"),
        sz(L"Software\\Classes\\Applications\\ORVO.exe\\shell\\open\\command", L"", open),
        sz(L"Software\\Classes\\Applications\\ORVO.exe\\shell\\open", L"MultiSelectModel", L"Player"),
        sz(L"Software\\ORVO\\Capabilities", L"ApplicationName", L"ORVO"),
        sz(L"Software\\ORVO\\Capabilities", L"ApplicationDescription", L"Orvo Media Player"),
        sz(L"Software\\RegisteredApplications", L"ORVO", L"Software\\ORVO\\Capabilities"),
    };
    for (std::size_t i = 0; i < fixed.size(); ++i)
        EXPECT_TRUE(rows[i] == fixed[i]) << i;
    // Extensions exactly as passed: nothing lower-cased, nothing merged.
    const std::vector<pw::RegistryEntry> mkv = {
        {L"Software\\Classes\\.MKV\\OpenWithProgids", L"ORVO.Media", std::nullopt, pw::REG_NONE},
        sz(L"Software\\Classes\\Applications\\ORVO.exe\\SupportedTypes", L".MKV", L""),
        sz(L"Software\\ORVO\\Capabilities\\FileAssociations", L".MKV", L"ORVO.Media"),
    };
    for (std::size_t i = 0; i < mkv.size(); ++i)
        EXPECT_TRUE(rows[13 + i] == mkv[i]) << i;
    // The second ".mp3" produces the same row again, six places after the first.
    EXPECT_TRUE(rows[10].key == L"Software\\Classes\\.mp3\\OpenWithProgids" && rows[16] == rows[10]);
}

TEST(RegistrationLists, RightClickRowsInTheirOrder)
{
    const std::vector<pw::RegistryEntry> folder = pw::folder_verb_entries(SPACED);
    const std::wstring base = L"Software\\Classes\\Directory\\shell\\ORVO.PlayFolder";
    const std::wstring open = L"\"" + SPACED + L"\" \"%1\"";
    const std::wstring icon = L"\"" + SPACED + L"\",0";
    const std::vector<pw::RegistryEntry> expected_folder = {
        sz(base, L"", L"Play with ORVO"), sz(base, L"MUIVerb", L"Play with ORVO"), sz(base, L"Icon", icon),
        sz(base, L"MultiSelectModel", L"Player"), sz(base + L"\\command", L"", open)};
    // Comparing whole lists also checks their length, so a sixth row would be noticed.
    EXPECT_TRUE(folder == expected_folder);

    const std::vector<pw::RegistryEntry> files = pw::file_verb_entries(SPACED, {L".aac", L".mp4"});
    // Ten rows for each of the two extensions: ".aac" has 0 to 9 and ".mp4" has 10 to 19.
    ASSERT_EQ(files.size(), 20u);
    const std::wstring aac = L"Software\\Classes\\SystemFileAssociations\\.aac\\shell\\";
    const std::vector<pw::RegistryEntry> first_ten = {
        sz(aac + L"ORVO.Play", L"", L"Play with ORVO"),
        sz(aac + L"ORVO.Play", L"MUIVerb", L"Play with ORVO"),
        sz(aac + L"ORVO.Play", L"Icon", icon),
        sz(aac + L"ORVO.Play", L"MultiSelectModel", L"Player"),
        sz(aac + L"ORVO.Play\\command", L"", open),
        sz(aac + L"ORVO.Add", L"", L"Add to ORVO playlist"),
        sz(aac + L"ORVO.Add", L"MUIVerb", L"Add to ORVO playlist"),
        sz(aac + L"ORVO.Add", L"Icon", icon),
        sz(aac + L"ORVO.Add", L"MultiSelectModel", L"Player"),
        sz(aac + L"ORVO.Add\\command", L"", L"\"" + SPACED + L"\" --add \"%1\""),
    };
    for (std::size_t i = 0; i < first_ten.size(); ++i)
        EXPECT_TRUE(files[i] == first_ten[i]) << i;
    // 10 + 4: the play command of the second extension, which shows that the extension in the key
    // changes with each block.
    EXPECT_EQ(files[14].key, L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\ORVO.Play\\command");
    // The path stands whole between its quotes in all three texts.
    for (const std::wstring &text : data_of(files))
        if (text.find(L"ORVO.exe") != std::wstring::npos) {
            // Only texts that name the program are looked at; labels such as "Play with ORVO" do
            // not contain "ORVO.exe". The message prints the length because a wide text does not
            // go into a narrow stream as text.
            EXPECT_TRUE(text.starts_with(L"\"" + SPACED + L"\"")) << text.size();
        }
}

TEST(RegistrationLists, RemovalsNameOnlyWhatIsOurs)
{
    const std::vector<pw::RegistryRemoval> player = pw::default_player_removals({L".mp3", L".pls"});
    // A removal with a name deletes that one value; with std::nullopt it takes the whole key and
    // everything below it. The keys OpenWithProgids and RegisteredApplications are shared with
    // other programs, so there only the value is named.
    const std::vector<pw::RegistryRemoval> expected_player = {
        {L"Software\\Classes\\.mp3\\OpenWithProgids", L"ORVO.Media"},
        {L"Software\\Classes\\.pls\\OpenWithProgids", L"ORVO.Media"},
        {L"Software\\Classes\\ORVO.Media", std::nullopt},
        {L"Software\\Classes\\Applications\\ORVO.exe", std::nullopt},
        {L"Software\\ORVO", std::nullopt},
        {L"Software\\RegisteredApplications", L"ORVO"},
    };
    EXPECT_TRUE(player == expected_player);
    const std::vector<pw::RegistryRemoval> folder = {
        {L"Software\\Classes\\Directory\\shell\\ORVO.PlayFolder", std::nullopt}};
    EXPECT_TRUE(pw::folder_verb_removals() == folder);
    const std::vector<pw::RegistryRemoval> files = pw::file_verb_removals({L".flac"});
    const std::vector<pw::RegistryRemoval> expected_files = {
        {L"Software\\Classes\\SystemFileAssociations\\.flac\\shell\\ORVO.Play", std::nullopt},
        {L"Software\\Classes\\SystemFileAssociations\\.flac\\shell\\ORVO.Add", std::nullopt},
    };
    EXPECT_TRUE(files == expected_files);

    // Every key written is removed with its tree or by its value, and no
    // removal names a parent key that writing only created along the way.
    std::vector<pw::RegistryEntry> written = pw::default_player_entries(SPACED, {L".mp3"});
    const std::vector<pw::RegistryEntry> menu = pw::file_verb_entries(SPACED, {L".mp3"});
    written.insert(written.end(), menu.begin(), menu.end());
    std::vector<pw::RegistryRemoval> removals = pw::default_player_removals({L".mp3"});
    // The folder removals are added as well, so that the check on parent keys at the end covers
    // all three kinds.
    for (const std::vector<pw::RegistryRemoval> &more : {pw::file_verb_removals({L".mp3"}), pw::folder_verb_removals()})
        removals.insert(removals.end(), more.begin(), more.end());
    for (const pw::RegistryEntry &row : written) {
        const bool undone = std::any_of(removals.begin(), removals.end(), [&](const pw::RegistryRemoval &r) {
            // Key and name both have to match, since removing one value leaves the others in the
            // same key.
            if (r.name)
                return r.key == row.key && *r.name == row.name;
            // A whole key covers itself and what lies below it. The added backslash keeps a mere
            // common beginning from counting: "Software\ORVO" covers "Software\ORVO\Capabilities",
            // but would not cover a key called "Software\ORVOther".
            return row.key == r.key || row.key.starts_with(r.key + L"\\");
        });
        // Copies each wide character into a narrow one for the message, which works because the
        // keys here are plain ASCII.
        EXPECT_TRUE(undone) << std::string(row.key.begin(), row.key.end());
    }
    // These keys may hold entries of other programs or of Windows. Removing one of them would pass
    // the check above, as it covers our rows too, so it has to be ruled out separately.
    for (const pw::RegistryRemoval &removal : removals) {
        EXPECT_NE(removal.key, L"Software\\Classes\\.mp3");
        EXPECT_NE(removal.key, L"Software\\Classes\\SystemFileAssociations\\.mp3\\shell");
        EXPECT_NE(removal.key, L"Software\\Classes\\Applications");
    }
}

TEST(RegistrationLists, NoExtensionsLeaveTheFixedParts)
{
    EXPECT_EQ(pw::default_player_entries(SPACED, {}).size(), 10u);
    EXPECT_TRUE(pw::file_verb_entries(SPACED, {}).empty());
    // Without extensions the three whole keys and the one value in RegisteredApplications remain.
    EXPECT_EQ(pw::default_player_removals({}).size(), 4u);
    EXPECT_TRUE(pw::file_verb_removals({}).empty());
    // Each call builds a list of its own.
    std::vector<pw::RegistryEntry> first = pw::folder_verb_entries(SPACED);
    first[0].data = L"changed";
    EXPECT_EQ(pw::folder_verb_entries(SPACED)[0].data, L"Play with ORVO");
}
