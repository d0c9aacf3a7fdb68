/*
 * Pins the player's rules one function at a time, mostly with tables of cases whose inputs are
 * printed when a row fails. Chance and time are passed in, as a scripted random source and a clock
 * read from a local variable, so draws and moments are exact. Several functions change the set,
 * queue or table they are given; those tests check the container after the call as well as the
 * answer. Such steps build on each other, so their order within a test matters.
 */
#include "core/logic.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <cmath>
#include <deque>
#include <limits>

// Readable failure messages for texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using logic::TrackEndDecision;

// Stands only on the input side of the tables. NaN is unequal to itself, so an EXPECT_EQ against
// it could not pass.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Draws come from a script; running out of script fails the test.
class ScriptedRandom final : public logic::RandomSource
{
public:
    // Taken from the front, one per draw. Answers left over are not reported here, so tests that
    // care about the number of draws compare below_calls too.
    std::deque<qsizetype> below_answers;
    std::deque<size_t> choice_positions;  // which element of the list choice() takes
    int below_calls = 0;
    int choice_calls = 0;
    // A copy of the list last offered, so that a test can check which rows were candidates and not
    // only which one was taken.
    std::vector<qsizetype> last_choice_items;

    // Answers must lie in 0 to n - 1, which also checks the script itself. ADD_FAILURE does not
    // stop the test, so an empty script still returns 0, a valid row for any n of at least 1.
    qsizetype below(qsizetype n) override
    {
        ++below_calls;
        EXPECT_GE(n, 1);
        if (below_answers.empty()) {
            ADD_FAILURE() << "unexpected draw below " << n;
            return 0;
        }
        const qsizetype answer = below_answers.front();
        below_answers.pop_front();
        EXPECT_LT(answer, n);
        return answer;
    }

    // The script holds positions, not rows: position 1 in the list {1, 4} returns row 4. A
    // position past the end makes at() throw instead of returning a wrong row.
    qsizetype choice(const std::vector<qsizetype> &items) override
    {
        ++choice_calls;
        last_choice_items = items;
        EXPECT_FALSE(items.empty());
        if (choice_positions.empty() || items.empty()) {
            ADD_FAILURE() << "unexpected choice";
            return items.empty() ? -1 : items.front();
        }
        const size_t at = choice_positions.front();
        choice_positions.pop_front();
        return items.at(at);
    }
};

// Each path is different, so a path in the played set stands for exactly one row of the list.
QStringList paths(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("/music/%1.flac").arg(i);
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Track end

TEST(LogicTrackEnd, ConditionsInOrder)
{
    // An expected index of -1 goes with "stop", "shuffle" and "new_round", the actions that name
    // no row.
    struct Case {
        const char *what;
        qsizetype n, current;
        const char *mode;
        bool shuffle, remove, all_played;
        int streak;
        TrackEndDecision expected;
    };
    const TrackEndDecision stop{"stop", -1};
    // Rows with several switches on fix which condition wins. "one valid" has shuffle and remove
    // on and still replays row 1, so Loop One with a valid row comes before both. "remove last
    // row" has shuffle on and still removes row 2, so removal comes before shuffle. The streak
    // stops playback at 8 but not at 7, and is ignored with the loop off, even at 100.
    const Case cases[] = {
        // 1. empty list, whatever else
        {"empty", 0, 0, "all", true, true, true, 0, stop},
        {"empty one", 0, -1, "one", false, false, false, 0, stop},
        {"negative count", -3, 0, "off", false, false, false, 0, stop},
        // 2. quick-end streak in every mode but off
        {"streak 8 one", 3, 1, "one", false, false, false, 8, stop},
        {"streak 8 all", 3, 1, "all", false, false, false, 8, stop},
        {"streak 8 shuffle", 3, 1, "all", true, false, false, 8, stop},
        {"streak 7 one", 3, 1, "one", false, false, false, 7, {"replay", 1}},
        {"streak 7 all", 3, 2, "all", false, false, false, 7, {"play", 0}},
        {"streak ignored off", 3, 0, "off", false, false, false, 100, {"play", 1}},
        // 4. Loop One with and without a valid row
        {"one valid", 3, 1, "one", true, true, false, 0, {"replay", 1}},
        {"one no row", 3, -1, "one", false, false, false, 0, {"play", 0}},
        {"one row past end", 3, 3, "one", false, false, false, 0, {"play", 0}},
        // 5. Remove played, not with Loop All
        {"remove off", 3, 1, "off", false, true, false, 0, {"remove", 1}},
        {"remove last row", 3, 2, "off", true, true, false, 0, {"remove", 2}},
        {"remove no row", 3, -1, "off", false, true, false, 0, {"play", 0}},
        {"remove ignored all", 3, 1, "all", false, true, false, 0, {"play", 2}},
        {"remove ignored all end", 3, 2, "all", false, true, false, 0, {"play", 0}},
        // 6. shuffle
        {"shuffle off", 3, 2, "off", true, false, false, 0, {"shuffle", -1}},
        {"shuffle all", 3, 0, "all", true, false, false, 0, {"shuffle", -1}},
        {"shuffle one no row", 3, -1, "one", true, false, false, 0, {"shuffle", -1}},
        {"shuffle all played all", 3, 0, "all", true, false, true, 0, {"new_round", -1}},
        {"shuffle all played off", 3, 0, "off", true, false, true, 0, stop},
        {"shuffle all played one", 3, -1, "one", true, false, true, 0, stop},
        {"all played without shuffle", 3, 0, "off", false, false, true, 0, {"play", 1}},
        // 7-9. list order
        {"next row", 3, 0, "off", false, false, false, 0, {"play", 1}},
        {"end of list off", 3, 2, "off", false, false, false, 0, stop},
        {"end of list all", 3, 2, "all", false, false, false, 0, {"play", 0}},
        {"one row all", 1, 0, "all", false, false, false, 0, {"play", 0}},
        {"one row off", 1, 0, "off", false, false, false, 0, stop},
        {"no row starts at 0", 3, 7, "off", false, false, false, 0, {"play", 0}},
    };
    for (const Case &c : cases) {
        const TrackEndDecision got = logic::decide_after_track_end(
            c.n, c.current, QString::fromLatin1(c.mode), c.shuffle, c.remove, c.all_played,
            c.streak);
        EXPECT_EQ(got.action, c.expected.action) << c.what;
        EXPECT_EQ(got.index, c.expected.index) << c.what;
    }
    // Shows that the last two arguments may be left out. Neither could change this answer, since a
    // streak is ignored with the loop off and all_played counts only with shuffle.
    EXPECT_EQ(logic::decide_after_track_end(3, 0, u"off", false, false),
              (TrackEndDecision{"play", 1}));
}

// ---------------------------------------------------------------------------
// Shuffle

TEST(LogicShuffle, EmptyAndSingleListsDrawNothing)
{
    ScriptedRandom rng;
    QSet<QString> played{QStringLiteral("/elsewhere.mp3")};
    EXPECT_EQ(logic::pick_shuffle_index({}, played, -1, rng), -1);
    const QStringList one = paths(1);
    // The only row is now both current and played, and the set holds two paths for a list of one.
    // Row 0 must still come back with no draw and the set untouched, so this case is settled
    // before a new round could empty the set.
    played.insert(one.front());
    EXPECT_EQ(logic::pick_shuffle_index(one, played, 0, rng), 0);
    EXPECT_EQ(rng.below_calls + rng.choice_calls, 0);
    EXPECT_EQ(played.size(), 2);
}

TEST(LogicShuffle, DrawsSkipCurrentAndPlayedRows)
{
    const QStringList files = paths(5);
    ScriptedRandom rng;
    QSet<QString> played{files[1], QStringLiteral("/gone/old.mp3")};
    // With row 2 current and row 1 played, the draws 2, 1 and 1 are refused and 3 is taken, which
    // makes four draws. The path that has gone from the list blocks no row.
    rng.below_answers = {2, 1, 1, 3};  // current, played, played, hit
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 2, rng), 3);
    EXPECT_EQ(rng.below_calls, 4);
    EXPECT_EQ(rng.choice_calls, 0);
    EXPECT_EQ(played.size(), 2);  // the pick itself adds nothing
}

TEST(LogicShuffle, TwoRowsAlwaysGiveTheOther)
{
    const QStringList files = paths(2);
    ScriptedRandom rng;
    QSet<QString> played;
    // Each of the 24 draws hits the current row 0. After that the row is taken by choice() from
    // the rows still free, here only row 1, so the search ends even when luck does not help.
    rng.below_answers.assign(24, 0);
    rng.choice_positions = {0};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 0, rng), 1);
    EXPECT_EQ(rng.below_calls, 24);
    EXPECT_EQ(rng.last_choice_items, (std::vector<qsizetype>{1}));

    // Two refused draws, then row 1 on the third. choice_positions is empty by now, so a fallback
    // would fail the test.
    rng.below_answers = {0, 0, 1};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 0, rng), 1);
}

TEST(LogicShuffle, FallbackScanAfter24RefusedDraws)
{
    const QStringList files = paths(6);
    ScriptedRandom rng;
    QSet<QString> played{files[0], files[2], files[3]};
    // Row 2 is played, so all 24 draws are refused. Of six rows, 0, 2 and 3 are played and 5 is
    // current, which leaves {1, 4}; position 1 of that list is row 4.
    rng.below_answers.assign(24, 2);
    rng.choice_positions = {1};
    // candidates in row order: not current (5), not played
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 5, rng), 4);
    EXPECT_EQ(rng.last_choice_items, (std::vector<qsizetype>{1, 4}));
    EXPECT_EQ(rng.below_calls, 24);
    EXPECT_EQ(played.size(), 3);
}

TEST(LogicShuffle, EveryOtherRowPlayedEmptiesTheSet)
{
    const QStringList files = paths(3);
    ScriptedRandom rng;
    QSet<QString> played{files[1], files[2]};
    // Two played paths are fewer than three rows, so no new round starts up front. The 24 draws
    // meet only the current row 0 and the played rows 1 and 2, and the scan finds nothing free
    // either. The set is then emptied and the choice is made among all rows but the current one.
    // Unlike a round started by a full set, the current path is not put back.
    rng.below_answers = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    rng.choice_positions = {1};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 0, rng), 2);
    EXPECT_EQ(rng.last_choice_items, (std::vector<qsizetype>{1, 2}));
    EXPECT_TRUE(played.isEmpty());  // emptied and left empty
    EXPECT_EQ(rng.below_calls + rng.choice_calls, 25);
}

TEST(LogicShuffle, FullPlayedSetStartsANewRound)
{
    const QStringList files = paths(4);
    {
        ScriptedRandom rng;
        // Four played paths for four rows: the set is emptied first and the current path put back,
        // so row 1 is refused and row 3 taken. Without the emptying no draw could succeed.
        QSet<QString> played(files.begin(), files.end());
        rng.below_answers = {1, 3};  // row 1 is the current one
        EXPECT_EQ(logic::pick_shuffle_index(files, played, 1, rng), 3);
        EXPECT_EQ(played, QSet<QString>{files[1]});
    }
    {
        // Paths no longer in the list still count towards "as large as the list".
        ScriptedRandom rng;
        // Only the size is compared: four paths, though just one is in the list, reach the four
        // rows. Row 0 was played before, yet it can be taken because the set is emptied before the
        // draw.
        QSet<QString> played{files[0], QStringLiteral("/a"), QStringLiteral("/b"),
                             QStringLiteral("/c")};
        rng.below_answers = {0};
        EXPECT_EQ(logic::pick_shuffle_index(files, played, -1, rng), 0);
        EXPECT_TRUE(played.isEmpty());  // no current row to put back
    }
    {
        // Fewer than n paths, partly gone from the list: no new round.
        ScriptedRandom rng;
        // Two paths against four rows, so the set stays as it is. Row 0 is refused as played and
        // row 2 is taken.
        QSet<QString> played{files[0], QStringLiteral("/gone")};
        rng.below_answers = {0, 2};
        EXPECT_EQ(logic::pick_shuffle_index(files, played, 3, rng), 2);
        EXPECT_EQ(played.size(), 2);
    }
}

TEST(LogicShuffle, CurrentRowOutsideTheListMayBePicked)
{
    const QStringList files = paths(3);
    ScriptedRandom rng;
    // Four paths against three rows start a new round. Row 99 has no path to put back and equals
    // no draw, so the first draw stands.
    QSet<QString> played(files.begin(), files.end());
    played.insert(QStringLiteral("/x"));
    // New round, no current path, so row 0 is free.
    rng.below_answers = {0};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 99, rng), 0);
}

TEST(LogicShuffle, SharedSourceStaysInRange)
{
    const QStringList files = paths(50);
    QSet<QString> played;
    // Row 7 is never picked, so 49 rows are open. After 49 picks the set holds 49 paths, still
    // fewer than 50, and the next call has to empty it by the fallback. In 200 rounds that happens
    // at calls 50, 99, 148 and 197, so the real random source runs through both ways of choosing.
    for (int round = 0; round < 200; ++round) {
        const qsizetype row = logic::pick_shuffle_index(files, played, 7);
        ASSERT_GE(row, 0);
        ASSERT_LT(row, files.size());
        ASSERT_NE(row, 7);
        ASSERT_FALSE(played.contains(files[row]));
        played.insert(files[row]);
    }
    logic::RandomSource &source = logic::shared_random();
    // The same object must be returned each time, so that callers share one stream of draws.
    EXPECT_EQ(&source, &logic::shared_random());
    EXPECT_EQ(source.choice({42}), 42);
}

// ---------------------------------------------------------------------------
// Loop modes and "Remove played"

TEST(LogicLoop, ModeCycle)
{
    EXPECT_EQ(logic::next_loop_mode(u"off"), "one");
    EXPECT_EQ(logic::next_loop_mode(u"one"), "all");
    EXPECT_EQ(logic::next_loop_mode(u"all"), "off");
    // An unknown mode counts as "off", so the next one is "one". The comparison minds case: "ALL"
    // is unknown and does not lead to "off".
    EXPECT_EQ(logic::next_loop_mode(u""), "one");
    EXPECT_EQ(logic::next_loop_mode(u"ALL"), "one");
    ASSERT_EQ(logic::LOOP_MODES.size(), 3u);
    EXPECT_STREQ(logic::LOOP_MODES[0], "off");
    EXPECT_STREQ(logic::LOOP_MODES[1], "one");
    EXPECT_STREQ(logic::LOOP_MODES[2], "all");
}

TEST(LogicLoop, LabelsAndTips)
{
    EXPECT_EQ(logic::mode_text(logic::LOOP_LABELS, u"off"), "Loop: Off");
    EXPECT_EQ(logic::mode_text(logic::LOOP_LABELS, u"one"), "Loop: One");
    EXPECT_EQ(logic::mode_text(logic::LOOP_LABELS, u"all"), "Loop: All");
    // An unknown mode gets the text for Off, in line with next_loop_mode, which also treats it as
    // off.
    EXPECT_EQ(logic::mode_text(logic::LOOP_LABELS, u"odd"), "Loop: Off");
    EXPECT_EQ(logic::mode_text(logic::LOOP_TIPS, u"off"),
              "Loop is off: playback stops after the last track.\nClick to change  (L)");
    EXPECT_EQ(logic::mode_text(logic::LOOP_TIPS, u"one"),
              "Loop One: the track that is playing now repeats.\nNext and Prev still move on.\n"
              "Click to change  (L)");
    const QStringList all_lines = logic::mode_text(logic::LOOP_TIPS, u"all").split(u'\n');
    // Must stop the test on a wrong count, since the four lines are then read by index.
    ASSERT_EQ(all_lines.size(), 4);
    EXPECT_EQ(all_lines[0], "Loop All: the whole playlist starts again after the last track.");
    EXPECT_EQ(all_lines[1],
              "\"Remove played\" is switched off while Loop All is on, so tracks are not removed;");
    EXPECT_EQ(all_lines[2], "it comes back as it was when you leave Loop All.");
    EXPECT_EQ(all_lines[3], "Click to change  (L)");
    EXPECT_STREQ(logic::REMOVE_PLAYED_TIP,
                 "Take each track off the list after it has played to the end.");
    EXPECT_STREQ(logic::REMOVE_PLAYED_LOOP_ALL_TIP,
                 "Not used while Loop All is on (it comes back when you leave Loop All).");
}

TEST(LogicLoop, RemovePlayedOverrideAcrossModeChanges)
{
    using State = logic::RemovePlayedState;
    // The expected state holds the tick shown, a flag that is false only in mode "all", and the
    // user's choice put aside while Loop All is on. An empty saved value means nothing is put
    // aside and the tick itself is the choice.
    struct Case {
        const char *mode;
        bool checked;
        std::optional<bool> saved;
        State expected;
    };
    // Entering "all" with the box ticked gives {false, false, true}: the tick is cleared and
    // remembered. When a choice is already saved, the cleared box must not overwrite it, or a
    // second call in "all" would turn a saved true into false. Any other mode restores the saved
    // choice and clears it.
    const Case cases[] = {
        {"all", true, std::nullopt, {false, false, true}},
        {"off", false, true, {true, true, std::nullopt}},
        {"all", false, false, {false, false, false}},
        {"one", true, std::nullopt, {true, true, std::nullopt}},
        {"all", false, std::nullopt, {false, false, false}},
        {"all", false, true, {false, false, true}},  // a saved choice stays
        {"one", false, false, {false, true, std::nullopt}},
        {"off", true, std::nullopt, {true, true, std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::remove_played_for_loop(QString::fromLatin1(c.mode), c.checked, c.saved),
                  c.expected)
            << c.mode << " " << c.checked;

    // A full cycle returns the user's choice, whatever it was.
    for (const bool choice : {false, true}) {
        State box{choice, true, std::nullopt};
        QString mode = QString::fromLatin1(logic::LOOP_OFF);
        // With choice true the presses give {true, true, none} for "one", {false, false, true} for
        // "all" and {true, true, none} for "off". Each result feeds the next call, as the function
        // keeps nothing itself.
        for (int press = 0; press < 3; ++press) {
            mode = logic::next_loop_mode(mode);
            box = logic::remove_played_for_loop(mode, box.ticked, box.saved);
            // During Loop All the box is unticked, so the value to store has to come from saved.
            // Taking the tick would lose the user's choice if settings were written at that
            // moment.
            EXPECT_EQ(logic::remove_played_to_save(box.ticked, box.saved), choice) << press;
        }
        EXPECT_EQ(box, (State{choice, true, std::nullopt}));
    }

    // The saved choice wins whenever there is one; the tick counts only without it.
    EXPECT_TRUE(logic::remove_played_to_save(false, true));
    EXPECT_TRUE(logic::remove_played_to_save(true, std::nullopt));
    EXPECT_FALSE(logic::remove_played_to_save(true, false));
    EXPECT_FALSE(logic::remove_played_to_save(false, std::nullopt));
}

// ---------------------------------------------------------------------------
// "Play next" queue

TEST(LogicQueue, AddPositionsAndLimit)
{
    // The answer is the path's position counted from 1. A path already queued is taken out before
    // it is appended, so adding "/a" again gives position 2 in a queue of two, not 3.
    QStringList queue;
    EXPECT_EQ(logic::add_to_queue(queue, "/a"), 1);
    EXPECT_EQ(logic::add_to_queue(queue, "/b"), 2);
    EXPECT_EQ(logic::add_to_queue(queue, "/a"), 2);  // moved behind /b
    EXPECT_EQ(queue, (QStringList{"/b", "/a"}));

    // The default limit is 1000. Adding one more path drops "/music/0.flac" from the front, so the
    // oldest request gives way and the newest is kept.
    QStringList full = paths(1000);
    EXPECT_EQ(logic::add_to_queue(full, "/new"), 1000);
    EXPECT_EQ(full.size(), 1000);
    EXPECT_EQ(full.front(), "/music/1.flac");
    EXPECT_EQ(full.back(), "/new");

    // Re-adding a queued path in a full queue drops nothing else.
    EXPECT_EQ(logic::add_to_queue(full, "/music/500.flac"), 1000);
    EXPECT_EQ(full.front(), "/music/1.flac");
    EXPECT_EQ(full.back(), "/music/500.flac");
    EXPECT_EQ(full.count("/music/500.flac"), 1);

    // All surplus is dropped at once: five paths with a limit of 2 lose "/1", "/2" and "/3", so a
    // queue longer than the limit is brought down to it.
    QStringList small{"/1", "/2", "/3", "/4"};
    EXPECT_EQ(logic::add_to_queue(small, "/5", 2), 2);
    EXPECT_EQ(small, (QStringList{"/4", "/5"}));
}

TEST(LogicQueue, NextSkipsPathsNoLongerInTheList)
{
    const QSet<QString> in_list{"/b", "/d"};
    const auto contains = [&](const QString &path) { return in_list.contains(path); };
    // "/a" is not in the list, so it is passed over and "/b" is returned. Both leave the queue,
    // which then starts at "/c". Skipped paths are dropped for good and are not tried again on a
    // later call.
    QStringList queue{"/a", "/b", "/c", "/d"};
    EXPECT_EQ(logic::next_from_queue(queue, contains), "/b");
    EXPECT_EQ(queue, (QStringList{"/c", "/d"}));
    EXPECT_EQ(logic::next_from_queue(queue, contains), "/d");
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(logic::next_from_queue(queue, contains), std::nullopt);

    QStringList gone{"/x", "/y"};
    // When no path fits, the whole queue has been used up in the search, so it ends empty as well.
    EXPECT_EQ(logic::next_from_queue(gone, contains), std::nullopt);
    EXPECT_TRUE(gone.isEmpty());
}

// ---------------------------------------------------------------------------
// Speed and sleep timer

TEST(LogicSpeed, ParseSpeed)
{
    // The fallback differs between rows to show that a refused text yields the fallback as given:
    // "0.1x" with 2.0 gives 2.0, not the lower bound 0.25.
    struct Case {
        const char16_t *text;
        double fallback;
        double expected;
    };
    // The accepted range is 0.25 to 4.0 with both ends included. Outer spaces, the case of the x
    // and repeated x's do not matter, so "1.5xx" and "1.5 x" both give 1.5. The words "nan" and
    // "inf" can be read as numbers but must still end in the fallback.
    const Case cases[] = {
        {u"1.25x", 1.0, 1.25}, {u" 2.0X ", 1.0, 2.0}, {u"4", 1.0, 4.0},    {u"0.25x", 1.0, 0.25},
        {u"4.01x", 1.0, 1.0},  {u"0.2x", 1.0, 1.0},   {u"abc", 1.0, 1.0},  {u"nan", 1.0, 1.0},
        {u"0.1x", 2.0, 2.0},   {u"inf", 1.0, 1.0},    {u"1.5xx", 1.0, 1.5}, {u"", 1.0, 1.0},
        {u"x", 1.5, 1.5},      {u"-1x", 1.0, 1.0},    {u"1.5 x", 1.0, 1.5},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(logic::parse_speed(QStringView(text), c.fallback), c.expected)
            << text.toStdString();
    }
    EXPECT_EQ(logic::parse_speed(std::optional<QString>()), 1.0);
    EXPECT_EQ(logic::parse_speed(std::optional<QString>("0.75x"), 2.0), 0.75);
}

TEST(LogicSpeed, SpeedForNewTrack)
{
    EXPECT_EQ(logic::speed_for_new_track(u"1.5x", true), "1.5x");
    EXPECT_EQ(logic::speed_for_new_track(u"1.5x", false), "1.0x");
    // 1.3 lies within the range parse_speed accepts, but it is not one of the offered choices, so
    // the new track starts at normal speed even with keeping switched on.
    EXPECT_EQ(logic::speed_for_new_track(u"1.3x", true), "1.0x");
    for (const char *choice : logic::SPEED_CHOICES)
        EXPECT_EQ(logic::speed_for_new_track(QString::fromLatin1(choice), true), choice);
    EXPECT_EQ(logic::SPEED_CHOICES.size(), 6u);
}

TEST(LogicSleep, MinutesLeft)
{
    // Part minutes count as whole ones: 60001 ms gives 2 and 1 ms gives 1, so 0 appears only when
    // no time is left. No timer and values that are not finite give 0 too.
    const std::pair<std::optional<double>, qint64> cases[] = {
        {59000, 1}, {60000, 1}, {60001, 2}, {0, 0}, {-1, 0}, {std::nullopt, 0},
        {1, 1},     {NaN, 0},   {INF, 0},   {36000000, 600},
    };
    // The value -999 in the message stands for an empty optional; it is not one of the inputs.
    for (const auto &[ms, minutes] : cases)
        EXPECT_EQ(logic::sleep_minutes_left(ms), minutes) << ms.value_or(-999);
}

TEST(LogicSleep, FadeFactor)
{
    // The factor is the time left divided by 60000 and held between 0 and 1: 30000 gives 0.5 and
    // 15000 gives 0.25. No timer and NaN give 1.0, so a value that says nothing does not turn the
    // sound down, while a time already past gives 0.0.
    const std::pair<std::optional<double>, double> cases[] = {
        {120000, 1.0}, {60000, 1.0}, {30000, 0.5}, {0, 0.0},     {-5, 0.0},
        {std::nullopt, 1.0}, {NaN, 1.0}, {INF, 1.0}, {-INF, 0.0}, {15000, 0.25},
    };
    for (const auto &[ms, factor] : cases)
        EXPECT_DOUBLE_EQ(logic::sleep_fade_factor(ms), factor) << ms.value_or(-999);
    // The second argument is the length of the fade in milliseconds, so 500 of 1000 is half.
    EXPECT_DOUBLE_EQ(logic::sleep_fade_factor(500, 1000), 0.5);
    EXPECT_EQ(logic::SLEEP_FADE_MS, 60000);
    EXPECT_STREQ(logic::SLEEP_PAUSE, "pause");
    EXPECT_STREQ(logic::SLEEP_CLOSE, "close");
}

TEST(LogicSleep, ExtendWithCap)
{
    // Adds 15 minutes, 900000 ms, to what is left and caps the sum at 600 minutes, 36000000 ms.
    // 60500.7 loses its fraction and gives 960500; 35500000 would give 36400000 and is capped.
    // Negative values, NaN and no timer count as nothing left, but plus infinity goes to the cap.
    // Values as large as 1e300 must be capped before they are turned into a whole number.
    const std::pair<std::optional<double>, qint64> cases[] = {
        {0, 900000},        {-1, 900000},           {std::nullopt, 900000},
        {35500000, 36000000}, {60500.7, 960500},   {36000000, 36000000},
        {NaN, 900000},      {INF, 36000000},        {1e300, 36000000},
        {-INF, 900000},
    };
    for (const auto &[ms, result] : cases)
        EXPECT_EQ(logic::extend_sleep_ms(ms), result) << ms.value_or(-999);
    // The other arguments are the minutes to add and the cap in minutes: 1000 + 5 * 60000 =
    // 301000. Below, 500000 + 300000 passes the cap of 10 minutes and becomes 600000.
    EXPECT_EQ(logic::extend_sleep_ms(1000, 5, 10), 301000);
    EXPECT_EQ(logic::extend_sleep_ms(500000, 5, 10), 600000);
}

// ---------------------------------------------------------------------------
// Media keys

TEST(LogicMediaKeys, DuplicateFromOtherSourceWithinWindow)
{
    // Captured by reference, so each assignment below moves the filter's clock. It must outlive
    // the filter.
    double now = 0.0;
    logic::MediaCommandFilter filter(logic::MEDIA_DEDUPE_SECONDS, [&] { return now; });
    EXPECT_DOUBLE_EQ(filter.window_s, 0.4);

    EXPECT_TRUE(filter.accept("playpause", "key"));
    // The same command from another source 0.3 s after the accepted one is one key press reported
    // twice, so it is dropped.
    now = 0.3;
    EXPECT_FALSE(filter.accept("playpause", "smtc"));
    now = 0.5;  // measured from the accepted one at 0.0
    EXPECT_TRUE(filter.accept("playpause", "smtc"));
    now = 0.9;  // exactly 0.4 later passes
    EXPECT_TRUE(filter.accept("playpause", "key"));
    now = 1.0;
    EXPECT_TRUE(filter.accept("playpause", "key"));  // same source always passes
    now = 1.01;
    EXPECT_TRUE(filter.accept("next", "smtc"));  // another command always passes
    now = 1.02;
    EXPECT_FALSE(filter.accept("next", "key"));
    now = 1.3;
    EXPECT_FALSE(filter.accept("next", "key"));  // a drop does not move the window
    // 1.5 is 0.49 s after the "next" accepted at 1.01. Had the drop at 1.3 moved the time, only
    // 0.2 s would have passed and this press would be lost.
    now = 1.5;
    EXPECT_TRUE(filter.accept("next", "key"));
}

TEST(LogicMediaKeys, ExactWindowBoundaryAndDefaultClock)
{
    double now = 0.0;
    logic::MediaCommandFilter filter(0.4, [&] { return now; });
    EXPECT_TRUE(filter.accept("playpause", "key"));
    // The window is open at its end: a difference equal to 0.4 already passes.
    now = 0.4;
    EXPECT_TRUE(filter.accept("playpause", "smtc"));

    logic::MediaCommandFilter system_clock;
    ASSERT_TRUE(bool(system_clock.clock));
    // Two readings may be equal when the clock does not tick between them, so the check asks only
    // that it never runs backwards.
    const double first = system_clock.clock();
    EXPECT_GE(system_clock.clock(), first);
    EXPECT_TRUE(system_clock.accept("stop", "key"));
    EXPECT_FALSE(system_clock.accept("stop", "smtc"));  // well within 0.4 s
}

// ---------------------------------------------------------------------------
// Resume positions

TEST(LogicResume, PositionToStore)
{
    // An empty expected value means there is nothing worth storing; update_resume_table then
    // removes the key.
    struct Case {
        std::optional<double> position, duration;
        std::optional<qint64> expected;
    };
    // The duration must be at least 1200 s and the position at least 60 s and no later than 90 s
    // before the end. For 3600 s that gives 3510, so 3510 is kept and 3510.5 is not. The checks
    // use the exact value and the fraction is cut afterwards: 59.9 is refused, while 125.9 is
    // stored as 125.
    const Case cases[] = {
        {600, 1199, std::nullopt},
        {600, 1200, 600},
        {59.9, 3600, std::nullopt},
        {60, 3600, 60},
        {3510, 3600, 3510},
        {3510.5, 3600, std::nullopt},
        {125.9, 3600, 125},
        {std::nullopt, 3600, std::nullopt},
        {125, std::nullopt, std::nullopt},
        {NaN, 3600, std::nullopt},
        {125, NaN, std::nullopt},
        {125, INF, std::nullopt},  // an endless stream is never stored
        {INF, INF, std::nullopt},
        {INF, 3600, std::nullopt},
        {1e300, 1e301, std::nullopt},  // beyond any whole number we keep
        {-100, 3600, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::resume_position_to_store(c.position, c.duration), c.expected)
            << c.position.value_or(-1) << " " << c.duration.value_or(-1);
    // A large position is not refused for its size alone: 1e15 still fits a 64-bit whole number,
    // unlike 1e300 above.
    EXPECT_EQ(logic::resume_position_to_store(1e15, 1e16), qint64(1e15));
}

namespace {

// Each entry is [seconds, last used]. 7 shares no factor with 200 or 250, the sizes used here, so
// (i * 7) % n takes each value from 0 to n - 1 once. No two times are equal, and k0 with 1000 is
// the single oldest entry.
logic::ResumeTable table_of(int n)
{
    logic::ResumeTable table;
    // Keys in table order; last-used times not in that order.
    for (int i = 0; i < n; ++i)
        table.set(QStringLiteral("k%1").arg(i), json::Array{100 + i, 1000.0 + ((i * 7) % n)});
    return table;
}

// Returns the keys in table order, so comparing with a list checks both which entries are left and
// where they stand.
QStringList keys_of(const logic::ResumeTable &table)
{
    QStringList keys;
    for (const json::Member &entry : table.members())
        keys << entry.first;
    return keys;
}

}  // namespace

TEST(LogicResume, StoreReplacesInPlaceAndAppendsNewKeys)
{
    logic::ResumeTable table;
    // 100.7 is stored as 100 and then replaced by 300 two calls later. The replacement keeps the
    // place of "a" in front of "b", though "a" now has the later time.
    logic::update_resume_table(table, "a", 100.7, 3600, 5.5);
    logic::update_resume_table(table, "b", 200, 3600, 6.0);
    logic::update_resume_table(table, "a", 300, 3600, 7.25);
    EXPECT_EQ(keys_of(table), (QStringList{"a", "b"}));
    ASSERT_NE(table.find("a"), nullptr);
    // Also pins the kind of the stored position: a JSON 300 and 300.0 are not equal, so the
    // seconds must be written as a whole number.
    EXPECT_EQ(*table.find("a"), json::Value(json::Array{300, 7.25}));
    EXPECT_EQ(*table.find("b"), json::Value(json::Array{200, 6.0}));
    EXPECT_EQ(*logic::resume_start_for(table, "a"), 300);

    // An unstorable position forgets the key only; it comes back at the end.
    logic::ResumeTable &same = logic::update_resume_table(table, "a", 30, 3600, 8.0);
    EXPECT_EQ(&same, &table);
    EXPECT_EQ(keys_of(table), (QStringList{"b"}));
    // Nothing can be stored here and there is no such key to remove, so the table must stay as it
    // was.
    logic::update_resume_table(table, "missing", std::nullopt, INF, 9.0);
    EXPECT_EQ(keys_of(table), (QStringList{"b"}));
    logic::update_resume_table(table, "a", 400, 3600, 10.0);
    EXPECT_EQ(keys_of(table), (QStringList{"b", "a"}));

    // Without a time given, the wall clock is recorded.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    logic::update_resume_table(table, "c", 500, 3600);
    const json::Array &stored = table.find("c")->as_array();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[1].is_float());
    // The stored time is in seconds since the epoch; milliseconds would fail the upper bound. The
    // margins leave room for rounding below and for a slow run above.
    EXPECT_GE(stored[1].as_float(), before - 1.0);
    EXPECT_LE(stored[1].as_float(), before + 60.0);
}

TEST(LogicResume, EvictionKeepsTwoHundred)
{
    // The 200 entries plus the new one make 201, so one has to go. Eviction takes the smallest
    // time and not the first row; here k0 happens to be both.
    logic::ResumeTable table = table_of(200);
    // Oldest entry: the one with time 1000 (i = 0).
    logic::update_resume_table(table, "new", 120, 3600, 5000.0);
    EXPECT_EQ(table.size(), 200);
    EXPECT_EQ(table.find("k0"), nullptr);
    EXPECT_NE(table.find("new"), nullptr);
    EXPECT_EQ(keys_of(table).back(), "new");
    EXPECT_EQ(keys_of(table).front(), "k1");

    // Storing an existing key in a full table drops nothing.
    logic::update_resume_table(table, "k5", 130, 3600, 6000.0);
    EXPECT_EQ(table.size(), 200);

    // A new entry not later than the oldest goes itself.
    logic::ResumeTable old = table_of(200);
    // Time 1.0 is older than all times in the table, which start at 1000. The new entry is added
    // and then is itself the one dropped, so storing a position does not guarantee that it can be
    // found afterwards.
    logic::update_resume_table(old, "ancient", 120, 3600, 1.0);
    EXPECT_EQ(old.size(), 200);
    EXPECT_EQ(old.find("ancient"), nullptr);
    EXPECT_NE(old.find("k0"), nullptr);
}

TEST(LogicResume, EvictionOrderTiesAndOddShapes)
{
    // Seven entries with a limit of 2 mean that five go: the three odd ones, then "t3" with time
    // 10, then "t1", which stands before "t2" at the same time 50.
    logic::ResumeTable table;
    table.set("t1", json::Array{100, 50.0});
    table.set("odd-text", json::Value(u"hello"));
    table.set("t2", json::Array{100, 50.0});
    table.set("odd-short", json::Array{100});
    table.set("t3", json::Array{100, 10.0});
    table.set("odd-time", json::Array{100, u"yesterday"});
    // Odd shapes count as time 0 and go first, in table order; then time 10,
    // then the first of the two entries at 50.
    logic::update_resume_table(table, "new", 120, 3600, 99.0, 2);
    EXPECT_EQ(keys_of(table), (QStringList{"t2", "new"}));

    logic::ResumeTable ties;
    for (const char *key : {"a", "b", "c", "d"})
        ties.set(key, json::Array{100, 7.0});
    // Five entries share time 7.0 and two must go. Equal times are settled by table order, so "a"
    // and "b" leave and the new entry stays.
    logic::update_resume_table(ties, "e", 120, 3600, 7.0, 3);
    EXPECT_EQ(keys_of(ties), (QStringList{"c", "d", "e"}));
}

TEST(LogicResume, NonFiniteLastUsedCountsAsZero)
{
    // "odd" stands after an entry used at exactly 0 and before one used at 5:
    // counted as 0 it goes right after "zero"; as -inf it would go first, as
    // +inf last.
    const double values[] = {-INF, INF, std::nan("")};
    for (const double odd : values) {
        // Each limit catches one wrong reading. Counted as 0, the order is before, zero, odd,
        // later, new. With limit 3, minus infinity would drop "odd" and leave "zero" in its place.
        // Plus infinity would still pass there, but with limit 2 it would drop "later" and keep
        // "odd".
        for (const auto &[limit, kept] : {std::pair{3, QStringList{"odd", "later", "new"}},
                                          std::pair{2, QStringList{"later", "new"}}}) {
            logic::ResumeTable table;
            table.set("before", json::Array{100, -5.0});
            table.set("zero", json::Array{100, 0.0});
            table.set("odd", json::Array{100, odd});
            table.set("later", json::Array{100, 5.0});
            logic::update_resume_table(table, "new", 120, 3600, 10.0, limit);
            EXPECT_EQ(keys_of(table), kept) << odd << " with limit " << limit;
        }
    }
}

TEST(LogicResume, LargeTableShrinksOnlyOnStore)
{
    // Position 10 is below 60 and 3600 is past 3510, so both calls only remove their key. The
    // table stays above 200 entries, since trimming belongs to storing. Adding "fresh" to 248
    // gives 249, and 49 entries are dropped at once.
    logic::ResumeTable table = table_of(250);
    logic::update_resume_table(table, "k3", 10, 3600, 1.0);  // removal only
    EXPECT_EQ(table.size(), 249);
    logic::update_resume_table(table, "k4", 3600, 3600, 1.0);  // too near the end: removal
    EXPECT_EQ(table.size(), 248);
    logic::update_resume_table(table, "fresh", 600, 3600, 1e9);
    EXPECT_EQ(table.size(), 200);
    EXPECT_NE(table.find("fresh"), nullptr);
    // The survivors are the 199 most recently used of the old entries.
    for (const json::Member &entry : table.members()) {
        if (entry.first != "fresh") {
            // The times were 1000 to 1249. k3 (1021) and k4 (1028) were removed before, and the 49
            // oldest of the rest are 1000 to 1050 without those two. The oldest survivor is
            // therefore 1051, which is 1000 + 250 - 199.
            EXPECT_GE(entry.second.as_array()[1].as_float(), 1000.0 + 250 - 199)
                << entry.first.toStdString();
        }
    }
}

TEST(LogicResume, StartFor)
{
    logic::ResumeTable table;
    table.set("whole", json::Array{125, 1.0});
    table.set("fraction", json::Array{125.7, 1.0});
    table.set("early", json::Array{59, 1.0});
    table.set("exact", json::Array{60, 1.0});
    table.set("empty", json::Array{});
    table.set("text", json::Value(u"125"));
    table.set("text-first", json::Array{u"125", 1.0});
    table.set("bool-first", json::Array{true, 1.0});
    table.set("huge", json::Array{1e300, 1.0});
    table.set("null", json::Value());
    table.set("only-seconds", json::Array{900});
    // The entry must be a list whose first element is a number of at least 60. Text "125" and true
    // are not converted, and 1e300 fits no whole number. The last-used time is not needed for the
    // answer, so "only-seconds" still gives 900.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"whole", 125},          {"fraction", 125},         {"early", std::nullopt},
        {"exact", 60},           {"empty", std::nullopt},   {"text", std::nullopt},
        {"text-first", std::nullopt}, {"bool-first", std::nullopt}, {"huge", std::nullopt},
        {"null", std::nullopt},  {"only-seconds", 900},     {"missing", std::nullopt},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(logic::resume_start_for(table, key), expected) << key;
}

TEST(LogicResume, Constants)
{
    // The tables above have results of these numbers written out, such as 3510 for 3600 - 90 and
    // the streak limits 7 and 8. Changing a constant means working through those rows as well.
    EXPECT_EQ(logic::RESUME_MIN_DURATION_S, 1200);
    EXPECT_EQ(logic::RESUME_MIN_POSITION_S, 60);
    EXPECT_EQ(logic::RESUME_END_MARGIN_S, 90);
    EXPECT_EQ(logic::RESUME_MAX_ENTRIES, 200);
    EXPECT_DOUBLE_EQ(logic::LOOP_QUICK_END_SECONDS, 1.0);
    EXPECT_EQ(logic::LOOP_QUICK_END_LIMIT, 8);
}

// ---------------------------------------------------------------------------
// Time texts

TEST(LogicTime, FmtTime)
{
    // Fractions are cut and not rounded, so 3599.99 stays 59:59. The hours appear from 3600 s on
    // and do not roll over into days: 90061 = 25 * 3600 + 60 + 1 gives 25:01:01. Values that are
    // negative, not finite or too large show 00:00.
    const std::pair<std::optional<double>, const char *> cases[] = {
        {0, "00:00"},        {std::nullopt, "00:00"}, {-5, "00:00"},       {59.9, "00:59"},
        {65.9, "01:05"},     {3599, "59:59"},         {3599.99, "59:59"},  {3600, "1:00:00"},
        {90061, "25:01:01"}, {360000, "100:00:00"},   {NaN, "00:00"},      {INF, "00:00"},
        {-INF, "00:00"},     {1e300, "00:00"},        {-0.5, "00:00"},
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(logic::fmt_time(seconds), expected) << seconds.value_or(-999);
}

TEST(LogicTime, TimeText)
{
    struct Case {
        std::optional<double> position, duration;
        const char16_t *mode;
        const char *expected;
    };
    // Time remaining is the duration less the position: 240 - 65 = 175 s, shown as -02:55, and
    // 7384 - 3725 = 3659 s, shown as -1:00:59. A position past the end stops at -00:00 and one
    // below zero counts as 0. Unknown modes show the elapsed time.
    const Case cases[] = {
        {65, 240, u"elapsed", "01:05 / 04:00"},
        {65, 240, u"remaining", "-02:55 / 04:00"},
        {65.7, 240.9, u"elapsed", "01:05 / 04:00"},
        {65.7, 240.9, u"remaining", "-02:55 / 04:00"},
        {300, 240, u"remaining", "-00:00 / 04:00"},
        {std::nullopt, std::nullopt, u"remaining", "-00:00 / 00:00"},
        {std::nullopt, std::nullopt, u"elapsed", "00:00 / 00:00"},
        {-10, 240, u"remaining", "-04:00 / 04:00"},
        {3725, 7384, u"remaining", "-1:00:59 / 2:03:04"},
        {3725, 7384, u"odd", "1:02:05 / 2:03:04"},
        {12, std::nullopt, u"elapsed", "00:12 / 00:00"},
        {12, INF, u"remaining", "-00:00 / 00:00"},
        {NaN, 240, u"remaining", "-04:00 / 04:00"},
        {30, -240, u"remaining", "-00:00 / 00:00"},
        {1e300, 1e300, u"remaining", "-00:00 / 00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::time_text(c.position, c.duration, c.mode), c.expected) << c.expected;
    EXPECT_EQ(logic::time_text(65, 240), "01:05 / 04:00");
    EXPECT_STREQ(logic::TIME_DISPLAY_MODES[0], "elapsed");
    EXPECT_STREQ(logic::TIME_DISPLAY_MODES[1], "remaining");
}

// ---------------------------------------------------------------------------
// Screen size and TV mode

TEST(LogicScreen, DiagonalInches)
{
    EXPECT_NEAR(*logic::screen_diagonal_inches(600, 340), 27.15, 0.01);
    EXPECT_NEAR(*logic::screen_diagonal_inches(1210, 680), 54.65, 0.01);
    // 3048 mm is 120 inches and 2286 mm is 90 inches, a 3-4-5 triangle, so the diagonal is exactly
    // 150. The upper bound itself is accepted.
    EXPECT_EQ(logic::screen_diagonal_inches(3048, 2286), 150.0);
    EXPECT_NEAR(*logic::screen_diagonal_inches(3300, 1900), 149.9, 0.1);
    // 160 x 90 mm is about 7.2 inches, below the lower bound of 10. 3321 x 1869 mm is about 150.03
    // inches, just past the upper one. Sizes that are absent, zero, negative or not finite give no
    // diagonal at all.
    const std::pair<std::optional<double>, std::optional<double>> none[] = {
        {0, 0},      {16, 9},   {160, 90},  {160, 100}, {3321, 1869}, {-600, 340},
        {600, -340}, {600, 0},  {std::nullopt, 340}, {600, std::nullopt}, {NaN, 340},
        {INF, 340},  {1e200, 1e200},
    };
    for (const auto &[width, height] : none)
        EXPECT_EQ(logic::screen_diagonal_inches(width, height), std::nullopt)
            << width.value_or(-1) << " x " << height.value_or(-1);
    EXPECT_EQ(logic::SCREEN_SIZE_SANE_INCHES.lowest, 10.0);
    EXPECT_EQ(logic::SCREEN_SIZE_SANE_INCHES.highest, 150.0);
}

TEST(LogicScreen, ShapeOnlyAndUltrawideVerdicts)
{
    struct Case {
        std::optional<double> width, height;
        bool shape, ultrawide;
    };
    // The shapes are 16 x 9, 16 x 10, 160 x 90 and 160 x 100 after rounding, with halves going to
    // the even number. So 16.5 and 15.5 both become 16 and 10.5 becomes 10, while 8.5 becomes 8
    // and matches nothing. Rounding halves up would turn 16.5 into 17 and refuse it.
    const Case cases[] = {
        // shapes, at the half-to-even boundaries
        {160.4, 89.6, true, false}, {16.5, 9, true, false},     {15.5, 9, true, false},
        {16, 10.5, true, false},    {16, 9.5, true, false},     {160, 99.5, true, false},
        {160, 100.5, true, false},  {160, 90.5, true, false},   {16.5001, 9, false, false},
        {16, 8.5, false, false},    {160.6, 90, false, false},  {17, 9, false, false},
        {9, 16, false, false},
        // real sizes
        {600, 340, false, false},   {800, 400, false, true},    {799, 400, false, false},
        {880, 370, false, true},    {1190, 340, false, true},
        // unreadable or impossible
        {0, 300, false, false},     {800, 0, false, false},     {-800, -400, false, false},
        {std::nullopt, 9, false, false}, {16, std::nullopt, false, false},
        {NaN, 9, false, false},     {16, INF, false, false},    {1e300, 9, false, true},
        {INF, INF, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(logic::is_shape_only_size(c.width, c.height), c.shape)
            << c.width.value_or(-1) << " x " << c.height.value_or(-1);
        // Ultrawide means width / height of at least 2.0: 800 x 400 counts, 799 x 400 does not.
        // Two negative sides also give 2.0, so the signs must be checked before the ratio.
        EXPECT_EQ(logic::is_ultrawide(c.width, c.height), c.ultrawide)
            << c.width.value_or(-1) << " x " << c.height.value_or(-1);
    }
}

TEST(LogicScreen, TvScaleTable)
{
    struct Case {
        const char16_t *mode;
        bool fullscreen;
        std::optional<double> height, diagonal;
        bool ultrawide;
        double expected;
    };
    // The scale is height / 540 with a cap of 3.0: 1080 gives 2.0, and 2160 would give 4.0 and is
    // capped. "always" does not go below 1.5 for a usable height, so 720 gives 1.5 and not 1.33.
    // "auto" needs full screen and a diagonal above 32.5 inches, and an ultrawide screen of known
    // size stays at 1.0. When the size is unknown, the screen counts as a TV.
    const Case cases[] = {
        {u"never", true, 2160, std::nullopt, false, 1.0},
        {u"auto", false, 2160, std::nullopt, false, 1.0},
        {u"auto", true, 2160, std::nullopt, false, 3.0},
        {u"auto", true, 1080, 55.0, false, 2.0},
        {u"auto", true, 1080, 32.5, false, 1.0},
        {u"auto", true, 1080, 40.0, true, 1.0},
        {u"auto", true, 1080, std::nullopt, true, 2.0},
        {u"auto", true, 810, 55.0, false, 1.5},
        {u"auto", true, 400, 55.0, false, 1.0},
        {u"always", false, 720, std::nullopt, false, 1.5},
        {u"always", false, 900, std::nullopt, false, 900.0 / 540.0},
        {u"always", false, 2160, std::nullopt, false, 3.0},
        {u"always", true, 0, std::nullopt, false, 1.0},
        {u"Auto", true, 1080, std::nullopt, false, 2.0},
        // beyond the table
        {u"", true, 1080, std::nullopt, false, 2.0},
        {u"auto", true, std::nullopt, std::nullopt, false, 1.0},
        {u"always", true, std::nullopt, std::nullopt, false, 1.0},
        {u"always", true, NaN, std::nullopt, false, 1.0},
        {u"auto", true, NaN, std::nullopt, false, 1.0},
        {u"always", false, -100, std::nullopt, false, 1.0},
        {u"always", false, 1, std::nullopt, false, 1.5},
        {u"auto", true, INF, std::nullopt, false, 3.0},
        {u"auto", true, 1080, 32.6, false, 2.0},
        {u"never", false, 2160, std::nullopt, false, 1.0},
    };
    for (const Case &c : cases) {
        const QString mode = QString::fromUtf16(c.mode);
        EXPECT_DOUBLE_EQ(logic::tv_scale(mode, c.fullscreen, c.height, c.diagonal, c.ultrawide),
                         c.expected)
            << mode.toStdString() << " " << c.height.value_or(-1);
    }
    // Without the last two arguments the size is unknown and the screen is not ultrawide, as in
    // the third row of the table.
    EXPECT_DOUBLE_EQ(logic::tv_scale(u"auto", true, 2160), 3.0);
    EXPECT_EQ(logic::LARGE_BUTTON_MODES.size(), 3u);
    EXPECT_EQ(logic::TV_MONITOR_MAX_INCHES, 32.5);
    EXPECT_EQ(logic::ULTRAWIDE_MIN_RATIO, 2.0);
}

TEST(LogicScreen, BackAction)
{
    // Outside full screen there is no back action, even with a drawer open. In full screen the
    // drawer goes first, so leaving takes two presses.
    EXPECT_EQ(logic::back_action(false, true), std::nullopt);
    EXPECT_EQ(logic::back_action(false, false), std::nullopt);
    EXPECT_EQ(logic::back_action(true, true), "close_drawer");
    EXPECT_EQ(logic::back_action(true, false), "leave_fullscreen");
}

// ---------------------------------------------------------------------------
// A-B repeat

TEST(LogicAbLoop, Presses)
{
    const char *start_set = "A-B repeat: start set. Press B again at the end of the part.";
    const char *again = "A-B repeat: the end must come after the start; start set again here.";
    const char *on = "A-B repeat on: the part repeats. Press B again to stop.";
    const char *off = "A-B repeat off.";
    struct Case {
        std::optional<double> a, b;
        double pos;
        std::optional<double> start, end;
        const char *message;
    };
    // The end must lie at least 0.25 s after the start: with start 10.0, 10.25 closes the part,
    // while 10.2 becomes the new start. Once both ends are set, a press clears them wherever
    // playback is. An end without a start counts as nothing set. NaN and infinity count as
    // position 0.0, so after a start at 10.0 they set the start again.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 10.0, 10.0, std::nullopt, start_set},
        {10.0, std::nullopt, 10.2, 10.2, std::nullopt, again},
        {10.0, std::nullopt, 10.25, 10.0, 10.25, on},
        {10.0, std::nullopt, 5.0, 5.0, std::nullopt, again},
        {10.0, 20.0, 15.0, std::nullopt, std::nullopt, off},
        {10.0, 20.0, 0.0, std::nullopt, std::nullopt, off},
        {std::nullopt, 20.0, 30.0, 30.0, std::nullopt, start_set},
        {std::nullopt, std::nullopt, NaN, 0.0, std::nullopt, start_set},
        {10.0, std::nullopt, INF, 0.0, std::nullopt, again},
    };
    for (const Case &c : cases) {
        const logic::AbLoopStep step = logic::ab_loop_next(c.a, c.b, c.pos);
        EXPECT_EQ(step.start, c.start) << c.pos;
        EXPECT_EQ(step.end, c.end) << c.pos;
        EXPECT_EQ(step.message, c.message) << c.pos;
    }

    // One full cycle from off through start and on back to off.
    logic::AbLoopStep state = logic::ab_loop_next(std::nullopt, std::nullopt, 4.0);
    // The function keeps no state between presses; the caller has to pass back the start and end
    // it was given.
    state = logic::ab_loop_next(state.start, state.end, 9.5);
    EXPECT_EQ(state.start, 4.0);
    EXPECT_EQ(state.end, 9.5);
    state = logic::ab_loop_next(state.start, state.end, 7.0);
    EXPECT_FALSE(state.start || state.end);
}

// ---------------------------------------------------------------------------
// Chapters

TEST(LogicChapters, TimesFromChapterList)
{
    const auto chapter = [](const QVariant &time) { return QVariantMap{{"time", time}}; };
    // Times given as numbers or as number texts count, in a map or a hash. Entries that are
    // negative, not finite, without a time or not maps are skipped one by one, without giving up
    // the rest of the list.
    const QVariantList list{
        chapter(120),
        chapter(QStringLiteral("60")),
        chapter(QVariant()),
        chapter(-1),
        chapter(0.0),
        chapter(QStringLiteral("abc")),
        chapter(60),
        QVariantMap{{"title", "no time"}},
        42,
        chapter(QStringLiteral("nan")),
        chapter(INF),
        QVariantHash{{"time", 30.5}},
        chapter(true),
    };
    // The result is sorted, whatever the order of the list. The two chapters at 60 are both kept,
    // and true is not taken as 1.
    EXPECT_EQ(logic::chapter_times(list), (std::vector<double>{0.0, 30.5, 60.0, 60.0, 120.0}));
    EXPECT_TRUE(logic::chapter_times(QVariant()).empty());
    EXPECT_TRUE(logic::chapter_times(QVariantList()).empty());
    EXPECT_TRUE(logic::chapter_times(QStringLiteral("120")).empty());
}

TEST(LogicChapters, Targets)
{
    const std::vector<double> times{0.0, 60.0, 120.0};
    struct Case {
        double pos;
        int direction;
        std::optional<double> expected;
    };
    // Going back leads to the start of the current chapter when playback is more than 3 s into it,
    // and otherwise to the one before: 123 gives 60, 123.0001 gives 120. In the first chapter it
    // stays at 0. Only the sign of the direction counts, with 0 taken as back, so 5 moves one
    // chapter and not five.
    const Case cases[] = {
        {125, -1, 120.0},      {123, -1, 60.0},       {123.0001, -1, 120.0}, {60.005, -1, 0.0},
        {59.995, -1, 0.0},     {1, -1, 0.0},          {-5, -1, std::nullopt}, {125, 0, 120.0},
        {62, -1, 0.0},         {64, -1, 60.0},        {0, -1, 0.0},          {1000, -1, 120.0},
        {59.4, 1, 60.0},       {59.5, 1, 120.0},      {59.6, 1, 120.0},      {130, 1, std::nullopt},
        {-5, 1, 0.0},          {119.5, 5, std::nullopt}, {NaN, 1, std::nullopt},
        {NaN, -1, std::nullopt},
    };
    // Going forward looks for the first chapter more than 0.5 s ahead. From 59.4 that is 60, but
    // from 59.5 the chapter at 60 is exactly 0.5 s away and is passed over for 120.
    for (const Case &c : cases)
        EXPECT_EQ(logic::chapter_target(times, c.pos, c.direction), c.expected)
            << c.pos << " dir " << c.direction;
    EXPECT_EQ(logic::chapter_target({}, 10, 1), std::nullopt);
    EXPECT_EQ(logic::chapter_target({}, 10, -1), std::nullopt);
    // A file whose first chapter starts late: nothing before it.
    EXPECT_EQ(logic::chapter_target({30.0}, 31.0, -1), 30.0);
    EXPECT_EQ(logic::chapter_target({30.0}, 10.0, -1), std::nullopt);
}

TEST(LogicChapters, Marks)
{
    // Marks are shares of the duration: 60 / 240 = 0.25 and 120 / 240 = 0.5. Chapters at 0, at the
    // end or beyond it get no mark.
    EXPECT_EQ(logic::chapter_marks({0.0, 60.0, 120.0, 240.0}, 240),
              (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(logic::chapter_marks({30.0, 300.0}, 120), (std::vector<double>{0.25}));
    // Without a finite duration above zero there is nothing to divide by, so no marks are given.
    for (const std::optional<double> duration : {std::optional<double>(0), std::optional<double>(),
                                                 std::optional<double>(-5),
                                                 std::optional<double>(NaN),
                                                 std::optional<double>(INF)})
        EXPECT_TRUE(logic::chapter_marks({0.0, 60.0}, duration).empty());
}

// ---------------------------------------------------------------------------
// Picture and sync

TEST(LogicPicture, Steps)
{
    struct Case {
        std::optional<double> current;
        int delta;
        int expected;
    };
    // The current value is rounded first, halves to even, and then moved by 5: 12.5 becomes 12 and
    // gives 17, 13.5 becomes 14 and gives 19. Adding first would make 17.5 and round to 18.
    // Results are held within -100 to 100, so infinity ends at the limit, while NaN and an empty
    // value count as 0.
    const Case cases[] = {
        {95, 1, 100},   {100, 1, 100},  {-100, -1, -100}, {12.5, 1, 17},  {13.5, 1, 19},
        {std::nullopt, 1, 5}, {0, -1, -5}, {-12.5, -1, -17}, {2.4999, 1, 7}, {250, -1, 100},
        {NaN, 1, 5},    {INF, -1, 100}, {-INF, 1, -100},   {1e300, 0, 100}, {50, 0, 50},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::picture_step(c.current, c.delta), c.expected)
            << c.current.value_or(-999) << " " << c.delta;
    // The last two arguments are the step and the limit: 0 + 10 = 10, then 20 is held at 15.
    EXPECT_EQ(logic::picture_step(0, 1, 10, 15), 10);
    EXPECT_EQ(logic::picture_step(10, 1, 10, 15), 15);
}

TEST(LogicPicture, Texts)
{
    EXPECT_EQ(logic::picture_text({{"brightness", 10}, {"contrast", 0}, {"gamma", -5}}),
              "Picture: brightness +10, gamma -5");
    EXPECT_EQ(logic::picture_text({}), "Picture: as the video is (reset)");
    EXPECT_EQ(logic::picture_text({{"brightness", 0}, {"contrast", 0}, {"gamma", 0}}),
              "Picture: as the video is (reset)");
    // The picture order is fixed, so contrast comes before gamma although it was given second.
    // "hue" is not among the values shown and is left out without an error.
    EXPECT_EQ(logic::picture_text({{"gamma", 100}, {"contrast", -100}, {"hue", 5}}),
              "Picture: contrast -100, gamma +100");
}

TEST(LogicSync, Steps)
{
    struct Case {
        std::optional<double> current;
        int delta;
        double expected;
    };
    // Steps are 0.1 s, the result is rounded to one decimal and held within -60 to 60. Rounding
    // goes by the exact stored value: 0.15 is held slightly below and gives 0.1, 1.05 slightly
    // above and gives 1.1, and 0.25 is a true half and goes to the even 0.2. Multiplying by ten
    // first would turn 0.15 into 1.5 and lose that difference.
    const Case cases[] = {
        {0.2, 1, 0.3},    {0.1, -1, 0.0},    {-0.1, 1, 0.0},  {59.95, 1, 60.0},
        {60.0, 1, 60.0},  {std::nullopt, -1, -0.1}, {-60.0, -1, -60.0}, {0.15, 0, 0.1},
        {0.25, 0, 0.2},   {-59.95, -1, -60.0}, {NaN, 1, 0.1}, {INF, 1, 60.0}, {-INF, 1, -60.0},
        {1.05, 0, 1.1},   {0.7, 1, 0.8},
        // Values that round to zero from below give 0.0, never -0.0.
        {-0.04, 0, 0.0},  {-0.0, 0, 0.0},    {-0.14, 1, 0.0}, {0.04, 0, 0.0},
    };
    for (const Case &c : cases) {
        const double got = logic::sync_step(c.current, c.delta);
        EXPECT_EQ(got, c.expected) << c.current.value_or(-999) << " " << c.delta;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign has to be checked on its own.
        if (got == 0.0) {
            EXPECT_FALSE(std::signbit(got)) << c.current.value_or(-999);
        }
    }
    // Ten steps up and ten down land exactly on zero.
    double value = 0.0;
    // Adding 0.1 ten times without rounding ends just below 1.0. Rounding after each step keeps
    // the error from building up, which is why the comparisons here can be exact.
    for (int i = 0; i < 10; ++i)
        value = logic::sync_step(value, 1);
    EXPECT_EQ(value, 1.0);
    for (int i = 0; i < 10; ++i)
        value = logic::sync_step(value, -1);
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(std::signbit(value));
}

TEST(LogicSync, Texts)
{
    struct Case {
        const char16_t *kind;
        std::optional<double> value;
        const char *expected;
    };
    // The wording follows the rounded value: -0.04 rounds to zero, so it reads "as in the file"
    // and not "sound earlier". Plus means later and minus earlier, and the plus sign is always
    // written for values above zero.
    const Case cases[] = {
        {u"audio", 0.0, "Sound sync: 0.0 s (as in the file)"},
        {u"audio", -0.3, "Sound sync: -0.3 s (sound earlier)"},
        {u"audio", 0.3, "Sound sync: +0.3 s (sound later)"},
        {u"subtitle", 1.5, "Subtitle sync: +1.5 s (subtitles later)"},
        {u"subtitle", 0, "Subtitle sync: 0.0 s (as in the file)"},
        {u"subtitle", std::nullopt, "Subtitle sync: 0.0 s (as in the file)"},
        {u"audio", -0.0, "Sound sync: 0.0 s (as in the file)"},
        {u"audio", -0.04, "Sound sync: 0.0 s (as in the file)"},
        {u"audio", 60.0, "Sound sync: +60.0 s (sound later)"},
        {u"subtitle", -12.3, "Subtitle sync: -12.3 s (subtitles earlier)"},
        {u"audio", NaN, "Sound sync: 0.0 s (as in the file)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::sync_text(c.kind, c.value), c.expected) << c.expected;
    // Kinds are matched by exact spelling. An unknown one gives no text at all instead of a
    // default, unlike the loop and time modes.
    EXPECT_EQ(logic::sync_text(u"video", 1.0), std::nullopt);
    EXPECT_EQ(logic::sync_text(u"Audio", 1.0), std::nullopt);
    EXPECT_STREQ(logic::SYNC_PROPERTIES[0].kind, "audio");
    EXPECT_STREQ(logic::SYNC_PROPERTIES[0].property, "audio-delay");
    EXPECT_STREQ(logic::SYNC_PROPERTIES[1].kind, "subtitle");
    EXPECT_STREQ(logic::SYNC_PROPERTIES[1].property, "sub-delay");
}

// ---------------------------------------------------------------------------
// Subtitle files

TEST(LogicSubtitles, AddressesAndEndings)
{
    // Collects each path handed to the existence test, to show which rows get that far.
    QStringList asked;
    const auto always = [&](const QString &path) {
        asked << path;
        return true;
    };
    struct Case {
        std::optional<QString> path;
        bool accepted;
    };
    // A path is refused when it contains "://" or when its trimmed text starts with an address
    // scheme such as "http:" or "data:", in any case. A drive letter like "C:" is no such scheme.
    // Only the last ending counts, so "film.srt.txt" is refused.
    const Case cases[] = {
        {QStringLiteral("C:\\Movies\\film.srt"), true},
        {QStringLiteral("  C:\\MOVIES\\FILM.SRT  "), true},
        {QStringLiteral("\\\\server\\share\\film.ass"), true},
        {QStringLiteral("/home/me/film.VTT"), true},
        {QStringLiteral("subs/film.ssa"), true},
        {QStringLiteral("film.sub"), true},
        {QStringLiteral("http://example.com/film.srt"), false},
        {QStringLiteral("file:///home/me/film.srt"), false},
        {QStringLiteral("C:\\x\\smb://y.srt"), false},
        {QStringLiteral("HTTPS:example.com/film.srt"), false},
        {QStringLiteral("  ftp:film.srt"), false},
        {QStringLiteral("Data:text/plain,film.srt"), false},
        {QStringLiteral("MEMORY:film.srt"), false},
        {QStringLiteral("http:film.srt"), false},
        {QStringLiteral("/home/me/film.txt"), false},
        {QStringLiteral("/home/me/film.srt.txt"), false},
        {QStringLiteral(""), false},
        {std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic::local_subtitle_file(c.path, always), c.accepted)
            << c.path.value_or("<none>").toStdString();
    // The existence test sees the path as given, untrimmed.
    EXPECT_TRUE(asked.contains(QStringLiteral("  C:\\MOVIES\\FILM.SRT  ")));
    // Exactly the six accepted rows. Addresses and wrong endings are refused before the existence
    // test is asked, so no disk or network lookup is made for them.
    EXPECT_EQ(asked.size(), 6);

    // A fitting name is not enough: the existence test has the last word.
    const auto never = [](const QString &) { return false; };
    EXPECT_FALSE(logic::local_subtitle_file(QStringLiteral("/home/me/film.srt"), never));
}

TEST(LogicSubtitles, RealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("film.srt"));
    {
        // The inner block ends the life of the file object, which closes it and writes out its
        // data before the checks below look at it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    }
    // A folder with a fitting ending: it exists, but it must not pass for a subtitle file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.srt")));
    EXPECT_TRUE(logic::local_subtitle_file(file));
    EXPECT_FALSE(logic::local_subtitle_file(dir.filePath(QStringLiteral("missing.srt"))));
    EXPECT_FALSE(logic::local_subtitle_file(dir.filePath(QStringLiteral("folder.srt"))));
    // A relative name is looked up from the current folder.
    const QString old_cwd = QDir::currentPath();
    // The current folder belongs to the whole process, so it must be set back for later tests. The
    // two checks that follow use EXPECT, which goes on after a failure and so still reaches that
    // step. It also has to happen before the temporary folder is deleted at the end.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(logic::local_subtitle_file(QStringLiteral("film.srt")));
    EXPECT_FALSE(logic::local_subtitle_file(QStringLiteral("other.srt")));
    QDir::setCurrent(old_cwd);
    EXPECT_STREQ(logic::SUBTITLE_FILTER, "Subtitles (*.srt *.ass *.ssa *.vtt *.sub)");
    EXPECT_EQ(logic::SUBTITLE_EXTENSIONS.size(), 5u);
}
