// The cue-sheet reader: the album file that a sheet plays, and a folder's
// files with such album files replaced by their sheets.
//
// No GUI and no playback engine here.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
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
// Asked now and then during long work: true ends it early (and stays true).
using StopFn = std::function<bool()>;

// One folder's files as its sheets look them up: by name and, for audio files,
// by stem, both lower-cased. Made once for a folder, it answers each sheet of
// the folder without a walk through the whole list.
class CueFolderFiles
{
public:
    explicit CueFolderFiles(const QStringList &files = {});
    // The folder's entries (sub-folders included) listed from disk; no value
    // when it cannot be listed, or when should_stop answered true meanwhile.
    static std::optional<CueFolderFiles> list(const QString &folder, const StopFn &should_stop = {});

    // The first file, in the list's order, whose lower-cased name is `lower_name`.
    const QString *named(const QString &lower_name) const;
    // The one audio file whose lower-cased stem is `lower_stem`; no value for
    // none or several.
    std::optional<QString> audio_of_stem(const QString &lower_stem) const;

private:
    QHash<QString, QString> _by_name;
    QHash<QString, std::optional<QString>> _audio_by_stem;  // no value: several files
};

// Folder listings shared by the sheets of one piece of work (a playlist being
// read, a list of targets): each folder is listed once, by whichever thread
// asks first, while the others wait for that listing. Safe on several threads.
class CueFolderCache
{
public:
    explicit CueFolderCache(StopFn should_stop = {});
    CueFolderCache(const CueFolderCache &) = delete;
    CueFolderCache &operator=(const CueFolderCache &) = delete;
    // The listing of `folder`; null when it cannot be listed.
    std::shared_ptr<const CueFolderFiles> folder(const QString &folder);

private:
    struct Slot {
        std::once_flag listed;
        std::shared_ptr<const CueFolderFiles> files;
    };
    StopFn _should_stop;
    std::mutex _mutex;
    QHash<QString, std::shared_ptr<Slot>> _slots;
};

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
// The same with the folder's files already indexed...
std::optional<QString> cue_audio_file(const QString &cue_path, const CueFolderFiles &folder_files,
                                      const CueReader &read = {});
// ... or with the folder listed through `folders`, once for all its sheets.
std::optional<QString> cue_audio_file(const QString &cue_path, CueFolderCache &folders, const CueReader &read = {});
// One folder's media files with every album file that a sheet plays replaced by
// that sheet (the first sheet in code-point order wins a contested file). After
// a stop (asked once per sheet, on several threads at once when the sheets are
// read from disk) the files come back unchanged.
QStringList apply_cue_sheets(const QStringList &files, const QStringList &cues,
                             const CueReader &read = {}, const StopFn &should_stop = {});
// The file that holds a track's sound: a sheet's album file, else the path itself.
QString source_file(const QString &path);
// True when `path` is a cue sheet whose first bytes are a UTF-16 byte-order mark.
bool is_utf16_cue(const QString &path);

}  // namespace media
