// The engine's event thread, the end reasons of its files, and the relay
// that reports each end of a file once the engine has let go of it.
#include "engine/player.h"

#include "core/logsetup.h"
#include "core/numbers.h"

#include <array>
#include <memory>

namespace player {

// ---- Events -----------------------------------------------------------------------------

EventThread::EventThread(mpv_handle *player) : _player(player), _lib(mpv())
{
    if (_player && _lib)
        _thread = std::thread([this] { run(); });
}

EventThread::~EventThread()
{
    stop();
}

void EventThread::add_hook(mpv_event_id id, Hook hook)
{
    const std::lock_guard lock(_mutex);
    _hooks.emplace_back(id, std::make_shared<Hook>(std::move(hook)));
}

void EventThread::stop()
{
    _stop.store(true);
    if (!_thread.joinable())
        return;
    _lib->wakeup(_player);  // a wake-up before the wait makes the next wait return at once
    _thread.join();
}

void EventThread::run()
{
    logsetup::run_thread_body([this] {
        while (!_stop.load()) {
            const mpv_event *event = _lib->wait_event(_player, -1);
            if (_stop.load() || !event)
                break;
            if (event->event_id == MPV_EVENT_NONE)
                continue;
            std::vector<std::shared_ptr<Hook>> hooks;
            {
                const std::lock_guard lock(_mutex);
                for (const auto &[id, hook] : _hooks) {
                    if (id == event->event_id)
                        hooks.push_back(hook);
                }
            }
            for (const std::shared_ptr<Hook> &hook : hooks) {
                try {
                    (*hook)(*event);
                } catch (...) {
                    logsetup::orvo_thread_excepthook(std::current_exception());
                }
            }
            if (event->event_id == MPV_EVENT_SHUTDOWN)
                break;  // the engine is going: every later wait would return at once
        }
    });
}

// ---- End reasons ------------------------------------------------------------------------

namespace {

constexpr std::array<std::pair<int, const char *>, 5> END_REASONS{{
    {MPV_END_FILE_REASON_EOF, "EOF"},
    {MPV_END_FILE_REASON_STOP, "STOP"},
    {MPV_END_FILE_REASON_QUIT, "QUIT"},
    {MPV_END_FILE_REASON_ERROR, "ERROR"},
    {MPV_END_FILE_REASON_REDIRECT, "REDIRECT"},
}};

}  // namespace

QString end_reason_for_number(qint64 reason)
{
    for (const auto &[number, name] : END_REASONS) {
        if (number == reason)
            return QLatin1String(name);
    }
    return QStringLiteral("UNKNOWN_") + QString::number(reason);
}

QString end_reason_for_text(QStringView reason)
{
    if (const std::optional<std::int64_t> number = numbers::parse_whole(reason))
        return end_reason_for_number(*number);
    const QString upper = reason.toString().toUpper();
    for (const auto &[number, name] : END_REASONS) {
        if (upper.contains(QLatin1String(name)))
            return QLatin1String(name);
    }
    return upper;
}

QString get_mpv_end_reason(const mpv_event *event)
{
    if (!event || event->event_id != MPV_EVENT_END_FILE || !event->data)
        return QStringLiteral("UNKNOWN");
    return end_reason_for_number(static_cast<const mpv_event_end_file *>(event->data)->reason);
}

// ---- The end of a file ------------------------------------------------------------------

namespace {

// The reply number under which the relay watches "idle-active".
constexpr std::uint64_t IDLE_WATCH = 1;

bool is_idle_now(const mpv_event &event)
{
    if (event.reply_userdata != IDLE_WATCH || !event.data)
        return false;
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    return property->format == MPV_FORMAT_FLAG && property->data && *static_cast<const int *>(property->data) != 0;
}

}  // namespace

qint64 get_mpv_end_entry(const mpv_event *event)
{
    if (!event || event->event_id != MPV_EVENT_END_FILE || !event->data)
        return 0;
    return static_cast<const mpv_event_end_file *>(event->data)->playlist_entry_id;
}

void relay_file_ends(EventThread &events, mpv_handle *player, const std::function<void(qint64 entry)> &finishing,
                     const std::function<void(const QString &reason, qint64 entry)> &ended)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return;
    // Without a watch on idleness an end could not be released: every end
    // then goes on at once.
    if (const int code = lib->observe_property(player, IDLE_WATCH, "idle-active", MPV_FORMAT_FLAG); code < 0) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("idle-active cannot be watched"),
                        QString::fromUtf8(lib->error_string(code)));
        events.add_hook(MPV_EVENT_END_FILE, [ended](const mpv_event &event) {
            ended(get_mpv_end_reason(&event), get_mpv_end_entry(&event));
        });
        return;
    }
    // The end held back (its entry), shared by the hooks; only the event
    // thread touches it.
    auto held = std::make_shared<std::optional<qint64>>();
    const auto release = [held, ended] {
        if (*held)
            ended(QStringLiteral("EOF"), *std::exchange(*held, std::nullopt));
    };
    events.add_hook(MPV_EVENT_END_FILE, [held, release, finishing, ended](const mpv_event &event) {
        release();
        const QString reason = get_mpv_end_reason(&event);
        const qint64 entry = get_mpv_end_entry(&event);
        if (reason != QLatin1String("EOF")) {
            ended(reason, entry);
            return;
        }
        *held = entry;
        finishing(entry);
    });
    events.add_hook(MPV_EVENT_START_FILE, [release](const mpv_event &) { release(); });
    events.add_hook(MPV_EVENT_SHUTDOWN, [release](const mpv_event &) { release(); });
    events.add_hook(MPV_EVENT_PROPERTY_CHANGE, [release](const mpv_event &event) {
        if (is_idle_now(event))
            release();
    });
}

}  // namespace player
