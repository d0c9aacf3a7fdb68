// The playlist writer: M3U lines made from paths, and an M3U file replaced whole.
//
// No GUI and no playback engine here.
#pragma once

#include "core/store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace media {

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
// The same for the rows of a list (every row, or only `rows`, source rows in
// the order to write), made from the stored bytes on any thread.
M3uLines m3u_lines(const store::Snapshot &list, const std::vector<int> *rows = nullptr);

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
WriteResult write_playlist_file(const QString &path, const store::Snapshot &list,
                                const std::vector<int> *rows = nullptr);

}  // namespace media
