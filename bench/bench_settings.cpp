// The last playlist at 300,000 paths: written at closing on the GUI thread,
// read back by the playlist reader on the scanner's thread at the next start.
// Both are set against the I/O limit of the same bytes, and should take at
// most GOAL_RATIO times as long.
#include "benchutil.h"

#include "core/playlist_read.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int PATHS = 300000;
constexpr int REAL_FILES = 1000;  // every path names one of these, so reading keeps all
constexpr double GOAL_RATIO = 3.0;

// A path for the shell; the temporary folder's name holds no quote.
std::string quoted(const QString &path)
{
    return benchutil::shell_quoted(path.toStdString());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString music = dir.path() + QStringLiteral("/Music/Some Artist");
    const QString data = dir.path() + QStringLiteral("/Data");
    QDir().mkpath(music);
    QStringList names;
    for (int i = 0; i < REAL_FILES; ++i) {
        const QString name = QStringLiteral("%1/%2 - Caf\u00e9 track %3.flac").arg(music).arg(i % 97).arg(i);
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(name));
            return 1;
        }
        names << name;
    }
    QStringList paths;
    paths.reserve(PATHS);
    for (int i = 0; i < PATHS; ++i)
        paths << names[int((qint64(i) * 7919) % REAL_FILES)];

    const double write_s = benchutil::seconds([&] {
        if (!settings::save_last_playlist(paths, data))
            std::fprintf(stderr, "save failed\n");
    });
    qsizetype read_count = 0;
    const double read_s = benchutil::seconds([&] {
        read_count = media::read_playlist_file(settings::last_playlist_path(data)).size();
    });
    if (read_count != PATHS) {
        std::fprintf(stderr, "read back %lld of %d paths\n", static_cast<long long>(read_count), PATHS);
        return 1;
    }

    // The baseline is the I/O limit of the same files: the list copied with
    // `cat` into a ".tmp" file, flushed to disk and renamed over the old one;
    // its lines counted with `wc -l`.
    const QString list = settings::last_playlist_path(data);
    const QString copy = dir.path() + QStringLiteral("/baseline.m3u8");
    const QString copy_tmp = copy + QStringLiteral(".tmp");
    const double write_base = benchutil::command_seconds("cat " + quoted(list) + " > " + quoted(copy_tmp)
                                                         + " && sync " + quoted(copy_tmp) + " && mv "
                                                         + quoted(copy_tmp) + " " + quoted(copy));
    const double read_base = benchutil::command_seconds("wc -l " + quoted(list) + " > /dev/null");
    benchutil::report("last playlist write, 300,000 paths (baseline: cat > file, fsync, rename)", write_s,
                      write_base);
    benchutil::report("last playlist read, 300,000 paths (baseline: wc -l)", read_s, read_base);
    std::printf("peak memory: %.1f MB\n", double(benchutil::peak_rss_bytes()) / 1e6);
    const bool met = write_s <= GOAL_RATIO * write_base && read_s <= GOAL_RATIO * read_base;
    std::printf("written and read within %.0fx the I/O limit: %s\n", GOAL_RATIO, met ? "yes" : "NO");
    return met ? 0 : 1;
}
