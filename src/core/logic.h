// Playback decisions that need no window and no engine: what plays after a
// track, loop modes, shuffle picks, the "Play next" queue, speed, the sleep
// timer, the media-key filter, resume positions, time texts, screen-size
// verdicts and TV scale, the Back key, A-B repeat, chapter steps, picture and
// sync steps and the subtitle-file check.
//
// Every rule is a plain function of the values handed in. None keeps state,
// touches a widget or the engine, or logs; the subtitle check alone asks the
// file system whether a file exists. Where a rule changes a container of the
// caller (played set, queue, resume table) it takes it by reference and says
// so.
#pragma once

#include "core/json.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace logic {

// ---------------------------------------------------------------------------
// Loop modes, track end, shuffle, queue

inline constexpr const char LOOP_OFF[] = "off";  // playback stops after the last track
inline constexpr const char LOOP_ONE[] = "one";  // the playing track repeats
inline constexpr const char LOOP_ALL[] = "all";  // the list starts again after the last track

// The order of the loop button's cycle.
inline constexpr std::array<const char *, 3> LOOP_MODES = {LOOP_OFF, LOOP_ONE, LOOP_ALL};

// One text per loop mode.
struct ModeText {
    const char *mode;
    const char *text;
};

inline constexpr std::array<ModeText, 3> LOOP_LABELS = {{
    {LOOP_OFF, "Loop: Off"},
    {LOOP_ONE, "Loop: One"},
    {LOOP_ALL, "Loop: All"},
}};

inline constexpr std::array<ModeText, 3> LOOP_TIPS = {{
    {LOOP_OFF,
     "Loop is off: playback stops after the last track.\n"
     "Click to change  (L)"},
    {LOOP_ONE,
     "Loop One: the track that is playing now repeats.\n"
     "Next and Prev still move on.\n"
     "Click to change  (L)"},
    {LOOP_ALL,
     "Loop All: the whole playlist starts again after the last track.\n"
     "\"Remove played\" is switched off while Loop All is on, so tracks are not removed;\n"
     "it comes back as it was when you leave Loop All.\n"
     "Click to change  (L)"},
}};

// The text of `mode` in a table; a mode the table does not know reads as "off".
QString mode_text(const std::array<ModeText, 3> &table, QStringView mode);

// A file that ends sooner than this after it started is a quick end (the
// caller counts them).
inline constexpr double LOOP_QUICK_END_SECONDS = 1.0;
// In every mode but Loop Off, this many quick ends in a row stop playback.
inline constexpr int LOOP_QUICK_END_LIMIT = 8;

inline constexpr const char REMOVE_PLAYED_TIP[] =
    "Take each track off the list after it has played to the end.";
inline constexpr const char REMOVE_PLAYED_LOOP_ALL_TIP[] =
    "Not used while Loop All is on (it comes back when you leave Loop All).";

// Actions of a TrackEndDecision.
inline constexpr const char ACTION_STOP[] = "stop";            // index -1
inline constexpr const char ACTION_REPLAY[] = "replay";        // the row that ended
inline constexpr const char ACTION_REMOVE[] = "remove";        // the row that ended
inline constexpr const char ACTION_PLAY[] = "play";            // the row to play
inline constexpr const char ACTION_SHUFFLE[] = "shuffle";      // index -1
inline constexpr const char ACTION_NEW_ROUND[] = "new_round";  // index -1

struct TrackEndDecision {
    QString action;
    qsizetype index = -1;

    friend bool operator==(const TrackEndDecision &, const TrackEndDecision &) = default;
};

// What follows a track that played to its end. `current_index` outside
// 0..n_files-1 means there is no valid current row. `all_played` matters only
// with shuffle on.
TrackEndDecision decide_after_track_end(qsizetype n_files, qsizetype current_index,
                                        QStringView loop_mode, bool shuffle, bool remove_played,
                                        bool all_played = false, int quick_end_streak = 0);

// The source of shuffle draws.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // A whole number drawn uniformly from 0 to n - 1; n is at least 1.
    virtual qsizetype below(qsizetype n) = 0;
    // One element drawn uniformly from a non-empty list.
    virtual qsizetype choice(const std::vector<qsizetype> &items) = 0;
};

// The program's one pseudo-random generator, seeded once from the system.
RandomSource &shared_random();

// A random row not yet played in this round, or -1 for an empty list.
// `played` is the caller's played set and may be emptied (a new round).
qsizetype pick_shuffle_index(const QStringList &files, QSet<QString> &played,
                             qsizetype current_index, RandomSource &rng = shared_random());
// The same over `n_files` rows whose paths `path_at` gives, so a long list
// need not be copied for one pick.
qsizetype pick_shuffle_index(qsizetype n_files, const std::function<QString(qsizetype)> &path_at,
                             QSet<QString> &played, qsizetype current_index,
                             RandomSource &rng = shared_random());

// The loop mode after `mode`; an unknown mode counts as "off".
QString next_loop_mode(QStringView mode);

// The "Remove played" box after a change of loop mode. While Loop All is on
// the box is unticked and greyed out and the user's own choice waits in
// `saved`.
struct RemovePlayedState {
    bool ticked = false;
    bool enabled = true;
    std::optional<bool> saved;

    friend bool operator==(const RemovePlayedState &, const RemovePlayedState &) = default;
};

RemovePlayedState remove_played_for_loop(QStringView new_mode, bool checked,
                                         std::optional<bool> saved);
// The user's own choice, never the Loop All override.
bool remove_played_to_save(bool checked, std::optional<bool> saved);

// Takes paths off the front of the queue until one is still in the list
// (`contains`); paths no longer in the list are dropped for good.
std::optional<QString> next_from_queue(QStringList &queue,
                                       const std::function<bool(const QString &)> &contains);
// The "Play next" queue holds at most this many paths.
inline constexpr qsizetype QUEUE_LIMIT = 1000;
// Appends `path` (moving it when already queued), keeps at most `limit` paths
// by dropping the oldest, and answers its position (1 = plays next).
qsizetype add_to_queue(QStringList &queue, const QString &path, qsizetype limit = QUEUE_LIMIT);

// ---------------------------------------------------------------------------
// Speed, sleep timer

inline constexpr std::array<const char *, 6> SPEED_CHOICES = {"0.5x", "0.75x", "1.0x",
                                                              "1.25x", "1.5x", "2.0x"};

inline constexpr const char SLEEP_PAUSE[] = "pause";  // pause when the timer runs out
inline constexpr const char SLEEP_CLOSE[] = "close";  // close the program when it runs out
inline constexpr int SLEEP_FADE_MS = 60000;           // fade-out before the end

// The speed factor of a text such as "1.25x": from 0.25 to 4.0, otherwise
// `default_speed`.
double parse_speed(QStringView text, double default_speed = 1.0);
double parse_speed(const std::optional<QString> &text, double default_speed = 1.0);

// The speed text for the next track.
QString speed_for_new_track(QStringView current_text, bool keep_speed);

// Whole minutes left, rounded up; 0 for no value or no time left.
qint64 sleep_minutes_left(std::optional<double> remaining_ms);
// Volume factor from 0.0 to 1.0, falling in a straight line over `fade_ms`.
double sleep_fade_factor(std::optional<double> remaining_ms, double fade_ms = SLEEP_FADE_MS);
// The new timer length after adding `add_minutes`, at most `cap_minutes`.
qint64 extend_sleep_ms(std::optional<double> remaining_ms, qint64 add_minutes = 15,
                       qint64 cap_minutes = 600);

// ---------------------------------------------------------------------------
// Media keys

// Seconds within which the same command from another source is dropped.
inline constexpr double MEDIA_DEDUPE_SECONDS = 0.4;

// Stops one press of a media key from arriving twice (once from the
// keyboard, once from the system's media controls).
class MediaCommandFilter
{
public:
    // Current time in seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // An empty clock means the system's monotonic clock.
    explicit MediaCommandFilter(double window_s = MEDIA_DEDUPE_SECONDS, Clock clock = {});

    // False when the command is a duplicate to drop.
    bool accept(const QString &command, const QString &source);

    double window_s;
    Clock clock;

private:
    struct Record {
        QString command;
        QString source;
        double time;
    };
    std::optional<Record> _last;
};

// ---------------------------------------------------------------------------
// Resume positions

inline constexpr int RESUME_MIN_DURATION_S = 1200;  // shorter files get no position
inline constexpr int RESUME_MIN_POSITION_S = 60;    // earlier positions are neither stored nor used
inline constexpr int RESUME_END_MARGIN_S = 90;      // positions this close to the end are not stored
inline constexpr int RESUME_MAX_ENTRIES = 200;      // entries kept after a position was stored

// File key -> [seconds, last used], in order: a stored key keeps its place, a
// new key goes to the end. Last used is seconds since 1970 with its fraction.
// A table read from a file may hold values of another shape; the rules accept
// them, and they are written back exactly as they were read.
class ResumeTable
{
public:
    ResumeTable() = default;
    // The table a file holds, in the file's order.
    explicit ResumeTable(json::Object members) : _members(std::move(members)) {}

    const json::Value *find(const QString &key) const { return _members.find(key); }
    // Replaces the key's value in place, or appends a new key.
    void set(const QString &key, json::Value value) { _members.set(key, std::move(value)); }
    // True when the key had an entry.
    bool remove(const QString &key) { return _members.remove(key); }
    void clear() { _members = json::Object(); }

    qsizetype size() const { return qsizetype(_members.size()); }
    bool empty() const { return _members.empty(); }
    // The entries in order, as written to the file.
    const json::Object &members() const { return _members; }

private:
    json::Object _members;
};

// The whole seconds worth remembering, or no value (forget the file).
// Unreadable, non-finite and out-of-range values give no value.
std::optional<qint64> resume_position_to_store(std::optional<double> position_s,
                                               std::optional<double> duration_s);

// Stores or forgets one file's position and returns the same table. `now` is
// the time to record in seconds since 1970 (no value: the current time).
ResumeTable &update_resume_table(ResumeTable &table, const QString &key,
                                 std::optional<double> position_s,
                                 std::optional<double> duration_s,
                                 std::optional<double> now = std::nullopt,
                                 qsizetype limit = RESUME_MAX_ENTRIES);

// The second at which to start the file, or no value.
std::optional<qint64> resume_start_for(const ResumeTable &table, const QString &key);

// ---------------------------------------------------------------------------
// Time texts

inline constexpr const char TIME_ELAPSED[] = "elapsed";
inline constexpr const char TIME_REMAINING[] = "remaining";
inline constexpr std::array<const char *, 2> TIME_DISPLAY_MODES = {TIME_ELAPSED, TIME_REMAINING};

// "mm:ss" under an hour, "h:mm:ss" from one hour on. Missing, negative and
// non-finite values read as 0.
QString fmt_time(std::optional<double> seconds);
// The time label: "01:05 / 04:00" or, in "remaining" mode, "-02:55 / 04:00".
// Any mode but "remaining" gives the elapsed form.
QString time_text(std::optional<double> position, std::optional<double> duration,
                  QStringView mode = u"elapsed");

// ---------------------------------------------------------------------------
// Screen size and TV mode

inline constexpr std::array<const char *, 3> LARGE_BUTTON_MODES = {"auto", "always", "never"};
// A believable diagonal up to this is a monitor (normal-size controls).
inline constexpr double TV_MONITOR_MAX_INCHES = 32.5;
// Width / height at or above this is an ultrawide screen.
inline constexpr double ULTRAWIDE_MIN_RATIO = 2.0;

struct InchRange {
    double lowest;
    double highest;
};
// Lowest and highest believable diagonal, both included.
inline constexpr InchRange SCREEN_SIZE_SANE_INCHES = {10.0, 150.0};

struct SizeMm {
    int width;
    int height;
};
// Sizes in whole millimetres that a screen reports when it gives only its shape.
inline constexpr std::array<SizeMm, 4> SHAPE_ONLY_SIZES_MM = {{{16, 9}, {16, 10}, {160, 90}, {160, 100}}};

// The diagonal in inches when it is believable, otherwise no value.
std::optional<double> screen_diagonal_inches(std::optional<double> width_mm,
                                             std::optional<double> height_mm);
// True when the size, rounded to whole millimetres, only tells the shape.
bool is_shape_only_size(std::optional<double> width_mm, std::optional<double> height_mm);
bool is_ultrawide(std::optional<double> width_mm, std::optional<double> height_mm);
// The factor by which the start screen grows on a television (1.0 = normal).
// `mode` is the large-buttons setting; an unknown mode counts as "auto".
double tv_scale(QStringView mode, bool fullscreen, std::optional<double> screen_height_px,
                std::optional<double> diagonal_inches = std::nullopt, bool ultrawide = false);

// What the Back key does: "close_drawer", "leave_fullscreen" or nothing.
std::optional<QString> back_action(bool fullscreen, bool drawer_open);

// ---------------------------------------------------------------------------
// A-B repeat

// The A-B pair after a press of B, and the message to show.
struct AbLoopStep {
    std::optional<double> start;
    std::optional<double> end;
    QString message;
};

AbLoopStep ab_loop_next(std::optional<double> a, std::optional<double> b, double pos);

// ---------------------------------------------------------------------------
// Chapters

// Ascending chapter start times from the engine's "chapter-list" (a list of
// maps with a "time" entry); unreadable, negative and non-finite times are
// skipped.
std::vector<double> chapter_times(const QVariant &chapter_list);
// Where Next (direction > 0) or Previous (anything else) chapter goes, or no value.
std::optional<double> chapter_target(const std::vector<double> &times, double pos, int direction);
// Seek-bar ticks as fractions of the duration, for chapters inside the file.
std::vector<double> chapter_marks(const std::vector<double> &times,
                                  std::optional<double> duration);

// ---------------------------------------------------------------------------
// Picture and sync adjustments

// Engine properties of the picture adjustments, in the order of the status text.
inline constexpr std::array<const char *, 3> PICTURE_PROPERTIES = {"brightness", "contrast",
                                                                   "gamma"};
inline constexpr int PICTURE_STEP = 5;
inline constexpr int PICTURE_LIMIT = 100;

struct SyncProperty {
    const char *kind;
    const char *property;
};
// The engine property each sync kind adjusts.
inline constexpr std::array<SyncProperty, 2> SYNC_PROPERTIES = {{
    {"audio", "audio-delay"},
    {"subtitle", "sub-delay"},
}};
inline constexpr double SYNC_STEP = 0.1;
inline constexpr double SYNC_LIMIT = 60.0;

// The next picture value: the current one rounded to a whole number, plus
// delta steps, within -limit..limit.
int picture_step(std::optional<double> current, int delta, int step = PICTURE_STEP,
                 int limit = PICTURE_LIMIT);
// "Picture: brightness +10, gamma -5", or "Picture: as the video is (reset)".
QString picture_text(const QMap<QString, int> &values);

// The next delay in seconds, in tenths, within -limit..limit; never -0.0.
double sync_step(std::optional<double> current, int delta, double step = SYNC_STEP,
                 double limit = SYNC_LIMIT);
// "Sound sync: +0.3 s (sound later)"; no value for a kind other than "audio"
// and "subtitle".
std::optional<QString> sync_text(QStringView kind, std::optional<double> value);

// ---------------------------------------------------------------------------
// Subtitle files

inline constexpr std::array<const char *, 5> SUBTITLE_EXTENSIONS = {".srt", ".ass", ".ssa",
                                                                    ".vtt", ".sub"};
inline constexpr const char SUBTITLE_FILTER[] = "Subtitles (*.srt *.ass *.ssa *.vtt *.sub)";

// True when `path` is a local subtitle file that may go to the engine. Web and
// other network addresses are refused: the engine would fetch them. `isfile`
// tells whether a path is an existing file (empty: ask the file system).
bool local_subtitle_file(const std::optional<QString> &path,
                         const std::function<bool(const QString &)> &isfile = {});

}  // namespace logic
