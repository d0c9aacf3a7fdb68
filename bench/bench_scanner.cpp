// The folder walk in natural order over a generated music library of 200,000
// files in 5,000 folders on a memory file system, against `find` listing the
// same tree in the same run.
#include "benchutil.h"

#include "core/scanner.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ARTISTS = 50;
constexpr int ALBUMS_PER_ARTIST = 99;  // 50 + 50 * 99 = 5,000 folders
constexpr int FOLDERS = ARTISTS + ARTISTS * ALBUMS_PER_ARTIST;
constexpr int FILES = 200000;
// Must divide evenly: a remainder would be dropped here, leaving the tree short of FILES and
// failing the count checks in main.
constexpr int FILES_PER_FOLDER = FILES / FOLDERS;  // 40

// The index in make_files is taken modulo 8, so a change in length must be made there too. The
// counts in main also expect the walk and the scan to keep every ending listed.
const char *const EXTENSIONS[] = {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".mkv", ".mp4", ".wav"};

// Fills one folder with empty files. As 7 and 40 share no factor, the leading numbers are 1 to 40,
// each once, so no two names collide; with seed 0 they come as 1, 8, 15, 22, 29, 36, 3, out of
// natural order.
bool make_files(const std::string &folder, int seed)
{
    char name[256];
    for (int i = 0; i < FILES_PER_FOLDER; ++i) {
        // Unpadded numbers and mixed letter case, so that the natural order has work to do.
        std::snprintf(name, sizeof name, "/%d %s Song %d of Set %d%s", (i * 7 + seed) % FILES_PER_FOLDER + 1,
                      (i % 3 == 0) ? "The" : "a", (i * 13 + seed) % 97, seed % 11, EXTENSIONS[(i + seed) % 8]);
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

bool make_tree(const std::string &root)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    int seed = 0;
    for (int a = 1; a <= ARTISTS; ++a) {
        const std::string artist = root + "/Artist " + std::to_string(a);
        // Artist folders hold files of their own beside their albums, which is why FOLDERS counts
        // them. The seed moves on with each folder to vary the names.
        if (::mkdir(artist.c_str(), 0755) != 0 || !make_files(artist, seed++))
            return false;
        for (int b = 1; b <= ALBUMS_PER_ARTIST; ++b) {
            const std::string album = artist + "/Album " + std::to_string(b);
            if (::mkdir(album.c_str(), 0755) != 0 || !make_files(album, seed++))
                return false;
        }
    }
    return true;
}

}  // namespace

int main()
{
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string root = base + "/orvo-bench-scanner-" + std::to_string(::getpid());
    if (!make_tree(root)) {
        std::fprintf(stderr, "could not make the tree in %s\n", root.c_str());
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        return 1;
    }
    const QString qroot = QFile::decodeName(QByteArray::fromStdString(root));

    long long found = 0;
    const double walk = benchutil::seconds([&] {
        // Reset inside the timed body, so that a repeated run does not add to the count of the one
        // before.
        found = 0;
        scanner::FolderWalk files = scanner::iter_folder(qroot);
        while (files.next())
            ++found;
    });
    const double find = benchutil::command_seconds("find '" + root + "' -type f | wc -l >/dev/null");
    // A wrong count is only reported on stderr; the timings are still printed and the exit code
    // stays 0.
    if (found != FILES)
        std::fprintf(stderr, "the walk found %lld files, not %d\n", found, FILES);
    benchutil::report("walk 200k files in 5k folders in natural order (vs find | wc -l)", walk, find);

    qint64 entries = 0;
    const double scan = benchutil::seconds([&] {
        // Each batch is dropped on arrival, so the time covers making the entries but not keeping
        // them in a playlist.
        entries = scanner::scan_in_batches({qroot}, [](scanner::Batch) {});
    });
    if (entries != FILES)
        std::fprintf(stderr, "the scan made %lld entries, not %d\n", static_cast<long long>(entries), FILES);
    benchutil::report("scan 200k files into playlist entries in batches (vs find | wc -l)", scan, find);

    std::error_code ec;
    // The error_code overload reports failure without throwing, so a failed removal does not
    // change the result.
    std::filesystem::remove_all(root, ec);
    return 0;
}
