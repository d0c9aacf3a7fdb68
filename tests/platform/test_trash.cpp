// The freedesktop Trash: the rules as tables, then real moves into a home
// Trash in a temporary home and into the Trash of a second drive (an ext4
// image mounted through a loop device, a tmpfs), checked with trash-cli.
#include "platform/platform_linux.h"

#include "core/logsetup.h"
#include "support/drives.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform_linux;
using testsupport::Drive;
using testsupport::file_checksum;
using testsupport::home_env;
using testsupport::run_program;
using testsupport::trash_list;
using testsupport::trash_restore;

namespace {

// Tells an unset variable from an empty one: nullopt leaves the name out of the environment, while
// an empty string is inserted as a value.
QProcessEnvironment env_with(const QString &name, const std::optional<QString> &value)
{
    QProcessEnvironment env;
    if (value)
        env.insert(name, *value);
    return env;
}

// Creates missing parent folders and replaces a file that is already there. A failed ASSERT leaves
// just this helper, so the calling test goes on with its next line.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A name with its white space shown, for a failure's message.
std::string visible(const QString &name)
{
    std::string shown;
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            shown += char(c.unicode());
        else
            shown += "\\u" + QString::number(c.unicode(), 16).rightJustified(4, u'0').toStdString();
    }
    return shown;
}

// Uses lstat, so a link is described itself and not its target. The mask drops the file type bits
// and keeps the permissions with the set-id and sticky bits; 0 stands for a path that cannot be
// read.
mode_t mode_of(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The program's log for this test, read back after the test's steps.
class TestLog {
public:
    // The folder member is built before the constructor's body runs, so its path exists when
    // logging is set up. The tests create this object after their preparations, just before the
    // step whose messages they check.
    TestLog() { logsetup::setup_logging(QStringLiteral("keep"), _dir.path()); }
    QString text() const { return read_text(QDir(_dir.path()).filePath(QStringLiteral("orvo.log"))); }

private:
    QTemporaryDir _dir;
};

// A temporary home with one music file in it.
class HomeTrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        home = QDir(_root.path()).filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // Both the environment and the home path point into the temporary folder, so the moves go
        // to a Trash there and leave the real user's alone.
        in.environ = home_env(home);
        in.home = home;
        // Just the expected path. Nothing is created here, which the test about asking relies on.
        trash = QDir(home).filePath(QStringLiteral(".local/share/Trash"));
    }

    // The name may contain folders, such as "first/a.mp3", since write_file makes them. Calling it
    // again with the same name replaces the content.
    QString music(const QString &name, const QByteArray &bytes = "ID3 music bytes")
    {
        const QString path = QDir(home).filePath(QStringLiteral("Music/") + name);
        write_file(path, bytes);
        return path;
    }

    QTemporaryDir _root;
    QString home;
    QString trash;
    Inputs in;
};

}  // namespace

// ---- Rules ---------------------------------------------------------------------

TEST(TrashRules, PlatformText)
{
    EXPECT_TRUE(is_linux(QStringLiteral("linux")));
    EXPECT_TRUE(is_linux(QStringLiteral("linux2")));
    EXPECT_FALSE(is_linux(QStringLiteral("win32")));
    EXPECT_FALSE(is_linux(QString()));
    EXPECT_TRUE(is_linux());  // this machine
}

// An unset, an empty and a relative XDG_DATA_HOME all fall back to .local/share under the home; an
// absolute one is taken as given.
TEST(TrashRules, DataHomeIgnoresEmptyAndRelativeValues)
{
    const QString home = QStringLiteral("/home/u");
    const struct {
        std::optional<QString> value;
        QString data_home;
    } cases[] = {
        {std::nullopt, QStringLiteral("/home/u/.local/share")},
        {QString(), QStringLiteral("/home/u/.local/share")},
        {QStringLiteral("data"), QStringLiteral("/home/u/.local/share")},
        {QStringLiteral("/srv/u/data"), QStringLiteral("/srv/u/data")},
    };
    for (const auto &c : cases) {
        const Inputs in{.environ = env_with(QStringLiteral("XDG_DATA_HOME"), c.value), .home = home};
        EXPECT_EQ(_xdg_data_home(in), c.data_home) << c.value.value_or("(unset)").toStdString();
        EXPECT_EQ(home_trash(in), c.data_home + QStringLiteral("/Trash"));
    }
}

TEST(TrashRules, MountTable)
{
    // The table writes white space in octal: 040 is 32, a blank, 011 a tab, 012 a line end and 134
    // the backslash itself. Decoding must be one pass: if the backslash made from \134 were read
    // again together with a following 040, it would turn into a blank.
    EXPECT_EQ(_unescape_mount(QStringLiteral("/media/u/my\\040stick")), QStringLiteral("/media/u/my stick"));
    EXPECT_EQ(_unescape_mount(QStringLiteral("/a\\011b\\012c")), QStringLiteral("/a\tb\nc"));
    // A name that really holds a backslash followed by 040 keeps those four characters.
    EXPECT_EQ(_unescape_mount(QStringLiteral("/media/a\\134040b")), QStringLiteral("/media/a\\040b"));

    // The line with just two fields must be skipped without ending the search, since mounts listed
    // after it are looked up as well.
    const QString table = QStringLiteral(
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "/dev/sdb1 /media/u/my\\040stick vfat rw 0 0\n"
        "short line\n"
        "/dev/sdc1 /media/u/twice ext4 rw 0 0\n"
        "none /media/u/twice tmpfs rw 0 0\n");
    EXPECT_EQ(filesystem_type(QStringLiteral("/"), table), QStringLiteral("ext4"));
    EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/my stick"), table), QStringLiteral("vfat"));
    EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/twice"), table),
              QStringLiteral("tmpfs")); // the later mount hides
    // A mount point that is not listed, like an empty table, gives an empty type.
    EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/none"), table), QString());
    EXPECT_EQ(filesystem_type(QStringLiteral("/"), QString()), QString());

    // A tab separates fields as a blank does, alone or beside blanks.
    const QString tabbed = QStringLiteral(
        "/dev/sdd1\t/media/u/tabbed\text4\trw\t0\t0\n"
        "/dev/sde1 \t/media/u/mixed\t \tvfat rw\t0 0\n");
    EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/tabbed"), tabbed), QStringLiteral("ext4"));
    EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/mixed"), tabbed), QStringLiteral("vfat"));

    // Only blanks and tabs separate the fields: the kernel writes a no-break
    // space, a vertical tab or a form feed in a mount point as it is.
    for (const QString &name : {QStringLiteral("/media/u/a\u00a0b"), QStringLiteral("/media/u/a\vb"),
                                QStringLiteral("/media/u/a\fb")}) {
        // Both %1 marks receive the same name. Were its odd character taken for a separator, those
        // lines would read as a mount at /media/u/a with type "b", and the vfat check below would
        // fail too.
        const QString lines = QStringLiteral("/dev/sda1 / ext4 rw 0 0\n"
                                             "/dev/sdb1 /media/u/a vfat rw 0 0\n"
                                             "none %1 tmpfs rw 0 0\n"
                                             "server:/x  %1  nfs4 rw 0 0\n")
                                  .arg(name);
        EXPECT_EQ(filesystem_type(name, lines), QStringLiteral("nfs4")) << visible(name);
        // Sections 0 to 2 are the first three lines. Without the nfs4 line the tmpfs one is the
        // last mount at that place.
        EXPECT_EQ(filesystem_type(name, lines.section(u'\n', 0, 2)), QStringLiteral("tmpfs")) << visible(name);
        EXPECT_EQ(filesystem_type(QStringLiteral("/media/u/a"), lines), QStringLiteral("vfat")) << visible(name);
    }

    // Fixes the size of the list, so a type added or removed makes this test fail until the number
    // is changed with it.
    EXPECT_EQ(NO_TRASH_FS_TYPES.size(), 20u);
    for (const char *type : {"tmpfs", "nfs4", "fuse.sshfs", "9p", "iso9660", "squashfs"})
        EXPECT_TRUE(is_no_trash_fs_type(QLatin1String(type))) << type;
    // The bare "fuse" is not on the list although "fuse.sshfs" is, so a type has to match as a
    // whole and not by its beginning.
    for (const char *type : {"ext4", "vfat", "btrfs", "", "fuse"})
        EXPECT_FALSE(is_no_trash_fs_type(QLatin1String(type))) << type;
}

TEST(TrashRules, RestoreInformation)
{
    // The deletion date is written in local time, so the zone is fixed to make the expected text
    // the same on every machine. tzset makes the C library take up the new value. The setting
    // lasts for the rest of the process.
    qputenv("TZ", "UTC");
    ::tzset();
    // The fraction checks that seconds are cut and not rounded: 20.9 must be written as 20.
    const double when = 1700000000.9;  // 2023-11-14 22:13:20.9 UTC
    // Without a topdir the path is written in full, with one it is relative to it. Slashes and the
    // characters ~ _ - . stay, others become the percent codes of their UTF-8 bytes, so ú gives
    // %C3%BA. The topdir "/" already ends in a slash: cutting its length plus one would lose the
    // "a" of a.mp3.
    const struct {
        QString path;
        std::optional<QString> topdir;
        QString written;
    } cases[] = {
        {QStringLiteral("/home/u/Music/My Song (1).mp3"), std::nullopt,
         QStringLiteral("/home/u/Music/My%20Song%20%281%29.mp3")},
        {QStringLiteral("/home/u/Music/../Music/a.mp3"), std::nullopt, QStringLiteral("/home/u/Music/a.mp3")},
        {QStringLiteral("/media/u/STICK/Música/a b.mp3"), QStringLiteral("/media/u/STICK"),
         QStringLiteral("M%C3%BAsica/a%20b.mp3")},
        {QStringLiteral("/home/u/a\\b.mp3"), std::nullopt, QStringLiteral("/home/u/a%5Cb.mp3")},
        {QStringLiteral("/home/u/~x_y-z.%#?&=+;.mp3"), std::nullopt,
         QStringLiteral("/home/u/~x_y-z.%25%23%3F%26%3D%2B%3B.mp3")},
        {QStringLiteral("/a.mp3"), QStringLiteral("/"), QStringLiteral("a.mp3")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trashinfo_text(c.path, c.topdir, when), QStringLiteral("[Trash Info]\nPath=") + c.written +
                                                              QStringLiteral("\nDeletionDate=2023-11-14T22:13:20\n"))
            << c.path.toStdString();
    }
    // Without a time, or with one that is not a number, the clock decides.
    const QString now = trashinfo_text(QStringLiteral("/a"), std::nullopt, std::nan(""));
    EXPECT_TRUE(now.contains(QStringLiteral("DeletionDate=2"))) << now.toStdString();
    // One line end each for the heading, the path and the date.
    EXPECT_EQ(now.count(u'\n'), 3);
}

// The first choice is the name itself. Later ones put the number before the last suffix, so
// archive.tar.gz becomes archive.tar.2.gz. A leading dot starts no suffix, and .hidden gets its
// number at the end.
TEST(TrashRules, NameChoices)
{
    const struct {
        const char *name;
        const char *second;
        const char *third;
    } cases[] = {
        {"a.mp3", "a.2.mp3", "a.3.mp3"},
        {"archive.tar.gz", "archive.tar.2.gz", "archive.tar.3.gz"},
        {"README", "README.2", "README.3"},
        {".hidden", ".hidden.2", ".hidden.3"},
        {".hidden.mp3", ".hidden.2.mp3", ".hidden.3.mp3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trash_name_choice(QString::fromUtf8(c.name), 1), QString::fromUtf8(c.name));
        EXPECT_EQ(trash_name_choice(QString::fromUtf8(c.name), 2), QString::fromUtf8(c.second));
        EXPECT_EQ(trash_name_choice(QString::fromUtf8(c.name), 3), QString::fromUtf8(c.third));
    }
    EXPECT_EQ(trash_name_choice(QStringLiteral("a.mp3"), 9999), QStringLiteral("a.9999.mp3"));
}

// ---- The home Trash ----------------------------------------------------------------

TEST_F(HomeTrashTest, AskingCreatesNothingAndTheFirstMoveMakesTheTrash)
{
    const QString file = music(QStringLiteral("a.mp3"));
    // The topmost folder that a new Trash would need. If it is absent, nothing below it was made
    // either.
    const QString data_home = QDir(home).filePath(QStringLiteral(".local"));
    Inputs windows = in;
    windows.platform = QStringLiteral("win32");
    EXPECT_FALSE(trash_available(file, windows));
    EXPECT_FALSE(QFileInfo::exists(data_home));

    const TrashPlace place = trash_dir_for(file, in);
    EXPECT_EQ(place.folder, trash);
    // No topdir marks the home Trash, whose info files hold full paths.
    EXPECT_EQ(place.topdir, std::nullopt);
    EXPECT_TRUE(trash_available(file, in));
    EXPECT_FALSE(QFileInfo::exists(data_home)) << "the question made a folder";
    // The file itself has to exist, even where the drive could offer a Trash.
    EXPECT_FALSE(trash_available(QDir(home).filePath(QStringLiteral("Music/missing.mp3")), in));

    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    // Both folders are open to their owner alone.
    EXPECT_EQ(mode_of(trash + QStringLiteral("/files")), mode_t(0700));
    EXPECT_EQ(mode_of(trash + QStringLiteral("/info")), mode_t(0700));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/a.mp3")));
    // A Trash that stands is asked about as it is.
    EXPECT_TRUE(trash_available(music(QStringLiteral("b.mp3")), in));
}

TEST_F(HomeTrashTest, MovedFileIsListedAndRestoredByTrashCli)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("trash-list"))) << "trash-cli is missing (tools/install-deps)";
    const QString file = music(QStringLiteral("Música/My Song (1).mp3"), QByteArray(100000, 'x') + "end");
    const QByteArray sum = file_checksum(file);
    // An hour in the past, so that the date found in the info file and in the listing must come
    // from this value and not from the clock.
    const double when = double(std::time(nullptr)) - 3600;
    in.when = when;
    TestLog log;

    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(file_checksum(trash + QStringLiteral("/files/My Song (1).mp3")), sum);
    const QString info = trash + QStringLiteral("/info/My Song (1).mp3.trashinfo");
    EXPECT_EQ(read_text(info), trashinfo_text(file, std::nullopt, when));
    EXPECT_TRUE(read_text(info).contains(QStringLiteral("/M%C3%BAsica/My%20Song%20%281%29.mp3\n")));
    EXPECT_EQ(mode_of(info), mode_t(0600));

    const QProcessEnvironment env = home_env(home);
    const QStringList listed = trash_list(env, home);
    ASSERT_EQ(listed.size(), 1) << listed.join(u'\n').toStdString();
    // A listed line starts with the date and ends with the full original path. The blank before
    // the path makes sure that the whole path is matched and not the tail of a longer one.
    EXPECT_TRUE(listed.first().endsWith(u' ' + file)) << listed.first().toStdString();
    char date[32];
    const std::time_t moment = std::time_t(when);
    // The listing is compared in local time, so the expected date is built with localtime_r from
    // the same moment, cut to whole seconds.
    std::tm local {};
    ::localtime_r(&moment, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_TRUE(listed.first().startsWith(QLatin1String(date))) << listed.first().toStdString();

    const testsupport::ProgramRun restored = trash_restore(env, QFileInfo(file).path());
    EXPECT_EQ(restored.exit_code, 0) << restored.out_text().toStdString() << restored.err_text().toStdString();
    // Compares the bytes after the whole round trip, with the sum taken before the move.
    EXPECT_EQ(file_checksum(file), sum);
    EXPECT_TRUE(trash_list(env, home).isEmpty());
    EXPECT_FALSE(log.text().contains(QStringLiteral("ERROR"))) << log.text().toStdString();
}

TEST_F(HomeTrashTest, NamesAlreadyInTheTrashAreNeverReplaced)
{
    // An earlier a.mp3 with its restore information, and a stray a.2.mp3 that
    // lost its info file: the third a.mp3 becomes a.3.mp3 and both stay.
    ASSERT_TRUE(trash_available(music(QStringLiteral("first/a.mp3")), in));
    ASSERT_EQ(move_to_trash(music(QStringLiteral("first/a.mp3"), "first"), in), DELETE_OK);
    // This name is taken in "files" but free in "info", so a check of the info folder alone would
    // choose it and overwrite the stray file.
    write_file(trash + QStringLiteral("/files/a.2.mp3"), "stray");
    const QString file = music(QStringLiteral("a.mp3"), "third");

    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    EXPECT_EQ(read_text(trash + QStringLiteral("/files/a.mp3")), QStringLiteral("first"));
    EXPECT_EQ(read_text(trash + QStringLiteral("/files/a.2.mp3")), QStringLiteral("stray"));
    EXPECT_EQ(read_text(trash + QStringLiteral("/files/a.3.mp3")), QStringLiteral("third"));
    // The rejected second choice must leave no info file, which would describe the stray file
    // wrongly.
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/a.2.mp3.trashinfo")));
    EXPECT_TRUE(
        read_text(trash + QStringLiteral("/info/a.3.mp3.trashinfo")).contains(QStringLiteral("/Music/a.mp3\n")));
}

TEST_F(HomeTrashTest, NoFreeNameLeavesTheFileAndSaysWhy)
{
    const QString file = music(QStringLiteral("a.mp3"));
    ASSERT_TRUE(trash_available(file, in));
    // Occupies every name the program may try, in "info" alone. The move then has to give up
    // although "files" is still empty.
    for (int n = 1; n <= TRASH_NAME_CHOICES; ++n)
        write_file(trash + QStringLiteral("/info/") + trash_name_choice(QStringLiteral("a.mp3"), n) + ".trashinfo", "");
    const QByteArray sum = file_checksum(file);
    TestLog log;

    EXPECT_EQ(move_to_trash(file, in), DELETE_FAILED);
    EXPECT_EQ(file_checksum(file), sum);
    // Nothing may arrive in "files" when no name could be reserved, since such a file would have
    // no restore information.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR Could not reserve a Trash name for ") + file))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("no free name in the Trash"))) << text.toStdString();
}

TEST_F(HomeTrashTest, MissingFileFailsWithoutATrace)
{
    TestLog log;
    EXPECT_EQ(move_to_trash(QDir(home).filePath(QStringLiteral("Music/gone.mp3")), in), DELETE_FAILED);
    // Here the folder is missing too. Neither case is logged as an error, although both report a
    // failed delete.
    EXPECT_EQ(move_to_trash(QDir(home).filePath(QStringLiteral("no folder/gone.mp3")), in), DELETE_FAILED);
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/gone.mp3.trashinfo")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("ERROR"))) << log.text().toStdString();
}

TEST_F(HomeTrashTest, LinkGoesToTheTrashAndItsTargetStays)
{
    const QString target = music(QStringLiteral("real.mp3"), "real bytes");
    const QString link = QDir(home).filePath(QStringLiteral("Music/link.mp3"));
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_EQ(move_to_trash(link, in), DELETE_OK);
    // exists() follows links, and the target is still there, so a false answer means that the link
    // itself is gone.
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_EQ(QFileInfo(trash + QStringLiteral("/files/link.mp3")).symLinkTarget(), target);
    EXPECT_EQ(read_text(target), QStringLiteral("real bytes"));
    // The restore path names the link and not real.mp3, so restoring puts the link back where it
    // was.
    EXPECT_TRUE(
        read_text(trash + QStringLiteral("/info/link.mp3.trashinfo")).contains(QStringLiteral("/Music/link.mp3\n")));
}

TEST_F(HomeTrashTest, TrashWithSomethingElseUnderFilesIsUnusable)
{
    const QString file = music(QStringLiteral("a.mp3"));
    // An ordinary file takes the place of the "files" folder; write_file creates the Trash folder
    // around it.
    write_file(trash + QStringLiteral("/files"), "not a folder");
    EXPECT_FALSE(trash_available(file, in));
    EXPECT_EQ(move_to_trash(file, in), DELETE_FAILED);
    EXPECT_TRUE(QFileInfo::exists(file));

    // A link in place of "info" is not a folder either.
    QFile::remove(trash + QStringLiteral("/files"));
    QDir().mkpath(QDir(home).filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(QDir(home).filePath(QStringLiteral("elsewhere")), trash + QStringLiteral("/info")));
    EXPECT_FALSE(trash_available(file, in));
    EXPECT_EQ(move_to_trash(file, in), DELETE_FAILED);
    // Shows that no info file was written through the link into the folder behind it.
    EXPECT_TRUE(QDir(QDir(home).filePath(QStringLiteral("elsewhere"))).isEmpty());
}

TEST_F(HomeTrashTest, HomeDriveServesEveryFileOnItWhateverItsType)
{
    const QString file = music(QStringLiteral("a.mp3"));
    const std::optional<QString> top = mount_point(file);
    ASSERT_TRUE(top);
    Inputs listed_as_tmpfs = in;
    // Lists the drive that holds the home as tmpfs, a type that gets no Trash elsewhere. The home
    // Trash must still be chosen, so being on the home's drive has to be settled before the type
    // is looked at.
    listed_as_tmpfs.mounts_text = QStringLiteral("none %1 tmpfs rw 0 0\n").arg(*top);
    const TrashPlace place = trash_dir_for(file, listed_as_tmpfs);
    EXPECT_EQ(place.folder, trash);
    EXPECT_EQ(place.topdir, std::nullopt);
}

// ---- The Trash of another drive ----------------------------------------------------

class DriveTrashTest : public HomeTrashTest {
protected:
    void SetUp() override
    {
        // Runs first because the drive is set up inside _root, which the base class checks and
        // fills.
        HomeTrashTest::SetUp();
        drive = std::make_unique<Drive>(_root.path(), QStringLiteral("ext4"));
        // A skip in SetUp keeps the test's body from running, so the tests below may use the drive
        // without asking again. The usual cause is a machine that does not allow mounting.
        if (!drive->mounted)
            GTEST_SKIP() << "no second drive: " << drive->error.toStdString();
    }

    // As a member of the derived class it is destroyed before the base's _root, so the drive
    // object is gone before the temporary folder around it is removed.
    std::unique_ptr<Drive> drive;
};

TEST_F(DriveTrashTest, FileGoesToItsDrivesTrashAndComesBack)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("trash-list")));
    const QString file = drive->dir + QStringLiteral("/Music/a b.mp3");
    write_file(file, QByteArray(50000, 'm'));
    const QByteArray sum = file_checksum(file);
    EXPECT_EQ(mount_point(file), drive->dir);
    EXPECT_EQ(filesystem_type(drive->dir), QStringLiteral("ext4"));  // read from the live table

    const TrashPlace place = trash_dir_for(file, in);
    // The number at the end is the user's. These tests leave in.uid as it is and expect 0, so they
    // have to run as root; DrivesTypeAndUserDecide sets 1000 instead.
    EXPECT_EQ(place.folder, drive->dir + QStringLiteral("/.Trash-0"));
    EXPECT_EQ(place.topdir, drive->dir);
    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    EXPECT_EQ(file_checksum(drive->dir + QStringLiteral("/.Trash-0/files/a b.mp3")), sum);
    // On another drive the path is written relative to the drive's top, so it stays right when the
    // drive is mounted somewhere else.
    EXPECT_TRUE(read_text(drive->dir + QStringLiteral("/.Trash-0/info/a b.mp3.trashinfo"))
                    .contains(QStringLiteral("\nPath=Music/a%20b.mp3\n")));
    EXPECT_FALSE(QFileInfo::exists(trash));  // the home Trash was not used

    const QProcessEnvironment env = home_env(home);
    const QStringList listed = trash_list(env, drive->dir);
    ASSERT_EQ(listed.size(), 1) << listed.join(u'\n').toStdString();
    EXPECT_TRUE(listed.first().endsWith(u' ' + file)) << listed.first().toStdString();
    const testsupport::ProgramRun restored = trash_restore(env, drive->dir + QStringLiteral("/Music"));
    EXPECT_EQ(restored.exit_code, 0) << restored.out_text().toStdString() << restored.err_text().toStdString();
    EXPECT_EQ(file_checksum(file), sum);
}

TEST_F(DriveTrashTest, AskingLeavesTheDriveAsItWas)
{
    const QString file = drive->dir + QStringLiteral("/Music/a.mp3");
    write_file(file, "on the stick");
    // Hidden entries are included because the folder to watch for, .Trash-0, begins with a dot.
    const QStringList before = QDir(drive->dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString own = drive->dir + QStringLiteral("/.Trash-0");

    // A drive whose top takes no new folder (immutable: not even root may
    // write there) cannot give the file a Trash.
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("chattr")));
    ASSERT_EQ(run_program(QStringLiteral("chattr"), {QStringLiteral("+i"), drive->dir}).exit_code, 0);
    // The answer is stored and the lock lifted before anything is checked, so that a failed check
    // cannot leave an immutable folder on the drive.
    const bool while_locked = trash_available(file, in);
    run_program(QStringLiteral("chattr"), {QStringLiteral("-i"), drive->dir});
    EXPECT_FALSE(while_locked);

    // Asked again and again, as the delete question does: the drive keeps what it held.
    EXPECT_TRUE(trash_available(file, in));
    EXPECT_TRUE(trash_available(file, in));
    EXPECT_EQ(QDir(drive->dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(own));

    // A Trash folder that stands, but without its two folders, is completed by the move.
    ASSERT_TRUE(QDir().mkpath(own));
    EXPECT_TRUE(trash_available(file, in));
    // Asking does not add the two folders even where the Trash folder stands; the move does that.
    EXPECT_FALSE(QFileInfo::exists(own + QStringLiteral("/files")));
    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    EXPECT_EQ(mode_of(own + QStringLiteral("/files")), mode_t(0700));
    EXPECT_EQ(mode_of(own + QStringLiteral("/info")), mode_t(0700));
    EXPECT_EQ(read_text(own + QStringLiteral("/files/a.mp3")), QStringLiteral("on the stick"));
}

TEST_F(DriveTrashTest, LinkInTheFolderPartLeadsToTheRightTrash)
{
    write_file(drive->dir + QStringLiteral("/Music/a.mp3"), "on the stick");
    const QString link = QDir(home).filePath(QStringLiteral("stick music"));
    ASSERT_TRUE(QFile::link(drive->dir + QStringLiteral("/Music"), link));
    // By its text this path lies in the home, but its folder is on the drive. Choosing the Trash
    // by the text would pick the home's.
    const QString file = link + QStringLiteral("/a.mp3");

    const TrashPlace place = trash_dir_for(file, in);
    EXPECT_EQ(place.folder, drive->dir + QStringLiteral("/.Trash-0"));
    EXPECT_EQ(place.topdir, drive->dir);
    // The folder part is resolved and the file name kept, so the info file can give a path
    // relative to the drive's top.
    EXPECT_EQ(place.path, drive->dir + QStringLiteral("/Music/a.mp3"));
    EXPECT_TRUE(trash_available(file, in));
    ASSERT_EQ(move_to_trash(file, in), DELETE_OK);
    EXPECT_TRUE(read_text(drive->dir + QStringLiteral("/.Trash-0/info/a.mp3.trashinfo"))
                    .contains(QStringLiteral("\nPath=Music/a.mp3\n")));
    EXPECT_EQ(read_text(drive->dir + QStringLiteral("/.Trash-0/files/a.mp3")), QStringLiteral("on the stick"));

    // ".." after the link is the drive's, as the system reads it.
    write_file(drive->dir + QStringLiteral("/b.mp3"), "top");
    // The parent of the link's target, Music, is the top of the drive, where b.mp3 lies.
    // Shortening the text first would remove "stick music/.." and look for b.mp3 in the home,
    // where there is none.
    ASSERT_EQ(move_to_trash(link + QStringLiteral("/../b.mp3"), in), DELETE_OK);
    EXPECT_TRUE(read_text(drive->dir + QStringLiteral("/.Trash-0/info/b.mp3.trashinfo"))
                    .contains(QStringLiteral("\nPath=b.mp3\n")));
}

TEST_F(DriveTrashTest, DrivesTypeAndUserDecide)
{
    const QString file = drive->dir + QStringLiteral("/a.mp3");
    write_file(file, "x");
    const QString mounted_at = drive->dir;
    // The mount table holds blanks as \040, so the drive's folder has to be written that way to be
    // found in a made-up table.
    QString escaped = mounted_at;
    escaped.replace(u' ', QLatin1String("\\040"));
    // Each table replaces the live one, so the same mounted drive is seen as different types. In
    // the third case the later tmpfs line hides the ext4 one at the same place, and the answer
    // changes to no Trash.
    const struct {
        QString table;
        bool trash;
    } cases[] = {
        {QStringLiteral("/dev/sdb1 %1 vfat rw 0 0\n").arg(escaped), true},
        {QStringLiteral("none %1 tmpfs rw 0 0\n").arg(escaped), false},
        {QStringLiteral("/dev/sdb1 %1 ext4 rw 0 0\nnone %1 tmpfs rw 0 0\n").arg(escaped), false},
        {QStringLiteral("server:/x %1 nfs4 rw 0 0\n").arg(escaped), false},
        {QStringLiteral("none\t%1\ttmpfs\trw\t0\t0\n").arg(escaped), false},  // the kernel's other separator
        {QStringLiteral("/dev/sda1 / ext4 rw 0 0\n"), true},  // not listed: no type, a Trash all the same
    };
    for (const auto &c : cases) {
        Inputs listed = in;
        listed.mounts_text = c.table;
        // Any number will do, since the folder is only worked out here and nothing is moved.
        listed.uid = 1000;
        const TrashPlace place = trash_dir_for(file, listed);
        if (c.trash) {
            EXPECT_EQ(place.folder, mounted_at + QStringLiteral("/.Trash-1000")) << c.table.toStdString();
            EXPECT_EQ(place.topdir, mounted_at);
        } else {
            EXPECT_EQ(place.folder, std::nullopt) << c.table.toStdString();
        }
    }
}

TEST_F(DriveTrashTest, FailedMoveLeavesTheFileAndNoInfo)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("chattr")));
    const QString folder = drive->dir + QStringLiteral("/locked");
    const QString file = folder + QStringLiteral("/a.mp3");
    write_file(file, "keep me");
    const QByteArray sum = file_checksum(file);
    // Asked before the lock, this shows that the drive's Trash itself is usable, so the failure
    // below comes from the folder of the file.
    ASSERT_TRUE(trash_available(file, in));
    // An immutable folder: not even root may take a file out of it.
    ASSERT_EQ(run_program(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}).exit_code, 0);
    TestLog log;

    // The result is kept and the folder unlocked before the checks, so a failure among them does
    // not leave it locked.
    const DeleteResult result = move_to_trash(file, in);
    run_program(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    EXPECT_EQ(result, DELETE_FAILED);
    EXPECT_EQ(file_checksum(file), sum);
    // An info file left here would list a deletion that did not happen, so the failed move has to
    // take its reserved name back.
    EXPECT_TRUE(QDir(drive->dir + QStringLiteral("/.Trash-0/info")).isEmpty());
    EXPECT_TRUE(QDir(drive->dir + QStringLiteral("/.Trash-0/files")).isEmpty());
    EXPECT_TRUE(log.text().contains(QStringLiteral("ERROR Could not move ") + file + QStringLiteral(" to the Trash")))
        << log.text().toStdString();
}

TEST_F(HomeTrashTest, MemoryDriveNamedWithOtherWhiteSpaceHasNoTrash)
{
    for (const QString &name : {QStringLiteral("a\u00a0b"), QStringLiteral("a\vb"), QStringLiteral("a\fb")}) {
        // Each round has a drive object of its own, destroyed at the end of the round before the
        // next name is used.
        const Drive memory(_root.path(), QStringLiteral("tmpfs"), name);
        if (!memory.mounted)
            GTEST_SKIP() << "no tmpfs: " << memory.error.toStdString();
        const QString file = memory.dir + QStringLiteral("/a.mp3");
        write_file(file, "in memory");
        // Reads the live mount table, so this covers the kernel's own spelling of such names,
        // where the MountTable test uses made-up lines.
        EXPECT_EQ(filesystem_type(memory.dir), QStringLiteral("tmpfs")) << visible(name);
        EXPECT_EQ(trash_dir_for(file, in).folder, std::nullopt) << visible(name);
        EXPECT_FALSE(trash_available(file, in)) << visible(name);
        EXPECT_EQ(move_to_trash(file, in), DELETE_FAILED) << visible(name);
        EXPECT_EQ(read_text(file), QStringLiteral("in memory"));
        // Even the failed move must not start a Trash folder on the drive.
        EXPECT_FALSE(QFileInfo::exists(memory.dir + QStringLiteral("/.Trash-0"))) << visible(name);
    }
}

TEST_F(HomeTrashTest, FileInMemoryDriveHasNoTrash)
{
    // The drive is mounted below the home's temporary folder, yet it is a file system of its own,
    // so the home Trash does not serve it, and tmpfs is among the types that get none.
    const Drive memory(_root.path(), QStringLiteral("tmpfs"));
    if (!memory.mounted)
        GTEST_SKIP() << "no tmpfs: " << memory.error.toStdString();
    const QString file = memory.dir + QStringLiteral("/a.mp3");
    write_file(file, "in memory");
    EXPECT_EQ(filesystem_type(memory.dir), QStringLiteral("tmpfs"));
    EXPECT_FALSE(trash_available(file, in));
    EXPECT_EQ(move_to_trash(file, in), DELETE_FAILED);
    // A refused move leaves the file readable with the same content, since there is no fallback to
    // deleting it.
    EXPECT_EQ(read_text(file), QStringLiteral("in memory"));
    EXPECT_FALSE(QFileInfo::exists(memory.dir + QStringLiteral("/.Trash-0")));
}
