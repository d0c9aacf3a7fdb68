// Writing M3U files: the entry lines, made on several threads, and the file
// written beside the old one and renamed over it.
#include "core/playlist_write.h"

#include "core/parallel.h"
#include "core/text.h"

#include <QSaveFile>

#include <string>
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

WriteResult write_playlist_file(const QString &path, const QStringList &files)
{
    QByteArray data;
    // An M3U8 file is UTF-8 by definition; in a plain M3U file the mark tells other
    // players that it is UTF-8.
    if (!path.endsWith(u".m3u8", Qt::CaseInsensitive))
        data.append(text::UTF8_BOM);
    data.append("#EXTM3U\n");
    const M3uLines entries = m3u_lines(files);
    if (entries.unwritable) {
        return {false,
                QStringLiteral("A file name cannot be written as UTF-8: ") + text::quoted_literal(*entries.unwritable)};
    }
    data.append(entries.lines);
    const qsizetype left_out = entries.left_out;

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
    return {true, {}, left_out};
}

}  // namespace media
