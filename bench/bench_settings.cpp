// The last playlist at 300,000 paths: written at closing on the GUI thread,
// read back by the playlist reader on the scanner's thread at the next start.
// The baseline is the same job done by a short Python script (write through a
// ".tmp" file with a flush to disk and a rename; read lines and test each path
// for an existing file), the way a scripted player would do it.
#include "benchutil.h"

#include "core/media.h"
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

// A path for the shell; the temporary folder's name holds no quote.
std::string quoted(const QString &path)
{
    return benchutil::shell_quoted(path.toStdString());
}

bool save_text(const QString &path, const std::string &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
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

    double write_base = 0.0;
    double read_base = 0.0;
    if (benchutil::has_python()) {
        const QString list = settings::last_playlist_path(data);
        const QString copy = dir.path() + QStringLiteral("/baseline.m3u8");
        const std::string write_script =
            "import os,sys\n"
            "paths=open(sys.argv[1],encoding='utf-8').read().splitlines()[1:]\n"
            "t=sys.argv[2]+'.tmp'\n"
            "f=open(t,'w',encoding='utf-8',newline='\\n')\n"
            "f.write('#EXTM3U\\n')\n"
            "for p in paths: f.write(p+'\\n')\n"
            "f.flush(); os.fsync(f.fileno()); f.close(); os.replace(t,sys.argv[2])\n";
        const std::string read_script =
            "import os,sys\n"
            "kept=[l.strip() for l in open(sys.argv[1],encoding='utf-8').read().splitlines()]\n"
            "kept=[l for l in kept if l and not l.startswith('#') and os.path.isfile(l)]\n"
            "assert len(kept)==int(sys.argv[2])\n";
        const QString write_py = dir.path() + QStringLiteral("/write.py");
        const QString read_py = dir.path() + QStringLiteral("/read.py");
        if (!save_text(write_py, write_script) || !save_text(read_py, read_script))
            return 1;
        // Python's start-up and the read of the input list are part of its time;
        // both are small against 300,000 lines.
        write_base = benchutil::command_seconds("python3 " + quoted(write_py) + " " + quoted(list) + " "
                                                + quoted(copy));
        read_base = benchutil::command_seconds("python3 " + quoted(read_py) + " " + quoted(list) + " "
                                               + std::to_string(PATHS));
    }
    benchutil::report("last playlist write, 300,000 paths", write_s, write_base);
    benchutil::report("last playlist read, 300,000 paths", read_s, read_base);
    std::printf("peak memory: %.1f MB\n", double(benchutil::peak_rss_bytes()) / 1e6);
    return 0;
}
