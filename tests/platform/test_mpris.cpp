// MPRIS rules without a bus: status words, the Metadata map, the bus name,
// the D-Bus typing, and the controls' own state before any start. This
// program has no session bus, so a start must fail cleanly.
#include "platform/mpris.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace mpris;

namespace mpris {
// Checks the MPRIS rules in three layers: pure functions given fixed inputs, the
// LinuxMediaControls object while it is off the bus, and the cover picture as a real file. The
// object's tests drive it as the window would, through callbacks, set_track and set_status, then
// read back state, meta and the getters. The probe reads the track counter itself, so a test can
// tell an ignored track from one that was counted. The one test that calls start first points the
// session bus address at a socket that does not exist.
struct LinuxMediaControlsProbe {
    static qint64 track_number(const LinuxMediaControls &mc) { return mc._track_number; }
};
}  // namespace mpris

namespace {

// The end value at which microseconds() holds lengths too large for 64 bits.
constexpr qint64 MAX64 = std::numeric_limits<qint64>::max();

QString track_id(qint64 n)
{
    // Built from the header's prefix, so these tests follow a change of TRACK_PATH. The bus tests
    // spell the whole path out and would fail on such a change.
    return QLatin1String(TRACK_PATH) + QString::number(n);
}

}  // namespace

TEST(MprisRules, PlaybackStatus)
{
    EXPECT_EQ(playback_status(QStringLiteral("playing")), QStringLiteral("Playing"));
    EXPECT_EQ(playback_status(QStringLiteral("paused")), QStringLiteral("Paused"));
    EXPECT_EQ(playback_status(QStringLiteral("stopped")), QStringLiteral("Stopped"));
    EXPECT_EQ(playback_status(QStringLiteral("closed")), QStringLiteral("Stopped"));
    // The match is on the exact lower-case word. A capital letter, a null string or no value at
    // all falls through to Stopped, like an unknown word.
    EXPECT_EQ(playback_status(QStringLiteral("Playing")), QStringLiteral("Stopped"));
    EXPECT_EQ(playback_status(QString()), QStringLiteral("Stopped"));
    EXPECT_EQ(playback_status(std::nullopt), QStringLiteral("Stopped"));
}

TEST(MprisRules, Microseconds)
{
    EXPECT_EQ(microseconds(2.5), 2500000);
    // The fraction is cut off, not rounded: 12.3456789 s is 12345678.9 microseconds and gives
    // 12345678. In the same way the 0.4 microseconds of the next line give 0.
    EXPECT_EQ(microseconds(12.3456789), 12345678);
    EXPECT_EQ(microseconds(0.0000004), 0);
    EXPECT_EQ(microseconds(-1.5), -1500000);
    EXPECT_EQ(microseconds(std::nan("")), 0);
    EXPECT_EQ(microseconds(1e300), MAX64);
    // As a double this literal times a million rounds to 2^63, one more than qint64 can hold. A
    // plain cast would be undefined there, so the limit has to be applied before the conversion.
    EXPECT_EQ(microseconds(9223372036854.775807), MAX64);  // 2^63 microseconds and more
    EXPECT_EQ(microseconds(std::numeric_limits<double>::infinity()), MAX64);
    EXPECT_EQ(microseconds(-std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::min());
}

TEST(MprisRules, Metadata)
{
    const QString song = QStringLiteral("Song");
    // Without a title the whole map is empty, even when length, artist and art are given. The next
    // line checks that a missing title counts the same as a null one.
    EXPECT_TRUE(metadata(1, QString(), false, 3.0, QStringLiteral("A"), QStringLiteral("file:///a.png")).isEmpty());
    EXPECT_TRUE(metadata(1, std::nullopt, false, 3.0, QStringLiteral("A")).isEmpty());
    // Comparing the whole map also shows that absent values leave no empty keys behind.
    EXPECT_EQ(metadata(3, song), (QVariantMap{{"mpris:trackid", track_id(3)}, {"xesam:title", song}}));

    // The second column is the expected mpris:length, and nullopt there means the key must be
    // absent. Zero, negative and NaN lengths are left out. The test is on the seconds, before
    // conversion: 0.0000004 is above zero, so the key stays although its value becomes 0.
    const struct {
        std::optional<double> length;
        std::optional<qint64> us;
    } lengths[] = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-2.0, std::nullopt}, {std::nan(""), std::nullopt},
        {2.5, 2500000}, {0.0000004, 0}, {1e300, MAX64}, {std::numeric_limits<double>::infinity(), MAX64},
    };
    for (const auto &c : lengths) {
        const QVariantMap meta = metadata(1, song, false, c.length);
        EXPECT_EQ(meta.contains("mpris:length"), c.us.has_value()) << c.length.value_or(-99);
        if (c.us) {
            EXPECT_EQ(meta.value("mpris:length").toLongLong(), *c.us);
        }
    }

    // A video drops artist and album even though both are passed here; the art is kept.
    const QVariantMap video = metadata(1, song, true, std::nullopt, QStringLiteral("Artist"),
                                       QStringLiteral("file:///icon.png"), QStringLiteral("Album"));
    EXPECT_FALSE(video.contains("xesam:artist"));
    EXPECT_FALSE(video.contains("xesam:album"));
    EXPECT_EQ(video.value("mpris:artUrl"), QStringLiteral("file:///icon.png"));
    // Empty strings for art and album count as not given, so their keys are missing too.
    const QVariantMap audio = metadata(1, song, false, std::nullopt, QStringLiteral("Artist"), QString(), QString());
    EXPECT_EQ(audio.value("xesam:artist"), QStringList{QStringLiteral("Artist")});
    EXPECT_FALSE(audio.contains("xesam:album"));
    EXPECT_FALSE(audio.contains("mpris:artUrl"));
}

TEST(MprisRules, BusNameAndTyping)
{
    EXPECT_EQ(bus_name_for(false), QStringLiteral("org.mpris.MediaPlayer2.orvo"));
    // The process id keeps the second name apart from that of another running instance.
    EXPECT_EQ(bus_name_for(true), QStringLiteral("org.mpris.MediaPlayer2.orvo.instance") +
                                      QString::number(QCoreApplication::applicationPid()));

    // Every argument is filled in, so each key that needs a D-Bus type is present in the map.
    const QVariantMap plain = metadata(7, QStringLiteral("T"), false, 1.0, QStringLiteral("A"), QStringLiteral("u"),
                                       QStringLiteral("B"));
    const QVariantMap typed = _dbus_metadata(plain);
    // The type ids are compared because they decide the signature on the wire: QDBusObjectPath
    // goes out as an object path, where a QString would go out as a plain string.
    EXPECT_EQ(typed.value("mpris:trackid").typeId(), qMetaTypeId<QDBusObjectPath>());
    EXPECT_EQ(typed.value("mpris:trackid").value<QDBusObjectPath>().path(), track_id(7));
    EXPECT_EQ(typed.value("mpris:length").typeId(), int(QMetaType::LongLong));
    EXPECT_EQ(typed.value("xesam:artist").typeId(), int(QMetaType::QStringList));
    EXPECT_EQ(typed.value("xesam:title").typeId(), int(QMetaType::QString));
    EXPECT_EQ(plain.value("mpris:trackid").typeId(), int(QMetaType::QString));  // the plain map is not changed
    EXPECT_EQ(_int64(5).typeId(), int(QMetaType::LongLong));
    EXPECT_EQ(_string_list({QStringLiteral("x")}).typeId(), int(QMetaType::QStringList));
}

TEST(MprisControls, NewObject)
{
    LinuxMediaControls mc;
    EXPECT_FALSE(mc.active());
    EXPECT_EQ(mc.state, QStringLiteral("stopped"));
    EXPECT_TRUE(mc.meta.isEmpty());
    EXPECT_EQ(mc.bus_name, QString());
    // The counter starts at 0 and goes up before use, so the first track gets number 1.
    EXPECT_EQ(LinuxMediaControlsProbe::track_number(mc), 0);
    // With no callbacks given, volume reads as full and position as the start.
    EXPECT_EQ(mc.get_volume(), 1.0);
    EXPECT_EQ(mc.get_position(), 0.0);
    mc.set_volume(0.5);  // no setter: nothing happens
    // Stopping twice without any start must do no harm.
    mc.stop();
    mc.stop();
    EXPECT_FALSE(mc.active());
}

TEST(MprisControls, VolumeAndPositionFromTheWindow)
{
    const double inf = std::numeric_limits<double>::infinity();
    // One source feeds both getters, and the last two columns are what each returns. Negative and
    // NaN values become 0 and there is no upper limit on 12.5. They differ on infinity, which
    // volume passes on and position turns into 0, and on a callback that throws, where volume
    // falls back to 1.0 as if no callback were set.
    const struct {
        double value;
        bool fails;
        double volume;
        double position;
    } cases[] = {
        {-0.2, false, 0.0, 0.0}, {1.5, false, 1.5, 1.5}, {12.5, false, 12.5, 12.5}, {0.0, false, 0.0, 0.0},
        {std::nan(""), false, 0.0, 0.0}, {inf, false, inf, 0.0}, {0.0, true, 1.0, 0.0},
    };
    for (const auto &c : cases) {
        const auto source = [&c]() -> double {
            if (c.fails)
                throw std::runtime_error("no engine");
            return c.value;
        };
        // The arguments are parent, volume getter, volume setter and position getter; the empty
        // braces leave the setter out.
        LinuxMediaControls mc(nullptr, source, {}, source);
        EXPECT_EQ(mc.get_volume(), c.volume) << c.value << c.fails;
        EXPECT_EQ(mc.get_position(), c.position) << c.value << c.fails;
    }

    QList<double> handed;
    LinuxMediaControls mc(nullptr, {}, [&](double v) { handed << v; });
    // Six values go in and three reach the setter: -1.0 is raised to 0.0, 2.0 and 0.25 pass
    // unchanged, and NaN and both infinities are dropped without a call.
    for (double v : {-1.0, 2.0, 0.25, std::nan(""), inf, -inf})
        mc.set_volume(v);
    EXPECT_EQ(handed, (QList<double>{0.0, 2.0, 0.25}));  // what is not a finite number changes nothing

    LinuxMediaControls failing(nullptr, {}, [](double) { throw std::runtime_error("slider gone"); });
    // An exception from the window's callback must stay inside set_volume.
    EXPECT_NO_THROW(failing.set_volume(0.5));
}

TEST(MprisControls, TracksAreCountedBeforeAnyStart)
{
    LinuxMediaControls mc;
    const auto id = [&] { return mc.meta.value("mpris:trackid").toString(); };
    mc.set_track({.title = QStringLiteral("One"),
                  .artist = QStringLiteral("A"),
                  .art_url = QStringLiteral("file:///1.png"),
                  .album = QStringLiteral("B")});
    EXPECT_EQ(id(), track_id(1));
    // The same title, artist, art and album: nothing, also as a video.
    mc.set_track({.title = QStringLiteral("One"),
                  .video = true,
                  .length_s = 9.0,
                  .artist = QStringLiteral("A"),
                  .art_url = QStringLiteral("file:///1.png"),
                  .album = QStringLiteral("B")});
    EXPECT_EQ(LinuxMediaControlsProbe::track_number(mc), 1);
    // Had the call above been taken, its video flag would have removed the artist, so this shows
    // the old map was left alone.
    EXPECT_TRUE(mc.meta.contains("xesam:artist"));
    // New art for the same title: the same track id, new metadata.
    mc.set_track({.title = QStringLiteral("One"),
                  .artist = QStringLiteral("A"),
                  .art_url = QStringLiteral("file:///2.png"),
                  .album = QStringLiteral("B")});
    // Players use the track id to notice a new track, so art that arrives late for the same title
    // must not raise the number.
    EXPECT_EQ(id(), track_id(1));
    EXPECT_EQ(mc.meta.value("mpris:artUrl"), QStringLiteral("file:///2.png"));
    mc.set_track({.title = QStringLiteral("Two")});
    EXPECT_EQ(id(), track_id(2));
    mc.clear_track();
    EXPECT_TRUE(mc.meta.isEmpty());
    mc.set_track({.title = QStringLiteral("Two")});
    // clear_track forgets the remembered track but not the counter. The same title therefore
    // counts as new and gets 3, and no number is used twice.
    EXPECT_EQ(id(), track_id(3));

    mc.set_status(QStringLiteral("playing"));
    EXPECT_EQ(mc.state, QStringLiteral("playing"));
    mc.set_status(QStringLiteral("closed"));
    // The state keeps the word as it was given; turning "closed" into "Stopped" is left to
    // playback_status.
    EXPECT_EQ(mc.state, QStringLiteral("closed"));
}

TEST(MprisControls, WithoutASessionBusStartFails)
{
    // This must come before start, since the address is read when the connection is opened. It
    // makes the failure certain even on a desktop with a running bus, and it stays set for the
    // rest of the process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-test-bus");
    LinuxMediaControls mc;
    QSignalSpy commands(&mc, &LinuxMediaControls::command);
    EXPECT_FALSE(mc.start(quintptr(0x1234)));
    EXPECT_FALSE(mc.active());
    EXPECT_EQ(mc.bus_name, QString());
    mc.set_status(QStringLiteral("playing"));
    mc.set_track({.title = QStringLiteral("Still counted")});
    EXPECT_EQ(mc.state, QStringLiteral("playing"));
    // A failed start does not switch the object off: state and track are still recorded.
    EXPECT_EQ(LinuxMediaControlsProbe::track_number(mc), 1);
    mc.stop();
    EXPECT_EQ(commands.count(), 0);
}

TEST(MprisCover, WrittenWholeIntoAPrivateFolder)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Owner-only access is what makes the folder acceptable for the picture; the last part of this
    // test loosens it to see it refused.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QImage wide(1000, 500, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // A null image writes nothing and gives no path.
    EXPECT_EQ(save_cover_picture(QImage(), QStringLiteral("/m/a.flac"), env), std::nullopt);
    // Something planted under the file's name is replaced, never written through.
    const QString name = cover_file_name(QStringLiteral("/m/a.flac"));
    EXPECT_TRUE(name.startsWith(QStringLiteral("orvo-cover-%1-").arg(QCoreApplication::applicationPid())));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".png")));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    QFile(victim).open(QIODevice::WriteOnly);
    // The link sits exactly where the picture will go. Opening that path for writing would follow
    // it into victim.txt, so the save has to replace the directory entry instead.
    ASSERT_TRUE(QFile::link(victim, QDir(runtime).filePath(name)));

    const std::optional<QString> file = save_cover_picture(wide, QStringLiteral("/m/a.flac"), env);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, QDir(runtime).filePath(name));
    // The longer side becomes 512 and the shape is kept: 1000x500 gives 512x256. Small pictures
    // are enlarged as well, so the 100x100 one below comes out as 512x512.
    EXPECT_EQ(QImage(*file).size(), QSize(512, 256));
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    EXPECT_FALSE(QFileInfo(*file).isSymLink());
    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(QImage(*save_cover_picture(small, QStringLiteral("/m/b.flac"), env)).size(), QSize(512, 512));
    remove_cover_picture(*file);
    EXPECT_FALSE(QFileInfo::exists(*file));
    EXPECT_TRUE(QFileInfo(runtime).isDir());  // the user's runtime folder stays

    // A runtime folder others may read, or none: a private folder of this process.
    QFile::setPermissions(runtime, QFile::permissions(runtime) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The first environment names the folder that others can now read, the second has no
    // XDG_RUNTIME_DIR. Both must lead to the same fallback.
    for (const QProcessEnvironment &shared : {env, QProcessEnvironment()}) {
        const std::optional<QString> own = save_cover_picture(wide, QStringLiteral("/m/a.flac"), shared);
        ASSERT_TRUE(own);
        const QString folder = QFileInfo(*own).path();
        EXPECT_NE(folder, runtime);
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("orvo-cover-")));
        // Qt keeps group permissions in 0x0070 and those of others in 0x0007, so this mask leaves
        // the owner's bits out.
        EXPECT_EQ(QFile::permissions(folder) & 0x0077, QFileDevice::Permissions());  // group and others: nothing
        remove_cover_picture(*own);
        // Here removing the picture takes its folder along, unlike the runtime folder above.
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}
