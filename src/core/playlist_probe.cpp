// Whether a playlist's entries name regular files: folder listings shared by
// the threads that read one playlist.
#include "core/playlist_probe.h"

#include "core/media.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace media::detail {

namespace {

// Names looked up in one folder before its listing is read: a large folder
// named only now and then is never read whole for nothing.
constexpr int LIST_FROM = 8;

std::uint64_t name_hash(std::string_view name)
{
    // The standard byte hash with a final mix (as the store's keys).
    std::uint64_t x = std::hash<std::string_view>{}(name);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// True when `path` names a regular file (links followed).
bool is_regular_file(const QString &path)
{
    if (path.contains(QChar(0)))
        return false;
#ifdef Q_OS_WIN
    return QFileInfo(path).isFile();
#else
    // One stat call: a long playlist asks this for every entry.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool is_regular_file_by_name(std::string_view path)
{
    return is_regular_file(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

}  // namespace

FolderListings::Listing &FolderListings::of(std::string_view folder)
{
    std::lock_guard lock(_mutex);
    std::unique_ptr<Listing> &held = _folders[std::string(folder)];
    if (!held)
        held = std::make_unique<Listing>();
    return *held;
}

FileProbe::~FileProbe()
{
    close_folder();
}

void FileProbe::close_folder()
{
#if !defined(Q_OS_WIN) && defined(O_PATH)
    if (_fd >= 0)
        ::close(_fd);
#endif
    _fd = -1;
    _listing = nullptr;
    _searched = false;
}

bool FileProbe::is_regular_file(QStringView path)
{
    // The name as the system spells it.
    const QByteArray bytes = QFile::encodeName(path.toString());
    return is_regular_file(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void FileProbe::read_listing(FolderListings::Listing &listing)
{
#if !defined(Q_OS_WIN) && defined(O_PATH)
    std::call_once(listing.once, [&] {
        const int fd = ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            return;  // never ready: every name is asked for
        }
        while (const dirent *entry = ::readdir(dir))
            listing.types.emplace(name_hash(entry->d_name), entry->d_type);
        ::closedir(dir);
        listing.ready.store(true, std::memory_order_release);
    });
#else
    (void)listing;
#endif
}

bool FileProbe::is_regular_file(std::string_view path)
{
#if defined(Q_OS_WIN) || !defined(O_PATH)
    return is_regular_file_by_name(path);
#else
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= path.size() ||
        path.find('\0') != std::string_view::npos)
        return is_regular_file_by_name(path);
    const std::string_view folder = path.substr(0, slash);
    if (folder != _folder || !_listing) {
        close_folder();
        _folder.assign(folder);
        _fd = ::open(_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        _listing = &_listings.of(folder);
    }
    if (_fd < 0)
        return is_regular_file_by_name(path);  // the whole path tells why
    const std::string_view name = path.substr(slash + 1);
    FolderListings::Listing &listing = *_listing;
    bool ready = listing.ready.load(std::memory_order_acquire);
    // Only a folder that was searched already is listed: a name that the
    // listing holds then counts as found without a search of its own.
    if (!ready && listing.asked.fetch_add(1, std::memory_order_relaxed) + 1 >= LIST_FROM && _searched) {
        read_listing(listing);
        ready = listing.ready.load(std::memory_order_acquire);
    }
    if (ready) {
        if (const auto found = listing.types.find(name_hash(name)); found != listing.types.end()) {
            if (found->second == DT_REG)
                return true;
            if (found->second != DT_LNK && found->second != DT_UNKNOWN)
                return false;
        }
    }
    _name.assign(name);  // kept between calls: no allocation per name
    struct stat st {};
    if (::fstatat(_fd, _name.c_str(), &st, 0) != 0)
        return false;
    _searched = true;
    return S_ISREG(st.st_mode);
#endif
}

}  // namespace media::detail
