// Albums kept as one file with their cue sheets: one folder of n sheets, each
// naming its own FLAC file beside it (tiny stand-ins: the scan and the
// playlist reader only look at the sheet's text and at the folder), for n of
// 250, 500, 1,000, 2,000 and 20,000 (or the sizes given as arguments).
//  - the folder scanned into playlist entries, against the same folder
//    without its sheets;
//  - an M3U8 naming the n sheets read, against one naming the n FLAC files.
// The files lie in the temporary folder (TMPDIR, else /tmp): a disk, as a
// user's music is. Goal: under 2 s each for 20,000 albums.
#include "benchutil.h"

#include "core/playlist_read.h"
#include "core/scanner.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_file(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = content.empty() || ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    return ok;
}

std::string album_name(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "Artist %d - Album %05d", i % 97, i);
    return name;
}

// `folder` with n albums (sheet and FLAC file) and, in `plain`, the same FLAC
// files without sheets; the two lists name the sheets and the FLAC files.
bool make_albums(const std::string &folder, const std::string &plain, int n, std::string &sheets,
                 std::string &flacs)
{
    if (::mkdir(folder.c_str(), 0755) != 0 || ::mkdir(plain.c_str(), 0755) != 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const std::string name = album_name(i);
        const std::string sheet = "REM GENRE Rock\nPERFORMER \"Artist\"\nTITLE \"" + name + "\"\nFILE \"" + name
            + ".flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 04:00:00\n";
        if (!write_file(folder + "/" + name + ".cue", sheet) || !write_file(folder + "/" + name + ".flac", "")
            || !write_file(plain + "/" + name + ".flac", ""))
            return false;
        sheets += folder + "/" + name + ".cue\n";
        flacs += folder + "/" + name + ".flac\n";
    }
    return true;
}

QString qpath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {250, 500, 1000, 2000, 20000};

    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    const std::string root = base + "/orvo-bench-cuesheets-" + std::to_string(::getpid());
    int failed = 0;
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::fprintf(stderr, "could not make %s\n", root.c_str());
        return 1;
    }
    for (const int n : sizes) {
        const std::string run = root + "/" + std::to_string(n);
        const std::string folder = run + "/albums";
        const std::string plain = run + "/plain";
        std::string sheets;
        std::string flacs;
        if (::mkdir(run.c_str(), 0755) != 0 || !make_albums(folder, plain, n, sheets, flacs)
            || !write_file(run + "/sheets.m3u8", sheets) || !write_file(run + "/flacs.m3u8", flacs)) {
            std::fprintf(stderr, "could not make %d albums in %s\n", n, run.c_str());
            ++failed;
            continue;
        }
        // The slow sizes of a quadratic road are timed once.
        const int repeats = n > 2000 ? 1 : 3;
        const std::string label = std::to_string(n);

        qint64 scanned = 0;
        const double scan = benchutil::seconds(
            [&] { scanned = scanner::scan_in_batches({qpath(folder)}, [](scanner::Batch) {}); }, repeats);
        qint64 scanned_plain = 0;
        const double scan_plain = benchutil::seconds(
            [&] { scanned_plain = scanner::scan_in_batches({qpath(plain)}, [](scanner::Batch) {}); }, repeats);
        if (scanned != n || scanned_plain != n) {
            std::fprintf(stderr, "the scans of %d albums made %lld and %lld entries\n", n,
                         static_cast<long long>(scanned), static_cast<long long>(scanned_plain));
            ++failed;
        }
        benchutil::report("scan a folder of " + label + " cue sheets and their FLAC files (vs the FLAC files alone)",
                          scan, scan_plain);

        qsizetype kept = 0;
        const double read = benchutil::seconds(
            [&] { kept = media::read_playlist_file(qpath(run + "/sheets.m3u8")).size(); }, repeats);
        qsizetype kept_plain = 0;
        const double read_plain = benchutil::seconds(
            [&] { kept_plain = media::read_playlist_file(qpath(run + "/flacs.m3u8")).size(); }, repeats);
        if (kept != n || kept_plain != n) {
            std::fprintf(stderr, "the lists of %d albums kept %lld and %lld entries\n", n,
                         static_cast<long long>(kept), static_cast<long long>(kept_plain));
            ++failed;
        }
        benchutil::report("read an M3U8 of " + label + " cue sheets in one folder (vs one of their FLAC files)", read,
                          read_plain);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return failed == 0 ? 0 : 1;
}
