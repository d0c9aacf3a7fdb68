// The registration entries written into the registry for real (under Wine),
// read back with reg.exe ("reg export" and "reg query /s") and compared with
// the tables, row by row; then removed again, with nothing of ours left and
// nothing else touched. Also the two batch files next to the program.
#include "platform/win32/registration.h"
#include "platform/win32/winregistry.h"
#include "platform/win32/winsys.h"
#include "support/extension_lists.h"
#include "support/regkeys.h"
#include "support/regread.h"
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>

using regread::Snapshot;
using regread::Value;
using namespace regkeys;
using wintest::utf8;
namespace pw = platform_win;

namespace {

using extension_lists::ALL;
using extension_lists::MENU;

// A program path with a space, an apostrophe, "%", letters outside ASCII
// (one of them outside the console's code page) and a "%1" of its own.
const std::wstring EXE = L"C:\\Program Files\\ORVO 100% d'\u00e9t\u00e9 \u20ac %1\\ORVO.exe";

// One value the registry must hold after writing. The tables of rows are spelled out in this file
// and not taken from the code under test, so a mistake there shows as a difference. An empty name
// means the key's default value; letter case does not matter, since lookups lower it.
struct Row {
    std::wstring key, name;
    unsigned kind;
    std::wstring data;
};

std::wstring quoted(const std::wstring &text)
{
    return L"\"" + text + L"\"";
}

// The Default apps and "Open with" table.
std::vector<Row> default_apps_table(const std::wstring &exe)
{
    // Gives "<exe>" "%1", with the program and the file each in quotes of their own. EXE holds a
    // "%1" as well, which must come back unchanged as part of the path.
    const std::wstring open = quoted(exe) + L" " + quoted(L"%1");
    const std::wstring icon = quoted(exe) + L",0";
    std::vector<Row> rows = {
        {L"Software\\Classes\\ORVO.Media", L"", REG_SZ, L"ORVO Media File"},
        {L"Software\\Classes\\ORVO.Media\\DefaultIcon", L"", REG_SZ, icon},
        {L"Software\\Classes\\ORVO.Media\\shell\\open\\command", L"", REG_SZ, open},
        {L"Software\\Classes\\ORVO.Media\\shell\\open", L"MultiSelectModel", REG_SZ, L"Player"},
        {L"Software\\Classes\\Applications\\ORVO.exe", L"FriendlyAppName", REG_SZ, L"ORVO Media Player"},
        {L"Software\\Classes\\Applications\\ORVO.exe\\shell\\open\\command", L"", REG_SZ, open},
        {L"Software\\Classes\\Applications\\ORVO.exe\\shell\\open", L"MultiSelectModel", REG_SZ, L"Player"},
        {L"Software\\ORVO\\Capabilities", L"ApplicationName", REG_SZ, L"ORVO"},
        {L"Software\\ORVO\\Capabilities", L"ApplicationDescription", REG_SZ, L"Orvo Media Player"},
        {L"Software\\RegisteredApplications", L"ORVO", REG_SZ, L"Software\\ORVO\\Capabilities"},
    };
    // Three rows for an extension on top of the ten fixed ones. The REG_NONE row has no data,
    // which an export shows as an empty "hex(0):".
    for (const std::wstring &ext : ALL) {
        rows.push_back({L"Software\\Classes\\" + ext + L"\\OpenWithProgids", L"ORVO.Media", REG_NONE, L""});
        rows.push_back({L"Software\\Classes\\Applications\\ORVO.exe\\SupportedTypes", ext, REG_SZ, L""});
        rows.push_back({L"Software\\ORVO\\Capabilities\\FileAssociations", ext, REG_SZ, L"ORVO.Media"});
    }
    return rows;
}

// Adds the five rows of one menu entry: four values on the verb's key, with the label both as
// default value and as MUIVerb, and the command on a key below it.
void verb_rows(std::vector<Row> &rows, const std::wstring &base, const std::wstring &label, const std::wstring &exe,
               const std::wstring &command)
{
    rows.push_back({base, L"", REG_SZ, label});
    rows.push_back({base, L"MUIVerb", REG_SZ, label});
    rows.push_back({base, L"Icon", REG_SZ, quoted(exe) + L",0"});
    rows.push_back({base, L"MultiSelectModel", REG_SZ, L"Player"});
    rows.push_back({base + L"\\command", L"", REG_SZ, command});
}

// The folder entry, then the two file entries of each audio and video extension.
std::vector<Row> right_click_table(const std::wstring &exe)
{
    const std::wstring open = quoted(exe) + L" " + quoted(L"%1");
    // Differs from `open` by the switch between program and file: "<exe>" --add "%1".
    const std::wstring add = quoted(exe) + L" --add " + quoted(L"%1");
    std::vector<Row> rows;
    verb_rows(rows, L"Software\\Classes\\Directory\\shell\\ORVO.PlayFolder", L"Play with ORVO", exe, open);
    for (const std::wstring &ext : MENU) {
        const std::wstring shell = L"Software\\Classes\\SystemFileAssociations\\" + ext + L"\\shell\\";
        verb_rows(rows, shell + L"ORVO.Play", L"Play with ORVO", exe, open);
        verb_rows(rows, shell + L"ORVO.Add", L"Add to ORVO playlist", exe, add);
    }
    return rows;
}

// Where our entries and the other programs' values beside them live.
const std::vector<std::wstring> ROOTS = {L"Software\\Classes", L"Software\\ORVO", L"Software\\RegisteredApplications"};

// The merge takes over keys the target does not have yet; the roots do not overlap, so none is
// dropped. A root that does not exist adds nothing.
Snapshot export_roots()
{
    Snapshot all;
    for (const std::wstring &root : ROOTS)
        all.merge(regread::exported(root));
    return all;
}

// The same roots in the listing's form. Its data is written differently from an export's, so a
// test that uses both takes a "before" of each kind.
Snapshot query_roots()
{
    Snapshot all;
    for (const std::wstring &root : ROOTS)
        all.merge(regread::queried(root));
    return all;
}

// Snapshots hold their keys in lower case, so a key written as in the tables has to pass through
// here before it is looked up.
std::wstring key_of(const std::wstring &key)
{
    return regread::lower(key);
}

bool is_under(const std::wstring &key, const std::wstring &tree)
{
    const std::wstring k = key_of(key), t = key_of(tree);
    // The character after the tree's name must be a backslash: software\orvo covers
    // software\orvo\extra but not software\orvox. The size is compared first, so that character
    // exists when it is read.
    return k == t || (k.size() > t.size() && k.starts_with(t) && k[t.size()] == L'\\');
}

std::string describe(const std::wstring &key, const std::wstring &name)
{
    return utf8(key) + " [" + utf8(name) + "]";
}

// Every row is there with its kind and data; every value that was there
// before and is no row is unchanged; no other value appeared; new keys are
// row keys or their parents.
void expect_written(const Snapshot &before, const Snapshot &after, const std::vector<Row> &rows,
                    bool query_form = false)
{
    // What the rows account for: the exact values, and the keys with their parents. The loops
    // further down measure the rest of the registry against these two sets.
    std::set<std::pair<std::wstring, std::wstring>> row_values;
    std::set<std::wstring> row_keys;
    for (const Row &row : rows) {
        row_values.insert({key_of(row.key), regread::lower(row.name)});
        // Walks up from the row's key: a\b\c adds a\b\c, a\b and a. The break on a name without a
        // backslash has to come before the next resize, as rfind would find nothing to cut at.
        for (std::wstring key = key_of(row.key);; key.resize(key.rfind(L'\\'))) {
            row_keys.insert(key);
            if (key.find(L'\\') == std::wstring::npos)
                break;
        }
        const auto key = after.find(key_of(row.key));
        // A failed assertion leaves this function but not the test that called it, so the test
        // goes on with its later steps. Here it also keeps the end iterator from being used.
        ASSERT_NE(key, after.end()) << describe(row.key, row.name);
        const auto value = key->second.find(regread::lower(row.name));
        ASSERT_NE(value, key->second.end()) << describe(row.key, row.name);
        EXPECT_EQ(value->second.kind, row.kind) << describe(row.key, row.name);
        std::wstring data = row.data;
        // REG_NONE rows carry no text, so they are compared as they are.
        if (query_form && row.kind == REG_SZ) {
            // reg query prints in the console's code page: compare with what
            // that page can hold of the row's text.
            const int n = WideCharToMultiByte(CP_OEMCP, 0, data.c_str(), int(data.size()), nullptr, 0, nullptr, nullptr);
            // The first call measured the text, this buffer takes the bytes, and reading them back
            // gives the expected text. A letter the page lacks is replaced on the way, so it is
            // not demanded of the listing.
            std::string bytes(std::size_t(n), '\0');
            WideCharToMultiByte(CP_OEMCP, 0, data.c_str(), int(data.size()), bytes.data(), n, nullptr, nullptr);
            data = winsys::console_text(bytes);
        }
        EXPECT_EQ(utf8(value->second.data), utf8(data)) << describe(row.key, row.name);
    }
    // Now the other way round: the rows are known to be there, and this loop looks for what the
    // writing should not have brought or altered.
    for (const auto &[key, values] : after) {
        const auto old = before.find(key);
        // Creating a deep key also creates the missing ones above it, which is why parents of rows
        // are accepted as new.
        if (old == before.end()) {
            EXPECT_TRUE(row_keys.count(key)) << "a key that is no row's: " << utf8(key);
        }
        for (const auto &[name, value] : values) {
            // Compared with its row above; its data may rightly differ from what was there before.
            if (row_values.count({key, name}))
                continue;
            // A key that is new has no old entry, so a value on it that belongs to no row is an
            // extra one. This has to be settled before `old` is used in the next step.
            ASSERT_NE(old, before.end()) << "a value that is no row's: " << describe(key, name);
            const auto was = old->second.find(name);
            ASSERT_NE(was, old->second.end()) << "a value that is no row's: " << describe(key, name);
            EXPECT_EQ(was->second, value) << "changed: " << describe(key, name);
        }
    }
    // A key that vanished cannot turn up in the loop over `after`, so the old keys are walked as
    // well.
    for (const auto &[key, values] : before) {
        if (!row_keys.count(key)) {
            EXPECT_TRUE(after.count(key)) << "gone: " << utf8(key);
        }
    }
}

// After the removals: every key and value of `before` outside the removed
// trees is there unchanged; the keys that writing made along the way stay,
// empty; nothing else is left.
void expect_removed(const Snapshot &before, const Snapshot &after, const std::vector<std::wstring> &trees)
{
    // True for a tree's own key and for keys below it, in any letter case.
    const auto removed = [&](const std::wstring &key) {
        for (const std::wstring &tree : trees)
            if (is_under(key, tree))
                return true;
        return false;
    };
    for (const auto &[key, values] : before) {
        if (removed(key)) {
            // Inside a removed tree even keys that were there beforehand must be gone, whoever
            // made them.
            EXPECT_FALSE(after.count(key)) << "still there: " << utf8(key);
            continue;
        }
        const auto now = after.find(key);
        ASSERT_NE(now, after.end()) << "gone: " << utf8(key);
        // Compares the whole key at once, so a value lost, added or changed fails it alike.
        EXPECT_TRUE(now->second == values) << "changed: " << utf8(key);
    }
    // Finds leftovers that `before` knows nothing of. Writing creates keys such as
    // .aac\OpenWithProgids, and removing takes just our value out of them, so such a key may stay
    // as long as it is empty.
    for (const auto &[key, values] : after) {
        EXPECT_FALSE(removed(key)) << "still there: " << utf8(key);
        if (!before.count(key)) {
            EXPECT_TRUE(values.empty()) << "left with values: " << utf8(key);
        }
    }
}

// Each case starts without any of our keys, with other programs' values
// where ours go, and ends the same way.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also clears what a run that broke off before its TearDown left behind.
        clean();
        // From here on come values that are not ours, placed in the same keys as our entries or
        // right beside them. A removal that reaches too far takes one of them along and shows in
        // the comparison.
        set_text(L"Software\\Classes\\.mp3", L"", L"mp3file");
        set_none(L"Software\\Classes\\.mp3\\OpenWithProgids", L"Other.Media");
        set_none(L"Software\\Classes\\.mp4\\OpenWithProgids", L"Other.Media");
        set_text(L"Software\\Classes\\Applications\\other.exe", L"FriendlyAppName", L"Other");
        set_text(L"Software\\RegisteredApplications", L"Other", L"Software\\Other\\Capabilities");
        // Another program's verb for an extension that gets our verbs too: removing ours must
        // leave this sibling and the shell key above it.
        set_text(L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\Other.Play\\command", L"",
                 L"\"C:\\Other\\other.exe\" \"%1\"");
        set_text(L"Software\\Classes\\Directory\\shell\\Other.Verb", L"", L"Other");
    }
    void TearDown() override { clean(); }

    // Deletes whole trees of the current user, Applications and SystemFileAssociations among them,
    // with whatever else they hold. The tests therefore need a registry kept for them, not one in
    // daily use.
    static void clean()
    {
        for (const std::wstring &ext : ALL)
            remove_tree(L"Software\\Classes\\" + ext);
        for (const wchar_t *key :
             {L"Software\\Classes\\ORVO.Media", L"Software\\Classes\\Applications", L"Software\\ORVO",
              L"Software\\Classes\\SystemFileAssociations", L"Software\\Classes\\Directory"})
            remove_tree(key);
        // This key is shared, so just the two values the tests deal with are taken out. The
        // results are ignored, as a value may not be there.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"ORVO");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"Other");
    }
};

}  // namespace

TEST_F(Registration, DefaultAppsEntriesReadBackAsTheirTable)
{
    // Both snapshots have to be taken before anything is written, one for each way of reading
    // back.
    const Snapshot before = export_roots();
    const Snapshot before_query = query_roots();
    const std::vector<pw::RegistryEntry> entries = pw::default_player_entries(EXE, ALL);
    // Ten fixed entries and three for an extension: 10 + 3 * 75 = 235. A change to the list of
    // extensions changes this number and the count of removals below.
    ASSERT_EQ(entries.size(), 235u);
    // The call returns a value when something failed, so having none means that the entries were
    // written.
    ASSERT_FALSE(winregistry::apply_entries(entries).has_value());

    const std::vector<Row> table = default_apps_table(EXE);
    expect_written(before, export_roots(), table);
    expect_written(before_query, query_roots(), table, true);
    // Other programs' values where ours went are still there.
    EXPECT_TRUE(has_value(L"Software\\Classes\\.mp3\\OpenWithProgids", L"Other.Media"));
    EXPECT_TRUE(has_value(L"Software\\RegisteredApplications", L"Other"));

    // Someone else's key below one we own goes with it.
    set_text(L"Software\\ORVO\\Extra\\Deep", L"x", L"y");
    // Set after `before` was taken and inside trees that are removed, so the check below demands
    // that these two are gone as well.
    set_text(L"Software\\Classes\\ORVO.Media\\shell\\edit\\command", L"", L"other");
    const std::vector<pw::RegistryRemoval> removals = pw::default_player_removals(ALL);
    // One removal for each of the 75 extensions, three whole trees and the value under
    // RegisteredApplications: 75 + 3 + 1 = 79.
    ASSERT_EQ(removals.size(), 79u);
    ASSERT_FALSE(winregistry::apply_removals(removals).has_value());
    // The Applications key itself is not in the list, so other.exe beside our program must come
    // through unchanged.
    expect_removed(before, export_roots(),
                   {L"Software\\Classes\\ORVO.Media", L"Software\\Classes\\Applications\\ORVO.exe", L"Software\\ORVO"});
    EXPECT_FALSE(has_value(L"Software\\RegisteredApplications", L"ORVO"));
    EXPECT_TRUE(has_value(L"Software\\Classes\\.mp3\\OpenWithProgids", L"Other.Media"));
    // Within one key our value is gone while the other program's, checked just above, stays.
    EXPECT_FALSE(has_value(L"Software\\Classes\\.mp3\\OpenWithProgids", L"ORVO.Media"));
    EXPECT_TRUE(has_key(L"Software\\Classes\\.aac\\OpenWithProgids"));  // made by writing; stays
    EXPECT_FALSE(has_key(L"Software\\ORVO"));
}

TEST_F(Registration, RightClickEntriesReadBackAsTheirTable)
{
    const Snapshot before = export_roots();
    const Snapshot before_query = query_roots();
    // Folder and file entries come from separate calls and are written as one list, in the order
    // of the table.
    std::vector<pw::RegistryEntry> entries = pw::folder_verb_entries(EXE);
    const std::vector<pw::RegistryEntry> files = pw::file_verb_entries(EXE, MENU);
    entries.insert(entries.end(), files.begin(), files.end());
    // Five values for the folder verb and two verbs of five values for an extension: 5 + 10 * 72 =
    // 725.
    ASSERT_EQ(entries.size(), 725u);
    ASSERT_FALSE(winregistry::apply_entries(entries).has_value());

    const std::vector<Row> table = right_click_table(EXE);
    expect_written(before, export_roots(), table);
    expect_written(before_query, query_roots(), table, true);
    // Playlists get no right-click entries.
    EXPECT_FALSE(has_key(L"Software\\Classes\\SystemFileAssociations\\.m3u"));

    std::vector<pw::RegistryRemoval> removals = pw::folder_verb_removals();
    const std::vector<pw::RegistryRemoval> file_removals = pw::file_verb_removals(MENU);
    removals.insert(removals.end(), file_removals.begin(), file_removals.end());
    // One tree for the folder verb and two for an extension: 1 + 2 * 72 = 145.
    ASSERT_EQ(removals.size(), 145u);
    ASSERT_FALSE(winregistry::apply_removals(removals).has_value());
    std::vector<std::wstring> trees;
    // The trees come from the removals themselves, so the comparison shows that what the list
    // names is gone and nothing else. The checks by name after it catch a list that names too
    // much, such as a whole shell key.
    for (const pw::RegistryRemoval &removal : removals)
        trees.push_back(removal.key);
    expect_removed(before, export_roots(), trees);
    EXPECT_TRUE(has_key(L"Software\\Classes\\SystemFileAssociations\\.aac\\shell"));  // made by writing; stays
    EXPECT_TRUE(has_key(L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\Other.Play\\command"));
    EXPECT_TRUE(has_key(L"Software\\Classes\\Directory\\shell\\Other.Verb"));
}

TEST_F(Registration, WritingAgainPutsTheNewPathInEveryRow)
{
    const std::wstring moved = L"D:\\Apps\\ORVO\\ORVO.exe";
    ASSERT_FALSE(winregistry::apply_entries(pw::default_player_entries(EXE, ALL)).has_value());
    // Taken after the first writing, so the old path is part of it. The rows are then checked
    // against the new path, and any other value has to be as it was.
    const Snapshot before = export_roots();
    ASSERT_FALSE(winregistry::apply_entries(pw::default_player_entries(moved, ALL)).has_value());
    expect_written(before, export_roots(), default_apps_table(moved));
}

TEST_F(Registration, RemovingWhatIsNotThereIsDone)
{
    // None of our entries exist at this point, just the other programs' values from SetUp.
    const Snapshot before = export_roots();
    std::vector<pw::RegistryRemoval> removals = pw::default_player_removals(ALL);
    // Joins the three lists, so every kind of removal meets a target that is missing.
    for (const std::vector<pw::RegistryRemoval> &more : {pw::folder_verb_removals(), pw::file_verb_removals(MENU)})
        removals.insert(removals.end(), more.begin(), more.end());
    EXPECT_FALSE(winregistry::apply_removals(removals).has_value());
    // Equal as a whole: the removals neither touched a value nor created a key on the way to a
    // missing one.
    EXPECT_TRUE(export_roots() == before);
}

TEST_F(Registration, AFailedRowStopsTheListAndKeepsWhatCameBefore)
{
    // A key name longer than the registry allows fails for real.
    const std::wstring too_long = L"Software\\ORVO\\" + std::wstring(300, L'x');
    // The bad row stands between two good ones, so both sides of the failure can be seen. Its last
    // key name has 300 characters, and the registry allows 255.
    const std::vector<pw::RegistryEntry> rows = {
        {L"Software\\ORVO\\First", L"a", std::wstring(L"1")},
        {too_long, L"b", std::wstring(L"2")},
        {L"Software\\ORVO\\Third", L"c", std::wstring(L"3")},
    };
    const winregistry::Outcome error = winregistry::apply_entries(rows);
    ASSERT_TRUE(error.has_value());
    // The error names the failed row by its key as given, along with the system's code and a text
    // for it.
    EXPECT_EQ(error->key, too_long);
    EXPECT_NE(error->code, 0);
    EXPECT_FALSE(error->text.empty());
    // The list is written in order and not rolled back: the first row stays, and the third is
    // never reached.
    EXPECT_TRUE(has_value(L"Software\\ORVO\\First", L"a"));
    EXPECT_FALSE(has_key(L"Software\\ORVO\\Third"));
}

namespace {

// The two batch files as they ship, next to a program file in a folder of the
// given name, started as a double-click starts them: the file itself is the
// program, and Windows hands it to its command interpreter.
class BatchFolder {
public:
    // The batch files must lie beside the test program, since they are copied from there;
    // copy_file throws when one is missing, and that fails the test. They go into a folder below
    // the temporary one because its name is what the tests vary.
    explicit BatchFolder(const std::wstring &name) : _folder(std::filesystem::path(_dir.path()) / name)
    {
        wchar_t own[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
        const std::filesystem::path shipped = std::filesystem::path(std::wstring(own, n)).parent_path();
        std::filesystem::create_directories(_folder);
        for (const wchar_t *file : {L"Set-ORVO-Defaults.bat", L"Remove-ORVO-Defaults.bat"})
            std::filesystem::copy_file(shipped / file, _folder / file);
        // Needs _folder to exist. The result is kept for ready(), because a gtest assertion that
        // returns early cannot be used in a constructor.
        _ready = wintest::write_file(exe(), "MZ");
    }

    bool ready() const { return _ready; }
    std::wstring exe() const { return (_folder / L"ORVO.exe").wstring(); }

    winsys::ProcessRun run(const wchar_t *name) const
    {
        const std::wstring batch = (_folder / name).wstring();
        // The limit is two minutes. A run that could not be made fails the test here, while the
        // exit code is left to the caller, as one test expects a failure.
        winsys::ProcessRun run = winsys::run_captured(batch, {batch}, 120000, true);
        EXPECT_TRUE(run.error.empty()) << utf8(run.error);
        return run;
    }

private:
    // Must stay above _folder: members are set up in the order they are declared, and _folder is
    // built from this folder's path. The copies are deleted with it.
    wintest::TempDir _dir;
    std::filesystem::path _folder;
    bool _ready = false;
};

}  // namespace

TEST_F(Registration, BatchFilesWriteAndRemoveTheSameEntries)
{
    // Folders with a space and letters outside ASCII, and with the characters
    // the command interpreter gives a meaning of its own.
    for (const wchar_t *name : {L"Media Player \u00e9t\u00e9", L"Tom & Jerry (live) ^2"}) {
        // Adds the folder's name to failures reported from the helpers, which could not otherwise
        // be told apart between the rounds.
        SCOPED_TRACE(utf8(name));
        const BatchFolder folder(name);
        ASSERT_TRUE(folder.ready());
        // The rows are expected to hold this very path, so the script has to get the folder's name
        // into the registry unharmed, with its "&", parentheses and "^".
        const std::wstring exe = folder.exe();

        // Taken anew in each round: empty keys that the first round left behind are part of the
        // second one's starting point.
        const Snapshot before = export_roots();
        winsys::ProcessRun run = folder.run(L"Set-ORVO-Defaults.bat");
        EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
        expect_written(before, export_roots(), default_apps_table(exe));

        // The removal takes the right-click entries along.
        ASSERT_FALSE(winregistry::apply_entries(pw::folder_verb_entries(exe)).has_value());
        // Written straight through the code under test, since the table checked above holds no
        // right-click entries. Without this the removal of those trees would have nothing to
        // prove.
        ASSERT_FALSE(winregistry::apply_entries(pw::file_verb_entries(exe, MENU)).has_value());
        run = folder.run(L"Remove-ORVO-Defaults.bat");
        EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
        // The four fixed trees; the two verbs of each menu extension are added from the removal
        // list below.
        std::vector<std::wstring> trees = {L"Software\\Classes\\ORVO.Media",
                                           L"Software\\Classes\\Applications\\ORVO.exe", L"Software\\ORVO",
                                           L"Software\\Classes\\Directory\\shell\\ORVO.PlayFolder"};
        for (const pw::RegistryRemoval &removal : pw::file_verb_removals(MENU))
            trees.push_back(removal.key);
        expect_removed(before, export_roots(), trees);
        EXPECT_FALSE(has_value(L"Software\\RegisteredApplications", L"ORVO"));
        EXPECT_FALSE(has_value(L"Software\\Classes\\.mp3\\OpenWithProgids", L"ORVO.Media"));
        EXPECT_TRUE(has_value(L"Software\\Classes\\.mp3\\OpenWithProgids", L"Other.Media"));
    }
}

TEST_F(Registration, BatchFilesSayWhenTheImportFails)
{
    const BatchFolder folder(L"ORVO");
    ASSERT_TRUE(folder.ready());
    winsys::ProcessRun run = folder.run(L"Set-ORVO-Defaults.bat");
    // Has to succeed, so that entries exist which the failed removal further down can leave in
    // place.
    ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;

    // Each file writes what it imports into the temporary folder: one that
    // does not exist makes the import fail.
    wintest::TempDir dir;
    // Changes this process's own environment, which the batch files inherit. The folder name is
    // never created. The old value comes back when the object goes, before `dir` is deleted.
    const wintest::ScopedVariable temp(L"TEMP", dir.file(L"missing"));

    run = folder.run(L"Remove-ORVO-Defaults.bat");
    // Three signs of one failure: the exit code, no message of success, and the message of failure
    // in the normal output.
    EXPECT_EQ(run.exit_code, 1u) << run.out << run.err;
    EXPECT_EQ(run.out.find("were removed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Windows did not accept the removal"), std::string::npos) << run.out;
    // The entry from the first run is still there, so the message agrees with the registry.
    EXPECT_TRUE(has_key(L"Software\\Classes\\ORVO.Media"));

    // Those entries would look the same after a successful import, so here the exit code and the
    // messages alone show the failure.
    run = folder.run(L"Set-ORVO-Defaults.bat");
    EXPECT_EQ(run.exit_code, 1u) << run.out << run.err;
    EXPECT_EQ(run.out.find("is now in"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Windows did not accept the entries"), std::string::npos) << run.out;
}
