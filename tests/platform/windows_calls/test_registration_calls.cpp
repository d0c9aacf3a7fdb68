// Registering with Windows as a Windows build runs it, against the stand-in
// registry: which program files qualify, what each operation writes, removes
// and answers, what it logs, when the shell is told, the start-up refresh,
// and that the refresh and the user's switch take turns.
#include "platform/platform_win.h"
#include "support/testsupport.h"
#include "winsys_standin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace pw = platform_win;
using testsupport::LogCapture;
using winsys_standin::calls;

namespace {

// Compared whole with the result's message, so a change of wording in the program has to be made
// here as well.
const QString NOT_HERE = QStringLiteral("This only works in ORVO.exe on Windows.");
// The key whose presence tells the start-up refresh that the right-click entries are on. When it
// is absent, the refresh stops after this one question.
const std::wstring FOLDER_COMMAND = L"Software\\Classes\\Directory\\shell\\ORVO.PlayFolder\\command";
// The refresh reads this key's default text to decide whether the rows are current, so the tests
// make the entries stale by spoiling this value alone.
const std::wstring MP4_PLAY = L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\ORVO.Play\\command";

class RegistrationCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        winsys_standin::reset();
        exe = folder.filePath(QStringLiteral("ORVO.exe"));
        QFile file(exe);
        // An empty file is enough, because the tests need a file of the right name and not its
        // contents. Opening it for writing creates it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Counts values and not keys: a key holding two values adds two, and a key left without values
    // adds nothing.
    static std::size_t value_count()
    {
        std::size_t n = 0;
        for (const auto &[key, values] : calls().registry)
            n += values.size();
        return n;
    }
    // An empty `name` asks for the key's default value. A missing key or value gives nullopt,
    // which differs from a value that is there with empty text. The lookup uses `find`, since
    // `operator[]` on the map would create the key it was asked about.
    static std::optional<std::wstring> text_at(const std::wstring &key, const std::wstring &name = L"")
    {
        const auto found = calls().registry.find(key);
        if (found == calls().registry.end() || !found->second.count(name))
            return std::nullopt;
        return found->second.at(name).data;
    }
    // Matches by the start of the line, so "notify" finds `notify_associations_changed()`, while
    // "apply_entries(725)" also pins the number of rows.
    static long asked_count(std::wstring_view prefix)
    {
        return std::count_if(calls().asked.begin(), calls().asked.end(),
                             [&](const std::wstring &line) { return line.starts_with(prefix); });
    }
    // Other programs' values beside ours.
    static void other_programs()
    {
        // Three values in places the program writes to or near: a value beside its own under a
        // shared key, another in the list of registered applications, and a sibling key under the
        // same `shell`. They are the `+ 3` in the counts below.
        calls().registry[L"Software\\Classes\\.mp3\\OpenWithProgids"][L"Other.Media"] = {0, L""};
        calls().registry[L"Software\\RegisteredApplications"][L"Other"] = {1, L"Software\\Other\\Capabilities"};
        calls().registry[L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\Other.Play"][L""] = {1, L"x"};
    }
    static void expect_other_programs_kept()
    {
        EXPECT_EQ(text_at(L"Software\\Classes\\.mp3\\OpenWithProgids", L"Other.Media"), L"");
        EXPECT_EQ(text_at(L"Software\\RegisteredApplications", L"Other"), L"Software\\Other\\Capabilities");
        EXPECT_EQ(text_at(L"Software\\Classes\\SystemFileAssociations\\.mp4\\shell\\Other.Play"), L"x");
    }
    // Code 5 and the text come out in different places: the log shows both as "[WinError 5] Access
    // is denied.", the result's message the text alone.
    static winregistry::Error denied(const std::wstring &key)
    {
        return {5, L"Access is denied.", key};
    }

    QTemporaryDir folder;
    QString exe;
};

}  // namespace

// Qualifying takes both the name, in any letter case, and an existing plain file. Each refused
// path fails on one of these, or is no path at all.
TEST_F(RegistrationCalls, OnlyTheBuiltProgramFileQualifies)
{
    QDir(folder.path()).mkdir(QStringLiteral("dir"));
    // Makes a folder, not a file, with the program's name, so a check for mere existence would let
    // it through.
    QDir(folder.path()).mkpath(QStringLiteral("dir/ORVO.exe"));
    const QString upper = folder.filePath(QStringLiteral("orvo.EXE"));
    const QString other = folder.filePath(QStringLiteral("ORVO2.exe"));
    // Both files really exist, so `other` can be refused for its name alone and not for being
    // missing.
    for (const QString &path : {upper, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        std::optional<QString> exe;
        bool qualifies;
    } cases[] = {
        {exe, true},
        {upper, true},
        {other, false},
        {folder.filePath(QStringLiteral("dir/ORVO.exe")), false},  // a folder of that name
        {folder.filePath(QStringLiteral("missing/ORVO.exe")), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pw::can_register(c.exe), c.qualifies) << c.exe.value_or("(none)").toStdString();
    // Answered at once: the registry is not asked.
    EXPECT_TRUE(calls().asked.empty());
}

TEST_F(RegistrationCalls, RegisteringWritesEveryRowThenTellsTheShell)
{
    other_programs();
    LogCapture log;
    EXPECT_EQ(pw::register_default_player(exe), (SystemChangeResult{true, {}}));
    // Comparing the whole list proves the order too: the rows go in as one batch of 235, and the
    // shell is told once, afterwards.
    EXPECT_EQ(calls().asked, (std::vector<std::wstring>{L"apply_entries(235)", L"notify_associations_changed()"}));
    // The total comes out at 238 only if the 235 rows land on 235 different values and none falls
    // on the three planted ones.
    EXPECT_EQ(value_count(), 235u + 3);
    // The path stands in quotes so that one with spaces stays a single argument; `%1` is where the
    // shell puts the file to open.
    const std::wstring open = L"\"" + exe.toStdWString() + L"\" \"%1\"";
    EXPECT_EQ(text_at(L"Software\\Classes\\ORVO.Media\\shell\\open\\command"), open);
    // This value counts by its name and holds empty text. A missing one would give nullopt and
    // fail the comparison.
    EXPECT_EQ(text_at(L"Software\\Classes\\.pls\\OpenWithProgids", L"ORVO.Media"), L"");
    expect_other_programs_kept();
    EXPECT_TRUE(log.text().isEmpty());

    // Removing: ours go, the others' stay, the shell is told.
    calls().asked.clear();
    EXPECT_EQ(pw::unregister_default_player(), (SystemChangeResult{true, {}}));
    // The 79 removals clear all 235 values, so a single removal can take away more than one.
    EXPECT_EQ(calls().asked, (std::vector<std::wstring>{L"apply_removals(79)", L"notify_associations_changed()"}));
    EXPECT_EQ(value_count(), 3u);
    expect_other_programs_kept();
    // Nothing there: done all the same, and the shell is told.
    calls().asked.clear();
    EXPECT_EQ(pw::unregister_default_player(), (SystemChangeResult{true, {}}));
    EXPECT_EQ(asked_count(L"notify_associations_changed"), 1);
}

TEST_F(RegistrationCalls, AFileThatDoesNotQualifyIsRefusedQuietly)
{
    LogCapture log;
    const QString other = folder.filePath(QStringLiteral("player.exe"));
    // A copy with the same contents under another name, which leaves the name as the ground for
    // refusal.
    QFile(exe).copy(other);
    EXPECT_EQ(pw::register_default_player(other), (SystemChangeResult{false, NOT_HERE}));
    EXPECT_EQ(pw::register_default_player(std::nullopt), (SystemChangeResult{false, NOT_HERE}));
    EXPECT_TRUE(calls().asked.empty());
    EXPECT_TRUE(log.text().isEmpty());
}

TEST_F(RegistrationCalls, ARegistryErrorIsTheResultAndTheLogsRecord)
{
    int rows = 0;
    // The hook runs before a row is stored. The 100th call is refused, so rows 1 to 99 are in the
    // registry when the batch stops.
    calls().before_write = [&](const pw::RegistryEntry &entry) -> winregistry::Outcome {
        if (++rows == 100)
            return denied(entry.key);
        return std::nullopt;
    };
    LogCapture log;
    EXPECT_EQ(pw::register_default_player(exe), (SystemChangeResult{false, QStringLiteral("Access is denied.")}));
    EXPECT_EQ(value_count(), 99u);  // the rows before it stay
    EXPECT_EQ(asked_count(L"notify"), 0);  // the shell is not told
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not register ORVO as a player"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("[WinError 5] Access is denied.")));

    calls().before_removal = [&](const pw::RegistryRemoval &removal) -> winregistry::Outcome {
        return denied(removal.key);
    };
    EXPECT_EQ(pw::unregister_default_player(), (SystemChangeResult{false, QStringLiteral("Access is denied.")}));
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not remove ORVO's file associations")));
    EXPECT_EQ(pw::set_folder_verb(exe, false), (SystemChangeResult{false, QStringLiteral("Access is denied.")}));
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not change the folder menu entry")));
    // The records were not cleared in this test, so the zero covers all three failures:
    // registering, unregistering and switching the folder entry off.
    EXPECT_EQ(asked_count(L"notify"), 0);
}

TEST_F(RegistrationCalls, TheRightClickEntriesGoOnAndOffTogether)
{
    other_programs();
    EXPECT_FALSE(pw::folder_verb_installed());
    EXPECT_EQ(pw::set_folder_verb(exe, true), (SystemChangeResult{true, {}}));
    // The one switch covers the folder entry and the entries for file types, 725 rows in one
    // batch.
    EXPECT_EQ(asked_count(L"apply_entries(725)"), 1);
    EXPECT_EQ(value_count(), 725u + 3);
    EXPECT_TRUE(pw::folder_verb_installed());
    // On again: written anew, and done.
    EXPECT_EQ(pw::set_folder_verb(exe, true), (SystemChangeResult{true, {}}));
    // Still one batch per call, two in all, because the records run on from the first.
    EXPECT_EQ(asked_count(L"apply_entries(725)"), 2);

    // A copy that does not qualify may not put them on, not even over its own.
    const QString copy = folder.filePath(QStringLiteral("copy.exe"));
    QFile(exe).copy(copy);
    calls().asked.clear();
    // The entries are on at this point. The refusal comes before the registry is touched, so they
    // go on naming the file that put them there.
    EXPECT_EQ(pw::set_folder_verb(copy, true), (SystemChangeResult{false, NOT_HERE}));
    EXPECT_TRUE(calls().asked.empty());
    // ...but any copy may take them off.
    EXPECT_EQ(pw::set_folder_verb(std::nullopt, false), (SystemChangeResult{true, {}}));
    // Going from 728 values to the three planted ones takes 145 removals, and the shell is told
    // once for the lot.
    EXPECT_EQ(asked_count(L"apply_removals(145)"), 1);
    EXPECT_EQ(asked_count(L"notify"), 1);
    EXPECT_EQ(value_count(), 3u);
    EXPECT_FALSE(pw::folder_verb_installed());
    expect_other_programs_kept();
}

TEST_F(RegistrationCalls, TheStartUpRefreshRewritesOnlyWhatNamesAnotherFile)
{
    LogCapture log;
    // Off: one key test and nothing more.
    EXPECT_FALSE(pw::refresh_menu_entries(exe));
    // The whole list is compared, so that any further registry access at start-up shows here when
    // the entries are off.
    EXPECT_EQ(calls().asked, std::vector<std::wstring>{L"key_exists(" + FOLDER_COMMAND + L")"});

    // On and current: one more read, nothing written.
    ASSERT_TRUE(pw::set_folder_verb(exe, true).ok);
    calls().asked.clear();
    EXPECT_FALSE(pw::refresh_menu_entries(exe));
    EXPECT_EQ(calls().asked, (std::vector<std::wstring>{L"key_exists(" + FOLDER_COMMAND + L")",
                                                         L"default_text(" + MP4_PLAY + L")"}));

    // The folder renamed from orvo to ORVO: a case difference is a difference.
    const struct {
        // Each change touches the .mp4 value and leaves the folder key in place, so the refresh
        // gets past its first test and must decide by the text. The last case keeps the right text
        // and changes just its kind, so the kind has to be looked at as well.
        const char *why;
        std::function<void()> change;
    } stale[] = {
        {"letter case", [&] { calls().registry[MP4_PLAY][L""].data =
                                  QString(QLatin1Char('"') + exe + QStringLiteral("\" \"%1\"")).toLower().toStdWString(); }},
        {"another folder", [&] { calls().registry[MP4_PLAY][L""].data = L"\"C:\\Old\\ORVO.exe\" \"%1\""; }},
        // Older versions wrote the folder entry only.
        {"no file entries", [&] { calls().registry.erase(MP4_PLAY); }},
        {"not text", [&] { calls().registry[MP4_PLAY][L""].kind = 0; }},
    };
    // A successful refresh puts every row right again, so each case starts from current entries
    // and spoils one thing.
    for (const auto &c : stale) {
        c.change();
        calls().asked.clear();
        EXPECT_TRUE(pw::refresh_menu_entries(exe)) << c.why;
        EXPECT_EQ(asked_count(L"apply_entries(725)"), 1) << c.why;
        EXPECT_EQ(asked_count(L"notify"), 1) << c.why;
        EXPECT_EQ(text_at(MP4_PLAY), L"\"" + exe.toStdWString() + L"\" \"%1\"") << c.why;
    }
    // One record for each of the four cases. The two earlier calls that answered false must not
    // have added any.
    EXPECT_EQ(log.text().count(QStringLiteral("INFO Right-click menu entries updated for ") + exe), 4);

    // A program file that does not qualify changes nothing.
    calls().registry[MP4_PLAY][L""].data = L"old";
    // The entry was made stale just before, so it is the path, where no file exists, that holds
    // the rewrite back.
    EXPECT_FALSE(pw::refresh_menu_entries(folder.filePath(QStringLiteral("elsewhere/ORVO.exe"))));
    EXPECT_EQ(text_at(MP4_PLAY), L"old");

    // A failed rewrite is logged and answers false.
    calls().before_write = [&](const pw::RegistryEntry &entry) -> winregistry::Outcome { return denied(entry.key); };
    // The entry still reads "old" and `exe` qualifies, so this call does get as far as writing,
    // and the first row is refused.
    EXPECT_FALSE(pw::refresh_menu_entries(exe));
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not update the right-click menu entries")));
}

TEST_F(RegistrationCalls, TheRefreshAndTheSwitchTakeTurns)
{
    // The refresh is part-way through its rows when the user switches the
    // entries off: the switch must not be undone by the rows still to come.
    ASSERT_TRUE(pw::set_folder_verb(exe, true).ok);
    calls().registry[MP4_PLAY][L""].data = L"\"C:\\Old\\ORVO.exe\" \"%1\"";

    // Guards `mid_refresh` and `switch_started`. `removal_seen` is atomic because the removal hook
    // sets it without taking this lock.
    std::mutex m;
    std::condition_variable changed;
    bool mid_refresh = false;
    bool switch_started = false;
    std::atomic<bool> removal_seen{false};
    int rows = 0;
    calls().before_write = [&](const pw::RegistryEntry &) -> winregistry::Outcome {
        // Stops the refresh at row 100 of 725, before that row is stored, so 626 rows are still to
        // be written when the switch comes.
        if (++rows != 100)
            return std::nullopt;
        std::unique_lock<std::mutex> held(m);
        mid_refresh = true;
        changed.notify_all();
        // The lock is given up while waiting, which lets the test's thread see `mid_refresh` and
        // set `switch_started`.
        changed.wait(held, [&] { return switch_started; });
        // Give a switch that does not wait its turn the time to remove.
        changed.wait_for(held, std::chrono::seconds(1), [&] { return removal_seen.load(); });
        // When turns are kept, no removal can come while this hook holds up the refresh, and the
        // wait before this line runs its full second. A switch that jumps in ends the wait early,
        // and the rows written after it are then found by the final count.
        return std::nullopt;
    };
    calls().before_removal = [&](const pw::RegistryRemoval &) -> winregistry::Outcome {
        removal_seen = true;
        changed.notify_all();
        return std::nullopt;
    };

    std::thread refresh([&] { EXPECT_TRUE(pw::refresh_menu_entries(exe)); });
    {
        // The lock must be gone before the switch is called. The hook needs it to leave its wait,
        // and a refresh stuck there would keep its turn while the switch waited for it.
        std::unique_lock<std::mutex> held(m);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(30), [&] { return mid_refresh; }));
        // Set just before the switch is called, not once it is under way; the hook's one-second
        // wait covers the gap.
        switch_started = true;
        changed.notify_all();
    }
    EXPECT_EQ(pw::set_folder_verb(exe, false), (SystemChangeResult{true, {}}));
    // Joined before the registry is read, so that the refresh has written its last row and no
    // other thread is changing the map.
    refresh.join();

    EXPECT_FALSE(pw::folder_verb_installed());
    // No other program's values were planted in this test, so any row that outlived the switch
    // shows up in the count.
    EXPECT_EQ(value_count(), 0u) << "right-click rows left after switching off";
}

TEST_F(RegistrationCalls, DefaultAppsPageOpensOnOurEntry)
{
    LogCapture log;
    EXPECT_TRUE(pw::open_default_apps_settings());
    // The address carries the program's registered name, so that the settings page opens on its
    // entry and not on the general list.
    EXPECT_EQ(calls().asked, std::vector<std::wstring>{L"shell_open(ms-settings:defaultapps?registeredAppUser=ORVO)"});
    calls().shell_error = L"No application is associated with the specified file for this operation.";
    // A refusal by the shell turns into false and a log record, not a message for the caller.
    EXPECT_FALSE(pw::open_default_apps_settings());
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not open Default apps")));
}
