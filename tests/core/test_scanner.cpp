#include "core/scanner.h"

#include "core/media.h"
#include "core/store.h"
#include "core/text.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using scanner::Batch;
using scanner::BatchPtr;
using scanner::FolderScanner;

namespace {

constexpr uid_t NOBODY = 65534;

// A folder tree made of real files in a temporary folder. Names are given as
// bytes, so that names which are not valid UTF-8 can be made too.
class Tree
{
public:
    Tree()
    {
        // Removed below: QTemporaryDir cannot remove names that are not UTF-8.
        _dir.setAutoRemove(false);
        // Readable by others, so that a walk with the rights of "nobody" gets in.
        ::chmod(QFile::encodeName(_dir.path()).constData(), 0755);
    }
    ~Tree()
    {
        for (const std::string &rel : _locked)
            ::chmod(native(rel).c_str(), 0755);  // or the folder cannot be removed
        std::error_code ec;
        std::filesystem::remove_all(QFile::encodeName(_root).toStdString(), ec);
    }
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
    const QString &root() const { return _root; }
    QString path(const QString &rel) const { return rel.isEmpty() ? _root : _root + u'/' + rel; }
    std::string native(const std::string &rel) const { return QFile::encodeName(_root).toStdString() + '/' + rel; }

    void dir(const std::string &rel)
    {
        ASSERT_EQ(::mkdir(native(rel).c_str(), 0755), 0) << rel;
        ::chmod(native(rel).c_str(), 0755);  // whatever the umask says
    }
    void file(const std::string &rel, const std::string &content = {})
    {
        const int fd = ::open(native(rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << rel;
        ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
    }
    // Takes every right away from a folder.
    void lock(const std::string &rel)
    {
        ASSERT_EQ(::chmod(native(rel).c_str(), 0000), 0);
        _locked.push_back(rel);
    }
    void files(std::initializer_list<const char *> rels)
    {
        for (const char *rel : rels)
            file(rel);
    }
    void link(const std::string &rel, const std::string &target)
    {
        ASSERT_EQ(::symlink(target.c_str(), native(rel).c_str()), 0) << rel;
    }
    void cue(const std::string &rel, const std::string &album)
    {
        file(rel, "TITLE \"x\"\nFILE \"" + album + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }

    // Paths relative to the root.
    QStringList rel(const QStringList &paths) const
    {
        QStringList out;
        for (const QString &p : paths)
            out.push_back(p.startsWith(_root + u'/') ? p.mid(_root.size() + 1) : p);
        return out;
    }

private:
    QTemporaryDir _dir;
    QString _root = _dir.path();
    std::vector<std::string> _locked;
};

template <typename Sequence>
QStringList collect(Sequence &&sequence)
{
    QStringList out;
    while (std::optional<QString> path = sequence.next())
        out.push_back(*path);
    return out;
}

QStringList walk(const Tree &tree, const QString &rel = {})
{
    return tree.rel(collect(scanner::iter_folder(tree.path(rel))));
}

QStringList walk_targets(const Tree &tree, const QStringList &rels)
{
    QStringList targets;
    for (const QString &rel : rels)
        targets.push_back(rel.isEmpty() ? rel : tree.path(rel));
    return tree.rel(collect(scanner::iter_targets(targets)));
}

// While it lives, this thread's file access has the rights of "nobody": root
// reads every folder, whatever its mode says. Only the file-system identity
// of this one thread changes.
class AsNobody
{
public:
    AsNobody() : _active(::geteuid() == 0)
    {
        if (_active)
            ::setfsuid(NOBODY);
    }
    ~AsNobody()
    {
        if (_active)
            ::setfsuid(0);
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

private:
    bool _active;
};

}  // namespace

// ---- The walk ------------------------------------------------------------------

TEST(FolderWalk, SkipRule)
{
    struct Case {
        const char16_t *name;
        bool skipped;
    };
    const Case cases[] = {
        {u"$Extra", true},
        {u"$", true},
        {u"$RECYCLE.BIN", true},
        {u"RECYCLER", true},
        {u"Found.000", true},
        {u"System Volume Information", true},
        {u"system volume information", true},
        {u"Music", false},
        {u".hidden", false},
        {u"recycler2", false},
        {u"found.0000", false},
        {u"My $Stuff", false},
        {u"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanner::skip_dir(QStringView(c.name)), c.skipped) << QString::fromUtf16(c.name).toStdString();
}

TEST(FolderWalk, SkipsSystemFoldersInsideAWalkOnly)
{
    Tree tree;
    for (const char *name : {"$Extra", "RECYCLER", "Found.000", "System Volume Information", ".hidden"}) {
        tree.dir(name);
        tree.file(std::string(name) + "/a.mp3");
    }
    tree.file("$track.mp3");

    EXPECT_EQ(walk(tree), QStringList({"$track.mp3", ".hidden/a.mp3"}));
    // Given as a target, a folder of such a name is walked.
    EXPECT_EQ(walk(tree, "RECYCLER"), QStringList({"RECYCLER/a.mp3"}));
    EXPECT_EQ(walk_targets(tree, {"$Extra"}), QStringList({"$Extra/a.mp3"}));
}

TEST(FolderWalk, NaturalOrderDepthFirst)
{
    Tree tree;
    tree.files({"1.mp3", "10.mp3", "Track 9.flac", "track 10.flac", "b.MKV", "A.mp3", "a.mp3", "ignored.txt",
                "list.m3u", "album.cue", ".mp3"});
    tree.dir("2");
    tree.files({"2/a.mp3", "2/notes.txt"});
    tree.dir("2/sub");
    tree.file("2/sub/z.ogg");
    tree.dir("B");
    tree.file("B/x.mp4");
    tree.dir("empty");

    // Whole names count: the folder "B" comes before "b.MKV" as "b" before "b.mkv".
    EXPECT_EQ(walk(tree), QStringList({"1.mp3", "2/a.mp3", "2/sub/z.ogg", "10.mp3", "A.mp3", "a.mp3", "B/x.mp4",
                                       "b.MKV", "Track 9.flac", "track 10.flac"}));
}

TEST(FolderWalk, ListingOfOneFolder)
{
    Tree tree;
    tree.files({"a.mp3", "b.webm", "c.jpg", "d.pls"});
    tree.dir("sub");
    tree.dir("$skip");
    const scanner::Children children = scanner::sorted_children(tree.root());
    EXPECT_EQ(QSet<QString>(children.files.begin(), children.files.end()),
              QSet<QString>({tree.path("a.mp3"), tree.path("b.webm")}));
    EXPECT_EQ(children.dirs, QStringList({tree.path("sub")}));

    // A folder path that the system cannot take as it is gives nothing.
    EXPECT_TRUE(collect(scanner::iter_folder(QString())).isEmpty());
    EXPECT_TRUE(collect(scanner::iter_folder(tree.root() + QChar(0) + QStringLiteral("/sub"))).isEmpty());

    // A stop before the first entry reads nothing.
    const scanner::Children none = scanner::sorted_children(tree.root(), [] { return true; });
    EXPECT_TRUE(none.files.isEmpty());
    EXPECT_TRUE(none.dirs.isEmpty());

    // Files and folders in one merged natural order, each with its kind.
    Tree mixed;
    mixed.files({"10.mp3", "1.mp3"});
    mixed.dir("2");
    mixed.file("2/x.mp3");
    scanner::MergedChildren merged = scanner::merged(mixed.root());
    std::vector<std::pair<scanner::ChildKind, QString>> got;
    while (std::optional<scanner::Child> child = merged.next())
        got.emplace_back(child->kind, mixed.rel({child->path}).front());
    using K = scanner::ChildKind;
    EXPECT_EQ(got, (std::vector<std::pair<K, QString>>{{K::File, "1.mp3"}, {K::Folder, "2"}, {K::File, "10.mp3"}}));
}

TEST(FolderWalk, CueSheetsStandInForTheirAlbumFiles)
{
    Tree tree;
    tree.files({"Album.flac", "b.mp3", "Zed.flac", "Shared.flac", "clip.mp4"});
    tree.cue("Album.cue", "Album.flac");
    tree.cue("a.cue", "Zed.flac");            // placed by the sheet's own name
    tree.cue("Orphan.cue", "Missing.flac");   // names nothing of this folder
    tree.cue("Video.cue", "clip.mp4");        // names no music
    tree.cue("First.cue", "Shared.flac");     // first in code-point order wins
    tree.cue("Second.cue", "Shared.flac");

    EXPECT_EQ(walk(tree), QStringList({"a.cue", "Album.cue", "b.mp3", "clip.mp4", "First.cue"}));
}

TEST(FolderWalk, Targets)
{
    Tree tree;
    tree.dir("F");
    tree.files({"F/2.mp3", "F/1.mp3", "b.mp3", "A.mp3", "Album.flac", "notes.txt"});
    tree.cue("Album.cue", "Album.flac");
    tree.cue("Lost.cue", "Nothing.flac");
    tree.dir("Live.mp3");
    tree.file("Live.mp3/track.mp3");
    tree.dir("other");
    tree.files({"other/p1.ogg", "other/p2.ogg"});
    tree.file("P.m3u8", tree.native("other/p2.ogg") + "\n" + tree.native("other/p1.ogg") + "\nmissing.mp3\n");
    tree.dir("fake.m3u");

    EXPECT_EQ(walk_targets(tree, {"F", "b.mp3", "P.m3u8", "A.mp3"}),
              QStringList({"A.mp3", "b.mp3", "F/1.mp3", "F/2.mp3", "other/p2.ogg", "other/p1.ogg"}));
    // Singles by file name alone, whatever their folders; a sheet as itself.
    EXPECT_EQ(walk_targets(tree, {"F/2.mp3", "b.mp3", "Album.cue", "Album.flac", "F/1.mp3"}),
              QStringList({"F/1.mp3", "F/2.mp3", "Album.cue", "Album.flac", "b.mp3"}));
    EXPECT_EQ(walk_targets(tree, {"Live.mp3"}), QStringList({"Live.mp3/track.mp3"}));
    // Dropped: empty, missing, unsupported, a sheet that plays nothing, a folder
    // named like a playlist, a path holding a null character.
    EXPECT_EQ(walk_targets(tree, {}), QStringList());
    EXPECT_EQ(walk_targets(tree, {"", "gone.mp3", "gone", "notes.txt", "Lost.cue", "fake.m3u",
                                  QStringLiteral("b.mp3") + QChar(0) + QChar(u'x')}),
              QStringList());
    // The same file given twice is produced twice (duplicates are the store's job).
    EXPECT_EQ(walk_targets(tree, {"b.mp3", "b.mp3"}), QStringList({"b.mp3", "b.mp3"}));
}

TEST(FolderWalk, SymbolicLinks)
{
    Tree tree;
    tree.dir("music");
    tree.file("music/song.mp3");
    tree.link("loop", ".");                  // a loop: never entered
    tree.link("up", "..");
    tree.link("music/back", "..");
    tree.link("linked", "music");            // a folder link: not entered
    tree.link("dirlink.mp3", "music");       // classed by its name
    tree.link("songlink.flac", "music/song.mp3");
    tree.link("broken.ogg", "missing.ogg");

    EXPECT_EQ(walk(tree), QStringList({"broken.ogg", "dirlink.mp3", "music/song.mp3", "songlink.flac"}));
    // Links given as targets are followed.
    EXPECT_EQ(walk_targets(tree, {"linked", "songlink.flac"}), QStringList({"songlink.flac", "linked/song.mp3"}));
    EXPECT_EQ(walk_targets(tree, {"loop"}).size(), 4);
}

namespace {

// The descriptor through which this process reads the folder `folder`, if any.
int open_descriptor_of(const QString &folder)
{
    const std::string target = QFile::encodeName(folder).toStdString();
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(fds)) {
        char link[4096];
        const std::string name = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, std::size_t(n)) == target && std::atoi(entry->d_name) != ::dirfd(fds))
            found = std::atoi(entry->d_name);
    }
    ::closedir(fds);
    return found;
}

// A stop callback that never stops, but makes the listing of `folder` fail
// part-way: the second time it is asked while the folder is open (one entry has
// been read, and the first block of the listing is in memory), the folder's
// descriptor is pointed at /dev/null, which is no folder. The entries of that
// block still come; then reading fails.
struct ListingBreaker {
    QString folder;
    int seen_open = 0;
    bool broken = false;

    bool operator()()
    {
        if (broken)
            return false;
        const int fd = open_descriptor_of(folder);
        if (fd < 0 || ++seen_open < 2)
            return false;
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        broken = null >= 0 && ::dup2(null, fd) >= 0;
        ::close(null);
        return false;
    }
};

}  // namespace

TEST(FolderWalk, ListingErrorKeepsWhatWasReadBefore)
{
    // More names than one block of the listing holds, so that the error comes
    // after some entries were read.
    Tree tree;
    constexpr int COUNT = 3000;
    for (int i = 0; i < COUNT; ++i)
        tree.file("a rather long name for a track of the album number " + std::to_string(i) + ".mp3");

    auto breaker = std::make_shared<ListingBreaker>(ListingBreaker{tree.root()});
    const scanner::Children children = scanner::sorted_children(tree.root(), [breaker] { return (*breaker)(); });
    ASSERT_TRUE(breaker->broken);
    EXPECT_GT(children.files.size(), 1);
    EXPECT_LT(children.files.size(), COUNT) << "the listing did not fail part-way";
    for (const QString &file : children.files)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // The walk goes on with what it read.
    breaker = std::make_shared<ListingBreaker>(ListingBreaker{tree.root()});
    const QStringList walked = collect(scanner::iter_folder(tree.root(), [breaker] { return (*breaker)(); }));
    ASSERT_TRUE(breaker->broken);
    EXPECT_GT(walked.size(), 1);
    EXPECT_LT(walked.size(), COUNT);
}

TEST(FolderWalk, UnreadableFolderMidWalk)
{
    Tree tree;
    tree.files({"a.mp3", "c.mp3"});
    tree.dir("b");
    tree.file("b/hidden.mp3");
    tree.lock("b");
    tree.dir("d");
    tree.file("d/e.mp3");
    const AsNobody nobody;
    EXPECT_EQ(walk(tree), QStringList({"a.mp3", "c.mp3", "d/e.mp3"}));
}

TEST(FolderWalk, FolderChangedAfterItsParentWasListed)
{
    Tree tree;
    tree.files({"a.mp3", "z.mp3"});
    tree.dir("m");
    tree.file("m/x.mp3");
    tree.dir("n");
    tree.file("n/y.mp3");
    Tree elsewhere;
    elsewhere.file("secret.mp3");

    scanner::FolderWalk walk = scanner::iter_folder(tree.root());
    ASSERT_EQ(walk.next(), tree.path("a.mp3"));
    // Both sub-folders were listed as folders; one is now gone, the other a link.
    ASSERT_EQ(::rename(tree.native("m").c_str(), tree.native("gone").c_str()), 0);
    ASSERT_EQ(::rename(tree.native("n").c_str(), tree.native("moved").c_str()), 0);
    tree.link("n", elsewhere.native("."));
    EXPECT_EQ(tree.rel(collect(walk)), QStringList({"z.mp3"}));
}

TEST(FolderWalk, NamesThatAreNotUtf8AreSkipped)
{
    Tree tree;
    tree.files({"a.mp3", "bad \xff.mp3", "z.mp3"});
    tree.dir("bad \xfe folder");
    tree.file("bad \xfe folder/inside.mp3");
    tree.dir("good");
    tree.file("good/\xc3\x28.flac");  // an invalid two-byte sequence
    tree.file("good/\xc3\xa9t\xc3\xa9.flac");

    EXPECT_EQ(walk(tree), QStringList({"a.mp3", u"good/\u00e9t\u00e9.flac"_qs, "z.mp3"}));
}

TEST(FolderWalk, StopRequests)
{
    Tree tree;
    tree.files({"a.mp3", "b.mp3", "c.mp3", "single.mp3"});
    tree.dir("sub");
    tree.file("sub/d.mp3");

    bool stop = false;
    scanner::FolderWalk walk = scanner::iter_folder(tree.root(), [&stop] { return stop; });
    ASSERT_EQ(walk.next(), tree.path("a.mp3"));
    stop = true;
    EXPECT_EQ(walk.next(), std::nullopt);
    stop = false;  // a stopped walk stays ended
    EXPECT_EQ(walk.next(), std::nullopt);

    // Single files come without asking; folders and playlists are not started.
    const QStringList targets{tree.path("single.mp3"), tree.path("sub")};
    EXPECT_EQ(tree.rel(collect(scanner::iter_targets(targets, [] { return true; }))), QStringList({"single.mp3"}));

    // A stop while a folder is read keeps what was read before it.
    int asked = 0;
    const scanner::Children part = scanner::sorted_children(tree.root(), [&asked] { return ++asked > 3; });
    EXPECT_LE(part.files.size() + part.dirs.size(), 3);
}

namespace {

// The files that `find` lists below root, with the rights of "nobody" when the
// test runs as root, skipped folders pruned the way the walk skips them.
QStringList find_files(const QString &root)
{
    QProcess find;
    if (::geteuid() == 0) {
        find.setChildProcessModifier([] {
            if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
                ::_exit(127);
        });
    }
    find.start(QStringLiteral("find"),
               {root, "-mindepth", "1", "(", "-type", "d", "(", "-name", "$*", "-o", "-iname", "recycler", "-o",
                "-iname", "found.000", "-o", "-iname", "system volume information", ")", "-prune", ")", "-o", "(",
                "!", "-type", "d", "-print0", ")"});
    if (!find.waitForFinished(60000))
        return {};
    QStringList out;
    for (const QByteArray &raw : find.readAllStandardOutput().split('\0')) {
        // Names that are not UTF-8 are skipped by the walk, by design.
        if (!raw.isEmpty() && text::is_valid_utf8(raw) && media::is_media_name(QString::fromUtf8(raw)))
            out.push_back(QString::fromUtf8(raw));
    }
    return out;
}

}  // namespace

TEST(FolderWalk, FindsWhatFindFinds)
{
    Tree tree;
    tree.files({"a.mp3", "B.FLAC", "c.txt", "odd ' \" \\ [x] *.mp3", "new\nline.mp3", "-dash.mp3",
                "\xc3\xbc\xc3\xb1\xe2\x82\xac.ogg", "emoji \xf0\x9f\x8e\xb5.opus", "$track.mp3", "tab\t.wav",
                "bad \xff.mp3", "list.m3u8", "x.MkV"});
    for (const char *name : {"$Extra", "RECYCLER", "Found.000", "System Volume Information", "$RECYCLE.BIN",
                             ".hidden", "nested", "nested/deeper", "nested/deeper/deepest", "locked", "\xfe dir",
                             "nested/deeper/$skip", "nested/System Volume Information"}) {
        tree.dir(name);
        tree.file(std::string(name) + "/in.mp3");
        tree.file(std::string(name) + "/in 10.mkv");
        tree.file(std::string(name) + "/in 9.txt");
    }
    tree.lock("locked");
    tree.link("loop", ".");
    tree.link("nested/deeper/up", "../..");
    tree.link("linkdir", "nested");
    tree.link("dirlink.mp3", "nested");
    tree.link("filelink.mp3", "a.mp3");
    tree.link("broken.mp3", "nowhere.mp3");
    ASSERT_EQ(::mkfifo(tree.native("pipe.mp3").c_str(), 0644), 0);

    QStringList ours;
    {
        const AsNobody nobody;
        ours = collect(scanner::iter_folder(tree.root()));
    }
    const QStringList theirs = find_files(tree.root());
    ASSERT_FALSE(theirs.isEmpty());
    EXPECT_EQ(QSet<QString>(ours.begin(), ours.end()), QSet<QString>(theirs.begin(), theirs.end()))
        << tree.rel(ours).join(u'|').toStdString() << "\n"
        << tree.rel(theirs).join(u'|').toStdString();
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(tree.rel(ours).contains(QStringLiteral(".hidden/in.mp3")));
    EXPECT_FALSE(tree.rel(ours).contains(QStringLiteral("locked/in.mp3")));
}

// ---- Batches -------------------------------------------------------------------

namespace {

// A clock that says what the test sets (moving on by `step` after each
// reading), and counts how often it was read.
struct FakeClock {
    double step = 0.0;  // added after each reading
    double now = 0.0;
    int reads = 0;
    scanner::Clock fn()
    {
        return [this] {
            ++reads;
            const double reading = now;
            now += step;
            return reading;
        };
    }
};

}  // namespace

TEST(BatchTimer, HandOverRules)
{
    FakeClock clock;
    scanner::BatchTimer timer(2000, 0.12, clock.fn());
    EXPECT_FALSE(timer.due(0));
    EXPECT_FALSE(timer.due(-3));
    EXPECT_EQ(clock.reads, 0);
    EXPECT_TRUE(timer.due(1));  // the first entry at once
    EXPECT_EQ(clock.reads, 1);
    EXPECT_FALSE(timer.due(1));
    EXPECT_FALSE(timer.due(1999));
    EXPECT_TRUE(timer.due(2000));
    EXPECT_FALSE(timer.due(1));
    clock.now = 0.11;
    EXPECT_FALSE(timer.due(5));
    clock.now = 0.12;  // exactly the interval after the last hand-over
    EXPECT_TRUE(timer.due(6));
    clock.now = 0.2;
    EXPECT_FALSE(timer.due(1));  // counted from the last hand-over, not the first
    clock.now = 0.25;
    EXPECT_TRUE(timer.due(2));

    scanner::BatchTimer defaults;
    EXPECT_EQ(defaults.max_items(), 2000);
    EXPECT_DOUBLE_EQ(defaults.interval_s(), 0.12);
    EXPECT_TRUE(defaults.due(1));
}

namespace {

// A folder of n media files "0001.mp3" ...
QStringList make_files(Tree &tree, int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i) {
        const std::string name = QStringLiteral("%1.mp3").arg(i, 4, 10, QChar(u'0')).toStdString();
        tree.file(name);
        names.push_back(tree.path(QString::fromStdString(name)));
    }
    return names;
}

struct Scan {
    std::vector<qsizetype> sizes;
    QStringList paths;
    qint64 count = 0;
};

Scan scan(const QStringList &targets, const scanner::StopFn &stop, FakeClock &clock)
{
    Scan out;
    out.count = scanner::scan_in_batches(
        targets,
        [&out](Batch batch) {
            EXPECT_FALSE(batch.rows.empty());
            EXPECT_EQ(batch.found, batch.rows.rows());
            out.sizes.push_back(qsizetype(batch.rows.rows()));
            EXPECT_TRUE(testsupport::rows_made_whole(batch));
            out.paths += testsupport::paths_of(batch);
        },
        stop, 2000, 0.12, clock.fn());
    return out;
}

}  // namespace

TEST(ScanInBatches, BatchSizes)
{
    Tree tree;
    const QStringList names = make_files(tree, 2002);
    tree.dir("one");
    tree.file("one/x.mp3");
    tree.dir("none");
    tree.file("none/x.txt");
    tree.dir("many");
    for (int i = 0; i < 2001; ++i)
        tree.file("many/" + std::to_string(i) + ".mp3");
    FakeClock frozen;

    const Scan one = scan({tree.path("one")}, scanner::never_stop, frozen);
    EXPECT_EQ(one.sizes, std::vector<qsizetype>({1}));
    EXPECT_EQ(one.count, 1);
    const Scan none = scan({tree.path("none")}, scanner::never_stop, frozen);
    EXPECT_TRUE(none.sizes.empty());
    EXPECT_EQ(none.count, 0);
    const Scan exact = scan({tree.path("many")}, scanner::never_stop, frozen);
    EXPECT_EQ(exact.sizes, std::vector<qsizetype>({1, 2000}));
    EXPECT_EQ(exact.count, 2001);
    const Scan more = scan(names, scanner::never_stop, frozen);
    EXPECT_EQ(more.sizes, std::vector<qsizetype>({1, 2000, 1}));
    EXPECT_EQ(more.count, 2002);
    EXPECT_EQ(more.paths, names);  // in walk order

    // A clock that moves on 0.05 s at each reading (one reading per entry):
    // after the first entry, a batch whenever 0.12 s have passed.
    FakeClock moving{.step = 0.05};
    const Scan timed = scan(names.mid(0, 10), scanner::never_stop, moving);
    EXPECT_EQ(timed.sizes, std::vector<qsizetype>({1, 3, 3, 3}));
    EXPECT_EQ(timed.count, 10);
}

TEST(ScanInBatches, StopRequests)
{
    Tree tree;
    const QStringList names = make_files(tree, 10);
    FakeClock clock;

    // Before the first path: nothing made, nothing handed over.
    const Scan early = scan({tree.root()}, [] { return true; }, clock);
    EXPECT_TRUE(early.sizes.empty());
    EXPECT_EQ(early.count, 0);

    // After five entries were made, four of them still waiting: they never
    // arrive, yet they are counted.
    FakeClock counting;
    const Scan late = scan({tree.root()}, [&counting] { return counting.reads >= 5; }, counting);
    EXPECT_EQ(late.sizes, std::vector<qsizetype>({1}));
    EXPECT_EQ(late.count, 5);
}

TEST(ScanInBatches, ALongPlaylistKeepsItsOrderAndComesInBlocks)
{
    // Its rows are made many at a time on several threads as its lines are
    // read: they keep the list's order, in blocks of a batch's size, and go
    // over as they are read, the rows found before them first.
    Tree tree;
    QStringList names = make_files(tree, 5001);
    std::reverse(names.begin(), names.end());
    tree.file("list.m3u8", (names.join(u'\n') + u'\n').toStdString());
    tree.file("zz.mp3");  // a single file: it goes before the list
    std::vector<std::vector<int>> blocks;
    QStringList paths;
    std::vector<qint64> found;
    FakeClock frozen;
    const qint64 count = scanner::scan_in_batches(
        {tree.path("list.m3u8"), tree.path("zz.mp3")},
        [&](Batch batch) {
            EXPECT_TRUE(testsupport::rows_made_whole(batch));
            std::vector<int> sizes;
            for (const store::BlockPtr &block : batch.rows.blocks)
                sizes.push_back(block->size());
            blocks.push_back(sizes);
            found.push_back(batch.found);
            paths += testsupport::paths_of(batch);
        },
        scanner::never_stop, 2000, 0.12, frozen.fn());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.front(), std::vector<int>{1});
    int rows = 0;
    for (const int size : blocks.back()) {
        EXPECT_LE(size, 2000);
        rows += size;
    }
    EXPECT_EQ(rows, 5001);
    EXPECT_EQ(found, (std::vector<qint64>{1, 5001}));
    EXPECT_EQ(count, 5002);
    EXPECT_EQ(paths, QStringList(tree.path("zz.mp3")) + names);

    // A stop: nothing more is read or sent.
    const Scan stopped = scan({tree.path("list.m3u8")}, [] { return true; }, frozen);
    EXPECT_TRUE(stopped.sizes.empty());
    EXPECT_EQ(stopped.count, 0);
}

// ---- A scan begun early ------------------------------------------------------------

namespace {

// Every batch a hand-over gave, in its order.
struct HandedOver {
    std::vector<QStringList> batches;
    qint64 count = -1;
    QStringList paths() const
    {
        QStringList out;
        for (const QStringList &batch : batches)
            out += batch;
        return out;
    }
};

scanner::EmitFn recording(HandedOver &out)
{
    return [&out](Batch batch) {
        EXPECT_TRUE(testsupport::rows_made_whole(batch));
        QStringList paths = testsupport::paths_of(batch);
        out.batches.push_back(std::move(paths));
    };
}

// Waits for the early walk to end (a minute at most).
bool walked(scanner::EarlyScan &early)
{
    const QDeadlineTimer deadline(60000);
    while (!early.ended() && !deadline.hasExpired())
        QThread::msleep(1);
    return early.ended();
}

}  // namespace

TEST(EarlyScan, HandsOverWhatTheWalkFinds)
{
    // A long playlist (its entries made on several threads) and a folder.
    Tree tree;
    QStringList names = make_files(tree, 5001);
    std::reverse(names.begin(), names.end());
    tree.file("list.m3u8", (names.join(u'\n') + u'\n').toStdString());
    tree.dir("sub");
    tree.file("sub/x.mp3");
    const QStringList targets{tree.path("list.m3u8"), tree.path("sub")};

    HandedOver plain;
    plain.count = scanner::scan_in_batches(targets, recording(plain));
    ASSERT_EQ(plain.count, 5002);

    // Handed over while the walk goes on, and after it has ended.
    for (const bool wait_for_the_walk : {false, true}) {
        scanner::EarlyScan early(targets);
        EXPECT_EQ(early.targets(), targets);
        if (wait_for_the_walk) {
            ASSERT_TRUE(walked(early));
        }
        HandedOver handed;
        handed.count = early.hand_over(recording(handed), scanner::never_stop);
        EXPECT_EQ(handed.count, plain.count) << wait_for_the_walk;
        EXPECT_EQ(handed.paths(), plain.paths()) << wait_for_the_walk;
        ASSERT_FALSE(handed.batches.empty());
        EXPECT_TRUE(early.ended());
    }
}

TEST(EarlyScan, AStopEndsTheHandOverAndTheWalk)
{
    Tree tree;
    const QStringList names = make_files(tree, 5000);
    tree.file("list.m3u8", (names.join(u'\n') + u'\n').toStdString());

    // Stopped before anything was handed over: nothing, and none counted.
    {
        scanner::EarlyScan early({tree.path("list.m3u8")});
        HandedOver handed;
        handed.count = early.hand_over(recording(handed), [] { return true; });
        EXPECT_EQ(handed.count, 0);
        EXPECT_TRUE(handed.batches.empty());
    }
    // Stopped after the first batch: that batch only. The walk ends with
    // the scan (the destructor returns).
    scanner::EarlyScan early({tree.path("list.m3u8")});
    HandedOver handed;
    handed.count = early.hand_over(recording(handed), [&handed] { return !handed.batches.empty(); });
    ASSERT_EQ(handed.batches.size(), 1u);
    EXPECT_EQ(handed.count, handed.batches.front().size());
    EXPECT_EQ(handed.paths(), names.first(handed.batches.front().size()));
}

// ---- The scanner thread --------------------------------------------------------

namespace {

// What a scanner's signals brought to the GUI thread, in their order.
struct Event {
    enum Kind { BatchFound, ScanError, ScanDone } kind = BatchFound;
    QStringList paths;    // BatchFound
    QString message;      // ScanError
    qint64 count = -1;    // ScanDone
    bool cancelled = false;

    static Event error(const QString &message)
    {
        Event e;
        e.kind = ScanError;
        e.message = message;
        return e;
    }
    static Event done(qint64 count, bool cancelled)
    {
        Event e;
        e.kind = ScanDone;
        e.count = count;
        e.cancelled = cancelled;
        return e;
    }
};

class Recorder : public QObject
{
public:
    explicit Recorder(FolderScanner &scanner)
    {
        // Made on the GUI thread: every signal arrives queued, in emission order.
        connect(&scanner, &FolderScanner::batch_found, this, [this](const BatchPtr &batch) {
            EXPECT_NE(QThread::currentThread(), _scanner_thread);
            Event e;
            EXPECT_TRUE(testsupport::rows_made_whole(*batch));  // made complete on the scanner thread
            e.paths = testsupport::paths_of(*batch);
            events.push_back(std::move(e));
        });
        connect(&scanner, &FolderScanner::scan_error, this,
                [this](const QString &message) { events.push_back(Event::error(message)); });
        connect(&scanner, &FolderScanner::scan_done, this, [this](qint64 count, bool cancelled) {
            events.push_back(Event::done(count, cancelled));
        });
        _scanner_thread = &scanner;
    }

    // Runs the scan to its end and delivers its signals.
    void run(FolderScanner &scanner)
    {
        scanner.start();
        ASSERT_TRUE(scanner.wait(QDeadlineTimer(60000)));
        QCoreApplication::sendPostedEvents();
    }

    QStringList paths() const
    {
        QStringList out;
        for (const Event &e : events)
            out += e.paths;
        return out;
    }

    std::vector<Event> events;

private:
    const QThread *_scanner_thread = nullptr;
};

}  // namespace

TEST(FolderScanner, BatchesThenDone)
{
    Tree tree;
    tree.files({"b.mp3", "a.mp3", "c.flac", "skip.txt"});
    tree.dir("sub");
    tree.file("sub/d.ogg");
    QStringList targets{tree.root()};
    FolderScanner scanner(targets, true);
    targets.push_back(tree.path("b.mp3"));  // the scanner keeps its own list
    EXPECT_EQ(scanner.targets(), QStringList({tree.root()}));
    EXPECT_TRUE(scanner.play_first());

    Recorder recorder(scanner);
    recorder.run(scanner);

    ASSERT_GE(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events.front().kind, Event::BatchFound);
    EXPECT_EQ(recorder.events.front().paths.size(), 1);  // the first entry at once
    for (std::size_t i = 0; i + 1 < recorder.events.size(); ++i)
        EXPECT_EQ(recorder.events[i].kind, Event::BatchFound);
    const Event &done = recorder.events.back();
    EXPECT_EQ(done.kind, Event::ScanDone);
    EXPECT_EQ(done.count, 4);
    EXPECT_FALSE(done.cancelled);
    EXPECT_EQ(tree.rel(recorder.paths()), QStringList({"a.mp3", "b.mp3", "c.flac", "sub/d.ogg"}));
    EXPECT_FALSE(scanner.isRunning());
}

TEST(FolderScanner, AnAdoptedEarlyScanGivesWhatItFound)
{
    Tree tree;
    const QStringList names = make_files(tree, 3000);
    tree.file("list.m3u8", (names.join(u'\n') + u'\n').toStdString());
    const QStringList targets{tree.path("list.m3u8")};
    auto early = std::make_unique<scanner::EarlyScan>(targets);
    ASSERT_TRUE(walked(*early));
    // Gone from the disk since: a walk of its own would find none of them.
    for (const QString &name : names)
        ASSERT_TRUE(QFile::remove(name));

    FolderScanner scanner(targets, true);
    scanner.adopt(std::move(early));
    Recorder recorder(scanner);
    recorder.run(scanner);
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.paths(), names);
    EXPECT_EQ(recorder.events.back().kind, Event::ScanDone);
    EXPECT_EQ(recorder.events.back().count, 3000);
    EXPECT_FALSE(recorder.events.back().cancelled);
}

TEST(EarlyScan, TheWalkReadsTheWholeListWithoutWaitingForTheWindow)
{
    // Nothing is handed over while the walk runs: its rows cost no more where
    // they wait than in the list, and the walk goes on to the end.
    Tree tree;
    const int count = 40000;
    const QStringList names = make_files(tree, count);
    tree.file("list.m3u8", (names.join(u'\n') + u'\n').toStdString());
    scanner::EarlyScan early({tree.path("list.m3u8")});
    const QDeadlineTimer deadline(30000);
    while (!early.ended() && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_TRUE(early.ended());
    HandedOver handed;
    handed.count = early.hand_over(recording(handed), scanner::never_stop);
    EXPECT_EQ(handed.count, count);
    EXPECT_EQ(handed.paths(), names);
}

TEST(FolderScanner, NothingFound)
{
    Tree tree;
    tree.file("notes.txt");
    FolderScanner scanner({tree.root(), tree.path("missing")});
    EXPECT_FALSE(scanner.play_first());
    Recorder recorder(scanner);
    recorder.run(scanner);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].kind, Event::ScanDone);
    EXPECT_EQ(recorder.events[0].count, 0);
    EXPECT_FALSE(recorder.events[0].cancelled);
}

TEST(FolderScanner, InterruptionEndsTheScan)
{
    Tree tree;
    for (int i = 0; i < 50; ++i)
        tree.file(std::to_string(i) + ".mp3");
    FolderScanner scanner({tree.root()});
    Recorder recorder(scanner);
    // Asked on the scanner thread right after the first hand-over.
    QObject::connect(&scanner, &FolderScanner::batch_found, &scanner, [&scanner] { scanner.requestInterruption(); },
                     Qt::DirectConnection);
    recorder.run(scanner);

    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].paths, QStringList({tree.path("0.mp3")}));
    EXPECT_EQ(recorder.events[1].kind, Event::ScanDone);
    EXPECT_EQ(recorder.events[1].count, 1);
    EXPECT_TRUE(recorder.events[1].cancelled);

    // A stop asked after the last batch still reports a cancelled scan.
    Tree one;
    one.file("only.mp3");
    FolderScanner last({one.root()});
    Recorder after(last);
    QObject::connect(&last, &FolderScanner::batch_found, &last, [&last] { last.requestInterruption(); },
                     Qt::DirectConnection);
    after.run(last);
    ASSERT_EQ(after.events.size(), 2u);
    EXPECT_EQ(after.events[1].count, 1);
    EXPECT_TRUE(after.events[1].cancelled);
}

namespace {

// A scan that hands over one batch, then fails the way a broken walk would.
class FailingScanner : public FolderScanner
{
public:
    using FolderScanner::FolderScanner;

protected:
    qint64 scan(const scanner::EmitFn &emit_batch, const scanner::StopFn &) override
    {
        emit_batch(testsupport::batch_of({QStringLiteral("/music/a.mp3")}));
        throw std::runtime_error("disk on fire");
    }
};

// A scan that runs until it is asked to stop.
class EndlessScanner : public FolderScanner
{
public:
    using FolderScanner::FolderScanner;
    std::atomic<bool> started{false};

protected:
    qint64 scan(const scanner::EmitFn &, const scanner::StopFn &should_stop) override
    {
        started = true;
        while (!should_stop())
            QThread::msleep(1);
        return 7;
    }
};

}  // namespace

TEST(FolderScanner, ErrorEndsTheScan)
{
    FailingScanner scanner({QStringLiteral("/music")});
    Recorder recorder(scanner);
    recorder.run(scanner);
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[0].paths, QStringList({"/music/a.mp3"}));  // stays delivered
    EXPECT_EQ(recorder.events[1].kind, Event::ScanError);
    EXPECT_EQ(recorder.events[1].message, QStringLiteral("disk on fire"));
    EXPECT_EQ(recorder.events[2].kind, Event::ScanDone);
    EXPECT_EQ(recorder.events[2].count, 0);
    EXPECT_TRUE(recorder.events[2].cancelled);
}

TEST(FolderScanner, StopAndWaitAndDestroyWhileRunning)
{
    {
        EndlessScanner scanner{QStringList()};
        Recorder recorder(scanner);
        scanner.start();
        while (!scanner.started)
            QThread::msleep(1);
        scanner.requestInterruption();
        ASSERT_TRUE(scanner.wait(QDeadlineTimer(60000)));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].count, 7);
        EXPECT_TRUE(recorder.events[0].cancelled);
    }
    // Destroyed while it runs: it stops and is waited for, the process lives on.
    auto *running = new EndlessScanner(QStringList());
    running->start();
    while (!running->started)
        QThread::msleep(1);
    delete running;
    QCoreApplication::sendPostedEvents();
    SUCCEED();
}
