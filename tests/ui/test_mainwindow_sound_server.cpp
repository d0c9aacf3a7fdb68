// The window with a real sound server (PulseAudio, tools/with-pulse): what
// the desktop's sound mixer lists for a playing song, and the sound server
// the Settings window names.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 15000;

// One property of the sound server's playing streams, as `pactl list
// sink-inputs` prints it, for every stream.
QStringList stream_property(const QString &name)
{
    const QString listing = testsupport::run_program("pactl", {"list", "sink-inputs"}).out_text();
    QStringList values;
    const QRegularExpression line(QStringLiteral("^\\s*%1 = \"(.*)\"$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(listing); match.hasNext();)
        values << match.next().captured(1);
    return values;
}

}  // namespace

TEST(SoundServer, TheMixerListsTheSongByItsTitleAndTheSettingsNameTheServer)
{
    if (!qEnvironmentVariableIsSet("PULSE_SERVER") || !testsupport::have_tool("pactl"))
        GTEST_SKIP() << "no sound server of the test's own (PulseAudio is not installed)";
    QTemporaryDir dir;
    const QString song = dir.filePath("song3.flac");
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "anullsrc=channel_layout=stereo:sample_rate=44100", "-t", "600", "-metadata", "title=Song 3",
                   "-c:a", "flac", song});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();

    settings::save_settings({});
    MediaWindow w;  // the engine's own sound output, as a user gets it
    ASSERT_NE(w.player, nullptr);
    player::set_prop(w.player, "vo", "null");
    // Before anything plays, the session's sockets tell the server.
    EXPECT_EQ(w.sound_server_name(), "PulseAudio");
    windowsupport::fill(w, {song});
    w.play_index(0);
    ASSERT_TRUE(windowsupport::plays(w, song, 0.3));
    EXPECT_EQ(player::get_text(w.player, "current-ao").value, "pulse");
    EXPECT_EQ(w.sound_server_name(), "PulseAudio");

    // The stream is the song's, not the engine's.
    ASSERT_TRUE(QTest::qWaitFor([] { return !stream_property("media.name").isEmpty(); }, WAIT_MS));
    EXPECT_EQ(stream_property("media.name"), QStringList{"Song 3"});
    EXPECT_EQ(stream_property("application.name"), QStringList{"ORVO"});

    // The Settings name the server that plays, and nothing of PipeWire.
    SettingsDialog dialog(w, true);
    ASSERT_NE(dialog.exclusive_output, nullptr);
    EXPECT_EQ(dialog.exclusive_output->itemText(0), "Through PulseAudio (shared)");
    int notes = 0;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        EXPECT_FALSE(label->text().contains(QLatin1String("PipeWire"))) << label->text().toStdString();
        notes += label->text().contains(QLatin1String("ORVO plays through PulseAudio and says so"));
    }
    EXPECT_EQ(notes, 1);
}
