// An error that escapes a slot is caught by the application object: logged,
// shown in the status line, and the program keeps running.
#include "core/logsetup.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Covers three ways into a slot: a timer, a click and a queued call. The helper runs as its own
// process, so an exception that got through would end the helper and not the test.
TEST(ErrorNotice, AnErrorInASlotIsShownAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    const testsupport::ProgramRun run =
        testsupport::run_program(QStringLiteral(ORVO_ERROR_NOTICE_HELPER), {dir.filePath("log")});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QString notice = "status: Something went wrong - ORVO kept running. Details were saved in orvo.log.";
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    // The whole output is compared in order: one notice per error, then "alive", which shows that
    // the helper still ran after the third.
    EXPECT_EQ(lines, QStringList({notice, notice, notice, "alive"}));

    QFile log(QDir(dir.filePath("log")).filePath(QLatin1String(logsetup::LOG_NAME)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The log has to name each exception's type as well as its text.
    for (const char *error : {"std::runtime_error: thrown by a timer", "std::logic_error: thrown by a click",
                              "std::out_of_range: thrown by a queued call"})
        EXPECT_TRUE(text.contains(QLatin1String(error))) << error << "\n" << text.toStdString();
}
