// Natural keys and sort of 300,000 generated file names, beside `sort -V` on the
// same names in the same run. The two orders differ (ours folds case and ignores
// leading zeros); the time is what is compared.
#include "benchutil.h"

#include "core/naturalsort.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

constexpr int NAMES = 300000;

QStringList make_names()
{
    // The fixed seed gives the same draws on each run. C++ leaves open which pick in a chain of +
    // runs first, so another compiler may build other names from them.
    std::mt19937_64 random(20240613);
    // Gives 0 to n - 1; n must be above zero, since a remainder by zero is undefined.
    const auto pick = [&random](int n) { return int(random() % std::uint64_t(n)); };
    const QStringList artists = {"The Tinmakers", "Copper & Zinc", QString::fromUtf8("Björk Ensemble"),
                                 QString::fromUtf8("Motörhead Tribute"), "DJ 808", QString::fromUtf8("日本の楽団"),
                                 "Various Artists", QString::fromUtf8("Straßenmusik"), "ABBA Revival",
                                 QString::fromUtf8("Ólafur & friends")};
    const QStringList words = {"Song", "Intro", "Outro", "Live", "Remix", "Part", "Track", "Interlude", "Take",
                               "Demo", QString::fromUtf8("Café"), QString::fromUtf8("Élan"), "Night", "Day"};
    const QStringList exts = {".mp3", ".flac", ".m4a", ".mkv", ".mp4", ".ogg", ".opus", ".wav", ".MP3", ".JPG"};
    QStringList names;
    names.reserve(NAMES);
    for (int i = 0; i < NAMES; ++i) {
        QString name;
        // The kinds come up about equally, some 60,000 names each. Episodes have only 12 * 30 * 10
        // = 3,600 different names, so the sort meets many duplicates.
        switch (pick(5)) {
        case 0:  // "Artist - 03 Word Word.ext"
            name = artists[pick(artists.size())] + " - " + QString::number(pick(30) + 1).rightJustified(2, '0')
                   + ' ' + words[pick(words.size())] + ' ' + words[pick(words.size())];
            break;
        case 1:  // "Track 7", "track 12 (Live 1999)"
            // No padding here, unlike case 0: "Track 10" stands before "Track 7" as plain text,
            // but after it by number.
            name = (pick(2) ? "Track " : "track ") + QString::number(pick(200));
            if (pick(3) == 0)
                name += " (" + words[pick(words.size())] + ' ' + QString::number(1960 + pick(60)) + ')';
            break;
        case 2:  // camera files
            // The first number runs from 101 to 1331 and is padded to four digits, so 101 gives
            // VID_20190101. Not every result is a real date.
            name = QStringLiteral("VID_2019%1_%2")
                       .arg(pick(1231) + 101, 4, 10, QChar('0'))
                       .arg(pick(1000000), 6, 10, QChar('0'));
            break;
        case 3:  // episodes
            name = QStringLiteral("Show.S%1E%2.1080p").arg(pick(12) + 1, 2, 10, QChar('0')).arg(pick(30) + 1, 2, 10,
                                                                                                  QChar('0'));
            break;
        default:  // free text with a long number
            // Drawn without pick, which returns int: the number has up to eleven digits, more than
            // 32 bits can hold.
            name = words[pick(words.size())] + QString::number(random() % 100000000000ULL) + ' '
                   + words[pick(words.size())];
            break;
        }
        names.push_back(name + exts[pick(exts.size())]);
    }
    return names;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList names = make_names();

    QTemporaryDir dir;
    const QString list = dir.filePath("names.txt");
    {
        // The end of this block closes the file, and so flushes it, before sort opens it by name.
        QFile f(list);
        if (!dir.isValid() || !f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(list));
            return 1;
        }
        f.write(names.join('\n').toUtf8() + '\n');
    }

    // Grows with every run of the timed body; the division by 3 below gives the bytes of one pass
    // only while benchutil::seconds runs it three times.
    std::size_t check = 0;
    const double keys = benchutil::seconds([&] {
        std::size_t total = 0;
        for (const QString &name : names)
            total += naturalsort::natural_key(name).size();
        check += total;
    });
    QStringList sorted;
    // The result goes to another list and names stays as it was, so each run starts from the same
    // unsorted order.
    const double ours = benchutil::seconds([&] { sorted = naturalsort::natural_sorted(names); });
    // This time includes starting the process and reading the file, while natural_sorted begins
    // with the names in memory.
    const double baseline = benchutil::command_seconds("LC_ALL=C.UTF-8 sort -V '" + list.toStdString()
                                                       + "' -o /dev/null");

    std::printf("%d names; natural keys alone %.4f s (%zu key bytes); first after sorting: %s\n", NAMES, keys,
                check / 3, qPrintable(sorted.value(0)));
    benchutil::report("natural sort of 300,000 names vs sort -V", ours, baseline);
    std::printf("peak memory %.1f MiB\n", double(benchutil::peak_rss_bytes()) / (1024.0 * 1024.0));
    return 0;
}
