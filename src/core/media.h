// What a file is and how to show it: the file-type tables, extensions, display
// names, a few tags read from music files, cue sheets and playlist files.
//
// No GUI and no playback engine here. The tables are constant data, read from any
// thread. Every call into the tag-reading library stays inside media.cpp.
#pragma once

#include "core/pathrules.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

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

// ---- Tags ----------------------------------------------------------------------

// Title, artist and album of a music file; an empty text means "no such tag".
struct AudioTags {
    QString title;
    QString artist;
    QString album;
    bool empty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty(); }
};

// The tags of a music file, recognised by its content (a misleading extension does
// not matter). Never fails: an unreadable file gives no tags and a debug record.
AudioTags audio_tags(const QString &path);
// The artist tag, or no value when the file has none.
std::optional<QString> audio_artist(const QString &path);

// The sample format in a music file's own header: bits per sample and sample
// rate in Hz, each a value above 0 or no value.
struct SampleFormat {
    std::optional<int> bits;
    std::optional<int> rate;
    friend bool operator==(const SampleFormat &, const SampleFormat &) = default;
};

// One read of the file that plays: its sample format (no value when the file
// is not recognised as audio) and its cover picture's bytes as stored (empty
// for none; not checked to be an image).
struct AudioHeader {
    std::optional<SampleFormat> format;
    QByteArray picture;
};

// The header and cover of a music file recognised by its content. The cover
// is, in this order: an ID3v2 tag's front cover, else its first picture; a
// FLAC file's first picture block, whatever its type; an MP4 file's first
// "covr" picture. Never fails: a read error gives no picture (the format
// read before it stays) and a debug record.
AudioHeader audio_header(const QString &path);

// ---- Cue sheets ----------------------------------------------------------------

// The most bytes of a cue sheet that are read, from its start.
inline constexpr qint64 CUE_MAX_BYTES = 262144;

// A sheet's content as bytes (decoded by cue_text) or as text (used as it is).
using CueContent = std::variant<QByteArray, QString>;
// Reads a sheet in place of the file system; no value stands for a read error.
using CueReader = std::function<std::optional<CueContent>(const QString &cue_path)>;

// A sheet's bytes as text: UTF-16 after its byte-order mark; strict UTF-8 (a mark
// skipped); strict Windows-1252; Latin-1.
QString cue_text(QByteArrayView data);
// The file names of the sheet's FILE lines, in order, each without a folder part.
QStringList cue_file_names(QStringView text);
// The one audio file in the sheet's folder that the sheet plays, or no value.
// `folder_files`: that folder's paths as already listed (the folder is then not
// listed again). `read`: used instead of reading the sheet from disk.
std::optional<QString> cue_audio_file(const QString &cue_path,
                                      const std::optional<QStringList> &folder_files = std::nullopt,
                                      const CueReader &read = {});
// One folder's media files with every album file that a sheet plays replaced by
// that sheet (the first sheet in code-point order wins a contested file).
QStringList apply_cue_sheets(const QStringList &files, const QStringList &cues,
                             const CueReader &read = {});
// The file that holds a track's sound: a sheet's album file, else the path itself.
QString source_file(const QString &path);

// ---- Playlist files ------------------------------------------------------------

// A playlist's bytes as text: UTF-16 after its byte-order mark; strict UTF-8 (a mark
// skipped); `fallback_encoding` (or, on Windows, the ANSI code page), strict; strict
// Windows-1252; Latin-1.
QString decode_playlist_bytes(QByteArrayView raw, const QString &fallback_encoding = {});
// One entry (a path, absolute or relative to `base`, or a "file:" URL) as a
// normalised path. No value for a URL that cannot be parsed (an unmatched square
// bracket in its host part); such an entry ends the reading of its playlist.
std::optional<QString> playlist_entry_to_path(QStringView entry, QStringView base,
                                              pathrules::Style style = pathrules::NATIVE);
// The existing media files that an M3U, M3U8 or PLS file names, in its order,
// and the cue sheets it names that play an album file (cue_audio_file).
// Never fails: errors are logged and end the reading with what was kept so far.
QStringList read_playlist_file(const QString &path, const QString &fallback_encoding = {});

// The same, a block of lines at a time, so that a long list never lies in memory
// whole, as text or as paths: a UTF-8 list is read a block at a time (after a
// first pass that tells it is UTF-8), and each block is decoded, turned into
// paths and looked up on the disk (a long block on several threads) only when
// it is asked for. A list in another encoding is decoded whole first.
class PlaylistReader
{
public:
    explicit PlaylistReader(QString path, QString fallback_encoding = {});
    ~PlaylistReader();
    PlaylistReader(PlaylistReader &&) = delete;
    // The kept paths of the next block of lines, in the list's order; may be
    // empty before the end. Empty once the list has ended or failed (logged).
    QStringList next_block();
    // True once everything was given out (or the reading failed).
    bool at_end() const { return _ended; }

private:
    struct Part;
    void open();
    void fail(const QString &details);
    void finish();
    Part read_lines(QStringView text) const;
    template <typename Unit>
    QStringList read_block(const Unit *data, qsizetype begin, qsizetype end);

    QString _path;
    QString _fallback;
    QString _base;
    bool _pls = false;
    bool _opened = false;
    bool _ended = false;
    std::unique_ptr<QFile> _file;  // a UTF-8 list, read a block at a time
    QByteArray _carry;             // the start of a line cut by the last read
    QString _text;                 // a list in any other encoding, decoded whole
    qsizetype _pos = 0;            // where the next block of _text begins
};

// The entry lines of an M3U file, each path followed by LF, in UTF-8. A path
// that holds a line break (text::has_line_break) is left out and counted: read
// back, such a line would name other files. A path that cannot be written as
// UTF-8 ends the lines and is given back.
struct M3uLines {
    QByteArray lines;
    qsizetype left_out = 0;
    std::optional<QString> unwritable;
};
M3uLines m3u_lines(const QStringList &files);

struct WriteResult {
    bool ok = false;
    QString error;          // what went wrong, for the user; empty when ok
    qsizetype left_out = 0; // paths holding a line break, which no line can hold
};
// Writes "#EXTM3U" and one path per line (LF), UTF-8, with a byte-order mark unless
// the name ends in ".m3u8". A path that holds a line break (text::has_line_break)
// is left out and counted. The old file is replaced only once the new one is
// complete on disk; every failure is reported and leaves the old file as it was.
WriteResult write_playlist_file(const QString &path, const QStringList &files);

}  // namespace media
