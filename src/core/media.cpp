// The file-type tables' lookup, extensions and display names.
#include "core/media.h"

#include "core/text.h"

#include <algorithm>

namespace media {

// ---- File-type tables ----------------------------------------------------------

namespace {

// An extension of up to eight ASCII characters packed into one integer, so that a
// lookup neither allocates nor compares strings.
constexpr std::uint64_t pack_ascii(QStringView lower)
{
    // Each character moves the earlier ones up by eight bits, so ".mp3" becomes 0x2E6D7033. A
    // ninth character would push the first one out.
    std::uint64_t packed = 0;
    for (qsizetype i = 0; i < lower.size(); ++i)
        packed = packed << 8 | std::uint64_t(lower[i].unicode());
    return packed;
}

struct KindEntry {
    std::uint64_t packed;
    Kind kind;
};

// The extra one is the single cue extension: 36 + 36 + 3 + 1 = 76 entries.
constexpr std::size_t KIND_ENTRIES = AUDIO_EXTENSIONS.size() + VIDEO_EXTENSIONS.size()
                                     + PLAYLIST_EXTENSIONS.size() + 1;

// Built and sorted at compile time. The order by packed value is what the binary search in
// extension_kind depends on.
constexpr std::array<KindEntry, KIND_ENTRIES> KIND_TABLE = [] {
    std::array<KindEntry, KIND_ENTRIES> table{};
    std::size_t i = 0;
    for (const QStringView e : AUDIO_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Audio};
    for (const QStringView e : VIDEO_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Video};
    for (const QStringView e : PLAYLIST_EXTENSIONS)
        table[i++] = {pack_ascii(e), Kind::Playlist};
    table[i++] = {pack_ascii(CUE_EXTENSION), Kind::Cue};
    std::sort(table.begin(), table.end(),
              [](const KindEntry &a, const KindEntry &b) { return a.packed < b.packed; });
    return table;
}();

// Eight characters of eight bits fill the 64-bit integer exactly.
constexpr std::size_t MAX_EXTENSION_LENGTH = 8;

// Stops the build when a table edit breaks the lookup: a zero marks a slot left unfilled, and
// equal neighbours in the sorted table mark a duplicate.
static_assert([] {
    for (const KindEntry &e : KIND_TABLE)
        if (e.packed == 0)
            return false;
    for (std::size_t i = 1; i < KIND_TABLE.size(); ++i)
        if (KIND_TABLE[i - 1].packed == KIND_TABLE[i].packed)
            return false;  // an extension in two tables
    for (const QStringView e : SUPPORTED_EXTENSIONS) {
        if (std::size_t(e.size()) > MAX_EXTENSION_LENGTH || e[0] != u'.')
            return false;
        for (qsizetype i = 1; i < e.size(); ++i)
            if (e[i] == u'.' || e[i].unicode() >= 0x80 || (e[i] >= u'A' && e[i] <= u'Z'))
                return false;  // one dot, lower-case ASCII: what the lookup relies on
    }
    return true;
}());

}  // namespace

Kind extension_kind(QStringView ext) noexcept
{
    // An empty text or a lone dot names no type, and a longer text would overflow the packed
    // value.
    if (ext.size() < 2 || std::size_t(ext.size()) > MAX_EXTENSION_LENGTH)
        return Kind::Other;
    // Folds case while packing and has to use the same layout as pack_ascii, so that ".MP3" also
    // gives 0x2E6D7033.
    std::uint64_t packed = 0;
    for (const QChar ch : ext) {
        char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        else if (c == u'\u212A')
            c = u'k';  // KELVIN SIGN: the one non-ASCII character that lower-cases to ASCII alone
        else if (c >= 0x80)
            return Kind::Other;  // its lower-case form is not ASCII: in no table
        packed = packed << 8 | std::uint64_t(c);
    }
    const auto it = std::lower_bound(KIND_TABLE.begin(), KIND_TABLE.end(), packed,
                                     [](const KindEntry &e, std::uint64_t p) { return e.packed < p; });
    // lower_bound stops at the first entry not below the value, which may be a different extension
    // or the end, hence both tests.
    return it != KIND_TABLE.end() && it->packed == packed ? it->kind : Kind::Other;
}

Kind kind_of(QStringView name, pathrules::Style style) noexcept
{
    return extension_kind(pathrules::extension(name, style));
}

QString file_ext(QStringView name, pathrules::Style style)
{
    return text::to_lower(pathrules::extension(name, style));
}

// False for playlists and cue sheets, although they have kinds of their own.
bool is_media_name(QStringView name, pathrules::Style style) noexcept
{
    const Kind kind = kind_of(name, style);
    return kind == Kind::Audio || kind == Kind::Video;
}

bool is_audio_path(QStringView path, pathrules::Style style) noexcept
{
    const Kind kind = kind_of(path, style);
    return kind == Kind::Audio || kind == Kind::Cue;
}

// ---- Screen text and display title ----------------------------------------------

namespace {

inline bool maps_to_plain(char16_t c)
{
    return (c >= 0xFF01 && c <= 0xFF5E) || c == 0x3000;
}

}  // namespace

// Looks for a character to replace first, so that ordinary text is returned as a shared QString
// without copying its characters.
QString screen_text(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return maps_to_plain(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == 0x3000)
            c = QChar(u' ');
        else if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
    }
    return out;
}

QString display_title(QStringView path, pathrules::Style style)
{
    const QStringView stem = pathrules::split_ext(pathrules::base_name(path, style), style).root;
    // Trims only the end of the stem: "Song .mp3" gives "Song", while leading dots and spaces
    // stay.
    qsizetype end = stem.size();
    while (end > 0 && (stem[end - 1] == u'.' || stem[end - 1] == u' '))
        --end;
    // A stem of nothing but dots and spaces is returned untrimmed, so that trimming never leaves a
    // blank title.
    return (end > 0 ? stem.first(end) : stem).toString();
}

}  // namespace media
