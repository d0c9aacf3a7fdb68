// Loop One as it sounds: a short tone repeats through a sound server of the
// test's own (tools/with-pulse) in real time, and what its null sink plays is
// recorded from the sink's monitor. Every seam between one play and the next
// must sound like gapless playback.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "support/testsupport.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int RATE = 44100;
constexpr double TONE_SECONDS = 1.5;
constexpr int REPEATS = 3;
// A repeat sounds gapless when it leaves less silence than this.
constexpr double SEAM_LIMIT_SECONDS = 0.05;
// Samples this close to zero are silence; the tone's peak is about 4,100.
constexpr int SILENT = 8;
// Silences shorter than this are not worth reporting.
constexpr int REPORTED_SAMPLES = RATE / 200;
constexpr int RECORDING_MS = 40000;

// The silences between sounds in a stream of samples fed to it piece by
// piece: the silence before the first sound and after the last do not count.
class Silences
{
public:
    struct Run {
        double at_s;
        double length_s;
    };

    void feed(const QByteArray &pcm)
    {
        _pending += pcm;
        const qsizetype count = _pending.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            qint16 sample = 0;
            std::memcpy(&sample, _pending.constData() + 2 * i, 2);
            if (std::abs(int(sample)) > SILENT) {
                if (_heard && _run >= REPORTED_SAMPLES)
                    runs.push_back({double(_at - _run) / RATE, double(_run) / RATE});
                if (_heard)
                    _longest = std::max(_longest, _run);
                _heard = true;
                _run = 0;
                ++_loud;
            } else if (_heard) {
                ++_run;
            }
            ++_at;
        }
        _pending.remove(0, count * 2);
    }

    // Seconds of sound so far.
    double loud_s() const { return double(_loud) / RATE; }
    // The longest silence between two sounds, however short.
    double longest_s() const { return double(_longest) / RATE; }

    std::vector<Run> runs;

private:
    QByteArray _pending;
    qint64 _at = 0;
    qint64 _run = 0;
    qint64 _loud = 0;
    qint64 _longest = 0;
    bool _heard = false;
};

// What the sound server's default output plays, recorded from its monitor
// while this lives: mono 16-bit samples. The recorder asks for no latency of
// its own: the sink keeps the long buffer the server gives it, as a sound
// card's output does, and a file loaded again only after its end is then
// heard to leave up to two seconds of silence.
class SinkRecording
{
public:
    SinkRecording()
    {
        _parec.start(QStringLiteral("parec"), {"--device=@DEFAULT_MONITOR@", "--format=s16le",
                                               "--rate=" + QString::number(RATE), "--channels=1", "--raw"});
        _parec.waitForStarted(10000);
    }
    ~SinkRecording()
    {
        _parec.kill();
        _parec.waitForFinished(5000);
    }
    SinkRecording(const SinkRecording &) = delete;
    SinkRecording &operator=(const SinkRecording &) = delete;

    // Feeds what was recorded since the last call; false once the recorder ended.
    bool read_into(Silences &silences)
    {
        const QByteArray pcm = _parec.readAllStandardOutput();
        _bytes += pcm.size();
        silences.feed(pcm);
        return _parec.state() == QProcess::Running;
    }
    qint64 bytes() const { return _bytes; }
    QString errors() { return QString::fromUtf8(_parec.readAllStandardError()); }

private:
    QProcess _parec;
    qint64 _bytes = 0;
};

QString describe(const std::vector<Silences::Run> &runs)
{
    QStringList parts;
    for (const Silences::Run &run : runs)
        parts << QStringLiteral("%1 ms at %2 s").arg(run.length_s * 1000, 0, 'f', 1).arg(run.at_s, 0, 'f', 3);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

}  // namespace

TEST(LoopOneSound, EveryRepeatFollowsOnWithoutSilence)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !testsupport::have_tool("parec"))
        GTEST_SKIP() << "needs a sound server of its own (tools/with-pulse) and parec";
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.flac");
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(RATE).arg(TONE_SECONDS),
                   "-c:a", "flac", tone});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();

    for (const bool gapless : {false, true}) {
        SCOPED_TRACE(gapless ? "gapless playback on" : "gapless playback off");
        auto w = std::make_unique<MediaWindow>();
        ASSERT_NE(w->player, nullptr);
        player::set_prop(w->player, "vo", "null");
        ASSERT_TRUE(player::set_prop(w->player, "ao", "pulse"));
        w->volume_slider->setValue(100);
        w->shuffle_enabled = false;
        windowsupport::fill(*w, {tone});
        w->set_gapless(gapless);
        w->set_loop_mode(QLatin1String(logic::LOOP_ONE));

        SinkRecording recording;
        Silences silences;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recording.read_into(silences) || recording.bytes() > 0; }, 10000));
        ASSERT_GT(recording.bytes(), 0) << recording.errors().toStdString();

        int starts = 0;
        double started = w->_play_started;
        w->play_index(0);
        // Until the tone has sounded into its fourth play: three seams lie behind.
        const bool heard = QTest::qWaitFor(
            [&] {
                if (w->_play_started != started) {
                    started = w->_play_started;
                    ++starts;
                }
                return !recording.read_into(silences) || silences.loud_s() >= (REPEATS + 0.3) * TONE_SECONDS;
            },
            RECORDING_MS);
        ASSERT_TRUE(heard) << "sound heard: " << silences.loud_s() << " s";
        ASSERT_GE(silences.loud_s(), (REPEATS + 0.3) * TONE_SECONDS) << recording.errors().toStdString();

        EXPECT_GE(starts, REPEATS + 1) << "each repeat is a start of the window's own";
        EXPECT_EQ(w->_loadfile_count, 1) << "the engine went on into each repeat by itself";
        EXPECT_EQ(w->current_index(), 0);
        EXPECT_EQ(windowsupport::status(*w), "Playing: tone.flac");
        const QString heard_silences = describe(silences.runs);
        EXPECT_LT(silences.longest_s(), SEAM_LIMIT_SECONDS) << "silences: " << heard_silences.toStdString();
        std::cout << (gapless ? "gapless on" : "gapless off") << ": longest silence between sounds "
                  << silences.longest_s() * 1000 << " ms; of 5 ms or more: " << heard_silences.toStdString()
                  << std::endl;
        w->close();
    }
}
