// What a file is and how to show it: the file-type tables, extensions and
// display names.
//
// No GUI and no playback engine here. The tables are constant data, read from any
// thread.
#pragma once

#include "core/pathrules.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace media {

// ---- File-type tables ----------------------------------------------------------
// Every extension is lower case and begins with its dot.

inline constexpr std::array<QStringView, 36> AUDIO_EXTENSIONS = {
    u".aac",  u".ac3",  u".aif", u".aifc", u".aiff", u".alac", u".amr",  u".ape", u".au",
    u".awb",  u".caf",  u".dff", u".dsf",  u".dts",  u".eac3", u".flac", u".m4a", u".m4b",
    u".m4r",  u".mka",  u".mp1", u".mp2",  u".mp3",  u".mpa",  u".mpc",  u".oga", u".ogg",
    u".opus", u".ra",   u".snd", u".spx",  u".tta",  u".wav",  u".weba", u".wma", u".wv",
};

inline constexpr std::array<QStringView, 36> VIDEO_EXTENSIONS = {
    u".3g2", u".3gp", u".amv", u".asf",  u".avi", u".divx", u".dv",  u".dvr-ms", u".f4v",
    u".flv", u".ivf", u".m2t", u".m2ts", u".m4v", u".mkv",  u".mov", u".mp4",    u".mpe",
    u".mpeg", u".mpg", u".mts", u".mxf", u".nsv", u".ogm",  u".ogv", u".qt",     u".rm",
    u".rmvb", u".tp",  u".trp", u".ts",  u".vob", u".webm", u".wmv", u".wtv",    u".xvid",
};

// What the program plays and lists: audio and video. Neither playlists nor ".cue".
inline constexpr std::array<QStringView, 72> SUPPORTED_EXTENSIONS = [] {
    std::array<QStringView, 72> all{};
    std::size_t i = 0;
    for (const QStringView e : AUDIO_EXTENSIONS)
        all[i++] = e;
    for (const QStringView e : VIDEO_EXTENSIONS)
        all[i++] = e;
    return all;
}();

inline constexpr std::array<QStringView, 3> PLAYLIST_EXTENSIONS = {u".m3u", u".m3u8", u".pls"};
inline constexpr QStringView CUE_EXTENSION = u".cue";

// The table an extension belongs to.
enum class Kind : std::uint8_t { Other, Audio, Video, Playlist, Cue };

// ---- Names ---------------------------------------------------------------------

// The lower-cased extension of a name or path with its dot ("Song.MP3" -> ".mp3",
// "name." -> "."), or empty when the last component has no dot or only dots before
// its last dot (".flac", "..flac"). Never asks the file system.
QString file_ext(QStringView name, pathrules::Style style = pathrules::NATIVE);
// The table of an extension as file_ext gives it (letter case is ignored here too).
Kind extension_kind(QStringView ext) noexcept;
// The table of a name's extension: file_ext and extension_kind without allocating.
// Safe to call from any thread; meant for every row of large lists.
Kind kind_of(QStringView name, pathrules::Style style = pathrules::NATIVE) noexcept;
// True when the name's extension is in SUPPORTED_EXTENSIONS.
bool is_media_name(QStringView name, pathrules::Style style = pathrules::NATIVE) noexcept;
// True for audio files and for cue sheets (a cue sheet plays an album file).
bool is_audio_path(QStringView path, pathrules::Style style = pathrules::NATIVE) noexcept;

// The text with full-width ASCII forms (U+FF01..U+FF5E) and the ideographic space
// (U+3000) replaced by their plain ASCII counterparts; everything else unchanged.
QString screen_text(const QString &text);
// The file name without its extension and without trailing dots and spaces, or the
// bare stem when nothing would be left ("Holiday.2010..mp4" -> "Holiday.2010").
QString display_title(QStringView path, pathrules::Style style = pathrules::NATIVE);

}  // namespace media
