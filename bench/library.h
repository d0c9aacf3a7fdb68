// A generated music and film library for the benchmarks: the same paths in
// every run, so that figures of different runs compare.
#pragma once

#include <QString>
#include <QStringList>

#include <iterator>
#include <random>

namespace benchlibrary {

inline const char *const SYLLABLES[] = {"ka", "lo", "mi", "ren", "to", "sa", "vel", "dor", "in", "ar", "el", "mun",
                                        "ti", "no", "bra", "qu", "es", "ol", "ve", "ri", "han", "zo", "pe", "lu"};
inline const char16_t *const SPECIAL[] = {u"Stra\u00DFe", u"\u00C9t\u00E9", u"K\u00F6nig", u"\u4E2D\u6587",
                                          u"Copper", u"Love", u"THE", u"Na\u00EFve"};
inline const char *const AUDIO[] = {"flac", "mp3", "mp3", "mp3", "ogg", "m4a", "opus", "wav"};
inline const char *const VIDEO[] = {"mkv", "mp4", "mp4", "avi", "webm", "mov"};

inline QString word(std::mt19937 &random)
{
    if (random() % 25 == 0)
        return QString::fromUtf16(SPECIAL[random() % std::size(SPECIAL)]);
    QString w;
    for (unsigned n = 2 + random() % 2; n > 0; --n)
        w += QString::fromLatin1(SYLLABLES[random() % std::size(SYLLABLES)]);
    if (random() % 2)
        w[0] = w[0].toUpper();
    return w;
}

inline QString words(std::mt19937 &random, unsigned count)
{
    QStringList out;
    for (; count > 0; --count)
        out << word(random);
    return out.join(u' ');
}

// Row i of the generated library: a music or film collection with artists,
// albums and numbered titles; about one row in twelve is a video.
inline QString library_path(int i)
{
    std::mt19937 random(static_cast<unsigned>(i / 12) * 2654435761u);  // 12 rows share an album
    const QString artist = words(random, 1 + random() % 2);
    const QString album = words(random, 1 + random() % 3) + QStringLiteral(" (%1)").arg(1960 + random() % 64);
    random.seed(static_cast<unsigned>(i) * 40503u + 7u);
    const QString title = words(random, 1 + random() % 4);
    const bool video = random() % 12 == 0;
    const char *ext = video ? VIDEO[random() % std::size(VIDEO)] : AUDIO[random() % std::size(AUDIO)];
    return QStringLiteral("/home/user/%1/%2/%3/%4 - %5.%6")
        .arg(video ? "Videos" : "Music", artist, album)
        .arg(i % 12 + 1, 2, 10, QChar(u'0'))
        .arg(title, QLatin1String(ext));
}

}  // namespace benchlibrary
