// The files the load benchmark gives the real program and mpv: 500,000
// files in 1,000 folders on a memory file system with an M3U naming them
// (empty files, or hard links to one short real WAV), and a tree of 100,000
// files for the scanner's walk.
#pragma once

#include <functional>
#include <string>

namespace loadfiles {

inline constexpr int LIST_FOLDERS = 1000;
inline constexpr int LIST_FILES = 500000;
inline constexpr int TREE_FILES = 100000;

// The path of row `index` (0-based) of a list under `root`.
std::string list_path(const std::string &root, int index);

// 500,000 files in 1,000 folders under `root` (made here): empty, or hard
// links to `wav` when one is given.
bool make_list_files(const std::string &root, const std::string &wav = {});

// An M3U of the first `rows` rows in folder order, row i from `root_of(i)`.
bool write_m3u(const std::string &m3u, const std::function<std::string(int)> &root_of, int rows = LIST_FILES);

// The mean length in bytes of the paths of such a list.
double mean_path_bytes(const std::function<std::string(int)> &root_of, int rows = LIST_FILES);

// 0.1 s of a quiet tone, 16-bit mono: every track that plays ends at once.
bool make_wav(const std::string &path);

// 100,000 files under `root` (made here): 100 artists of 10 albums of 100 tracks.
bool make_tree(const std::string &root);

}  // namespace loadfiles
