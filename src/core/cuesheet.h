// The cue-sheet reader: the album file that a sheet plays, and a folder's
// files with such album files replaced by their sheets.
//
// No GUI and no playback engine here.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <variant>

namespace media {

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
// True when `path` is a cue sheet whose first bytes are a UTF-16 byte-order mark.
bool is_utf16_cue(const QString &path);

}  // namespace media
