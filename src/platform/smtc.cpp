/*
 * Connects the player's media-controls interface to a Windows session object that does the native
 * work. Starting writes a marker file, starts the session and removes the marker again, so a
 * marker found by a later run means the process ended in between. Button presses travel the other
 * way: the session calls a sink, which queues them as the command signal. Titles pass through a
 * one-entry memory that drops immediate repeats.
 */
#include "platform/smtc.h"

#include "core/logsetup.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace smtc {

QString marker_path(const std::optional<QString> &folder)
{
    return QDir(folder.value_or(paths::get_log_dir())).filePath(QString::fromLatin1(MARKER_NAME));
}

bool previous_start_crashed(const std::optional<QString> &folder)
{
    // An undeletable marker counts as no crash, because otherwise the same old file would report a
    // crash on every later run.
    const QString path = marker_path(folder);
    if (!QFileInfo::exists(path))
        return false;
    QFile marker(path);
    if (!marker.remove()) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Could not remove %1").arg(path),
                        marker.errorString());
        return false;
    }
    return true;
}

}  // namespace smtc

namespace {

void debug_record(const std::string &message, const std::string &details)
{
    logsetup::write(logsetup::Level::Debug, QString::fromStdString(message), QString::fromStdString(details));
}

// The view borrows the string's buffer, so `text` must outlive it unchanged. The size counts
// UTF-16 units, not characters.
std::u16string_view utf16(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

}  // namespace

WindowsMediaControls::WindowsMediaControls(QObject *parent, smtc::Session::Loader loader) : MediaControls(parent)
{
    // Windows calls the handler on threads of its own; the word reaches the
    // signal on this object's thread, so no receiver runs inside Windows' call.
    auto sink = [this](const char *word) {
        // The word is copied into a QString before the handler returns, so the queued call does
        // not depend on the caller's buffer.
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromLatin1(word)] { emit command(text); }, Qt::QueuedConnection);
    };
    _session = std::make_unique<smtc::Session>(std::move(loader), std::move(sink), &debug_record);
}

WindowsMediaControls::~WindowsMediaControls()
{
    // While this object is whole: no handler call may still be posting to it.
    _session.reset();
}

bool WindowsMediaControls::start(quintptr hwnd)
{
    if (hwnd == 0)
        return false;
    const QString marker = smtc::marker_path();
    {
        QString failure;
        if (!QDir().mkpath(QFileInfo(marker).absolutePath())) {
            failure = QStringLiteral("the folder could not be made");
        } else {
            // The file closes at the end of this block, before the native start. A failed write is
            // only logged and does not hold the start back.
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(smtc::MARKER_TEXT) != qint64(sizeof smtc::MARKER_TEXT - 1) || !file.flush())
                failure = file.errorString();
        }
        if (!failure.isEmpty())
            logsetup::write(logsetup::Level::Debug, QStringLiteral("Could not write the media-controls marker"),
                            failure);
    }
    try {
        _session->start(hwnd);
        logsetup::info(QStringLiteral("Windows media controls are on"));
    } catch (...) {
        logsetup::write(logsetup::Level::Warning,
                        QStringLiteral("Windows media controls are not available; media keys work while ORVO is in front"),
                        QString::fromStdString(smtc::error_details(std::current_exception())));
    }
    // Reached after success and after a caught exception alike; only a process that dies in the
    // start leaves the marker behind.
    QFile::remove(marker);
    return _session->active();
}

void WindowsMediaControls::stop() { _session->stop(); }

void WindowsMediaControls::set_status(const QString &state) { _session->set_status(smtc::status_for(state.toStdString())); }

void WindowsMediaControls::set_track(const media_controls::Track &track)
{
    // An unset `_last_title` differs from every title, even an empty one. So "A", "A", clear, "A"
    // sends the title twice: first and last.
    if (!_session->holds_controls() || _last_title == track.title)
        return;
    // Set first: a failed update is not tried again for the same title.
    _last_title = track.title;
    _session->set_track(utf16(track.title), track.video);
}

void WindowsMediaControls::clear_track()
{
    if (!_session->holds_controls())
        return;
    _last_title.reset();
    _session->clear_track();
}
