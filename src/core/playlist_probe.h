// Whether a playlist's entries name regular files: what the threads that read
// one playlist share (the listings of its folders), and what each keeps for
// itself (the folder it is in). Used by the playlist reader only.
#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace media::detail {

// The folders of one playlist that were listed, by their paths (UTF-8).
class FolderListings
{
public:
    struct Listing {
        std::atomic<int> asked{0};   // names looked up in the folder so far
        std::atomic<bool> ready{false};
        std::once_flag once;
        // Each entry's type as the folder listing gives it (DT_REG, DT_DIR,
        // ...), by a 64-bit hash of its name: a listing of many thousands of
        // names costs a few bytes each while the list is read.
        std::unordered_map<std::uint64_t, unsigned char> types;
    };
    // The folder's entry, made on first use; it lives as long as this object.
    Listing &of(std::string_view folder);

private:
    std::mutex _mutex;
    std::unordered_map<std::string, std::unique_ptr<Listing>> _folders;
};

// Tells whether entries name regular files (links followed), for one thread.
// A list names many files of one folder in a row: that folder is opened once
// and each name is looked up in it, and once a folder has been asked for a few
// names, its listing (read once for all the threads) answers for the names it
// holds. A name it does not hold, or a link, is still asked for: a folder may
// ignore letter case.
class FileProbe
{
public:
    explicit FileProbe(FolderListings &listings) : _listings(listings) {}
    FileProbe(const FileProbe &) = delete;
    FileProbe &operator=(const FileProbe &) = delete;
    ~FileProbe();

    bool is_regular_file(QStringView path);
    // The same for a path as UTF-8 bytes.
    bool is_regular_file(std::string_view path);

private:
    void close_folder();
    void read_listing(FolderListings::Listing &listing);

    FolderListings &_listings;
    std::string _folder;
    std::string _name;
    FolderListings::Listing *_listing = nullptr;
    int _fd = -1;
    bool _searched = false;  // a name in the folder was found by a search
};

}  // namespace media::detail
