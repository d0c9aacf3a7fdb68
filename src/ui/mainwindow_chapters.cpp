// The A-B loop and chapter steps, with their marks on the seek bar.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"
#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace {

// The engine's A-B point as it takes it: seconds, or "no" for none.
player::PropValue ab_point(const std::optional<double> &point)
{
    if (point)
        return *point;
    return QStringLiteral("no");
}

}  // namespace

bool MediaWindow::_file_loaded() const
{
    const std::optional<QString> path = current_path();
    return path && !path->isEmpty() && _engine_busy();
}

bool MediaWindow::_plays_a_file() const
{
    // A file this window started that has not failed since plays: the engine
    // is not asked, as a question waits while the engine opens the file's
    // sound output (a quarter of a second on a sound server).
    if (_file_started && _error_streak == 0) {
        const std::optional<QString> path = current_path();
        return path && !path->isEmpty();
    }
    return _file_loaded();
}

double MediaWindow::_position() const
{
    const double pos = player::get_double(player, QStringLiteral("time-pos")).value.value_or(0.0);
    return std::isfinite(pos) ? pos : 0.0;
}

void MediaWindow::toggle_ab_loop()
{
    if (!_file_loaded())
        return;
    const logic::AbLoopStep step = logic::ab_loop_next(_ab_a, _ab_b, _position());
    _ab_a = step.start;
    _ab_b = step.end;
    player::set_prop(player, QStringLiteral("ab-loop-a"), ab_point(_ab_a));
    player::set_prop(player, QStringLiteral("ab-loop-b"), ab_point(_ab_b));
    _update_slider_marks();
    _status(step.message, true);
}

void MediaWindow::_clear_ab_loop()
{
    if (!_ab_a && !_ab_b)
        return;
    _ab_a.reset();
    _ab_b.reset();
    player::set_prop(player, QStringLiteral("ab-loop-a"), ab_point(std::nullopt));
    player::set_prop(player, QStringLiteral("ab-loop-b"), ab_point(std::nullopt));
}

void MediaWindow::chapter_step(int direction)
{
    if (!_file_loaded())
        return;
    const double pos = _position();
    const std::optional<double> target = logic::chapter_target(_chapter_times, pos, direction);
    if (_chapter_times.empty()) {
        _status(QStringLiteral("This file has no chapters."));
        return;
    }
    if (!target) {
        _status(direction > 0 ? QStringLiteral("No next chapter.") : QStringLiteral("This is the first chapter."));
        return;
    }
    _output_watch.mark_seek(monotonic());
    const player::CallResult seek = player::command(
        player, {QStringLiteral("seek"), numbers::float_repr(*target), QStringLiteral("absolute+exact")});
    if (!seek.ok()) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Chapter seek ignored"), *seek.error);
        return;
    }
    const auto at = std::find(_chapter_times.begin(), _chapter_times.end(), *target);
    const qsizetype number = (at - _chapter_times.begin()) + 1;
    _status(QStringLiteral("Chapter %1 of %2").arg(number).arg(_chapter_times.size()));
}

void MediaWindow::_update_chapters(double duration)
{
    // Read once per start, also when the reading fails.
    _chapters_for = current_path();
    const player::Read<QVariant> list = player::get_node(player, QStringLiteral("chapter-list"));
    _chapter_times = list.value ? logic::chapter_times(*list.value) : std::vector<double>{};
    _duration_for_marks = duration;
    _update_slider_marks();
}

void MediaWindow::_update_slider_marks()
{
    const double d = std::isfinite(_duration_for_marks) && _duration_for_marks > 0 ? _duration_for_marks : 0.0;
    const auto fraction = [d](const std::optional<double> &point) -> std::optional<double> {
        if (!point || d == 0.0)
            return std::nullopt;
        return *point / d;
    };
    progress_slider->set_marks(logic::chapter_marks(_chapter_times, d), {fraction(_ab_a), fraction(_ab_b)});
}
