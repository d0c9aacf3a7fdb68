// Writing M3U files: the entry lines, made on several threads, and the file
// written beside the old one and renamed over it.
#include "core/playlist_write.h"

#include "core/parallel.h"
#include "core/text.h"

#include <QSaveFile>

#include <string>
#include <string_view>
#include <vector>

namespace media {

M3uLines m3u_lines(const QStringList &files)
{
    // A long list is written on several threads, a contiguous slice each,
    // and the slices are joined in order.
    struct Slice {
        std::string lines;
        qsizetype left_out = 0;
        qsizetype unwritable = -1;  // the first path of the slice that has no UTF-8 form
    };
    constexpr std::size_t MIN_SLICE = 16384;
    const std::vector<Slice> parts = parallel::map_slices(
        static_cast<std::size_t>(files.size()),
        [&](std::size_t first, std::size_t end) {
            Slice part;
            for (std::size_t i = first; i < end; ++i) {
                const QString &file = files[qsizetype(i)];
                if (text::has_line_break(file)) {
                    ++part.left_out;
                    continue;
                }
                if (!text::append_utf8_strict(file, part.lines)) {
                    part.unwritable = qsizetype(i);
                    break;
                }
                part.lines += '\n';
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
        if (part.unwritable >= 0) {
            out.unwritable = files[part.unwritable];
            return out;
        }
        out.lines.append(part.lines.data(), qsizetype(part.lines.size()));
    }
    return out;
}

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

M3uLines m3u_lines(const store::Snapshot &list, const std::vector<int> *rows)
{
    struct Slice {
        std::string lines;
        qsizetype left_out = 0;
        int unwritable = -1;  // the first row of the slice that has no UTF-8 form
    };
    constexpr std::size_t MIN_SLICE = 16384;
    const std::size_t count = rows ? rows->size() : static_cast<std::size_t>(list.size());
    const std::vector<Slice> parts = parallel::map_slices(
        count,
        [&](std::size_t first, std::size_t end) {
            Slice part;
            for (std::size_t i = first; i < end; ++i) {
                const int row = rows ? (*rows)[i] : static_cast<int>(i);
                const std::string_view bytes = list.path_bytes(row);
                if (bytes_have_line_break(bytes)) {
                    ++part.left_out;
                    continue;
                }
                if (bytes_have_surrogate(bytes)) {
                    part.unwritable = row;
                    break;
                }
                part.lines.append(bytes);
                part.lines += '\n';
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
        if (part.unwritable >= 0) {
            out.unwritable = list.path(part.unwritable);
            return out;
        }
        out.lines.append(part.lines.data(), qsizetype(part.lines.size()));
    }
    return out;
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
