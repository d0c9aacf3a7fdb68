// The interface scale decided at start-up and what Qt makes of it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace {

// Runs a helper program in a process of its own for each case and compares the scale it reports,
// its environment variables, Qt's ratio and its log with what is expected. start() prepares the
// environment and a fresh data directory, then gathers standard output into values and the log
// file into log, so no case sees the state of another. The values stay text: "1.0" and "1" are
// different results, and at() throws for a name the helper did not print.
struct Startup {
    std::map<QString, QString> values;
    QString log;
};

// One start-up: the scale step with the given setting, screen and system
// scale, then Qt's application object on the offscreen platform.
Startup start(const QString &ui_scale, const QString &screen, const QString &system,
          const std::optional<QString> &user_factor = std::nullopt)
{
    QTemporaryDir data;
    EXPECT_TRUE(data.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_DATA_DIR", data.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A scale variable inherited from the desktop running the tests would change the result, so
    // these go first; the user's factor is put in only after that.
    env.remove("QT_SCALE_FACTOR");
    env.remove("ORVO_SET_SCALE_FACTOR");
    env.remove("QT_ENABLE_HIGHDPI_SCALING");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    env.remove("QT_USE_PHYSICAL_DPI");
    if (user_factor)
        env.insert("QT_SCALE_FACTOR", *user_factor);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVO_SCALE_HELPER), {ui_scale, screen, system});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    Startup run;
    // Splits at the first blank only: "scale 1.5" becomes values["scale"] = "1.5". Lines without a
    // blank, such as the empty piece after the last newline, are dropped.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            run.values[QString::fromUtf8(line.left(blank))] = QString::fromUtf8(line.mid(blank + 1));
    }
    // Read before returning, since QTemporaryDir deletes the directory when data goes out of
    // scope.
    QFile log(data.filePath("orvo.log"));
    if (log.open(QIODevice::ReadOnly))
        run.log = QString::fromUtf8(log.readAll());
    return run;
}

}  // namespace

TEST(StartupScale, AutomaticOnATvScalesQtOnce)
{
    const Startup run = start("auto", "tv", "1.0");
    EXPECT_EQ(run.values.at("scale"), "1.5");
    EXPECT_EQ(run.values.at("QT_SCALE_FACTOR"), "1.5");
    EXPECT_EQ(run.values.at("ORVO_SET_SCALE_FACTOR"), "1");
    EXPECT_EQ(run.values.at("ratio"), "1.5");  // Qt draws at 150%
    EXPECT_EQ(run.values.at("reads"), "1");
    // The diagonal of 1209 x 680 mm is about 1387 mm, or 54.6 inches, logged rounded as 55.
    EXPECT_TRUE(run.log.contains(" INFO Screen: 1209 x 680 mm = 55\" -> TV; from EDID of HDMI-A-1 (\"TV\"). "
                                 "Interface size Automatic = 150%.\n"))
        << run.log.toStdString();
}

TEST(StartupScale, SystemScaleAndMonitorsLeaveQtAlone)
{
    // The system's 150% already covers the automatic 150%, so the remaining factor is 1.5 / 1.5 =
    // 1.0.
    const Startup tv = start("auto", "tv", "1.5");
    EXPECT_EQ(tv.values.at("scale"), "1.0");
    EXPECT_EQ(tv.values.at("QT_SCALE_FACTOR"), "-");
    EXPECT_EQ(tv.values.at("ORVO_SET_SCALE_FACTOR"), "-");
    EXPECT_EQ(tv.values.at("ratio"), "1.0");
    EXPECT_TRUE(tv.log.contains("Automatic = 150% (Windows already scales this screen to 150%, ORVO adds 100%).\n"))
        << tv.log.toStdString();

    const Startup monitor = start("auto", "monitor", "1.0");
    EXPECT_EQ(monitor.values.at("QT_SCALE_FACTOR"), "-");
    EXPECT_EQ(monitor.values.at("ratio"), "1.0");
    EXPECT_TRUE(monitor.log.contains(" INFO Screen: 600 x 340 mm = 27\" -> monitor; from EDID of DP-1."))
        << monitor.log.toStdString();
}

TEST(StartupScale, ChosenSizeOrTheUsersFactorSkipTheScreen)
{
    const Startup chosen = start("2", "tv", "1.0");
    EXPECT_EQ(chosen.values.at("QT_SCALE_FACTOR"), "2.0");
    EXPECT_EQ(chosen.values.at("ORVO_SET_SCALE_FACTOR"), "1");
    EXPECT_EQ(chosen.values.at("ratio"), "2.0");
    EXPECT_EQ(chosen.values.at("reads"), "1");  // only the later questions read it
    EXPECT_FALSE(chosen.log.contains("Screen:")) << chosen.log.toStdString();

    // ORVO_SET_SCALE_FACTOR stays "-" here, which tells the user's own factor from one set at
    // start-up.
    const Startup users = start("auto", "tv", "1.0", QString("1.25"));
    EXPECT_EQ(users.values.at("scale"), "1.25");
    EXPECT_EQ(users.values.at("QT_SCALE_FACTOR"), "1.25");
    EXPECT_EQ(users.values.at("ORVO_SET_SCALE_FACTOR"), "-");
    EXPECT_EQ(users.values.at("ratio"), "1.25");
    EXPECT_FALSE(users.log.contains("Screen:")) << users.log.toStdString();

    // The setting is reported unrounded, yet this close to 1 no factor reaches Qt.
    const Startup close_to_one = start("1.005", "tv", "1.0");
    EXPECT_EQ(close_to_one.values.at("scale"), "1.005");
    EXPECT_EQ(close_to_one.values.at("QT_SCALE_FACTOR"), "-");
}
