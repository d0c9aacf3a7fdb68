// Engine calls, the event thread and the pure maps of the sound and picture
// options, against a real libmpv (ao=null, vo=null) where the engine matters.
#include "engine/player.h"

#include "core/cuesheet.h"
#include "core/media.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

using player::PropValue;

namespace {

// An idle engine as the window makes it, without a window and without sound.
class Engine {
public:
    // The option list is the one the program builds, changed for a test: no window to draw into,
    // and null outputs for picture and sound. `handle` stays null when the start fails, so a test
    // asserts it before using it.
    Engine()
    {
        player::load_engine_library(QCoreApplication::applicationDirPath());
        player::MpvOptionsArgs args;
        // The environment and the kernel text are given here rather than taken from the machine,
        // so options that depend on them come out the same wherever the test runs.
        args.environ = std::vector<std::pair<QString, QString>>{};
        args.proc_version = QStringLiteral("Linux version 6.1.0");
        player::OptionList options = player::mpv_options(args);
        player::remove_option(options, QStringLiteral("wid"));
        player::set_option(options, QStringLiteral("vo"), QStringLiteral("null"));
        player::set_option(options, QStringLiteral("ao"), QStringLiteral("null"));
        handle = player::start_mpv(player::create_engine, options).handle;
    }
    // Members are destroyed after this body has run, so the event thread object still exists while
    // end_engine works with it. `events` is null in a test that never made a thread.
    ~Engine() { player::end_engine(handle, events.get()); }

    mpv_handle *handle = nullptr;
    std::unique_ptr<player::EventThread> events;
};

// What the event thread handed over, waited for without polling.
class Inbox {
public:
    // Runs on the event thread while the test waits on its own. The lock ends with the inner
    // block, before the notify, so the woken test does not run straight into a mutex that is still
    // held.
    void put(const QString &item)
    {
        {
            const std::lock_guard lock(_mutex);
            _items << item;
        }
        _changed.notify_all();
    }
    // The item `n` (0-based) once it arrived; empty after `seconds`.
    QString wait_for(qsizetype n, int seconds = 20)
    {
        // The predicate is checked before the first sleep, so an item that came early is found at
        // once, and again after a wake-up, so a spurious one does no harm. Item 0 needs a size of
        // at least 1. The size is looked at again at the end because the wait also returns when
        // the time is up.
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return _items.size() > n; });
        return _items.size() > n ? _items[n] : QString();
    }
    // Hands out a copy made under the lock, so the caller can read it while the event thread goes
    // on appending.
    QStringList items()
    {
        const std::lock_guard lock(_mutex);
        return _items;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    QStringList _items;
};

// The event only points at `data`, which belongs to the caller and must live as long as the event
// is read. Without a reason the pointer stays null, as the zeroed event has it.
mpv_event end_file_event(std::optional<int> reason, mpv_event_end_file &data)
{
    mpv_event event{};
    event.event_id = MPV_EVENT_END_FILE;
    if (reason) {
        data.reason = mpv_end_file_reason(*reason);
        event.data = &data;
    }
    return event;
}

}  // namespace

TEST(EndReason, NumbersTextsAndEvents)
{
    // The engine's numbering skips 1, so 1 is as unknown as 9 or -2. An unknown number is kept in
    // the answer, sign included.
    const std::vector<std::pair<qint64, const char *>> numbers = {
        {0, "EOF"}, {2, "STOP"}, {3, "QUIT"}, {4, "ERROR"}, {5, "REDIRECT"},
        {1, "UNKNOWN_1"}, {9, "UNKNOWN_9"}, {-2, "UNKNOWN_-2"}};
    for (const auto &[number, text] : numbers)
        EXPECT_EQ(player::end_reason_for_number(number), QLatin1String(text)) << number;

    // A whole number in the text, spaces around it allowed, goes by the number table: " 4 " gives
    // ERROR and "7" gives UNKNOWN_7. Otherwise a known word inside the text decides, and in
    // "redirect-quit" the quit wins over the redirect. What matches neither comes back in
    // capitals, so "4.0", which is no whole number, stays as it is.
    const std::vector<std::pair<const char *, const char *>> texts = {
        {"error", "ERROR"}, {"eof", "EOF"}, {"aborted", "ABORTED"}, {"3", "QUIT"}, {" 4 ", "ERROR"},
        {"7", "UNKNOWN_7"}, {"stopped early", "STOP"}, {"4.0", "4.0"}, {"redirect-quit", "QUIT"}};
    for (const auto &[reason, text] : texts)
        EXPECT_EQ(player::end_reason_for_text(QString::fromUtf8(reason)), QLatin1String(text)) << reason;

    mpv_event_end_file data{};
    mpv_event event = end_file_event(4, data);
    EXPECT_EQ(player::get_mpv_end_reason(&event), "ERROR");
    event = end_file_event(0, data);
    EXPECT_EQ(player::get_mpv_end_reason(&event), "EOF");
    // `data` still holds reason 0 from the event before, but this event has no pointer to it. A
    // null record must give UNKNOWN and not EOF, which is what a default of zero would mean.
    event = end_file_event(std::nullopt, data);
    EXPECT_EQ(player::get_mpv_end_reason(&event), "UNKNOWN");
    EXPECT_EQ(player::get_mpv_end_reason(nullptr), "UNKNOWN");
    mpv_event other{};
    other.event_id = MPV_EVENT_PLAYBACK_RESTART;
    other.data = &data;  // not an end-file record: must not be read as one
    EXPECT_EQ(player::get_mpv_end_reason(&other), "UNKNOWN");
}

TEST(PropValue, TextAndLiteralKeepFlagsApartFromNumbers)
{
    struct Case {
        PropValue value;
        const char *text;
        const char *literal;
    };
    // In C++ true equals 1 and 1 equals 1.0, so the rows pair such values to show that the kind
    // survives: yes, 1 and 1.0 are three different texts. The literal puts text in single quotes
    // and changes to double quotes when the text itself holds a single one.
    const std::vector<Case> cases = {
        {true, "yes", "true"},
        {false, "no", "false"},
        {0, "0", "0"},
        {1, "1", "1"},
        {1.0, "1.0", "1.0"},
        {1.3, "1.3", "1.3"},
        {qint64(-7), "-7", "-7"},
        {"background-box", "background-box", "'background-box'"},
        {QStringLiteral("it's"), "it's", "\"it's\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.value.text(), QLatin1String(c.text));
        EXPECT_EQ(c.value.literal(), QLatin1String(c.literal));
    }
    EXPECT_NE(PropValue(true), PropValue(1));
}

TEST(EngineCalls, WithoutAnEngineEverythingAnswersAndNothingFails)
{
    // The library is loaded first, so the calls below fail because of the null handle and not
    // because the engine's functions are absent.
    player::load_engine_library(QCoreApplication::applicationDirPath());
    EXPECT_FALSE(player::set_prop(nullptr, "sub-visibility", true));
    EXPECT_FALSE(player::set_property(nullptr, "volume", 50).ok());
    EXPECT_TRUE(player::get_double(nullptr, "time-pos").failed());
    EXPECT_TRUE(player::get_node(nullptr, "audio-params").failed());
    EXPECT_FALSE(player::command(nullptr, {"stop"}).ok());
    EXPECT_FALSE(player::command_named(nullptr, "stop", {}).ok());
    // A thread object on a null handle can be stopped, and stopped twice. Its destructor runs
    // after that as well, so stopping has to be repeatable.
    player::EventThread idle(nullptr);
    idle.stop();
    idle.stop();
    player::end_engine(nullptr, nullptr);
}

TEST(EngineCalls, SetPropWritesRunTimeOptionsAndReportsRefusals)
{
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;

    EXPECT_TRUE(player::set_prop(h, "sub-visibility", true));
    // The "options/" prefix reads the option itself back from the engine, so the check does not
    // rest on what set_prop answered.
    EXPECT_EQ(player::get_flag(h, "options/sub-visibility").value, true);
    EXPECT_TRUE(player::set_prop(h, "sub-visibility", false));
    EXPECT_EQ(player::get_flag(h, "options/sub-visibility").value, false);
    EXPECT_TRUE(player::set_prop(h, "sub-scale", 1.3));
    // As a float, 1.3 is about 1.29999995, off by some 5e-8 and well inside the 1e-6 allowed. An
    // absent value becomes 0 here and fails the comparison instead of being dereferenced.
    EXPECT_NEAR(player::get_double(h, "options/sub-scale").value.value_or(0), 1.3, 1e-6);  // kept as a float
    EXPECT_TRUE(player::set_prop(h, "gapless-audio", "yes"));
    EXPECT_EQ(player::get_text(h, "options/gapless-audio").value, "yes");
    // Written as a whole number and read back as a double: the engine converts between its number
    // kinds, unlike the text "loud" below.
    EXPECT_TRUE(player::set_prop(h, "volume-max", 150));
    EXPECT_EQ(player::get_double(h, "options/volume-max").value, 150.0);

    // Refusals: a value the option does not take, an option that does not exist.
    EXPECT_FALSE(player::set_prop(h, "volume-max", "loud"));
    // A refused write must leave the earlier value standing, so 150 is read once more.
    EXPECT_EQ(player::get_double(h, "options/volume-max").value, 150.0);
    EXPECT_FALSE(player::set_prop(h, "no-such-option", 1));
    EXPECT_FALSE(player::set_prop(h, "sub-scale", "nan-ish"));

    // A property written in its own kind.
    EXPECT_TRUE(player::set_property(h, "volume", 40).ok());
    EXPECT_EQ(player::get_double(h, "volume").value, 40.0);
    // set_property reports the reason for a refusal where set_prop just answers false. The
    // assertion comes first because `error` is dereferenced on the line after it.
    const player::CallResult refused = player::set_property(h, "volume", "very");
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error->isEmpty());
}

TEST(EngineCalls, UnavailableIsNoValueAndUnknownIsAFailure)
{
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;

    // Nothing loaded: no position, no length, no audio parameters, but no failure.
    for (const char *name : {"time-pos", "duration"}) {
        // A read has three outcomes: a value, no value without a failure, and a failure. A caller
        // that took the second for the third would report an error whenever no file is loaded.
        const player::Read<double> read = player::get_double(h, name);
        EXPECT_FALSE(read.failed()) << name;
        EXPECT_FALSE(read.value.has_value()) << name;
    }
    const player::Read<QVariant> params = player::get_node(h, "audio-params");
    EXPECT_FALSE(params.failed());
    EXPECT_FALSE(params.value.has_value());
    // The counter-check: the same engine does answer a property that has a value, so the empty
    // answers above are not those of a dead handle.
    EXPECT_EQ(player::get_flag(h, "idle-active").value, true);

    // A name the engine does not know also has no value, but is marked as failed. That flag is
    // what tells a misspelt property from one that is unavailable just now.
    const player::Read<double> unknown = player::get_double(h, "no-such-property");
    EXPECT_TRUE(unknown.failed());
    EXPECT_FALSE(unknown.value.has_value());

    // Nodes come back in their own kinds.
    EXPECT_EQ(player::get_node(h, "options/scale").value->typeId(), QMetaType::QString);
    // A flag has to arrive as a bool and not as the number 1, since PropValue writes the two
    // differently.
    EXPECT_EQ(player::get_node(h, "options/deband").value->typeId(), QMetaType::Bool);
    EXPECT_EQ(player::get_node(h, "options/volume-max").value->typeId(), QMetaType::Double);
    // The playlist is empty here, yet it is still a list with a value and not an absent one.
    EXPECT_EQ(player::get_node(h, "playlist").value->typeId(), QMetaType::QVariantList);
}

TEST(EngineCalls, CommandsPositionalAndNamed)
{
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;
    const QString wav = testsupport::media_file("tone.wav");
    const QString flac = testsupport::media_file("tagged.flac");

    EXPECT_FALSE(player::command(h, {"no-such-command"}).ok());
    // Appending to an idle engine queues without playing. An engine that is
    // still starting plays the first entry it finds, so first it must be idle.
    Inbox idle;
    engine.events = std::make_unique<player::EventThread>(h);
    engine.events->add_hook(MPV_EVENT_IDLE, [&idle](const mpv_event &) { idle.put(QStringLiteral("idle")); });
    ASSERT_EQ(idle.wait_for(0), "idle");
    // `idle` is declared after `engine` and so is destroyed before it, while the hook holds a
    // reference to it. Stopping here ends the hook's use of it in good time.
    engine.events->stop();  // no hook may run once `idle` is gone
    // The named form passes the per-file options as a map and needs no knowledge of where that
    // argument stands in the positional order. The second load uses the positional form, so both
    // ways must fill the same list.
    ASSERT_TRUE(player::command_named(h, "loadfile",
                                      {{"url", wav}, {"flags", "append"},
                                       {"options", QVariantMap{{"start", "1"}}}})
                    .ok());
    ASSERT_TRUE(player::command(h, {"loadfile", flac, "append"}).ok());
    const player::Read<QVariant> list = player::get_node(h, "playlist");
    ASSERT_TRUE(list.value.has_value());
    const QVariantList entries = list.value->toList();
    // Asserted and not just expected, because the two lines below index into the list. The entries
    // must stand in the order of the two loads.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap().value("filename").toString(), wav);
    EXPECT_EQ(entries[1].toMap().value("filename").toString(), flac);
    // Still idle with two entries queued: "append" alone starts nothing.
    EXPECT_EQ(player::get_flag(h, "idle-active").value, true);
    // The engine's playlist-clear spares the entry being played. Nothing is playing, so the count
    // falls to 0 and not to 1.
    EXPECT_TRUE(player::command(h, {"playlist-clear"}).ok());
    EXPECT_EQ(player::get_int(h, "playlist-count").value, 0);
    EXPECT_FALSE(player::command_named(h, "loadfile", {{"flags", "append"}}).ok());  // no url
}

TEST(EventThread, EndReasonsOfRealFilesArriveOnTheThread)
{
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;
    Inbox ends;
    Inbox restarts;
    engine.events = std::make_unique<player::EventThread>(h);
    // The reason is turned into a text inside the hook, since libmpv keeps an event's data valid
    // only until the next wait for events. The Inbox then holds a string of its own.
    engine.events->add_hook(MPV_EVENT_END_FILE,
                            [&](const mpv_event &event) { ends.put(player::get_mpv_end_reason(&event)); });
    // A hook keeps its own state from one event to the next.
    engine.events->add_hook(MPV_EVENT_PLAYBACK_RESTART,
                            [&, count = 0](const mpv_event &) mutable { restarts.put(QString::number(++count)); });

    // Each load waits for its end before the next one goes out. Otherwise a "replace" load would
    // cut the file off, and the indexes 0, 1 and 2 would no longer belong to these three files.
    ASSERT_TRUE(player::command(h, {"loadfile", testsupport::media_file("tone.wav")}).ok());
    EXPECT_EQ(ends.wait_for(0), "EOF");
    ASSERT_TRUE(player::command(h, {"loadfile", testsupport::media_file("clip.mp4")}).ok());
    EXPECT_EQ(ends.wait_for(1), "EOF");
    ASSERT_TRUE(player::command(h, {"loadfile", testsupport::media_file("broken.mp4")}).ok());
    EXPECT_EQ(ends.wait_for(2), "ERROR");

    // A start position given as a named option, then a stop.
    ASSERT_TRUE(player::command_named(h, "loadfile",
                                      {{"url", testsupport::media_file("long.flac")},
                                       {"flags", "replace"},
                                       {"options", QVariantMap{{"start", "600"}}}})
                    .ok());
    // The hook writes its running count, starting at 1, so item k reads k + 1. With two restarts
    // seen, the next is item 2 and must read "3"; a hook copied afresh for each event would write
    // "1" again.
    const qsizetype seen = restarts.items().size();
    ASSERT_EQ(restarts.wait_for(seen), QString::number(seen + 1));
    const player::Read<double> pos = player::get_double(h, "time-pos");
    ASSERT_TRUE(pos.value.has_value());
    // The file plays on between the restart and the read, so the position is checked as a range
    // around the 600 s asked for. A start option that was ignored would leave it near 0.
    EXPECT_GE(*pos.value, 599.0);
    EXPECT_LT(*pos.value, 700.0);
    ASSERT_TRUE(player::command(h, {"stop"}).ok());
    EXPECT_EQ(ends.wait_for(3), "STOP");

    // Once stopped, no hook runs again.
    engine.events->stop();
    // The wait is meant to run out: it asks for an item past the last one and gets the empty
    // string after one second. The broken file is loaded because it ends at once, so a hook still
    // running would have something to report within that second.
    const qsizetype count = ends.items().size();
    ASSERT_TRUE(player::command(h, {"loadfile", testsupport::media_file("broken.mp4")}).ok());
    EXPECT_EQ(ends.wait_for(count, 1), QString());
}

TEST(EventThread, EndingTheEngineRightAfterAFileEndsIsClean)
{
    // Whether shutting down meets the engine in the middle of its work depends on timing, so ten
    // fresh engines go through it. The broken file brings the end event early, and the round
    // leaves the engine right after it.
    for (int round = 0; round < 10; ++round) {
        Engine engine;
        ASSERT_NE(engine.handle, nullptr);
        Inbox ends;
        engine.events = std::make_unique<player::EventThread>(engine.handle);
        engine.events->add_hook(MPV_EVENT_END_FILE,
                                [&](const mpv_event &event) { ends.put(player::get_mpv_end_reason(&event)); });
        ASSERT_TRUE(player::command(engine.handle, {"loadfile", testsupport::media_file("broken.mp4")}).ok());
        EXPECT_EQ(ends.wait_for(0), "ERROR");
        // ~Engine: the thread stops first, then the engine goes.
    }
}

TEST(EventThread, AFileThatPlaysToItsEndIsReportedOnceTheEngineLetGoOfIt)
{
    // At its natural end a file's last sound still plays out: the engine goes
    // idle, or on to the next entry of its own list, only afterwards, and
    // until then every call into it waits. The end is reported then; the
    // other ends at once.
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;
    // Idle, start, finishing and end all go into one list, so the checks below cover their order
    // relative to one another and not just their presence.
    Inbox seen;
    engine.events = std::make_unique<player::EventThread>(h);
    engine.events->add_hook(MPV_EVENT_IDLE, [&](const mpv_event &) { seen.put(QStringLiteral("idle")); });
    engine.events->add_hook(MPV_EVENT_START_FILE, [&](const mpv_event &) { seen.put(QStringLiteral("start")); });
    // Each end names the entry of the file it ended, as the load answered it.
    std::mutex entries_mutex;
    // A file that plays to its end adds its entry twice, at "finishing" and at "end"; one that
    // fails or is stopped adds it once. Three of the first sort and two of the second make the
    // eight values compared below.
    QList<qint64> entries;
    const auto note = [&](qint64 entry) {
        const std::lock_guard lock(entries_mutex);
        entries << entry;
    };
    player::relay_file_ends(
        *engine.events, h,
        [&](qint64 entry) {
            // Noted before the `put` that wakes the test, so once the text is seen its entry is
            // already in the list.
            note(entry);
            seen.put(QStringLiteral("finishing"));
        },
        [&](const QString &reason, qint64 entry) {
            note(entry);
            seen.put(QStringLiteral("end ") + reason);
        });
    ASSERT_EQ(seen.wait_for(0), "idle");
    // Answers the entry number the engine gave the loaded file, or 0 when the answer holds none.
    // The check inside is an EXPECT because an ASSERT needs a function that returns nothing.
    const auto load = [&](const char *file, const char *flags = "replace") {
        const player::Read<QVariant> answer = player::command_named_answer(
            h, "loadfile", {{"url", testsupport::media_file(file)}, {"flags", QString::fromLatin1(flags)}});
        EXPECT_FALSE(answer.failed()) << file;
        return player::loaded_entry(answer.value);
    };

    // The `count` things seen from the `from`-th on, once there, in order.
    const auto after = [&](qsizetype from, qsizetype count) {
        // Waiting for the last wanted item is enough, as items are only appended. after(1, 4)
        // waits for item 4 and joins items 1 to 4. If the wait runs out, the joined text is
        // shorter and the comparison shows what did arrive.
        seen.wait_for(from + count - 1);
        return seen.items().mid(from, count).join(QStringLiteral(", ")).toStdString();
    };
    // To the end, then idle.
    const qint64 first = load("quick-1.wav");
    // Item 0 was the idle of the start, so this file owns items 1 to 4. The later calls go on from
    // there at 5, 12 and 15.
    EXPECT_EQ(after(1, 4), "start, finishing, idle, end EOF");
    // To the end, and on into the next entry of the engine's list.
    const qint64 second = load("quick-2.wav");
    // Appended behind the second file, so the engine moves on by itself. The second file's end is
    // then reported after the third one's start, and no idle comes between them.
    const qint64 third = load("quick-3.wav", "append");
    EXPECT_EQ(after(5, 7), "start, finishing, start, end EOF, finishing, idle, end EOF");
    // A file no decoder opens, and a stop: at once.
    const qint64 broken = load("broken.mp4");
    EXPECT_EQ(after(12, 3), "start, end ERROR, idle");
    const qint64 stopped = load("long.flac");
    // The stop waits for the start event, so it ends a file the engine has begun and not a load
    // still in the queue.
    ASSERT_EQ(seen.wait_for(15), "start");
    ASSERT_TRUE(player::command(h, {"stop"}).ok());
    EXPECT_EQ(after(15, 3), "start, end STOP, idle");
    // The thread is stopped before `entries` is read below without its mutex, as no callback can
    // add to the list any more.
    engine.events->stop();
    // 0 means "no entry", so a real one has to be above it.
    EXPECT_GT(first, 0);
    EXPECT_EQ(entries, (QList<qint64>{first, first, second, second, third, third, broken, stopped}));

    // An answer or an event without an entry names none.
    EXPECT_EQ(player::loaded_entry(std::nullopt), 0);
    EXPECT_EQ(player::loaded_entry(QVariant(QVariantMap{{"other", 3}})), 0);
    EXPECT_EQ(player::loaded_entry(QVariant(QStringLiteral("7"))), 0);
    EXPECT_EQ(player::get_mpv_end_entry(nullptr), 0);
}

TEST(OptionMaps, SubtitleBoxAndVideoSizes)
{
    // The engine reads these colours with the opacity first: C0 is 192 of 255, about three
    // quarters opaque black, and 00 is fully transparent.
    const player::OptionList box_on = player::subtitle_background_options(true);
    const player::OptionList box_off = player::subtitle_background_options(false);
    EXPECT_EQ(box_on, (player::OptionList{{"sub-border-style", "background-box"}, {"sub-back-color", "#C0000000"}}));
    EXPECT_EQ(box_off,
              (player::OptionList{{"sub-border-style", "outline-and-shadow"}, {"sub-back-color", "#00000000"}}));

    struct Size {
        const char *mode;
        bool keepaspect;
        double panscan;
        const char *next;
        const char *name;
    };
    // The last three rows are no known modes; letter case counts, so "Fill" is one of them. They
    // get the values and the name of "fit", but step to "fit" and not to "fill", so the first
    // change of an unknown setting lands on a known one.
    for (const Size &s : std::vector<Size>{{"fit", true, 0.0, "fill", "Fit"},
                                           {"fill", true, 1.0, "stretch", "Fill (cropped)"},
                                           {"stretch", false, 0.0, "fit", "Stretch"},
                                           {"", true, 0.0, "fit", "Fit"},
                                           {"Fill", true, 0.0, "fit", "Fit"},
                                           {"zoom", true, 0.0, "fit", "Fit"}}) {
        const player::PropList props = player::video_size_properties(QString::fromUtf8(s.mode));
        EXPECT_EQ(props, (player::PropList{{"keepaspect", s.keepaspect}, {"panscan", s.panscan}})) << s.mode;
        EXPECT_EQ(player::next_video_size(QString::fromUtf8(s.mode)), QLatin1String(s.next)) << s.mode;
        EXPECT_EQ(player::video_size_name(QString::fromUtf8(s.mode)), QLatin1String(s.name)) << s.mode;
    }
}

TEST(OptionMaps, SubtitleOptionsAsTheEngineKeepsThem)
{
    Engine engine;
    ASSERT_NE(engine.handle, nullptr);
    mpv_handle *h = engine.handle;
    // Engines without "sub-border-style" refuse it; the colour alone draws the box.
    for (const auto &[name, value] : player::subtitle_background_options(true))
        player::set_prop(h, name, value);
    EXPECT_EQ(player::get_text(h, "options/sub-back-color").value, "#C0000000");
    const player::Read<QString> style = player::get_text(h, "options/sub-border-style");
    if (!style.failed()) {
        EXPECT_EQ(style.value, "background-box");
    }
    for (const auto &[name, value] : player::subtitle_background_options(false))
        player::set_prop(h, name, value);
    EXPECT_EQ(player::get_text(h, "options/sub-back-color").value, "#00000000");

    for (const auto &[name, value] : player::video_size_properties(u"fill"))
        EXPECT_TRUE(player::set_prop(h, name, value)) << name.toStdString();
    EXPECT_EQ(player::get_double(h, "options/panscan").value, 1.0);
    // Applied on top of "fill" without a reset between. That is why a mode has to carry both
    // properties: "stretch" also takes the panscan of 1.0 back to 0.
    for (const auto &[name, value] : player::video_size_properties(u"stretch"))
        EXPECT_TRUE(player::set_prop(h, name, value)) << name.toStdString();
    EXPECT_EQ(player::get_flag(h, "options/keepaspect").value, false);
}

TEST(AudioFormatText, LabelsFromWhatIsKnown)
{
    // `rate` is a QVariant because the value may come as a whole number, a fraction, a text or not
    // at all. `bits` is the depth when known, and `format` is the sample format that can stand in
    // for it.
    struct Case {
        const char *ext;
        const char *codec;
        QVariant rate;
        std::optional<int> bits;
        const char *format;
        const char *expected;
    };
    // A depth of 0 or none is filled in from the sample format where that settles it: s16 in a
    // .wav gives 16-bit. For a .flac, s32 and float give no depth, as a 24-bit file may be decoded
    // to s32 too. The rate is cut to whole Hz and divided by 1000, so 44100.7 gives 44.1 and 22050
    // gives 22.05. A text must be a whole number, so "44100.0" is dropped, like NaN and negative
    // rates. Without extension and codec the answer is empty whatever else is known.
    const std::vector<Case> cases = {
        {".flac", "flac", 96000, 24, "s32", "FLAC - 24-bit / 96 kHz"},
        {".FLAC", "flac", 44100, {}, "s16", "FLAC - 16-bit / 44.1 kHz"},
        {".flac", "flac", 96000, {}, "s32", "FLAC - 96 kHz"},
        {".flac", "flac", 96000, {}, "float", "FLAC - 96 kHz"},
        {".mp3", "mp3", 44100, {}, "s16p", "MP3 - 44.1 kHz"},
        {".m4a", "alac", 44100, {}, "s16p", "ALAC - 44.1 kHz"},
        {".m4a", "alac", 44100, 16, "", "ALAC - 16-bit / 44.1 kHz"},
        {".wav", "", 48000, 0, "s16", "WAV - 16-bit / 48 kHz"},
        {".wav", "pcm_s24le", 48000, {}, "s24", "WAV - 24-bit / 48 kHz"},
        {".aif", "", 8000, {}, "u8", "AIFF - 8-bit / 8 kHz"},
        {".wv", "wavpack", 22050, {}, "", "WavPack - 22.05 kHz"},
        {".dsf", "dsd_lsbf", 11025, {}, "", "DSD - 11.025 kHz"},
        {".ogg", "", {}, {}, "", "OGG"},
        {"..ogg", "", {}, {}, "", "OGG"},
        {".opus", " opus ", 48000, {}, "floatp", "OPUS - 48 kHz"},
        {"", "", 44100, 16, "", ""},
        {"", "aac", {}, {}, "", "AAC"},
        {".mp3", "mp3", QStringLiteral("44100"), {}, "", "MP3 - 44.1 kHz"},
        {".mp3", "mp3", QStringLiteral(" 44100 "), {}, "", "MP3 - 44.1 kHz"},
        {".mp3", "mp3", QStringLiteral("44100.0"), {}, "", "MP3"},
        {".mp3", "mp3", QStringLiteral("fast"), {}, "", "MP3"},
        {".mp3", "mp3", 44100.7, {}, "", "MP3 - 44.1 kHz"},
        {".mp3", "mp3", std::nan(""), {}, "", "MP3"},
        {".mp3", "mp3", -44100, {}, "", "MP3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(player::audio_format_text(QString::fromUtf8(c.ext), QString::fromUtf8(c.codec), c.rate, c.bits,
                                            QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.expected))
            << c.ext << " " << c.codec;
    }
}

TEST(AudioFormatText, ACueSheetTrackIsNamedByItsAlbumFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(testsupport::media_file("tagged.flac"), dir.filePath("album.flac")));
    QFile cue(dir.filePath("album.cue"));
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    // A sheet with one track that names the copied file beside it, the link the next lines follow
    // from the sheet to the sound file.
    cue.write("FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cue.close();
    const QString ext = media::file_ext(media::source_file(cue.fileName()));
    EXPECT_EQ(player::audio_format_text(ext, "flac", 96000, 24, "s32"), "FLAC - 24-bit / 96 kHz");
    // The sheet's own extension would name the wrong format.
    EXPECT_EQ(ext, ".flac");
    EXPECT_EQ(player::audio_format_text(media::file_ext(cue.fileName()), "", 96000), "CUE - 96 kHz");
}

TEST(ResumeKey, AbsoluteNormalisedAndInThePlatformsCase)
{
    using pathrules::Style;
    // Windows paths are compared without regard to case or the kind of slash, so both spellings
    // must share one key. Otherwise the same file would have two resume positions.
    EXPECT_EQ(player::resume_key(u"C:/Music/A.flac", u"D:\\", Style::Windows),
              player::resume_key(u"c:\\music\\a.flac", u"D:\\", Style::Windows));
    EXPECT_EQ(player::resume_key(u"C:/Music/./x/../A.flac", u"D:\\", Style::Windows), "c:\\music\\a.flac");
    // A relative path is joined to the folder given second; the absolute ones above ignore it.
    EXPECT_EQ(player::resume_key(u"Music\\A.flac", u"D:\\Home", Style::Windows), "d:\\home\\music\\a.flac");
    EXPECT_NE(player::resume_key(u"/Music/A.flac", u"/", Style::Posix),
              player::resume_key(u"/music/a.flac", u"/", Style::Posix));
    EXPECT_EQ(player::resume_key(u"Music//x/../A.flac", u"/home/me", Style::Posix), "/home/me/Music/A.flac");
    // Two of the ".." steps reach the root from /a/b and the third has nowhere to go, so it is
    // dropped and /c remains.
    EXPECT_EQ(player::resume_key(u"/a/b/../../../c", u"/", Style::Posix), "/c");
}
