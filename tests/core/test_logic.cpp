#include "core/logic.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>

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

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Draws come from a script; running out of script fails the test.
class ScriptedRandom final : public logic::RandomSource
{
public:
    std::deque<qsizetype> below_answers;
    std::deque<size_t> choice_positions;  // which element of the list choice() takes
    int below_calls = 0;
    int choice_calls = 0;
    std::vector<qsizetype> last_choice_items;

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
    struct Case {
        const char *what;
        qsizetype n, current;
        const char *mode;
        bool shuffle, remove, all_played;
        int streak;
        TrackEndDecision expected;
    };
    const TrackEndDecision stop{"stop", -1};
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
    rng.below_answers.assign(24, 0);
    rng.choice_positions = {0};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 0, rng), 1);
    EXPECT_EQ(rng.below_calls, 24);
    EXPECT_EQ(rng.last_choice_items, (std::vector<qsizetype>{1}));

    rng.below_answers = {0, 0, 1};
    EXPECT_EQ(logic::pick_shuffle_index(files, played, 0, rng), 1);
}

TEST(LogicShuffle, FallbackScanAfter24RefusedDraws)
{
    const QStringList files = paths(6);
    ScriptedRandom rng;
    QSet<QString> played{files[0], files[2], files[3]};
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
        QSet<QString> played(files.begin(), files.end());
        rng.below_answers = {1, 3};  // row 1 is the current one
        EXPECT_EQ(logic::pick_shuffle_index(files, played, 1, rng), 3);
        EXPECT_EQ(played, QSet<QString>{files[1]});
    }
    {
        // Paths no longer in the list still count towards "as large as the list".
        ScriptedRandom rng;
        QSet<QString> played{files[0], QStringLiteral("/a"), QStringLiteral("/b"),
                             QStringLiteral("/c")};
        rng.below_answers = {0};
        EXPECT_EQ(logic::pick_shuffle_index(files, played, -1, rng), 0);
        EXPECT_TRUE(played.isEmpty());  // no current row to put back
    }
    {
        // Fewer than n paths, partly gone from the list: no new round.
        ScriptedRandom rng;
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
    for (int round = 0; round < 200; ++round) {
        const qsizetype row = logic::pick_shuffle_index(files, played, 7);
        ASSERT_GE(row, 0);
        ASSERT_LT(row, files.size());
        ASSERT_NE(row, 7);
        ASSERT_FALSE(played.contains(files[row]));
        played.insert(files[row]);
    }
    logic::RandomSource &source = logic::shared_random();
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
    EXPECT_EQ(logic::mode_text(logic::LOOP_LABELS, u"odd"), "Loop: Off");
    EXPECT_EQ(logic::mode_text(logic::LOOP_TIPS, u"off"),
              "Loop is off: playback stops after the last track.\nClick to change  (L)");
    EXPECT_EQ(logic::mode_text(logic::LOOP_TIPS, u"one"),
              "Loop One: the track that is playing now repeats.\nNext and Prev still move on.\n"
              "Click to change  (L)");
    const QStringList all_lines = logic::mode_text(logic::LOOP_TIPS, u"all").split(u'\n');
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
    struct Case {
        const char *mode;
        bool checked;
        std::optional<bool> saved;
        State expected;
    };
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
        for (int press = 0; press < 3; ++press) {
            mode = logic::next_loop_mode(mode);
            box = logic::remove_played_for_loop(mode, box.ticked, box.saved);
            EXPECT_EQ(logic::remove_played_to_save(box.ticked, box.saved), choice) << press;
        }
        EXPECT_EQ(box, (State{choice, true, std::nullopt}));
    }

    EXPECT_TRUE(logic::remove_played_to_save(false, true));
    EXPECT_TRUE(logic::remove_played_to_save(true, std::nullopt));
    EXPECT_FALSE(logic::remove_played_to_save(true, false));
    EXPECT_FALSE(logic::remove_played_to_save(false, std::nullopt));
}

// ---------------------------------------------------------------------------
// "Play next" queue

TEST(LogicQueue, AddPositionsAndLimit)
{
    QStringList queue;
    EXPECT_EQ(logic::add_to_queue(queue, "/a"), 1);
    EXPECT_EQ(logic::add_to_queue(queue, "/b"), 2);
    EXPECT_EQ(logic::add_to_queue(queue, "/a"), 2);  // moved behind /b
    EXPECT_EQ(queue, (QStringList{"/b", "/a"}));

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

    QStringList small{"/1", "/2", "/3", "/4"};
    EXPECT_EQ(logic::add_to_queue(small, "/5", 2), 2);
    EXPECT_EQ(small, (QStringList{"/4", "/5"}));
}

TEST(LogicQueue, NextSkipsPathsNoLongerInTheList)
{
    const QSet<QString> in_list{"/b", "/d"};
    const auto contains = [&](const QString &path) { return in_list.contains(path); };
    QStringList queue{"/a", "/b", "/c", "/d"};
    EXPECT_EQ(logic::next_from_queue(queue, contains), "/b");
    EXPECT_EQ(queue, (QStringList{"/c", "/d"}));
    EXPECT_EQ(logic::next_from_queue(queue, contains), "/d");
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(logic::next_from_queue(queue, contains), std::nullopt);

    QStringList gone{"/x", "/y"};
    EXPECT_EQ(logic::next_from_queue(gone, contains), std::nullopt);
    EXPECT_TRUE(gone.isEmpty());
}

// ---------------------------------------------------------------------------
// Speed and sleep timer

TEST(LogicSpeed, ParseSpeed)
{
    struct Case {
        const char16_t *text;
        double fallback;
        double expected;
    };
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
    EXPECT_EQ(logic::speed_for_new_track(u"1.3x", true), "1.0x");
    for (const char *choice : logic::SPEED_CHOICES)
        EXPECT_EQ(logic::speed_for_new_track(QString::fromLatin1(choice), true), choice);
    EXPECT_EQ(logic::SPEED_CHOICES.size(), 6u);
}

TEST(LogicSleep, MinutesLeft)
{
    const std::pair<std::optional<double>, qint64> cases[] = {
        {59000, 1}, {60000, 1}, {60001, 2}, {0, 0}, {-1, 0}, {std::nullopt, 0},
        {1, 1},     {NaN, 0},   {INF, 0},   {36000000, 600},
    };
    for (const auto &[ms, minutes] : cases)
        EXPECT_EQ(logic::sleep_minutes_left(ms), minutes) << ms.value_or(-999);
}

TEST(LogicSleep, FadeFactor)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {120000, 1.0}, {60000, 1.0}, {30000, 0.5}, {0, 0.0},     {-5, 0.0},
        {std::nullopt, 1.0}, {NaN, 1.0}, {INF, 1.0}, {-INF, 0.0}, {15000, 0.25},
    };
    for (const auto &[ms, factor] : cases)
        EXPECT_DOUBLE_EQ(logic::sleep_fade_factor(ms), factor) << ms.value_or(-999);
    EXPECT_DOUBLE_EQ(logic::sleep_fade_factor(500, 1000), 0.5);
    EXPECT_EQ(logic::SLEEP_FADE_MS, 60000);
    EXPECT_STREQ(logic::SLEEP_PAUSE, "pause");
    EXPECT_STREQ(logic::SLEEP_CLOSE, "close");
}

TEST(LogicSleep, ExtendWithCap)
{
    const std::pair<std::optional<double>, qint64> cases[] = {
        {0, 900000},        {-1, 900000},           {std::nullopt, 900000},
        {35500000, 36000000}, {60500.7, 960500},   {36000000, 36000000},
        {NaN, 900000},      {INF, 36000000},        {1e300, 36000000},
        {-INF, 900000},
    };
    for (const auto &[ms, result] : cases)
        EXPECT_EQ(logic::extend_sleep_ms(ms), result) << ms.value_or(-999);
    EXPECT_EQ(logic::extend_sleep_ms(1000, 5, 10), 301000);
    EXPECT_EQ(logic::extend_sleep_ms(500000, 5, 10), 600000);
}

// ---------------------------------------------------------------------------
// Media keys

TEST(LogicMediaKeys, DuplicateFromOtherSourceWithinWindow)
{
    double now = 0.0;
    logic::MediaCommandFilter filter(logic::MEDIA_DEDUPE_SECONDS, [&] { return now; });
    EXPECT_DOUBLE_EQ(filter.window_s, 0.4);

    EXPECT_TRUE(filter.accept("playpause", "key"));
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
    now = 1.5;
    EXPECT_TRUE(filter.accept("next", "key"));
}

TEST(LogicMediaKeys, ExactWindowBoundaryAndDefaultClock)
{
    double now = 0.0;
    logic::MediaCommandFilter filter(0.4, [&] { return now; });
    EXPECT_TRUE(filter.accept("playpause", "key"));
    now = 0.4;
    EXPECT_TRUE(filter.accept("playpause", "smtc"));

    logic::MediaCommandFilter system_clock;
    ASSERT_TRUE(bool(system_clock.clock));
    const double first = system_clock.clock();
    EXPECT_GE(system_clock.clock(), first);
    EXPECT_TRUE(system_clock.accept("stop", "key"));
    EXPECT_FALSE(system_clock.accept("stop", "smtc"));  // well within 0.4 s
}

// ---------------------------------------------------------------------------
// Resume positions

TEST(LogicResume, PositionToStore)
{
    struct Case {
        std::optional<double> position, duration;
        std::optional<qint64> expected;
    };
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
    EXPECT_EQ(logic::resume_position_to_store(1e15, 1e16), qint64(1e15));
}

namespace {

logic::ResumeTable table_of(int n)
{
    logic::ResumeTable table;
    // Keys in table order; last-used times not in that order.
    for (int i = 0; i < n; ++i)
        table.set(QStringLiteral("k%1").arg(i), QJsonArray{100 + i, 1000.0 + ((i * 7) % n)});
    return table;
}

QStringList keys_of(const logic::ResumeTable &table)
{
    QStringList keys;
    for (const logic::ResumeEntry &entry : table.entries())
        keys << entry.key;
    return keys;
}

}  // namespace

TEST(LogicResume, StoreReplacesInPlaceAndAppendsNewKeys)
{
    logic::ResumeTable table;
    logic::update_resume_table(table, "a", 100.7, 3600, 5.5);
    logic::update_resume_table(table, "b", 200, 3600, 6.0);
    logic::update_resume_table(table, "a", 300, 3600, 7.25);
    EXPECT_EQ(keys_of(table), (QStringList{"a", "b"}));
    ASSERT_NE(table.find("a"), nullptr);
    EXPECT_EQ(*table.find("a"), QJsonValue(QJsonArray{300, 7.25}));
    EXPECT_EQ(*table.find("b"), QJsonValue(QJsonArray{200, 6.0}));
    EXPECT_EQ(*logic::resume_start_for(table, "a"), 300);

    // An unstorable position forgets the key only; it comes back at the end.
    logic::ResumeTable &same = logic::update_resume_table(table, "a", 30, 3600, 8.0);
    EXPECT_EQ(&same, &table);
    EXPECT_EQ(keys_of(table), (QStringList{"b"}));
    logic::update_resume_table(table, "missing", std::nullopt, INF, 9.0);
    EXPECT_EQ(keys_of(table), (QStringList{"b"}));
    logic::update_resume_table(table, "a", 400, 3600, 10.0);
    EXPECT_EQ(keys_of(table), (QStringList{"b", "a"}));

    // Without a time given, the wall clock is recorded.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    logic::update_resume_table(table, "c", 500, 3600);
    const QJsonArray stored = table.find("c")->toArray();
    EXPECT_GE(stored.at(1).toDouble(), before - 1.0);
    EXPECT_LE(stored.at(1).toDouble(), before + 60.0);
}

TEST(LogicResume, EvictionKeepsTwoHundred)
{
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
    logic::update_resume_table(old, "ancient", 120, 3600, 1.0);
    EXPECT_EQ(old.size(), 200);
    EXPECT_EQ(old.find("ancient"), nullptr);
    EXPECT_NE(old.find("k0"), nullptr);
}

TEST(LogicResume, EvictionOrderTiesAndOddShapes)
{
    logic::ResumeTable table;
    table.set("t1", QJsonArray{100, 50.0});
    table.set("odd-text", QJsonValue("hello"));
    table.set("t2", QJsonArray{100, 50.0});
    table.set("odd-short", QJsonArray{100});
    table.set("t3", QJsonArray{100, 10.0});
    table.set("odd-time", QJsonArray{100, "yesterday"});
    // Odd shapes count as time 0 and go first, in table order; then time 10,
    // then the first of the two entries at 50.
    logic::update_resume_table(table, "new", 120, 3600, 99.0, 2);
    EXPECT_EQ(keys_of(table), (QStringList{"t2", "new"}));

    logic::ResumeTable ties;
    for (const char *key : {"a", "b", "c", "d"})
        ties.set(key, QJsonArray{100, 7.0});
    logic::update_resume_table(ties, "e", 120, 3600, 7.0, 3);
    EXPECT_EQ(keys_of(ties), (QStringList{"c", "d", "e"}));
}

TEST(LogicResume, LargeTableShrinksOnlyOnStore)
{
    logic::ResumeTable table = table_of(250);
    logic::update_resume_table(table, "k3", 10, 3600, 1.0);  // removal only
    EXPECT_EQ(table.size(), 249);
    logic::update_resume_table(table, "k4", 3600, 3600, 1.0);  // too near the end: removal
    EXPECT_EQ(table.size(), 248);
    logic::update_resume_table(table, "fresh", 600, 3600, 1e9);
    EXPECT_EQ(table.size(), 200);
    EXPECT_NE(table.find("fresh"), nullptr);
    // The survivors are the 199 most recently used of the old entries.
    for (const logic::ResumeEntry &entry : table.entries()) {
        if (entry.key != "fresh") {
            EXPECT_GE(entry.value.toArray().at(1).toDouble(), 1000.0 + 250 - 199)
                << entry.key.toStdString();
        }
    }
}

TEST(LogicResume, StartFor)
{
    logic::ResumeTable table;
    table.set("whole", QJsonArray{125, 1.0});
    table.set("fraction", QJsonArray{125.7, 1.0});
    table.set("early", QJsonArray{59, 1.0});
    table.set("exact", QJsonArray{60, 1.0});
    table.set("empty", QJsonArray{});
    table.set("text", QJsonValue("125"));
    table.set("text-first", QJsonArray{"125", 1.0});
    table.set("bool-first", QJsonArray{true, 1.0});
    table.set("huge", QJsonArray{1e300, 1.0});
    table.set("null", QJsonValue());
    table.set("only-seconds", QJsonArray{900});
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
    EXPECT_EQ(logic::RESUME_MIN_DURATION_S, 1200);
    EXPECT_EQ(logic::RESUME_MIN_POSITION_S, 60);
    EXPECT_EQ(logic::RESUME_END_MARGIN_S, 90);
    EXPECT_EQ(logic::RESUME_MAX_ENTRIES, 200);
    EXPECT_DOUBLE_EQ(logic::LOOP_QUICK_END_SECONDS, 1.0);
    EXPECT_EQ(logic::LOOP_QUICK_END_LIMIT, 8);
}
