// How a file is opened, and what is said of it once loaded: the short format
// label of its sound and the key its resume position is stored under.
#include "engine/player.h"

#include "core/cuesheet.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/text.h"

#include <array>

namespace player {

// ---- Opening a file ---------------------------------------------------------------------

QVariantMap open_options(const QString &path)
{
    // "+cue" takes the cue reader without its probe, which looks for 8-bit text.
    if (media::is_utf16_cue(path))
        return {{QStringLiteral("demuxer"), QStringLiteral("+cue")}};
    return {};
}

// ---- Format label and resume key --------------------------------------------------------

namespace {

struct NamedExt {
    const char *ext;
    const char *name;
};
// Lossless formats named by their extension.
constexpr std::array<NamedExt, 11> LOSSLESS_EXT{{
    {".flac", "FLAC"},
    {".wav", "WAV"},
    {".aiff", "AIFF"},
    {".aif", "AIFF"},
    {".aifc", "AIFF"},
    {".ape", "APE"},
    {".alac", "ALAC"},
    {".wv", "WavPack"},
    {".tta", "TTA"},
    {".dsf", "DSD"},
    {".dff", "DSD"},
}};

struct FormatBits {
    const char *format;
    int bits;
};
// Decoder sample formats that tell the depth of a lossless file. "s32" and
// "float" are missing on purpose: decoders use them for 24-bit and lossy audio too.
constexpr std::array<FormatBits, 5> SAMPLE_FORMAT_BITS{{
    {"u8", 8},
    {"u8p", 8},
    {"s16", 16},
    {"s16p", 16},
    {"s24", 24},
}};

qint64 whole_rate(const QVariant &samplerate)
{
    switch (samplerate.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return samplerate.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return numbers::trunc_to_int(samplerate.toDouble(), 0);
    case QMetaType::QString:
        return numbers::parse_whole(samplerate.toString()).value_or(0);
    default:
        return 0;
    }
}

}  // namespace

QString audio_format_text(const QString &ext, const QString &codec, const QVariant &samplerate,
                          std::optional<int> bits, const QString &sample_format)
{
    const QString lower_ext = ext.toLower();
    QString name;
    bool lossless = false;
    for (const auto &[known, shown] : LOSSLESS_EXT) {
        if (lower_ext == QLatin1String(known)) {
            name = QLatin1String(shown);
            lossless = true;
            break;
        }
    }
    if (!lossless) {
        const QString stripped = text::stripped(codec);
        if (!stripped.isEmpty()) {
            name = stripped.toUpper();
        } else {
            qsizetype dots = 0;
            while (dots < lower_ext.size() && lower_ext[dots] == u'.')
                ++dots;
            name = lower_ext.mid(dots).toUpper();
        }
    }
    if (codec.toLower() == QLatin1String("alac"))
        name = QStringLiteral("ALAC");
    if (name.isEmpty())
        return {};

    QStringList details;
    if (bits && *bits > 0) {
        details << QString::number(*bits) + QStringLiteral("-bit");
    } else if (lossless) {
        for (const auto &[format, depth] : SAMPLE_FORMAT_BITS) {
            if (sample_format == QLatin1String(format)) {
                details << QString::number(depth) + QStringLiteral("-bit");
                break;
            }
        }
    }
    const qint64 rate = whole_rate(samplerate);
    if (rate > 0) {
        if (rate % 1000 == 0)
            details << QString::number(rate / 1000) + QStringLiteral(" kHz");
        else
            details << QString::asprintf("%g", double(rate) / 1000.0) + QStringLiteral(" kHz");
    }
    if (details.isEmpty())
        return name;
    return name + QStringLiteral(" - ") + details.join(QStringLiteral(" / "));
}

QString resume_key(QStringView path, QStringView cwd, pathrules::Style style)
{
    return pathrules::normcase(pathrules::make_absolute(path, cwd, style), style);
}

}  // namespace player
