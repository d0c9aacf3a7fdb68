// Kind codes of paths, found by their extensions, and the type filter's names.
#include "core/store_internal.h"

#include "core/media.h"

#include <array>

namespace store {

namespace {

std::uint8_t code_of(media::Kind kind)
{
    switch (kind) {
    case media::Kind::Audio:
    case media::Kind::Cue:  // a cue sheet plays an album file
        return KIND_AUDIO;
    case media::Kind::Video:
        return KIND_VIDEO;
    default:
        return KIND_OTHER;
    }
}

}  // namespace

namespace detail {

std::uint8_t kind_of_bytes(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return kind_of(path_from_bytes(path));  // the whole path counts as the extension
    const std::string_view ext = path.substr(dot);  // with its dot
    std::array<char16_t, 16> wide;
    if (ext.size() > wide.size())
        return KIND_OTHER;  // far longer than any extension in the tables
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(ext[i]);
        if (c >= 0x80)
            return code_of(media::extension_kind(path_from_bytes(ext)));
        wide[i] = c;
    }
    return code_of(media::extension_kind(QStringView(wide.data(), static_cast<qsizetype>(ext.size()))));
}

}  // namespace detail

std::optional<std::uint8_t> kind_code(QStringView name)
{
    if (name == u"audio")
        return KIND_AUDIO;
    if (name == u"video")
        return KIND_VIDEO;
    return std::nullopt;
}

std::uint8_t kind_of(QStringView path)
{
    // The text after the last ".", with a "." in front; the table lookup ignores letter case.
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot >= 0)
        return code_of(media::extension_kind(path.mid(dot)));
    QString ext(u'.');
    ext += path;
    return code_of(media::extension_kind(ext));
}

}  // namespace store
