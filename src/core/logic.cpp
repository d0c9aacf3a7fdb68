/*
 * Decides what a player does next and what it shows: the step after a track ends, shuffle and
 * queue picks, resume positions, sleep timer, time texts, chapter jumps, picture and sync steps.
 * Functions get the state as arguments and return a decision, number or text; the played set,
 * queue and resume table are changed in place through references. State kept here is the shared
 * random source and the last command accepted by the media key filter. Missing, NaN or infinite
 * numbers are sorted out before arithmetic or conversion, so callers can pass on what an engine or
 * screen reports. chapter_times sorts its result, and chapter_target relies on that order.
 */
#include "core/logic.h"

#include "core/numbers.h"
#include "core/text.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace logic {

namespace {

// Each draw changes the engine's state, so draws from several threads take turns on one mutex.
class SharedRandom final : public RandomSource
{
public:
    SharedRandom() : _engine(std::random_device{}()) {}

    qsizetype below(qsizetype n) override
    {
        // Returns before the distribution is built, because its range 0 to n - 1 would be invalid
        // for n = 0. An empty range thus also answers 0, and callers must rule it out themselves,
        // as choice does.
        if (n <= 1)
            return 0;
        const std::lock_guard lock(_mutex);
        return std::uniform_int_distribution<qsizetype>(0, n - 1)(_engine);
    }

    qsizetype choice(const std::vector<qsizetype> &items) override
    {
        if (items.empty())
            return -1;
        // No lock is taken here: below locks the mutex itself, and a std::mutex must not be locked
        // twice by one thread.
        return items[size_t(below(qsizetype(items.size())))];
    }

private:
    std::mutex _mutex;
    std::mt19937_64 _engine;
};

double system_monotonic_seconds()
{
    using namespace std::chrono;
    // This clock never goes back, but its starting point is arbitrary, so only differences between
    // two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wall_clock_seconds()
{
    using namespace std::chrono;
    // Resume entries store this time rather than the monotonic one, because the values must stay
    // comparable after a restart of the system.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------
// Loop modes, track end, shuffle, queue

QString mode_text(const std::array<ModeText, 3> &table, QStringView mode)
{
    for (const ModeText &entry : table) {
        if (mode == QLatin1StringView(entry.mode))
            return QString::fromUtf8(entry.text);
    }
    // An unknown mode shows the text of the first row, so the order of the table matters.
    return QString::fromUtf8(table.front().text);
}

// The rules are tried from top to bottom and the first match wins, so their order is part of the
// behaviour. The index is -1 when the action names no row.
TrackEndDecision decide_after_track_end(qsizetype n_files, qsizetype current_index,
                                        QStringView loop_mode, bool shuffle, bool remove_played,
                                        bool all_played, int quick_end_streak)
{
    const auto action = [](const char *text, qsizetype index) {
        return TrackEndDecision{QString::fromLatin1(text), index};
    };
    const bool loop_off = loop_mode == QLatin1StringView(LOOP_OFF);
    const bool loop_one = loop_mode == QLatin1StringView(LOOP_ONE);
    const bool loop_all = loop_mode == QLatin1StringView(LOOP_ALL);

    if (n_files <= 0)
        return action(ACTION_STOP, -1);
    // With looping on, tracks that end at once could follow one another forever; the streak limit
    // breaks that chain. Any mode text other than LOOP_OFF, an unknown one included, counts as
    // looping here.
    if (!loop_off && quick_end_streak >= LOOP_QUICK_END_LIMIT)
        return action(ACTION_STOP, -1);
    const bool valid = current_index >= 0 && current_index < n_files;
    // Comes before the removal rule, so a repeated track stays in the list. Without a valid
    // current row this mode goes on to the rules below.
    if (loop_one && valid)
        return action(ACTION_REPLAY, current_index);
    // The index names the row to remove, not the one to play next. Looping over the whole list
    // skips this rule, since removal would empty the list being repeated.
    if (remove_played && !loop_all && valid)
        return action(ACTION_REMOVE, current_index);
    if (shuffle) {
        if (!all_played)
            return action(ACTION_SHUFFLE, -1);
        return loop_all ? action(ACTION_NEW_ROUND, -1) : action(ACTION_STOP, -1);
    }
    // Without a valid current row, play starts at row 0. With 3 files and current row 2, next is 3
    // and past the end: looping over all gives row 0, otherwise play stops.
    const qsizetype next = valid ? current_index + 1 : 0;
    if (next < n_files)
        return action(ACTION_PLAY, next);
    if (loop_all)
        return action(ACTION_PLAY, 0);
    return action(ACTION_STOP, -1);
}

RandomSource &shared_random()
{
    // Built on the first call, which C++ makes thread-safe for local statics, and the reference
    // stays valid until the program exits.
    static SharedRandom source;
    return source;
}

qsizetype pick_shuffle_index(const QStringList &files, QSet<QString> &played,
                             qsizetype current_index, RandomSource &rng)
{
    return pick_shuffle_index(
        files.size(), [&files](qsizetype row) { return files.at(row); }, played, current_index, rng);
}

// Picks a row that is neither current nor played, first by random tries, then by a full scan. The
// chosen row is not added to the played set here. The result is -1 only for an empty list,
// provided the random source answers within range.
qsizetype pick_shuffle_index(qsizetype n_files, const std::function<QString(qsizetype)> &path_at,
                             QSet<QString> &played, qsizetype current_index, RandomSource &rng)
{
    const qsizetype n = std::max<qsizetype>(n_files, 0);
    if (n == 0)
        return -1;
    // A single file is returned even when it is current or already played, as there is no other
    // row to offer.
    if (n == 1)
        return 0;
    const bool current_valid = current_index >= 0 && current_index < n;

    if (played.size() >= n) {
        // A new round in which the current track counts as played.
        played.clear();
        // The draws below skip the current row by its index anyway. The insert counts in later
        // calls, when another row is current and this track would otherwise come up again in the
        // same round.
        if (current_valid)
            played.insert(path_at(current_index));
    }

    // Each try looks up at most one path, whereas the scan below may ask for the path of every
    // row. With half of the rows free, 24 misses in a row happen about once in 16 million picks.
    // Refusing bad draws leaves every free row the same chance.
    for (int draw = 0; draw < 24; ++draw) {
        const qsizetype i = rng.below(n);
        if (i < 0 || i >= n)
            continue;  // a source that answers out of range is refused like a played row
        if (i != current_index && !played.contains(path_at(i)))
            return i;
    }

    std::vector<qsizetype> candidates;
    for (qsizetype i = 0; i < n; ++i) {
        if (i != current_index && !played.contains(path_at(i)))
            candidates.push_back(i);
    }
    // Reached when one path fills several rows: for A, A, B with A and B played, the set holds 2
    // paths for 3 rows, so the size test above does not start a new round. Every row but the
    // current one is then allowed, and as n is at least 2, the list cannot stay empty.
    if (candidates.empty()) {
        played.clear();
        for (qsizetype i = 0; i < n; ++i) {
            if (i != current_index)
                candidates.push_back(i);
        }
    }
    return rng.choice(candidates);
}

QString next_loop_mode(QStringView mode)
{
    for (size_t i = 0; i < LOOP_MODES.size(); ++i) {
        // The modulo leads from the last mode back to the first.
        if (mode == QLatin1StringView(LOOP_MODES[i]))
            return QString::fromLatin1(LOOP_MODES[(i + 1) % LOOP_MODES.size()]);
    }
    return QString::fromLatin1(LOOP_ONE);
}

// Looping over all files parks the user's choice in the third field and turns the first two off;
// any other mode brings it back and empties the third. A parked choice wins over the checked
// state, so choosing the same loop mode twice does not lose it: true is parked, stays parked when
// checked is false, and returns as true.
RemovePlayedState remove_played_for_loop(QStringView new_mode, bool checked,
                                         std::optional<bool> saved)
{
    const bool choice = saved.value_or(checked);
    if (new_mode == QLatin1StringView(LOOP_ALL))
        return {false, false, choice};
    return {choice, true, std::nullopt};
}

bool remove_played_to_save(bool checked, std::optional<bool> saved)
{
    // While a choice is parked the checked state is forced to false, so saving that state would
    // lose the choice.
    return saved.value_or(checked);
}

// Entries that fail the test are dropped for good, and the returned one leaves the queue too. A
// queue of X, Y with only Y accepted returns Y and ends up empty.
std::optional<QString> next_from_queue(QStringList &queue,
                                       const std::function<bool(const QString &)> &contains)
{
    while (!queue.isEmpty()) {
        QString path = queue.takeFirst();
        if (contains(path))
            return path;
    }
    return std::nullopt;
}

// A path already queued moves to the end, and the oldest entries go first when the queue is too
// long. With limit 3, adding B to A, B, C gives A, C, B; adding D to A, B, C gives B, C, D. A
// limit of 0 or less empties the queue, the new path included.
qsizetype add_to_queue(QStringList &queue, const QString &path, qsizetype limit)
{
    const qsizetype at = queue.indexOf(path);
    if (at >= 0)
        queue.removeAt(at);
    queue.append(path);
    const qsizetype keep = std::max<qsizetype>(limit, 0);
    if (queue.size() > keep)
        queue.remove(0, queue.size() - keep);
    return queue.size();
}

// ---------------------------------------------------------------------------
// Speed, sleep timer

double parse_speed(QStringView text, double default_speed)
{
    // Lower case comes first so that a trailing "X" is removed like "x": "1.5X" is read as 1.5.
    QString cleaned = text::to_lower(text::strip(text));
    while (cleaned.endsWith(QLatin1Char('x')))
        cleaned.chop(1);
    const std::optional<double> value = numbers::parse_float(cleaned);
    // NaN fails both comparisons and so gives the default too.
    if (!value || !(*value >= 0.25 && *value <= 4.0))
        return default_speed;
    return *value;
}

double parse_speed(const std::optional<QString> &text, double default_speed)
{
    // The explicit QStringView names the overload to call; a plain QString would convert to the
    // first parameter of either one.
    return text ? parse_speed(QStringView(*text), default_speed) : default_speed;
}

QString speed_for_new_track(QStringView current_text, bool keep_speed)
{
    // The text must equal a listed choice exactly; a speed outside the list falls back to "1.0x"
    // even when speeds are kept.
    if (keep_speed) {
        for (const char *choice : SPEED_CHOICES) {
            if (current_text == QLatin1StringView(choice))
                return current_text.toString();
        }
    }
    return QStringLiteral("1.0x");
}

qint64 sleep_minutes_left(std::optional<double> remaining_ms)
{
    if (!remaining_ms || !std::isfinite(*remaining_ms) || *remaining_ms <= 0)
        return 0;
    // Rounded up so that a running timer never shows 0: 1 ms gives 1 minute, and 60001 ms gives 2.
    return numbers::trunc_to_int(std::ceil(*remaining_ms / 60000.0), 0);
}

double sleep_fade_factor(std::optional<double> remaining_ms, double fade_ms)
{
    if (!remaining_ms || std::isnan(*remaining_ms) || *remaining_ms >= fade_ms)
        return 1.0;
    if (*remaining_ms <= 0)
        return 0.0;
    // The time left is now above 0 and below fade_ms, so a fade of 0 has already returned and
    // cannot be a divisor. With 2500 ms left of a 10000 ms fade, the factor is 0.25.
    return std::clamp(*remaining_ms / fade_ms, 0.0, 1.0);
}

// Without a running timer the added minutes start from 0. With 90000 ms left, 15 more minutes and
// a cap of 180, the result is 990000 ms.
qint64 extend_sleep_ms(std::optional<double> remaining_ms, qint64 add_minutes, qint64 cap_minutes)
{
    const qint64 cap = cap_minutes * 60000;
    double r = remaining_ms.value_or(0.0);
    if (std::isnan(r) || r < 0)
        r = 0;
    // A remaining time beyond the cap ends at the cap anyway; holding it there
    // first keeps the conversion in range.
    r = std::min(r, double(std::max<qint64>(cap, 0)));
    const qint64 whole = numbers::trunc_to_int(r, 0);
    return std::min(cap, whole + add_minutes * 60000);
}

// ---------------------------------------------------------------------------
// Media keys

MediaCommandFilter::MediaCommandFilter(double window_s, Clock clock)
    : window_s(window_s), clock(clock ? std::move(clock) : Clock(system_monotonic_seconds))
{
}

// Refuses a command only when the same one was last accepted from a different source within the
// window, so one key press reported twice acts once. Repeats from the same source pass, however
// quick.
bool MediaCommandFilter::accept(const QString &command, const QString &source)
{
    const double now = clock();
    if (_last && _last->command == command && _last->source != source
        && now - _last->time < window_s)
        return false;
    // A refused command leaves the record alone, so the window runs from the last accepted one.
    // With a window of 0.3 s and A accepted at 10.0, B is refused at 10.1 but accepted at 10.4.
    _last = Record{command, source, now};
    return true;
}

// ---------------------------------------------------------------------------
// Resume positions

std::optional<qint64> resume_position_to_store(std::optional<double> position_s,
                                               std::optional<double> duration_s)
{
    if (!position_s || !duration_s)
        return std::nullopt;
    const double position = *position_s;
    const double duration = *duration_s;
    // An endless or unknown duration is no long file; it must not be stored.
    if (!std::isfinite(position) || !std::isfinite(duration))
        return std::nullopt;
    if (duration < RESUME_MIN_DURATION_S)
        return std::nullopt;
    // Both bounds themselves are still stored. Outside them there is no value, which makes
    // update_resume_table delete the entry.
    if (position < RESUME_MIN_POSITION_S || position > duration - RESUME_END_MARGIN_S)
        return std::nullopt;
    return numbers::trunc_to_int(position);
}

// Stores a position as a list of whole seconds and time of last use, then trims the table to the
// limit. The reference returned is the table passed in.
ResumeTable &update_resume_table(ResumeTable &table, const QString &key,
                                 std::optional<double> position_s,
                                 std::optional<double> duration_s, std::optional<double> now,
                                 qsizetype limit)
{
    const std::optional<qint64> seconds = resume_position_to_store(position_s, duration_s);
    if (!seconds) {
        // Removing the old entry makes a file that was played to its end start from the beginning
        // next time.
        table.remove(key);
        return table;
    }
    const double last_used = now ? *now : wall_clock_seconds();
    // Last used is a floating-point number, also when it has no fraction.
    table.set(key, json::Array{json::Value(static_cast<long long>(*seconds)), json::Value(last_used)});

    // A negative limit counts as 0, and then the entry just written is dropped as well.
    const qsizetype keep = std::max<qsizetype>(limit, 0);
    if (table.size() <= keep)
        return table;

    // Drop the entries used longest ago; equal times go in table order. An
    // entry that is not a list with a number second, or whose time is not a
    // finite number, counts as used at time 0.
    const json::Object &members = table.members();
    // as_array gives an empty list for a value of another type, so the size test covers that case
    // too. NaN must not get through, as it would break the ordering the sort depends on.
    const auto used_at = [](const json::Value &value) {
        const json::Array &list = value.as_array();
        if (list.size() < 2)
            return 0.0;
        const double time = list[1].to_double().value_or(0.0);
        return std::isfinite(time) ? time : 0.0;
    };
    std::vector<std::pair<double, size_t>> order;
    order.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i)
        order.emplace_back(used_at(members.members()[i].second), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Marked by place in the table, so that the survivors can be copied in table order, not in
    // order of use. With limit 2 and times 5, 1, 3, only the second entry is marked.
    std::vector<bool> drop(members.size(), false);
    // The table is larger than keep at this point, so the unsigned subtraction cannot wrap.
    const size_t excess = members.size() - size_t(keep);
    for (size_t i = 0; i < excess; ++i)
        drop[order[i].second] = true;
    json::Object kept;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!drop[i])
            kept.set(members.members()[i].first, members.members()[i].second);
    }
    // Replaced only after the last read of the old members, which the loop above still copies
    // from.
    table = ResumeTable(std::move(kept));
    return table;
}

std::optional<qint64> resume_start_for(const ResumeTable &table, const QString &key)
{
    // The entry's shape is checked step by step, as a table may hold values of any JSON type; a
    // malformed entry counts as no stored position.
    const json::Value *value = table.find(key);
    if (!value || !value->is_array() || value->as_array().empty())
        return std::nullopt;
    const json::Value &first = value->as_array().front();
    if (!first.is_number())
        return std::nullopt;
    const double seconds = first.to_double().value_or(0.0);
    // A whole number too large for a double arrives as an infinity and is refused here.
    if (!std::isfinite(seconds) || seconds < RESUME_MIN_POSITION_S)
        return std::nullopt;
    return numbers::trunc_to_int(seconds);
}

// ---------------------------------------------------------------------------
// Time texts

namespace {

// Whole seconds of a time; missing, negative and unreadable times are 0.
qint64 whole_seconds(std::optional<double> seconds)
{
    return std::max<qint64>(numbers::trunc_to_int(seconds.value_or(0.0), 0), 0);
}

QString two_digits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// 3725 seconds give 1 hour, 2 minutes and 5 seconds, shown as "1:02:05"; 65 seconds give "01:05".
// Hours are not padded and appear only from one hour on.
QString clock_text(qint64 total)
{
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 seconds = total % 60;
    if (hours > 0)
        return QString::number(hours) + u':' + two_digits(minutes) + u':' + two_digits(seconds);
    return two_digits(minutes) + u':' + two_digits(seconds);
}

}  // namespace

QString fmt_time(std::optional<double> seconds)
{
    return clock_text(whole_seconds(seconds));
}

QString time_text(std::optional<double> position, std::optional<double> duration,
                  QStringView mode)
{
    if (mode == QLatin1StringView(TIME_REMAINING)) {
        // Both times are cut to whole seconds before subtracting, which keeps the text in step
        // with fmt_time: 100.9 and 40.5 give 100 - 40, shown as "-01:00 / 01:40". A position past
        // the end shows "-00:00".
        const qint64 left = std::max<qint64>(whole_seconds(duration) - whole_seconds(position), 0);
        return u'-' + clock_text(left) + QStringLiteral(" / ") + fmt_time(duration);
    }
    return fmt_time(position) + QStringLiteral(" / ") + fmt_time(duration);
}

// ---------------------------------------------------------------------------
// Screen size and TV mode

std::optional<double> screen_diagonal_inches(std::optional<double> width_mm,
                                             std::optional<double> height_mm)
{
    if (!width_mm || !height_mm)
        return std::nullopt;
    const double width = *width_mm;
    const double height = *height_mm;
    // Some televisions and projectors report 0.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // 25.4 mm make an inch: 1600 by 900 mm is a diagonal of about 1836 mm, or 72.3 inches.
    const double inches = std::sqrt(width * width + height * height) / 25.4;
    // NaN and infinities fail this test as well.
    if (inches >= SCREEN_SIZE_SANE_INCHES.lowest && inches <= SCREEN_SIZE_SANE_INCHES.highest)
        return inches;
    return std::nullopt;
}

bool is_shape_only_size(std::optional<double> width_mm, std::optional<double> height_mm)
{
    if (!width_mm || !height_mm)
        return false;
    const std::optional<std::int64_t> width = numbers::round_to_int(*width_mm);
    const std::optional<std::int64_t> height = numbers::round_to_int(*height_mm);
    if (!width || !height)
        return false;
    // Compared in whole millimetres and in this orientation only: a listed 160 by 90 would match
    // 160.4 by 89.6, but not 90 by 160.
    return std::any_of(SHAPE_ONLY_SIZES_MM.begin(), SHAPE_ONLY_SIZES_MM.end(),
                       [&](const SizeMm &size) {
                           return size.width == *width && size.height == *height;
                       });
}

bool is_ultrawide(std::optional<double> width_mm, std::optional<double> height_mm)
{
    if (!width_mm || !height_mm)
        return false;
    const double width = *width_mm;
    const double height = *height_mm;
    // The sign tests stand before the division, so a height of 0 never divides; NaN fails the
    // comparisons and gives false.
    return width > 0 && height > 0 && width / height >= ULTRAWIDE_MIN_RATIO;
}

double tv_scale(QStringView mode, bool fullscreen, std::optional<double> screen_height_px,
                std::optional<double> diagonal_inches, bool ultrawide)
{
    // Any text other than "always" and "never" takes the automatic path, which enlarges in full
    // screen only.
    const bool always = mode == u"always";
    if (mode == u"never")
        return 1.0;
    // An unreadable height (NaN too) keeps the normal size.
    if (!screen_height_px || std::isnan(*screen_height_px) || *screen_height_px <= 0)
        return 1.0;
    // A height of 1080 gives 2.0; 2160 would give 4.0 and is held at 3.0; anything up to 540 stays
    // at 1.0.
    const double f = std::max(1.0, std::min(3.0, *screen_height_px / 540.0));
    // This mode also works in a window and enlarges by at least 1.5: a height of 720 gives 1.33
    // and is raised to 1.5.
    if (always)
        return std::max(1.5, f);
    if (!fullscreen)
        return 1.0;
    // An unknown diagonal does not stop the enlargement, and the ultrawide flag counts only when
    // the diagonal is known.
    if (diagonal_inches && (*diagonal_inches <= TV_MONITOR_MAX_INCHES || ultrawide))
        return 1.0;
    return f;
}

std::optional<QString> back_action(bool fullscreen, bool drawer_open)
{
    if (!fullscreen)
        return std::nullopt;
    // An open drawer closes first, so leaving full screen then takes a second Back.
    return drawer_open ? QStringLiteral("close_drawer") : QStringLiteral("leave_fullscreen");
}

// ---------------------------------------------------------------------------
// A-B repeat

AbLoopStep ab_loop_next(std::optional<double> a, std::optional<double> b, double pos)
{
    // A position the engine cannot give reads as 0, as the caller does for none.
    if (!std::isfinite(pos))
        pos = 0.0;
    // Each press moves one step: no start, start only, both set, off. Pressing at 10 sets the
    // start, at 15 the end, and a third press clears both. An end without a start is ignored.
    if (!a)
        return {pos, std::nullopt,
                QStringLiteral("A-B repeat: start set. Press B again at the end of the part.")};
    if (b)
        return {std::nullopt, std::nullopt, QStringLiteral("A-B repeat off.")};
    // Covers a press almost at the start as well as one after seeking back before it; the new
    // position replaces the old start.
    if (pos <= *a + 0.2)
        return {pos, std::nullopt,
                QStringLiteral(
                    "A-B repeat: the end must come after the start; start set again here.")};
    return {*a, pos, QStringLiteral("A-B repeat on: the part repeats. Press B again to stop.")};
}

// ---------------------------------------------------------------------------
// Chapters

namespace {

// A chapter's "time" entry as a number: numbers as they are, texts read as
// decimal numbers; anything else is unreadable.
std::optional<double> read_time(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    case QMetaType::QString:
        return numbers::parse_float(value.toString());
    default:
        return std::nullopt;
    }
}

}  // namespace

std::vector<double> chapter_times(const QVariant &chapter_list)
{
    std::vector<double> times;
    if (chapter_list.typeId() != QMetaType::QVariantList)
        return times;
    for (const QVariant &item : chapter_list.toList()) {
        QVariant time;
        if (item.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = item.toMap();
            const auto it = map.constFind(QStringLiteral("time"));
            // An entry without a time is skipped, not taken as 0.
            if (it == map.constEnd())
                continue;
            time = *it;
        } else if (item.typeId() == QMetaType::QVariantHash) {
            const QVariantHash hash = item.toHash();
            const auto it = hash.constFind(QStringLiteral("time"));
            if (it == hash.constEnd())
                continue;
            time = *it;
        } else {
            continue;
        }
        const std::optional<double> seconds = read_time(time);
        // Negative, NaN and endless start times are no chapters.
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            times.push_back(*seconds);
    }
    // chapter_target searches by halves and steps to neighbours, so the times must ascend,
    // whatever order the list came in.
    std::sort(times.begin(), times.end());
    return times;
}

std::optional<double> chapter_target(const std::vector<double> &times, double pos, int direction)
{
    // An unknown position (NaN) has nowhere to go.
    if (times.empty() || std::isnan(pos))
        return std::nullopt;
    // Zero counts as backwards, like a negative direction. With chapters at 0, 60 and 120, Next at
    // 59.7 searches beyond 60.2 and gives 120.
    if (direction > 0) {
        // A chapter that starts half a second or less ahead is passed over.
        const auto it = std::upper_bound(times.begin(), times.end(), pos + 0.5);
        if (it == times.end())
            return std::nullopt;
        return *it;
    }
    // A chapter starting up to 0.01 s ahead counts as begun.
    const auto after = std::upper_bound(times.begin(), times.end(), pos + 0.01);
    if (after == times.begin())
        return std::nullopt;
    // With chapters at 0, 60 and 120, Previous at 65 returns to 60, but at 62 it goes to 0. The
    // first chapter has none before it, so it is returned itself.
    const auto current = std::prev(after);
    // Within 3 s of a chapter's start, Previous goes one chapter further back.
    if (pos - *current > 3.0 || current == times.begin())
        return *current;
    return *std::prev(current);
}

std::vector<double> chapter_marks(const std::vector<double> &times,
                                  std::optional<double> duration)
{
    std::vector<double> marks;
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        return marks;
    for (const double time : times) {
        // Marks lie strictly between 0 and 1, so a chapter at the start or at the very end gets
        // none. Times 0, 30 and 120 in a duration of 120 leave only 0.25.
        if (time > 0 && time < *duration)
            marks.push_back(time / *duration);
    }
    return marks;
}

// ---------------------------------------------------------------------------
// Picture and sync adjustments

int picture_step(std::optional<double> current, int delta, int step, int limit)
{
    const int bound = std::max(limit, 0);
    // Endless or huge values end at a bound anyway; NaN reads as missing.
    const qint64 value = numbers::round_to_int_clamped(current.value_or(0.0), -1'000'000'000,
                                                       1'000'000'000, 0);
    // Widened before multiplying: the product of two ints fits 64 bits, even with the clamped
    // value added. From 98, one step of 5 with limit 100 gives 103, held at 100.
    const qint64 next = value + qint64(delta) * qint64(step);
    return int(std::clamp<qint64>(next, -bound, bound));
}

QString picture_text(const QMap<QString, int> &values)
{
    QStringList parts;
    // The property table sets the order of the text, not the sorted map; keys missing from the
    // table are not shown.
    for (const char *name : PICTURE_PROPERTIES) {
        const QString key = QString::fromLatin1(name);
        const int value = values.value(key, 0);
        if (value != 0)
            parts << key + u' ' + (value > 0 ? QStringLiteral("+") : QString())
                         + QString::number(value);
    }
    if (parts.isEmpty())
        return QStringLiteral("Picture: as the video is (reset)");
    return QStringLiteral("Picture: ") + parts.join(QStringLiteral(", "));
}

double sync_step(std::optional<double> current, int delta, double step, double limit)
{
    double start = current.value_or(0.0);
    if (std::isnan(start))
        start = 0.0;
    // std::clamp needs its lower bound not above the upper one, which a negative limit would
    // violate.
    const double bound = std::isnan(limit) ? 0.0 : std::fabs(limit);
    // Rounded to tenths so that repeated steps never drift (0.1 + 0.2 is 0.3).
    const double value = numbers::round_half_even(start + double(delta) * step, 1);
    const double held = std::isnan(value) ? 0.0 : std::clamp(value, -bound, bound);
    // Negative zero equals 0.0, so this also turns -0.0 into plain 0.0.
    return held == 0.0 ? 0.0 : held;
}

std::optional<QString> sync_text(QStringView kind, std::optional<double> value)
{
    struct Words {
        const char *kind;
        const char *name;
        const char *noun;
    };
    static constexpr Words WORDS[] = {
        {"audio", "Sound", "sound"},
        {"subtitle", "Subtitle", "subtitles"},
    };
    const Words *words = nullptr;
    for (const Words &entry : WORDS) {
        if (kind == QLatin1StringView(entry.kind))
            words = &entry;
    }
    if (!words)
        return std::nullopt;
    const QString name = QString::fromLatin1(words->name);
    // What shows as 0.0 is no shift at all: never "-0.0" or "+0.0".
    const double shown = value ? numbers::round_half_even(*value, 1) : 0.0;
    if (std::isnan(shown) || shown == 0.0)
        return name + QStringLiteral(" sync: 0.0 s (as in the file)");
    // Values that round to zero have returned already, so the sign taken from the raw value always
    // fits the digits. An "audio" value of -0.3 reads "Sound sync: -0.3 s (sound earlier)".
    const QString number = (*value > 0 ? QStringLiteral("+") : QString())
                           + numbers::format_fixed(*value, 1);
    return name + QStringLiteral(" sync: ") + number + QStringLiteral(" s (")
           + QString::fromLatin1(words->noun) + u' '
           + (*value > 0 ? QStringLiteral("later") : QStringLiteral("earlier")) + u')';
}

// ---------------------------------------------------------------------------
// Subtitle files

bool local_subtitle_file(const std::optional<QString> &path,
                         const std::function<bool(const QString &)> &isfile)
{
    if (!path || path->isEmpty())
        return false;
    // The stripped, lower-case copy serves the text tests only; the file check below gets the path
    // as it was passed in.
    const QString low = text::to_lower(text::strip(*path));
    // The engine would fetch these from the network.
    if (low.contains(QStringLiteral("://")))
        return false;
    // Catches forms without the double slash, such as "http:name", which the test above lets
    // through.
    for (const char *prefix : {"http:", "https:", "ftp:", "data:", "memory:"}) {
        if (low.startsWith(QLatin1StringView(prefix)))
            return false;
    }
    const bool subtitle_ending =
        std::any_of(SUBTITLE_EXTENSIONS.begin(), SUBTITLE_EXTENSIONS.end(),
                    [&](const char *ext) { return low.endsWith(QLatin1StringView(ext)); });
    if (!subtitle_ending)
        return false;
    // A given function replaces the look at the disk. Both come last, so a refused name causes no
    // file access.
    if (isfile)
        return isfile(*path);
    return QFileInfo(*path).isFile();
}

}  // namespace logic
