// Small helpers of the main window's tests: settling, showing, windows with a
// silent engine or none, and filling the list.
#pragma once

#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <initializer_list>

#include <memory>
#include <vector>

namespace windowsupport {

// Lets the new windows' deferred calls run. The last, the start of the media
// controls after 400 ms, always leaves the note the settings show.
inline void settle()
{
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                const auto *window = qobject_cast<const MediaWindow *>(widget);
                if (window && window->_media_controls_note.isEmpty())
                    return false;
            }
            return true;
        },
        10000));
}

// Shows the window and makes it the active one.
inline bool shown_active(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// A settings object of these members, in their order.
inline json::Object object_of(const std::vector<json::Member> &members)
{
    json::Object object;
    for (const auto &[name, value] : members)
        object.set(name, value);
    return object;
}

// A window with a silent engine and no picture output; shuffle off, so rows
// follow in order.
inline std::unique_ptr<MediaWindow> window()
{
    auto w = std::make_unique<MediaWindow>();
    if (w->player) {
        player::set_prop(w->player, "ao", "null");
        player::set_prop(w->player, "vo", "null");
    }
    w->shuffle_enabled = false;
    return w;
}

// A window whose engine failed to start; shuffle off.
inline std::unique_ptr<MediaWindow> window_without_engine()
{
    qputenv("ORVO_VO", "x11:no-such-parameter=1");
    auto w = std::make_unique<MediaWindow>();
    qunsetenv("ORVO_VO");
    w->shuffle_enabled = false;
    return w;
}

// Appends `paths` to the window's list through its model.
inline void fill(MediaWindow &w, const QStringList &paths)
{
    std::vector<store::PlaylistEntry> entries;
    for (const QString &path : paths)
        entries.push_back(store::make_entry(path));
    w.model->append_entries(entries);
}

// The test media of these names, as full paths.
inline QStringList media_files(std::initializer_list<const char *> names)
{
    QStringList paths;
    for (const char *name : names)
        paths << testsupport::media_file(name);
    return paths;
}

// The built-in shader next to the test program, as it ships next to ORVO.
// Tests side by side may copy it at the same moment: the copy that finds it
// there already has nothing to do.
inline void ship_builtin_shader(const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::exists(target)) {
        const bool copied = QFile::copy(
            testsupport::source_dir() + "/resources/shaders-builtin/" + player::BUILTIN_SHADER, target);
        ASSERT_TRUE(copied || QFile::exists(target)) << target.toStdString();
    }
}

// What the status line says.
inline QString status(const MediaWindow &w)
{
    return w.status_label->text();
}

// The engine holds no file. It reads as idle as soon as it is told to stop,
// while the file it lets go of still answers for its path and place, so both
// are waited for.
inline bool engine_idle(MediaWindow &w)
{
    return QTest::qWaitFor(
        [&] {
            return player::get_flag(w.player, "idle-active").value == true
                && !player::get_text(w.player, "path").value;
        },
        15000);
}

// The engine plays `path` and its clock has moved past `from` seconds.
inline bool plays(MediaWindow &w, const QString &path, double from = 0.0)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = player::get_double(w.player, "time-pos").value;
            return player::get_text(w.player, "path").value == path && pos && *pos > from;
        },
        15000);
}

// A window with a silent engine on a real screen, at a fixed place and size
// and made the active one, its playlist panel showing `files` and the first
// of them playing; the desktop's contrast setting plays no part.
inline std::unique_ptr<MediaWindow> playing_on_screen(const QStringList &files)
{
    auto w = window();
    w->system_high_contrast = [] { return false; };
    w->resize(1300, 720);
    w->move(30, 30);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get(), 15000));
    fill(*w, files);
    w->welcome_widget->hide();  // as adding files does
    w->set_playlist_panel(true);
    w->play_index(0);
    EXPECT_TRUE(plays(*w, files.value(0)));
    return w;
}

}  // namespace windowsupport
