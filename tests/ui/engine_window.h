// Main windows for the tests that play through a real engine.
#pragma once

#include "ui/mainwindow.h"
#include "ui/playlist_model.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace enginewindow {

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

}  // namespace enginewindow
