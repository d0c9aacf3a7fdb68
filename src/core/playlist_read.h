// The playlist readers: M3U, M3U8 and PLS files as the media files they name,
// whole or a block of lines at a time.
//
// No GUI and no playback engine here.
#pragma once

#include "core/cuesheet.h"
#include "core/pathrules.h"
#include "core/store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

namespace media {

namespace detail {
class FileProbe;
class FolderListings;
}  // namespace detail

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
// it is asked for. A list in another encoding is decoded whole first. The
// folders of the cue sheets it names are listed once each while it reads.
//
// `should_stop` is asked at every line (on the threads that read a block, so
// it must be safe to call from several threads at once): once it answers true
// the reader ends, without a log record, and gives nothing more.
class PlaylistReader
{
public:
    explicit PlaylistReader(QString path, QString fallback_encoding = {}, StopFn should_stop = {});
    ~PlaylistReader();
    PlaylistReader(PlaylistReader &&) = delete;
    // The kept paths of the next block of lines, in the list's order; may be
    // empty before the end. Empty once the list has ended or failed (logged).
    QStringList next_block();
    // The same as rows of the playlist, with their keys, made where they are
    // read (no text object per path).
    store::RowBatch next_rows();
    // True once everything was given out (or the reading failed).
    bool at_end() const { return _ended; }

private:
    struct Part;
    void open();
    void fail(const QString &details);
    void finish();
    // One line of the list: false when it ends the reading (an entry that is no path).
    bool take_line(QStringView raw_line, Part &part, detail::FileProbe &probe) const;
    void read_lines(QStringView text, Part &part) const;
    void read_utf8_lines(QByteArrayView text, Part &part) const;
    template <typename Unit>
    std::vector<Part> read_block(const Unit *data, qsizetype begin, qsizetype end, bool as_rows);
    template <typename Unit>
    QStringList read_paths(const Unit *data, qsizetype begin, qsizetype end);
    template <typename Unit>
    store::RowBatch read_rows(const Unit *data, qsizetype begin, qsizetype end);
    template <typename Read>
    auto next(const Read &read) -> decltype(read(static_cast<const char *>(nullptr), 0, 0));

    QString _path;
    QString _fallback;
    StopFn _should_stop;
    std::unique_ptr<CueFolderCache> _cue_folders;  // while the list is read
    std::unique_ptr<detail::FolderListings> _listings;
    QString _base;
    bool _pls = false;
    bool _opened = false;
    bool _ended = false;
    std::unique_ptr<QFile> _file;  // a UTF-8 list, read a block at a time
    QByteArray _carry;             // the start of a line cut by the last read
    QString _text;                 // a list in any other encoding, decoded whole
    qsizetype _pos = 0;            // where the next block of _text begins
};

}  // namespace media
