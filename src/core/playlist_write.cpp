// Writing M3U files: the entry lines, made on several threads, and the file
// written beside the old one and renamed over it.
#include "core/playlist_write.h"

#include "core/parallel.h"
#include "core/text.h"

#include <QSaveFile>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace media {

namespace {

// A stored path holds a line break: one of the units text::is_line_break
// names, in its UTF-8 form.
bool bytes_have_line_break(std::string_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x80) {
            if ((c >= 0x0a && c <= 0x0d) || (c >= 0x1c && c <= 0x1e))
                return true;
        } else if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) == 0x85) {
            return true;
        } else if (c == 0xE2 && i + 2 < path.size() && static_cast<unsigned char>(path[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(path[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(path[i + 2]) == 0xA9)) {
            return true;
        }
    }
    return false;
}

// A stored path keeps a lone surrogate (possible in a Windows name) in the
// three-byte form of its unit, which is no UTF-8.
bool bytes_have_surrogate(std::string_view path)
{
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (static_cast<unsigned char>(path[i]) == 0xED && (static_cast<unsigned char>(path[i + 1]) & 0xE0) == 0xA0)
            return true;
    }
    return false;
}

// What became of an entry: its line was added, it holds a line break and is
// left out, or it has no UTF-8 form and fails the list.
enum class Added { line, left_out, unwritable };

// The M3U lines of `count` entries. A long list is written on several
// threads, a contiguous slice each, and the slices are joined in order.
// `add(i, lines)` appends entry i's line and says how it went; `path(i)` is
// the path of entry i, named when it has no UTF-8 form.
template <typename Add, typename Path>
M3uLines entry_lines(std::size_t count, const Add &add, const Path &path)
{
    struct Slice {
        std::string lines;
        qsizetype left_out = 0;
        std::size_t unwritable = SIZE_MAX;  // the first entry of the slice that has no UTF-8 form
    };
    constexpr std::size_t MIN_SLICE = 16384;
    const std::vector<Slice> parts = parallel::map_slices(
        count,
        [&](std::size_t first, std::size_t end) {
            Slice part;
            for (std::size_t i = first; i < end; ++i) {
                const Added added = add(i, part.lines);
                if (added == Added::left_out) {
                    ++part.left_out;
                } else if (added == Added::unwritable) {
                    part.unwritable = i;
                    break;
                }
            }
            return part;
        },
        MIN_SLICE);
    M3uLines out;
    qsizetype bytes = 0;
    for (const Slice &part : parts)
        bytes += qsizetype(part.lines.size());
    out.lines.reserve(bytes);
    for (const Slice &part : parts) {
        out.left_out += part.left_out;
        if (part.unwritable != SIZE_MAX) {
            out.unwritable = path(part.unwritable);
            return out;
        }
        out.lines.append(part.lines.data(), qsizetype(part.lines.size()));
    }
    return out;
}

// "#EXTM3U" and the lines, with a byte-order mark unless the name ends in ".m3u8".
QByteArray file_bytes(const QString &path, const QByteArray &lines)
{
    QByteArray data;
    // An M3U8 file is UTF-8 by definition; in a plain M3U file the mark tells other
    // players that it is UTF-8.
    if (!path.endsWith(u".m3u8", Qt::CaseInsensitive))
        data.append(text::UTF8_BOM);
    data.append("#EXTM3U\n");
    data.append(lines);
    return data;
}

WriteResult write_file(const QString &path, const M3uLines &entries)
{
    if (entries.unwritable) {
        return {false,
                QStringLiteral("A file name cannot be written as UTF-8: ") + text::quoted_literal(*entries.unwritable)};
    }
    const QByteArray data = file_bytes(path, entries.lines);
    // Written beside the old file and renamed over it once complete, so that a full
    // disk or a failing drive leaves the old playlist as it was. Where the folder
    // takes no new file but the file itself may be written, it is written in place.
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (path.contains(QChar(0)) || !out.open(QIODevice::WriteOnly))
        return {false, out.errorString()};
    if (out.write(data) != data.size()) {
        const QString error = out.errorString();
        out.cancelWriting();
        return {false, error};
    }
    if (!out.commit())
        return {false, out.errorString()};
    return {true, {}, entries.left_out};
}

}  // namespace

M3uLines m3u_lines(const QStringList &files)
{
    return entry_lines(
        static_cast<std::size_t>(files.size()),
        [&](std::size_t i, std::string &lines) {
            const QString &file = files[qsizetype(i)];
            if (text::has_line_break(file))
                return Added::left_out;
            if (!text::append_utf8_strict(file, lines))
                return Added::unwritable;
            lines += '\n';
            return Added::line;
        },
        [&](std::size_t i) { return files[qsizetype(i)]; });
}

M3uLines m3u_lines(const store::Snapshot &list, const std::vector<int> *rows)
{
    const auto row_of = [rows](std::size_t i) { return rows ? (*rows)[i] : static_cast<int>(i); };
    return entry_lines(
        rows ? rows->size() : static_cast<std::size_t>(list.size()),
        [&](std::size_t i, std::string &lines) {
            const std::string_view bytes = list.path_bytes(row_of(i));
            if (bytes_have_line_break(bytes))
                return Added::left_out;
            if (bytes_have_surrogate(bytes))
                return Added::unwritable;
            lines.append(bytes);
            lines += '\n';
            return Added::line;
        },
        [&](std::size_t i) { return list.path(row_of(i)); });
}

WriteResult write_playlist_file(const QString &path, const QStringList &files)
{
    return write_file(path, m3u_lines(files));
}

WriteResult write_playlist_file(const QString &path, const store::Snapshot &list, const std::vector<int> *rows)
{
    return write_file(path, m3u_lines(list, rows));
}

}  // namespace media
