/*
 * Builds the files and playlists the load benchmark reads, with names computed from indexes alone,
 * so repeated runs give the same paths. list_path is the shared rule: make_list_files creates
 * files at its paths, while write_m3u and mean_path_bytes recompute them without touching the
 * disk. An M3U therefore matches real files only if make_list_files has run for each root it
 * names. A WAV from make_wav has to exist before make_list_files can link to it. The makers stop
 * at the first failure and leave what they had already created.
 */
#include "loadfiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadfiles {

namespace {

constexpr int TREE_ARTISTS = 100;
constexpr int TREE_ALBUMS = 10;  // per artist
constexpr int WAV_RATE = 44100;
constexpr int WAV_SAMPLES = WAV_RATE / 10;

const char *const EXTENSIONS[] = {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".mkv", ".mp4", ".wav"};

bool make_empty(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Writes the low byte first whatever the host's byte order: 44100 (0xAC44) in 4 bytes gives 44 AC
// 00 00.
void put_le(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// With 500 files per folder, index 1234 is folder 2, file 234: "/Artist 000 - Album 3/235 - Song
// title 296.m4a". The leading number keeps names unique within a folder.
std::string list_path(const std::string &root, int index)
{
    const int per_folder = LIST_FILES / LIST_FOLDERS;
    const int f = index / per_folder;
    const int i = index % per_folder;
    char name[160];
    std::snprintf(name, sizeof name, "/Artist %03d - Album %d/%03d - Song title %d%s", f / 10, f % 10 + 1, i + 1,
                  (f * 31 + i) % 997, EXTENSIONS[i % 8]);
    return root + name;
}

bool make_list_files(const std::string &root, const std::string &wav)
{
    // An existing root fails here, so old and new files never mix.
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    const int per_folder = LIST_FILES / LIST_FOLDERS;
    for (int index = 0; index < LIST_FILES; ++index) {
        const std::string path = list_path(root, index);
        // Rows run folder by folder, so a folder's first row creates it before any file needs it.
        if (index % per_folder == 0) {
            const std::string folder = path.substr(0, path.rfind('/'));
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        // A hard link can't cross file systems, so `wav` must be on the same one as `root`.
        if (wav.empty() ? !make_empty(path) : ::link(wav.c_str(), path.c_str()) != 0)
            return false;
    }
    return true;
}

bool write_m3u(const std::string &m3u, const std::function<std::string(int)> &root_of, int rows)
{
    std::ofstream list(m3u, std::ios::binary);
    list << "#EXTM3U\n";
    // The index is not restarted when root_of switches roots.
    for (int index = 0; index < rows; ++index)
        list << list_path(root_of(index), index) << '\n';
    return bool(list);
}

double mean_path_bytes(const std::function<std::string(int)> &root_of, int rows)
{
    double total = 0.0;
    for (int index = 0; index < rows; ++index)
        total += double(list_path(root_of(index), index).size());
    return rows > 0 ? total / rows : 0.0;
}

bool make_wav(const std::string &path)
{
    const std::uint32_t data_bytes = WAV_SAMPLES * 2;
    std::string wav = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 36 of remaining header plus 8820 of samples.
    put_le(wav, 36 + data_bytes, 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);            // the format chunk's size
    put_le(wav, 1, 2);             // PCM
    put_le(wav, 1, 2);             // one channel
    put_le(wav, WAV_RATE, 4);      // samples per second
    put_le(wav, WAV_RATE * 2, 4);  // bytes per second
    put_le(wav, 2, 2);             // bytes per frame
    put_le(wav, 16, 2);            // bits per sample
    wav += "data";
    put_le(wav, data_bytes, 4);
    for (int i = 0; i < WAV_SAMPLES; ++i) {
        const auto sample = static_cast<std::int16_t>(1000.0 * std::sin(2.0 * M_PI * 440.0 * i / WAV_RATE));
        put_le(wav, static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file << wav;
    return bool(file);
}

bool make_tree(const std::string &root)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    const int per_album = TREE_FILES / (TREE_ARTISTS * TREE_ALBUMS);
    char name[128];
    for (int a = 1; a <= TREE_ARTISTS; ++a) {
        const std::string artist = root + "/Artist " + std::to_string(a);
        if (::mkdir(artist.c_str(), 0755) != 0)
            return false;
        for (int b = 1; b <= TREE_ALBUMS; ++b) {
            const std::string album = artist + "/Album " + std::to_string(b);
            if (::mkdir(album.c_str(), 0755) != 0)
                return false;
            for (int i = 1; i <= per_album; ++i) {
                // Title numbers repeat within an album of 100, so the leading track number keeps
                // the names distinct.
                std::snprintf(name, sizeof name, "/%d Track %d%s", i, (a * 7 + b * 13 + i) % 89,
                              EXTENSIONS[(a + i) % 8]);
                if (!make_empty(album + name))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace loadfiles
