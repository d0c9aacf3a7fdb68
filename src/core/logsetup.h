// The one log of the program ("orvo.log"), its modes and the error hooks.
//
// Every module reports through the functions below; records from any thread
// are serialised by the writer. Records never go to a console.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace logsetup {

enum class Level : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Loggers: "orvo" and its children.
inline constexpr const char LOGGER[] = "orvo";
inline constexpr const char LOGGER_MPRIS[] = "orvo.mpris";
inline constexpr const char LOGGER_X11_THEME[] = "orvo.x11_theme";

// Writes one record. `details`, when not empty, is the error report
// (kind, message, call chain) that follows the message on its own lines.
void write(Level level, const QString &message, const QString &details = {},
           const char *logger = LOGGER);

inline void debug(const QString &message) { write(Level::Debug, message); }
inline void info(const QString &message) { write(Level::Info, message); }
inline void warning(const QString &message) { write(Level::Warning, message); }
inline void error(const QString &message, const QString &details = {})
{
    write(Level::Error, message, details);
}
inline void critical(const QString &message, const QString &details = {})
{
    write(Level::Critical, message, details);
}

}  // namespace logsetup
