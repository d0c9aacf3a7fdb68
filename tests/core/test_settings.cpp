/*
 * Checks the settings module from two sides: how raw JSON values become effective settings, and
 * how settings.json, positions.json and last-playlist.m3u8 are written, read back, replaced and
 * removed. The validation tests work on values in memory. The file tests share a fixture that
 * points the module at a temporary folder, so path functions called without an argument lead
 * there. A typical file test puts exact bytes on disk, calls one function, then compares the
 * resulting bytes, the order of the members and the number of log messages. That makes layout,
 * member order and log wording part of what is tested.
 */
#include "core/json.h"
#include "core/logic.h"
#include "core/logsetup.h"
#include "core/playlist_read.h"
#include "core/settings.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using json::Array;
using json::Value;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Members are set one after the other in the order listed. That order matters, because the tests
// compare written files byte for byte and member names as ordered lists.
json::Object object_of(std::initializer_list<json::Member> members)
{
    json::Object o;
    for (const json::Member &m : members)
        o.set(m.first, m.second);
    return o;
}

// The names come out in the order the object stores them, so comparing this list checks the
// position of each member as well as its presence.
QStringList names_of(const json::Object &o)
{
    QStringList names;
    for (const json::Member &m : o)
        names << m.first;
    return names;
}

// A file that cannot be opened gives a marker text and not an empty array, so a comparison can
// tell a missing file from an empty one. log_text() below has to strip that marker again.
QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// QFile does not create folders, so the parent folder must exist first; tests call make_folder()
// or mkpath for that. The ASSERT macros return from this helper only: the failure is recorded, but
// the calling test goes on.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Line ends go between the parts and none follows the last one, which is how settings.json is
// written. Taking them from json::SYSTEM_LINE_END keeps the expected bytes in step with the writer
// on each platform.
QByteArray lines(std::initializer_list<const char *> parts)
{
    QByteArray out;
    bool first = true;
    for (const char *part : parts) {
        if (!first)
            out += json::SYSTEM_LINE_END;
        out += part;
        first = false;
    }
    return out;
}

// A settings folder of its own for every test, with the log written into a
// second folder so that the tests can read what was logged.
class SettingsFolder : public ::testing::Test {
protected:
    // The settings folder is only named here, not created, so a test can observe a first start and
    // see whether a call creates it. Tests that place files by hand must call make_folder()
    // themselves. A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs
    // against a folder that was not redirected.
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        ASSERT_TRUE(_logs.isValid());
        folder = _dir.path() + QStringLiteral("/Data");
        settings::use_folder(folder);
        logsetup::setup_logging(QStringLiteral("keep"), _logs.path());
    }

    QString file(const QString &name) const { return folder + QLatin1Char('/') + name; }
    QString settings_file() const { return file(QStringLiteral("settings.json")); }
    void make_folder() const { ASSERT_TRUE(QDir().mkpath(folder)); }

    QString log_text() const
    {
        // Without a log file read_bytes() returns its marker. Removing it makes "nothing was
        // logged" equal to an empty string whether or not the log file exists yet.
        return QString::fromUtf8(read_bytes(_logs.path() + QStringLiteral("/orvo.log")))
            .remove(QStringLiteral("<unreadable>"));
    }
    // Counts over the whole log since the test began, so the number only grows. A test with
    // several cases must take the count before each case and compare the difference.
    int log_count(const QString &message) const { return int(log_text().count(message)); }

    QString folder;

private:
    // Both folders are deleted with the fixture object. GoogleTest builds a new one for each test,
    // so no file passes from one test to the next.
    QTemporaryDir _dir;
    QTemporaryDir _logs;
};

// ---- Validation -------------------------------------------------------------------------

TEST(SettingsDefaults, ThirtyKeysInTableOrder)
{
    const json::Object defaults = settings::to_object(settings::DEFAULTS);
    ASSERT_EQ(defaults.size(), 30u);
    QStringList keys;
    for (const char *key : settings::KEYS)
        keys << QLatin1String(key);
    // Compares order as well as content: a setting added to settings::KEYS must stand at the same
    // position in what to_object() returns.
    EXPECT_EQ(names_of(defaults), keys);

    // The defaults are spelled out a second time so that a changed default fails here and has to
    // be confirmed. A new setting needs an entry in this list, and the count of 30 must be raised
    // both above and in the next test.
    const json::Object expected = object_of({
        {"volume", 100}, {"shuffle", true}, {"remove_played", false}, {"high_contrast", false},
        {"ui_scale", u"auto"}, {"video_size", u"fit"}, {"keep_speed", true},
        {"normalize_volume", false}, {"volume_boost", false}, {"subtitle_scale", 1.0},
        {"subtitle_background", false}, {"media_controls", true}, {"resume_long_files", false},
        {"sleep_fade", true}, {"large_buttons", u"auto"}, {"play_fullscreen", false},
        {"show_subtitles", false}, {"log_mode", u"clear"}, {"gapless", false},
        {"audio_exclusive", false}, {"audio_exclusive_device", u""}, {"upscaling", u"standard"},
        {"user_shaders", false}, {"enhance", u"auto"}, {"replaygain", u"off"},
        {"sound_preset", u"off"}, {"restore_playlist", false}, {"follow_system_contrast", true},
        {"deband", false}, {"time_display", u"elapsed"},
    });
    EXPECT_TRUE(defaults == expected);
}

TEST(SettingsValidation, AnythingButAnObjectGivesTheDefaults)
{
    // One value of each other JSON kind. The text "volume" is the name of a real setting, yet it
    // is still not an object and so gives the defaults.
    const Value not_objects[] = {Value(), Value(Array{Value(1)}), Value(5), Value(u"volume"), Value(true)};
    for (const Value &raw : not_objects)
        EXPECT_EQ(settings::effective_settings(raw), settings::DEFAULTS);

    // Keys the program does not use are ignored.
    const Value others(object_of({{"settings_version", 2}, {"loop_single", true},
                                  {"remember_playlist", true}, {"foo", u"bar"}}));
    // Ignored also means not passed on: the result still has its thirty members, with none of the
    // four foreign names added.
    EXPECT_EQ(settings::effective_settings(others), settings::DEFAULTS);
    EXPECT_EQ(settings::to_object(settings::effective_settings(others)).size(), 30u);
}

// Three ways of treating a bad value are told apart. On/off settings take only true, false and
// numbers equal to 0 or 1; anything else gives the default of that key, so 2 gives true for
// shuffle, whose default is true. Choices must match exactly, including case, so "Fill" falls back
// to "fit". Volume is the one that is limited to its range, while a scale outside its range falls
// back to the default.
TEST(SettingsValidation, TableOfCases)
{
    // Only the member named by key is compared, although raw may hold a second member that
    // influences it, as volume_boost does for volume. The text in what serves only the failure
    // message.
    struct Case {
        const char *what;
        json::Object raw;
        const char *key;
        Value expected;
    };
    const Value list(Array{Value(1)});
    const Value map(object_of({{"a", 1}}));
    // Volume is cut to a whole number and then limited to 0..100, or 0..150 with volume_boost on:
    // 72.9 gives 72, -3.7 gives 0, and 200 with boost gives 150. NaN and the infinities are not
    // limited but give the default 100, which is why -Infinity ends at 100 while -1e308 ends at 0.
    // Text must be a whole number, so "80" with blanks around it works and "72.5" gives 100.
    // Scales do accept fractions and exponents in text: " 1.5e0 " is 1.5.
    const Case cases[] = {
        // on/off rule
        {"0 is off", object_of({{"shuffle", 0}}), "shuffle", false},
        {"1.0 is on", object_of({{"shuffle", 1.0}}), "shuffle", true},
        {"-0.0 is off", object_of({{"shuffle", -0.0}}), "shuffle", false},
        {"text false is the default", object_of({{"shuffle", u"false"}}), "shuffle", true},
        {"2 is the default", object_of({{"shuffle", 2}}), "shuffle", true},
        {"0.5 is the default", object_of({{"remove_played", 0.5}}), "remove_played", false},
        {"NaN is the default", object_of({{"shuffle", NaN}}), "shuffle", true},
        {"null is the default", object_of({{"sleep_fade", nullptr}}), "sleep_fade", true},
        {"text yes is the default", object_of({{"high_contrast", u"yes"}}), "high_contrast", false},
        {"text 1 is the default", object_of({{"gapless", u"1"}}), "gapless", false},
        {"a list is the default", object_of({{"deband", list}}), "deband", false},
        {"big int is the default", object_of({{"deband", json::BigInt{QStringLiteral("100000000000000000000001")}}}), "deband", false},
        {"restore_playlist 1", object_of({{"restore_playlist", 1}}), "restore_playlist", true},
        {"follow_system_contrast 0", object_of({{"follow_system_contrast", 0}}), "follow_system_contrast", false},
        // volume
        {"150 without boost", object_of({{"volume", 150}}), "volume", 100},
        {"150 with boost 1", object_of({{"volume", 150}, {"volume_boost", 1}}), "volume", 150},
        {"200 with boost", object_of({{"volume", 200}, {"volume_boost", true}}), "volume", 150},
        {"72.9 is cut", object_of({{"volume", 72.9}}), "volume", 72},
        {"-3.7 is limited", object_of({{"volume", -3.7}}), "volume", 0},
        {"text 80", object_of({{"volume", u"80"}}), "volume", 80},
        {"text 80 with blanks", object_of({{"volume", u"  80 "}}), "volume", 80},
        {"text -5", object_of({{"volume", u"-5"}}), "volume", 0},
        {"text 72.5", object_of({{"volume", u"72.5"}}), "volume", 100},
        {"null", object_of({{"volume", nullptr}}), "volume", 100},
        {"true", object_of({{"volume", true}}), "volume", 1},
        {"false", object_of({{"volume", false}}), "volume", 0},
        {"NaN", object_of({{"volume", NaN}}), "volume", 100},
        {"Infinity", object_of({{"volume", INF}}), "volume", 100},
        {"-Infinity", object_of({{"volume", -INF}}), "volume", 100},
        {"1e308 is limited", object_of({{"volume", 1e308}}), "volume", 100},
        {"1e308 with boost", object_of({{"volume", 1e308}, {"volume_boost", true}}), "volume", 150},
        {"-1e308", object_of({{"volume", -1e308}}), "volume", 0},
        {"big int", object_of({{"volume", json::BigInt{QStringLiteral("123456789012345678901234567890")}}}), "volume", 100},
        {"negative big int", object_of({{"volume", json::BigInt{QStringLiteral("-123456789012345678901234567890")}}}), "volume", 0},
        {"huge text", object_of({{"volume", u"99999999999999999999999"}}), "volume", 100},
        {"a map", object_of({{"volume", map}}), "volume", 100},
        // ui_scale
        {"1.1 in range", object_of({{"ui_scale", 1.1}}), "ui_scale", 1.1},
        {"text 1.25", object_of({{"ui_scale", u"1.25"}}), "ui_scale", 1.25},
        {"3 becomes 3.0", object_of({{"ui_scale", 3}}), "ui_scale", 3.0},
        {"0.75 bound", object_of({{"ui_scale", 0.75}}), "ui_scale", 0.75},
        {"3.01 out", object_of({{"ui_scale", 3.01}}), "ui_scale", u"auto"},
        {"0.5 out", object_of({{"ui_scale", 0.5}}), "ui_scale", u"auto"},
        {"Auto", object_of({{"ui_scale", u"Auto"}}), "ui_scale", u"auto"},
        {"true is 1.0", object_of({{"ui_scale", true}}), "ui_scale", 1.0},
        {"false is 0.0, out", object_of({{"ui_scale", false}}), "ui_scale", u"auto"},
        {"text nan", object_of({{"ui_scale", u"nan"}}), "ui_scale", u"auto"},
        {"text inf", object_of({{"ui_scale", u"inf"}}), "ui_scale", u"auto"},
        {"text with exponent and blanks", object_of({{"ui_scale", u" 1.5e0 "}}), "ui_scale", 1.5},
        {"text word", object_of({{"ui_scale", u"big"}}), "ui_scale", u"auto"},
        {"NaN", object_of({{"ui_scale", NaN}}), "ui_scale", u"auto"},
        {"big int", object_of({{"ui_scale", json::BigInt{QStringLiteral("1000000000000000000000")}}}), "ui_scale", u"auto"},
        // subtitle_scale
        {"0.5 stays", object_of({{"subtitle_scale", 0.5}}), "subtitle_scale", 0.5},
        {"3.0 stays", object_of({{"subtitle_scale", 3.0}}), "subtitle_scale", 3.0},
        {"0.49 out", object_of({{"subtitle_scale", 0.49}}), "subtitle_scale", 1.0},
        {"text 2", object_of({{"subtitle_scale", u"2"}}), "subtitle_scale", 2.0},
        {"Infinity", object_of({{"subtitle_scale", INF}}), "subtitle_scale", 1.0},
        // choices
        {"fill", object_of({{"video_size", u"fill"}}), "video_size", u"fill"},
        {"Fill", object_of({{"video_size", u"Fill"}}), "video_size", u"fit"},
        {"list", object_of({{"video_size", list}}), "video_size", u"fit"},
        {"map", object_of({{"log_mode", map}}), "log_mode", u"clear"},
        {"keep", object_of({{"log_mode", u"keep"}}), "log_mode", u"keep"},
        {"number", object_of({{"upscaling", 1}}), "upscaling", u"standard"},
        {"high", object_of({{"upscaling", u"high"}}), "upscaling", u"high"},
        {"never", object_of({{"large_buttons", u"never"}}), "large_buttons", u"never"},
        {"true", object_of({{"large_buttons", true}}), "large_buttons", u"auto"},
        {"album", object_of({{"replaygain", u"album"}}), "replaygain", u"album"},
        {"unknown", object_of({{"replaygain", u"loud"}}), "replaygain", u"off"},
        {"night", object_of({{"sound_preset", u"night"}}), "sound_preset", u"night"},
        {"null", object_of({{"sound_preset", nullptr}}), "sound_preset", u"off"},
        {"remaining", object_of({{"time_display", u"remaining"}}), "time_display", u"remaining"},
        {"Remaining", object_of({{"time_display", u"Remaining"}}), "time_display", u"elapsed"},
        // enhance follows the older shader switch
        {"absent, shaders on", object_of({{"user_shaders", true}}), "enhance", u"own"},
        {"off, shaders on", object_of({{"enhance", u"off"}, {"user_shaders", true}}), "enhance", u"off"},
        {"sharp, shaders off", object_of({{"enhance", u"sharp"}, {"user_shaders", false}}), "enhance", u"auto"},
        {"sharp, shaders 1", object_of({{"enhance", u"sharp"}, {"user_shaders", 1}}), "enhance", u"own"},
        {"absent, shaders text", object_of({{"user_shaders", u"true"}}), "enhance", u"auto"},
        // exclusive device
        {"alsa device", object_of({{"audio_exclusive_device", u"alsa/hw:0,0"}}), "audio_exclusive_device", u"alsa/hw:0,0"},
        {"not alsa", object_of({{"audio_exclusive_device", u"hw:0,0"}}), "audio_exclusive_device", u""},
        {"number", object_of({{"audio_exclusive_device", 5}}), "audio_exclusive_device", u""},
    };
    // The enhance cases depend on two members. With user_shaders on, an absent or unknown enhance
    // becomes "own", but an explicit "off" stays. With it off, an unknown value gives "auto". The
    // switch goes through the on/off rule first, so the number 1 counts as on and the text "true"
    // does not.
    for (const Case &c : cases) {
        // Going through to_object() lets one loop look up any setting by name, whatever type its
        // field has. An automatic ui_scale, for example, is an empty optional in the struct and
        // the text "auto" here.
        const json::Object result = settings::to_object(settings::effective_settings(Value(c.raw)));
        const Value *got = result.find(QString::fromLatin1(c.key));
        // Stops the test on a name that is not in the result, since the next line dereferences the
        // pointer.
        ASSERT_NE(got, nullptr) << c.key;
        EXPECT_TRUE(*got == c.expected) << c.key << ": " << c.what << " gave "
                                        << json::write_one_line(*got).toStdString();
    }
}

TEST(SettingsValidation, ConvertersAlone)
{
    // The second argument is the fallback. In the first two calls it is the opposite of the
    // expected result, so they pass only if the value was really converted. The next two values
    // cannot be converted and must return the fallback.
    EXPECT_TRUE(settings::_as_bool(Value(1), false));
    EXPECT_FALSE(settings::_as_bool(Value(0.0), true));
    EXPECT_TRUE(settings::_as_bool(Value(u"no"), true));
    EXPECT_FALSE(settings::_as_bool(Value(), false));
    EXPECT_EQ(settings::_as_float(Value(u"2.5"), 1.0, 0.5, 3.0), 2.5);
    // The number in this text is too large for a double, so the fallback 1.0 comes back and no
    // infinity gets through to the caller.
    EXPECT_EQ(settings::_as_float(Value(u"1e400"), 1.0, 0.5, 3.0), 1.0);
    // Shows that infinity is refused by the range and not by a rule of its own: with a lower bound
    // of -INF the text "-inf" is inside the range and is returned.
    EXPECT_EQ(settings::_as_float(Value(u"-inf"), 1.0, -INF, 3.0), -INF);
    // The fallback may be an empty optional, which is how ui_scale expresses "auto". Here 4 lies
    // above the upper bound 3.0, so the empty value comes back.
    EXPECT_EQ(settings::_as_float(Value(4), std::optional<double>(), 0.75, 3.0), std::nullopt);
    // False counts as 0.0 and the lower bound belongs to the range. The fallback 7.0 lies outside
    // the range, so it could not be mistaken for a converted value.
    EXPECT_EQ(settings::_as_float(Value(false), 7.0, 0.0, 1.0), 0.0);
}

TEST(SettingsValidation, EveryChoiceValueValidatesToItself)
{
    // Ties the choice tables to the validation: a value that is added to a table but not accepted
    // by effective_settings() comes back as the default and fails here. The lambda is generic, so
    // it takes any table whose entries have a value and a label.
    const auto check = [](const char *key, const auto &table) {
        for (const auto &choice : table) {
            const Value raw(object_of({{QLatin1String(key), Value(QString::fromLatin1(choice.value))}}));
            const json::Object result = settings::to_object(settings::effective_settings(raw));
            EXPECT_TRUE(*result.find(QString::fromLatin1(key)) == Value(QString::fromLatin1(choice.value)))
                << key << " " << choice.value;
            EXPECT_GT(std::strlen(choice.label), 0u);
        }
    };
    check("video_size", settings::VIDEO_SIZE_CHOICES);
    check("large_buttons", settings::LARGE_BUTTON_CHOICES);
    check("log_mode", settings::LOG_MODE_CHOICES);
    check("upscaling", settings::UPSCALING_CHOICES);
    check("enhance", settings::ENHANCE_CHOICES);
    check("replaygain", settings::REPLAYGAIN_CHOICES);
    check("sound_preset", settings::SOUND_PRESET_CHOICES);

    // These values are numbers, so they are compared with the struct field directly. Exact
    // equality is right for these doubles, because validation must return a value inside the range
    // unchanged.
    for (const auto &choice : settings::SUBTITLE_SIZE_CHOICES) {
        const Value raw(object_of({{"subtitle_scale", choice.value}}));
        EXPECT_EQ(settings::effective_settings(raw).subtitle_scale, choice.value) << choice.label;
    }
    // An empty optional stands for the automatic scale. It has no number to write, so it goes in
    // as the text "auto" and must come back as an empty optional.
    for (const auto &choice : settings::SCALE_CHOICES) {
        const Value raw(object_of({{"ui_scale", choice.value ? Value(*choice.value) : Value(u"auto")}}));
        EXPECT_EQ(settings::effective_settings(raw).ui_scale, choice.value) << choice.label;
    }
    // Index 0 fixes the position together with the wording: moving another entry to the front of
    // either table fails here too.
    EXPECT_STREQ(settings::SCALE_CHOICES[0].label, "Automatic (bigger on a TV)");
    EXPECT_STREQ(settings::LOG_MODE_CHOICES[0].label, "Clear it when ORVO closes (kept only after an error)");
}

// The rule is own || (follow && system). The user's own switch is enough by itself, and the
// system's state counts only while follow is on: own off, follow off, system on gives false.
TEST(SettingsContrast, WantedHighContrast)
{
    struct Case {
        bool own, follow, system, wanted;
    };
    const Case cases[] = {
        {true, false, false, true}, {true, true, false, true},  {false, true, true, true},
        {false, false, true, false}, {false, true, false, false}, {false, false, false, false},
    };
    for (const Case &c : cases) {
        settings::EffectiveSettings s;
        s.high_contrast = c.own;
        s.follow_system_contrast = c.follow;
        EXPECT_EQ(settings::wanted_high_contrast(s, c.system), c.wanted)
            << c.own << c.follow << c.system;
    }
}

// ---- The settings file ------------------------------------------------------------------

TEST_F(SettingsFolder, FolderAndPath)
{
    EXPECT_EQ(settings::settings_dir(), folder);
    EXPECT_EQ(settings::settings_path(), settings_file());
    EXPECT_EQ(settings::positions_path(), file(QStringLiteral("positions.json")));
    // A folder given as an argument takes the place of the one set through use_folder(), for this
    // call only.
    EXPECT_EQ(settings::last_playlist_path(QStringLiteral("/x")), QStringLiteral("/x/last-playlist.m3u8"));
}

TEST_F(SettingsFolder, WritesTheFileByteForByte)
{
    const json::Object data = object_of({
        {"volume", 80},
        {"custom", u"Caf\u00e9 \u6771\u4eac"},
        {"emoji", u"\U0001F600"},
        {"odd", NaN},
        {"ui_scale", 1.25},
        {"big", json::BigInt{QStringLiteral("123456789012345678901234567890")}},
        {"shuffle", false},
    });
    ASSERT_TRUE(settings::save_settings(data));
    const QByteArray expected = lines({
        "{",
        "  \"volume\": 80,",
        "  \"custom\": \"Caf\\u00e9 \\u6771\\u4eac\",",
        "  \"emoji\": \"\\ud83d\\ude00\",",
        "  \"odd\": NaN,",
        "  \"ui_scale\": 1.25,",
        "  \"big\": 123456789012345678901234567890,",
        "  \"shuffle\": false",
        "}",
    });
    EXPECT_EQ(read_bytes(settings_file()), expected);
    // Saving goes through a neighbouring file with this suffix, which must be gone once the save
    // has succeeded.
    EXPECT_FALSE(QFileInfo::exists(settings_file() + QStringLiteral(".tmp")));

    // Read back to the same members, NaN and the big number included.
    EXPECT_TRUE(settings::load_settings() == data);
    EXPECT_EQ(log_count(QStringLiteral("WARNING")), 0);
}

TEST_F(SettingsFolder, MissingFileReadsEmptyWithoutWarning)
{
    EXPECT_TRUE(settings::load_settings().empty());
    // Both calls treat a missing file as an ordinary first start: empty settings or defaults, with
    // no warning and nothing written.
    EXPECT_EQ(settings::migrate_settings_file(), settings::DEFAULTS);
    EXPECT_FALSE(QFileInfo::exists(folder));  // a first start creates nothing
    EXPECT_EQ(log_text(), QString());

    // The first change creates the folder and a file holding only that key;
    // closing adds the three values the window keeps.
    ASSERT_TRUE(settings::update_settings({{"gapless", true}}));
    // Defaults are not filled in: the file holds only what was changed, so a setting that was
    // never touched keeps following the program's default.
    EXPECT_EQ(read_bytes(settings_file()), lines({"{", "  \"gapless\": true", "}"}));
    ASSERT_TRUE(settings::save_settings_at_close(150, false, true));
    EXPECT_EQ(names_of(settings::load_settings()),
              QStringList({"gapless", "volume", "shuffle", "remove_played"}));
    // Unlike the missing file above, there is now a file with members, so the migration adds
    // settings_version at the end and leaves the order of the others alone.
    settings::migrate_settings_file();
    EXPECT_EQ(names_of(settings::load_settings()),
              QStringList({"gapless", "volume", "shuffle", "remove_played", "settings_version"}));
}

// An update reads the file afresh, changes the given members and writes everything back. Members
// it replaces keep their place, new ones go to the end, and members it does not know survive with
// their nested values. The exceptions are loop_single and remember_playlist, which are dropped on
// the way.
TEST_F(SettingsFolder, UpdateKeepsOrderAndOtherMembers)
{
    make_folder();
    write_bytes(settings_file(),
                R"({"shuffle": true, "custom": {"deep": [1, 2.5, "x"]}, "loop_single": true,)"
                R"( "volume": 40, "remember_playlist": false, "settings_version": 2, "n": NaN})");
    ASSERT_TRUE(settings::update_settings({{"volume", 55}, {"video_size", u"fill"}}));
    const json::Object after = settings::load_settings();
    EXPECT_EQ(names_of(after),
              QStringList({"shuffle", "custom", "volume", "settings_version", "n", "video_size"}));
    EXPECT_TRUE(*after.find(u"volume") == Value(55));
    EXPECT_TRUE(*after.find(u"custom") == Value(object_of({{"deep", Value(Array{Value(1), Value(2.5), Value(u"x")})}})));
    // Value's comparison treats NaN as equal to NaN. A comparison of plain doubles would be false
    // here even if the file were read correctly.
    EXPECT_TRUE(*after.find(u"n") == Value(NaN));

    // A change written by hand while the program runs survives the next update.
    json::Object edited = after;
    // The save stands in for an edit made outside the program. The update that follows passes only
    // volume, so "hand" can survive only if the file is read again.
    edited.set(QStringLiteral("hand"), Value(u"made"));
    ASSERT_TRUE(settings::save_settings(edited));
    ASSERT_TRUE(settings::update_settings({{"volume", 60}}));
    EXPECT_TRUE(*settings::load_settings().find(u"hand") == Value(u"made"));
}

// A repeated name gives one member: it stays where the name first appeared and takes the value
// that came last, here volume in first place with 20. The next update writes it once, so the
// repetition disappears from the file.
TEST_F(SettingsFolder, DuplicateNamesKeepFirstPlaceAndLastValue)
{
    make_folder();
    write_bytes(settings_file(), R"({"volume": 10, "shuffle": false, "volume": 20})");
    const json::Object read = settings::load_settings();
    EXPECT_EQ(names_of(read), QStringList({"volume", "shuffle"}));
    EXPECT_EQ(settings::effective_settings(Value(read)).volume, 20);
    ASSERT_TRUE(settings::update_settings({{"shuffle", true}}));
    EXPECT_EQ(read_bytes(settings_file()),
              lines({"{", "  \"volume\": 20,", "  \"shuffle\": true", "}"}));
}

TEST_F(SettingsFolder, DamagedFileGivesDefaultsAndIsReplacedByTheChange)
{
    // The warns flag separates content that cannot be parsed, which is logged, from valid JSON
    // that is not an object, which silently counts as empty.
    struct Case {
        const char *what;
        QByteArray bytes;
        bool warns;
    };
    const Case cases[] = {
        {"byte-order mark", QByteArray("\xEF\xBB\xBF{\"volume\": 20}"), true},
        {"not JSON", QByteArray("{\"volume\": 20,"), true},
        {"invalid UTF-8", QByteArray("{\"name\": \"\xFF\", \"volume\": 20}"), true},
        {"a list", QByteArray("[1, 2]"), false},
        {"a number", QByteArray("20"), false},
    };
    make_folder();
    for (const Case &c : cases) {
        write_bytes(settings_file(), c.bytes);
        // The log is shared by all cases of the loop, so each case measures from this count. A
        // damaged file adds two messages, because load_settings() and migrate_settings_file() each
        // read it once.
        const int before = log_count(QStringLiteral("settings.json could not be read; using defaults"));
        EXPECT_TRUE(settings::load_settings().empty()) << c.what;
        EXPECT_EQ(settings::migrate_settings_file(), settings::DEFAULTS) << c.what;
        EXPECT_EQ(read_bytes(settings_file()), c.bytes) << c.what;  // the migration wrote nothing
        EXPECT_EQ(log_count(QStringLiteral("settings.json could not be read; using defaults")) - before,
                  c.warns ? 2 : 0)
            << c.what;
        // A file that can be opened but not understood may be replaced. The update starts from an
        // empty object, so nothing of the damaged text remains and the file holds only the new
        // member. The next test shows the opposite rule for a file that cannot be opened.
        ASSERT_TRUE(settings::update_settings({{"deband", true}})) << c.what;
        EXPECT_EQ(read_bytes(settings_file()), lines({"{", "  \"deband\": true", "}"})) << c.what;
    }
}

#ifdef Q_OS_UNIX
// A file that exists but cannot be opened must not be taken for an empty one: an update would then
// replace all of the user's settings with a single member. Reading gives empty settings or
// defaults, and both ways of saving must refuse.
TEST_F(SettingsFolder, UnreadableFileIsNeverReplaced)
{
    make_folder();
    const QByteArray original = R"({"volume": 33, "custom": 1, "settings_version": 1})";
    write_bytes(settings_file(), original);
    // The folder can be written by anyone, so only the refusal keeps the file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // The temporary folder above this one is created for its owner alone. Without this step
    // another user could not get inside, and the calls would fail for the wrong reason.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(settings_file()).constData(), 0), 0);

    // Root can read a file whatever its mode, so the calls have to run as an ordinary user. The
    // callback returns a single bool, hence the chain of conditions, which stops at the first one
    // that does not hold.
    const bool refused = testsupport::as_ordinary_user([] {
        return settings::load_settings().empty()
            && !settings::update_settings({{"volume", 90}})
            && !settings::save_settings_at_close(90, true, false)
            && settings::migrate_settings_file() == settings::DEFAULTS;
    });
    EXPECT_TRUE(refused);
    // The mode is given back only so that the test itself can read the file and compare it with
    // the original.
    ASSERT_EQ(::chmod(QFile::encodeName(settings_file()).constData(), 0644), 0);
    EXPECT_EQ(read_bytes(settings_file()), original);
    EXPECT_FALSE(QFileInfo::exists(settings_file() + QStringLiteral(".tmp")));
}

TEST_F(SettingsFolder, FolderOrLinkLoopInPlaceOfTheFileIsNeverReplaced)
{
    make_folder();
    // Takes both counts first, so it can be used for several obstacles in one test. Each of the
    // four calls reads the file once and so logs one read warning. Only the update and the save at
    // close go on to report a failed save, because the migration returns the defaults without
    // trying to write.
    const auto check_refused = [&](const char *what) {
        const int reads = log_count(QStringLiteral("settings.json could not be read; using defaults"));
        const int saves = log_count(QStringLiteral("Could not save settings"));
        EXPECT_TRUE(settings::load_settings().empty()) << what;
        EXPECT_FALSE(settings::update_settings({{"volume", 90}})) << what;
        EXPECT_FALSE(settings::save_settings_at_close(90, true, false)) << what;
        EXPECT_EQ(settings::migrate_settings_file(), settings::DEFAULTS) << what;
        EXPECT_EQ(log_count(QStringLiteral("settings.json could not be read; using defaults")) - reads, 4)
            << what;
        EXPECT_EQ(log_count(QStringLiteral("Could not save settings")) - saves, 2) << what;
        EXPECT_FALSE(QFileInfo::exists(settings_file() + QStringLiteral(".tmp"))) << what;
    };

    // Creating the inner folder turns settings.json itself into a folder with content. Finding
    // "inside" afterwards proves that it was neither removed nor replaced.
    ASSERT_TRUE(QDir().mkpath(settings_file() + QStringLiteral("/inside")));
    check_refused("a folder");
    EXPECT_TRUE(QFileInfo(settings_file() + QStringLiteral("/inside")).isDir());
    // The name must be free again before the link below can be created.
    ASSERT_TRUE(QDir(settings_file()).removeRecursively());

    // A link that points at itself: opening it fails with a loop, not "missing".
    ASSERT_EQ(::symlink("settings.json", QFile::encodeName(settings_file()).constData()), 0);
    check_refused("a link loop");
    // Asks about the link itself. A plain check for existence would follow the loop and report the
    // file as missing.
    EXPECT_TRUE(QFileInfo(settings_file()).isSymLink());
}

#endif  // Q_OS_UNIX

TEST_F(SettingsFolder, SaveIntoAFolderThatCannotBeWritten)
{
    // A file where the folder should be: the folder cannot be created.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    write_bytes(folder, "not a folder");
    EXPECT_FALSE(settings::save_settings(object_of({{"volume", 1}})));
    EXPECT_EQ(log_count(QStringLiteral("Could not save settings")), 1);
    EXPECT_EQ(read_bytes(folder), QByteArray("not a folder"));
    // The file has to go before make_folder() can create a folder with the same name.
    ASSERT_TRUE(QFile::remove(folder));

    // The temporary file cannot be made: the old file stays complete.
    make_folder();
    ASSERT_TRUE(settings::save_settings(object_of({{"volume", 1}})));
    const QByteArray before = read_bytes(settings_file());
    // A folder that occupies the temporary name makes opening it for writing fail, even for root.
    // The save must stop there, before it touches settings.json.
    ASSERT_TRUE(QDir().mkpath(settings_file() + QStringLiteral(".tmp")));
    EXPECT_FALSE(settings::update_settings({{"volume", 2}}));
    // The count includes the failure from the first half of the test, so this save has added one
    // message.
    EXPECT_EQ(log_count(QStringLiteral("Could not save settings")), 2);
    EXPECT_EQ(read_bytes(settings_file()), before);
}

// The migration drops loop_single and remember_playlist, keeps everything else, and stores
// settings_version 2 as the sign that it has run. The unknown list "x" survives and is only laid
// out anew by the writer.
TEST_F(SettingsFolder, MigrationRunsOnce)
{
    make_folder();
    write_bytes(settings_file(), R"({"loop_single": true, "volume": 70, "remember_playlist": 1, "x": [1]})");
    const settings::EffectiveSettings s = settings::migrate_settings_file();
    EXPECT_EQ(s.volume, 70);
    EXPECT_EQ(read_bytes(settings_file()),
              lines({"{", "  \"volume\": 70,", "  \"x\": [", "    1", "  ],", "  \"settings_version\": 2", "}"}));

    // Already at version 2 (also as 2.0, also with legacy keys left): not written again.
    for (const QByteArray &current : {QByteArray(R"({"settings_version": 2, "loop_single": true})"),
                                      QByteArray(R"({"settings_version":2.0,"volume":5})")}) {
        // Both inputs are written on one line, unlike the writer's indented layout. Any rewrite
        // would therefore change the bytes, even if it kept the same members.
        write_bytes(settings_file(), current);
        settings::migrate_settings_file();
        EXPECT_EQ(read_bytes(settings_file()), current);
    }

    // Any other version is rewritten as the number 2, in its place.
    struct Case {
        QByteArray file;
        QByteArray expected;
    };
    // Only a number equal to 2 counts as current. The text "2", the value true and the higher
    // version 3 are all replaced by the number 2 at the position where the member already stood.
    const Case cases[] = {
        {R"({"settings_version": "2", "volume": 5})",
         lines({"{", "  \"settings_version\": 2,", "  \"volume\": 5", "}"})},
        {R"({"volume": 5, "settings_version": 3})",
         lines({"{", "  \"volume\": 5,", "  \"settings_version\": 2", "}"})},
        {R"({"settings_version": true})", lines({"{", "  \"settings_version\": 2", "}"})},
    };
    for (const Case &c : cases) {
        write_bytes(settings_file(), c.file);
        settings::migrate_settings_file();
        EXPECT_EQ(read_bytes(settings_file()), c.expected) << c.file.constData();
    }

    // An object without members is not written.
    write_bytes(settings_file(), "{}");
    settings::migrate_settings_file();
    EXPECT_EQ(read_bytes(settings_file()), QByteArray("{}"));
}

// The function only computes the new content from the old and leaves writing to its caller. The
// two legacy names are dropped, shuffle is changed in its place, and the missing volume and
// remove_played go to the end. The volume 150 is stored as given although volume_boost is absent;
// it is limited when the settings are validated.
TEST(SettingsClosing, SettingsToSave)
{
    const json::Object old = object_of({{"shuffle", true}, {"loop_single", true}, {"custom", 1},
                                        {"remember_playlist", false}});
    const json::Object out = settings::settings_to_save(Value(old), 150, false, true);
    EXPECT_EQ(names_of(out), QStringList({"shuffle", "custom", "volume", "remove_played"}));
    EXPECT_TRUE(*out.find(u"volume") == Value(150));
    EXPECT_TRUE(*out.find(u"shuffle") == Value(false));
    EXPECT_TRUE(*out.find(u"remove_played") == Value(true));

    // Old content that is not an object counts as empty, so the result holds just the three
    // values, in the order in which they are added.
    const json::Object fresh = settings::settings_to_save(Value(u"not a map"), 20, true, false);
    EXPECT_EQ(names_of(fresh), QStringList({"volume", "shuffle", "remove_played"}));
}

TEST_F(SettingsFolder, ClosingChangesOnlyItsThreeMembers)
{
    make_folder();
    write_bytes(settings_file(), R"({"volume": 20, "custom": "k", "shuffle": true, "settings_version": 2})");
    ASSERT_TRUE(settings::save_settings_at_close(150, false, false));
    // Volume and shuffle change where they stand. The file had no remove_played, so it is added at
    // the end, even after settings_version.
    EXPECT_EQ(read_bytes(settings_file()),
              lines({"{", "  \"volume\": 150,", "  \"custom\": \"k\",", "  \"shuffle\": false,",
                     "  \"settings_version\": 2,", "  \"remove_played\": false", "}"}));
}

// ---- Resume positions -------------------------------------------------------------------

json::Value entry(json::Value seconds, json::Value last_used)
{
    // One stored position is a two-element array: the seconds, then the time of last use. The
    // tests pass the seconds as qint64 and the time as a double because the file keeps the
    // difference: the first is written as 125, the second with its fraction.
    return json::Array{std::move(seconds), std::move(last_used)};
}

bool same_table(const logic::ResumeTable &a, const logic::ResumeTable &b)
{
    // Same keys, same order, values equal in type and value (NaN equals NaN).
    return a.members() == b.members();
}

TEST_F(SettingsFolder, PositionsRoundTripOnOneLine)
{
    logic::ResumeTable table;
    table.set(QStringLiteral("/music/caf\u00e9.flac"), entry(qint64(125), 1700000000.25));
    table.set(QStringLiteral("/music/b.flac"), entry(qint64(61), 1700000001.5));
    ASSERT_TRUE(settings::save_positions(table));
    EXPECT_EQ(read_bytes(settings::positions_path()),
              QByteArray(R"({"/music/caf\u00e9.flac": [125, 1700000000.25], "/music/b.flac": [61, 1700000001.5]})"));
    EXPECT_TRUE(same_table(settings::load_positions(), table));

    // A table past its limit keeps its order and its odd entries (they are
    // checked when used); the rules then bring it back to 200 at the next store.
    logic::ResumeTable big;
    // The names count down from 249, so the insertion order is not alphabetical and a writer that
    // sorted its keys would be noticed. The first entry is /v/249.mkv with 60 seconds and the
    // oldest time, 1000000000.5.
    for (int i = 0; i < 250; ++i)
        big.set(QStringLiteral("/v/%1.mkv").arg(249 - i), entry(qint64(60 + i), 1e9 + i + 0.5));
    big.set(QStringLiteral("/v/odd.mkv"), json::Value(QStringLiteral("text")));
    big.set(QStringLiteral("/v/huge.mkv"), entry(1e308, std::nan("")));
    // This folder does not exist yet, so the save has to create it. An explicit folder also takes
    // the place of the one set through use_folder().
    const QString other = folder + QStringLiteral("/other");
    ASSERT_TRUE(settings::save_positions(big, other));
    const QByteArray bytes = read_bytes(settings::positions_path(other));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(bytes.startsWith(R"({"/v/249.mkv": [60, 1000000000.5], "/v/248.mkv": [61, 1000000001.5], )"));
    EXPECT_TRUE(bytes.endsWith(R"("/v/odd.mkv": "text", "/v/huge.mkv": [1e+308, NaN]})"));
    logic::ResumeTable back = settings::load_positions(other);
    EXPECT_EQ(back.size(), 252);
    EXPECT_TRUE(same_table(back, big));
    // Hand-edited numbers never reach a conversion to an integer: no start point.
    EXPECT_EQ(logic::resume_start_for(back, QStringLiteral("/v/huge.mkv")), std::nullopt);
    EXPECT_EQ(logic::resume_start_for(back, QStringLiteral("/v/odd.mkv")), std::nullopt);
    EXPECT_EQ(logic::resume_start_for(back, QStringLiteral("/v/249.mkv")), 60);

    // Reading left all 252 entries in place. Storing one more makes the table trim itself to 200,
    // so the limit is applied by a store and not by loading or saving.
    logic::update_resume_table(back, QStringLiteral("/v/new.mkv"), 100.0, 4000.0, 2e9);
    EXPECT_EQ(back.size(), 200);
    ASSERT_TRUE(settings::save_positions(back, other));
    EXPECT_EQ(settings::load_positions(other).size(), 200);
    EXPECT_EQ(log_text(), QString());
}

TEST_F(SettingsFolder, PositionsLoadAndSaveChangeNothingElse)
{
    // A file as the program writes it, with values a hand or another version
    // may have left: a whole number written as a float, a whole "last used"
    // time as a float, a whole number beyond 64 bits, nested members out of
    // alphabetical order, odd shapes and non-finite numbers.
    const QByteArray file =
        R"({"/m/caf\u00e9.flac": [125.0, 1700000000.0], "/m/b.flac": [61, 1700000001.5], )"
        R"("/m/big.flac": [123456789012345678901234, 1.5], "/m/nested": {"z": 1, "a": [2.5, {"y": null, "b": true}]}, )"
        R"("/m/text": "text", "/m/odd": [NaN, -Infinity, 1e+16, -0.0], "/m/empty": []})";
    make_folder();
    write_bytes(settings::positions_path(), file);
    logic::ResumeTable table = settings::load_positions();
    // One entry for each of the seven paths: the odd shapes are carried along as they are and not
    // discarded on reading.
    EXPECT_EQ(table.size(), 7);
    ASSERT_TRUE(settings::save_positions(table));
    EXPECT_EQ(read_bytes(settings::positions_path()), file);

    // A store changes its own entry only; its "last used" time is a float
    // also when it has no fraction.
    logic::update_resume_table(table, QStringLiteral("/m/b.flac"), 300.0, 4000.0, 1700000100.0);
    ASSERT_TRUE(settings::save_positions(table));
    QByteArray changed = file;
    // The expected bytes are the original file with this one entry exchanged, so a change to any
    // other entry, or to the position of this one, fails the comparison.
    changed.replace(R"("/m/b.flac": [61, 1700000001.5])", R"("/m/b.flac": [300, 1700000100.0])");
    EXPECT_EQ(read_bytes(settings::positions_path()), changed);
    EXPECT_EQ(log_text(), QString());
}

// Unlike settings.json, a positions file that cannot be read leaves no message in the log. The
// cases are a missing file, a list, text that breaks off, a byte-order mark, and finally a folder
// under the file's name.
TEST_F(SettingsFolder, DamagedOrMissingPositionsGiveAnEmptyTableSilently)
{
    EXPECT_TRUE(settings::load_positions().empty());
    make_folder();
    for (const QByteArray &bytes : {QByteArray("[1, 2]"), QByteArray("{\"a\": [1,"), QByteArray("\xEF\xBB\xBF{}")}) {
        write_bytes(settings::positions_path(), bytes);
        EXPECT_TRUE(settings::load_positions().empty()) << bytes.constData();
    }
    ASSERT_TRUE(QFile::remove(settings::positions_path()));
    ASSERT_TRUE(QDir().mkpath(settings::positions_path()));
    EXPECT_TRUE(settings::load_positions().empty());
    EXPECT_EQ(log_text(), QString());
}

// The result is true only when a regular file was removed. Whatever else stands under the name is
// left alone, and none of the cases writes to the log.
TEST_F(SettingsFolder, ForgetPositions)
{
    EXPECT_FALSE(settings::forget_positions());  // missing: silent
    logic::ResumeTable table;
    table.set(QStringLiteral("/a"), entry(qint64(61), 1.5));
    ASSERT_TRUE(settings::save_positions(table));
    EXPECT_TRUE(settings::forget_positions());
    EXPECT_FALSE(QFileInfo::exists(settings::positions_path()));

    ASSERT_TRUE(QDir().mkpath(settings::positions_path()));
    EXPECT_FALSE(settings::forget_positions());  // a folder stays
    EXPECT_TRUE(QFileInfo(settings::positions_path()).isDir());
    ASSERT_TRUE(QDir().rmdir(settings::positions_path()));

    write_bytes(file(QStringLiteral("target.json")), "{}");
    // The target is relative, so the link points to the file next to it. Here the link is kept,
    // whereas forget_last_playlist() removes a link.
    ASSERT_TRUE(QFile::link(QStringLiteral("target.json"), settings::positions_path()));
    EXPECT_FALSE(settings::forget_positions());  // a link stays, and so does its target
    EXPECT_TRUE(QFileInfo(settings::positions_path()).isSymLink());
    EXPECT_EQ(log_text(), QString());
}

TEST_F(SettingsFolder, FailedPositionsSaveKeepsThePreviousFile)
{
    logic::ResumeTable table;
    table.set(QStringLiteral("/a"), entry(qint64(61), 1.5));
    ASSERT_TRUE(settings::save_positions(table));
    ASSERT_TRUE(QDir().mkpath(settings::positions_path() + QStringLiteral(".tmp")));
    // The table passed in is empty, so a save that went ahead would wipe the stored position of
    // /a. The folder under the temporary name makes it fail first, and the old entry must still
    // load.
    EXPECT_FALSE(settings::save_positions(logic::ResumeTable()));
    EXPECT_EQ(log_count(QStringLiteral("Could not save positions")), 1);
    EXPECT_TRUE(same_table(settings::load_positions(), table));
}

TEST_F(SettingsFolder, AReplaceThatFailsKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    // Each file the program replaces whole, written small first and then too
    // big for a disk that fills up, or over a folder that took its place.
    const QString big(200 * 1024, u'x');
    struct Kind {
        const char *name;
        std::function<bool(bool big)> save;
    };
    // Each entry calls the save function for one file. With false it writes small content that
    // fits; with true it puts the long text into a note, a key or a path, so the same checks can
    // run on all three files.
    const Kind kinds[] = {
        {"settings.json",
         [&](bool large) { return settings::save_settings(object_of({{"volume", 40}, {"note", large ? big : "a"}})); }},
        {"positions.json",
         [&](bool large) {
             logic::ResumeTable table;
             table.set(large ? big : QStringLiteral("/a"), entry(qint64(61), 1.5));
             return settings::save_positions(table);
         }},
        {"last-playlist.m3u8",
         [&](bool large) { return settings::save_last_playlist({large ? big : QStringLiteral("/a.mp3")}); }},
    };
    // Hidden entries are included so that a leftover temporary file is found under whatever name
    // it has. The folder must hold nothing but the file being tested, which is why each round ends
    // by removing what it created.
    const auto entries = [&] {
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        return QDir(folder).entryList(all, QDir::Name).join(u' ').toStdString();
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString target = file(QLatin1String(kind.name));
        ASSERT_TRUE(kind.save(false));
        const QByteArray before = read_bytes(target);
        {
            // The limit applies only inside this block and ends with the object. If it did not
            // take effect, the large save would succeed and prove nothing, so active() is checked
            // first.
            const testsupport::FileSizeLimit full(64 * 1024);
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(kind.save(true));
        }
        EXPECT_EQ(read_bytes(target), before);
        EXPECT_EQ(entries(), kind.name);

        // The rename fails: a folder with a file in it stands where the file was.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QDir().mkpath(target));
        // A file inside the folder keeps a rename from replacing it. The save that follows is the
        // small one, so it can write its temporary file and fails only at the last step; it must
        // then remove that temporary file.
        write_bytes(target + QStringLiteral("/inside"), "kept");
        EXPECT_FALSE(kind.save(false));
        EXPECT_EQ(read_bytes(target + QStringLiteral("/inside")), QByteArray("kept"));
        EXPECT_EQ(entries(), kind.name);
        ASSERT_TRUE(QDir(target).removeRecursively());
    }
}

// ---- The last playlist ------------------------------------------------------------------

TEST_F(SettingsFolder, LastPlaylistBytes)
{
    // An empty list still produces a file, with the header line alone. The line end here is a
    // plain \n, not json::SYSTEM_LINE_END as in settings.json, and the paths are written as UTF-8
    // without escapes.
    ASSERT_TRUE(settings::save_last_playlist(QStringList()));
    EXPECT_EQ(read_bytes(settings::last_playlist_path()), QByteArray("#EXTM3U\n"));
    ASSERT_TRUE(settings::save_last_playlist({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/caf\u00e9.flac")}));
    EXPECT_EQ(read_bytes(settings::last_playlist_path()),
              QByteArray("#EXTM3U\n/m/a.mp3\n/m/caf\xC3\xA9.flac\n"));
    EXPECT_FALSE(QFileInfo::exists(settings::last_playlist_path() + QStringLiteral(".tmp")));

    // A path that cannot be written as UTF-8 fails the save and keeps the old file.
    QString broken = QStringLiteral("/m/x");
    // Half of a surrogate pair has no UTF-8 form. Such a path makes the whole save fail, although
    // /m/ok.mp3 before it could be written, whereas a path with a line break is merely skipped.
    broken.append(QChar(0xD800));
    EXPECT_FALSE(settings::save_last_playlist({QStringLiteral("/m/ok.mp3"), broken}));
    EXPECT_EQ(log_count(QStringLiteral("Could not save the last playlist")), 1);
    EXPECT_EQ(read_bytes(settings::last_playlist_path()),
              QByteArray("#EXTM3U\n/m/a.mp3\n/m/caf\xC3\xA9.flac\n"));

    // A path with a line break cannot stand on one line: it is left out, with a warning.
    ASSERT_TRUE(settings::save_last_playlist(
        {QStringLiteral("/m/a.mp3"), QStringLiteral("/m/x\n/m/b.mp3"), QStringLiteral("/m/y\u2028.mp3"),
         QStringLiteral("/m/c.mp3")}));
    EXPECT_EQ(read_bytes(settings::last_playlist_path()), QByteArray("#EXTM3U\n/m/a.mp3\n/m/c.mp3\n"));
    EXPECT_EQ(log_count(QStringLiteral("Files left out of the last playlist (a line break in the name): 2")), 1);

    ASSERT_TRUE(QDir().mkpath(settings::last_playlist_path() + QStringLiteral(".tmp")));
    EXPECT_FALSE(settings::save_last_playlist({QStringLiteral("/m/b.mp3")}));
    EXPECT_EQ(log_count(QStringLiteral("Could not save the last playlist")), 2);
}

TEST_F(SettingsFolder, LastPlaylistReadsBackThroughThePlaylistReader)
{
    const QString music = folder + QStringLiteral("/music");
    ASSERT_TRUE(QDir().mkpath(music));
    QStringList paths;
    // The names are out of alphabetical order and contain a blank, a # and characters beyond
    // ASCII. The reader must keep the order and must not take a # inside a line for the start of a
    // comment.
    for (const QString &name : {QStringLiteral("b.mp3"), QStringLiteral("caf\u00e9 #1.flac"),
                                QStringLiteral("\U0001F600.ogg"), QStringLiteral("a.mp3")}) {
        write_bytes(music + QLatin1Char('/') + name, "x");
        paths << music + QLatin1Char('/') + name;
    }
    paths << paths.first();  // the store drops repeats; the file keeps them
    // An album kept as one file is listed as its cue sheet and comes back as it.
    write_bytes(music + QStringLiteral("/Album.flac"), "x");
    write_bytes(music + QStringLiteral("/Album.cue"), "FILE \"Album.flac\" WAVE\n");
    paths.insert(2, music + QStringLiteral("/Album.cue"));
    ASSERT_TRUE(settings::save_last_playlist(paths));
    // Compares the complete list, so the order, the repeated first path and the cue sheet in third
    // place must all survive the way through the file.
    EXPECT_EQ(media::read_playlist_file(settings::last_playlist_path()), paths);
}

TEST_F(SettingsFolder, ForgetLastPlaylist)
{
    EXPECT_FALSE(settings::forget_last_playlist());
    EXPECT_EQ(log_text(), QString());

    ASSERT_TRUE(settings::save_last_playlist({QStringLiteral("/a.mp3")}));
    EXPECT_TRUE(settings::forget_last_playlist());
    EXPECT_FALSE(QFileInfo::exists(settings::last_playlist_path()));

    // A link goes itself; its target stays.
    write_bytes(file(QStringLiteral("target.m3u8")), "#EXTM3U\n");
    // A removed link counts as success here, and the next check asks for the link itself, since a
    // check for existence would look at its target.
    ASSERT_TRUE(QFile::link(QStringLiteral("target.m3u8"), settings::last_playlist_path()));
    EXPECT_TRUE(settings::forget_last_playlist());
    EXPECT_FALSE(QFileInfo(settings::last_playlist_path()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("target.m3u8"))));

    ASSERT_TRUE(QDir().mkpath(settings::last_playlist_path()));
    EXPECT_FALSE(settings::forget_last_playlist());
    EXPECT_TRUE(QFileInfo(settings::last_playlist_path()).isDir());
    // A folder under this name stays in place, but unlike forget_positions() this function reports
    // the failure in the log. It is the only message of the test, as a missing file is not
    // reported.
    EXPECT_EQ(log_count(QStringLiteral("Could not remove the saved playlist")), 1);
}

// Only regular files under the old names are removed. The folder and the link placed under two of
// those names must stay, and so must settings.json. The result lists the names that were really
// deleted.
TEST_F(SettingsFolder, RemoveLegacyHistoryFiles)
{
    make_folder();
    write_bytes(file(QStringLiteral("resume.json")), "{}");
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("last_playlist.json"))));
    write_bytes(file(QStringLiteral("elsewhere")), "keep");
    ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere"), file(QStringLiteral("last_playlist.tmp"))));
    write_bytes(file(QStringLiteral("settings.json")), "{}");

    EXPECT_EQ(settings::remove_legacy_history_files(), QStringList({"resume.json"}));
    // The second call finds only the folder and the link, so its list is empty. Repeating the
    // cleanup does no harm.
    EXPECT_TRUE(settings::remove_legacy_history_files().isEmpty());
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("last_playlist.json"))).isDir());
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("last_playlist.tmp"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("settings.json"))));

    write_bytes(file(QStringLiteral("last_playlist.json.x")), "{}");
    const QString other = folder + QStringLiteral("/old");
    ASSERT_TRUE(QDir().mkpath(other));
    write_bytes(other + QStringLiteral("/last_playlist.tmp"), "");
    write_bytes(other + QStringLiteral("/resume.json"), "");
    // resume.json comes first although it was created last and sorts after the other name, so the
    // order is the function's own and does not depend on how the folder is listed.
    EXPECT_EQ(settings::remove_legacy_history_files(other),
              QStringList({"resume.json", "last_playlist.tmp"}));
    EXPECT_EQ(log_text(), QString());
}

}  // namespace
