/*
 * Mounts small file systems for tests and runs the trash command-line tools against a home folder
 * of the test's choosing. A Drive reports a failed setup through its error text instead of
 * throwing, and unmounts on destruction what it mounted. The environment from home_env is meant
 * for trash_list and trash_restore.
 */
#include "support/drives.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace testsupport {

Drive::Drive(const QString &parent, const QString &type, const QString &name)
{
    dir = QDir(parent).filePath(name);
    QDir().mkpath(dir);
    // The folder already exists at this point, so without root it is simply left unmounted.
    if (::geteuid() != 0) {
        error = QStringLiteral("mounting needs root");
        return;
    }
    ProgramRun run;
    if (type == u"ext4") {
        const QString image = QDir(parent).filePath(QStringLiteral("stick.img"));
        QFile file(image);
        // The image is 8 << 20 bytes, which is 8 MiB.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20)) {
            error = QStringLiteral("no image");
            return;
        }
        file.close();
        // The -F is needed because the target is a plain file, not a block device.
        run = run_program(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
        if (run.exit_code != 0) {
            error = QStringLiteral("mkfs.ext4: ") + run.err_text();
            return;
        }
        run = run_program(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, dir});
    } else {
        run = run_program(QStringLiteral("mount"), {QStringLiteral("-t"), type, QStringLiteral("-o"),
                                                 QStringLiteral("size=4m"), QStringLiteral("none"), dir});
    }
    mounted = run.exit_code == 0;
    if (!mounted)
        error = QStringLiteral("mount: ") + run.err_text();
}

Drive::~Drive()
{
    if (!mounted)
        return;
    // A busy file system refuses the first call; -l detaches it at once and finishes later.
    if (run_program(QStringLiteral("umount"), {dir}).exit_code != 0)
        run_program(QStringLiteral("umount"), {QStringLiteral("-l"), dir});
}

QProcessEnvironment home_env(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // If set, it would take precedence over HOME and lead the tools to another trash folder.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    return env;
}

QStringList trash_list(const QProcessEnvironment &env, const QString &prefix)
{
    const ProgramRun run = run_program(QStringLiteral("trash-list"), {}, 60, env);
    EXPECT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    QStringList lines;
    for (const QString &line : run.out_text().split(u'\n', Qt::SkipEmptyParts)) {
        // A line starts with 19 characters of date and time and a space, so the path begins at 20.
        if (line.mid(20).startsWith(prefix))
            lines << line;
    }
    return lines;
}

ProgramRun trash_restore(const QProcessEnvironment &env, const QString &folder)
{
    // The tool asks which entry to restore; the input picks number 0.
    return run_program(QStringLiteral("trash-restore"), {folder}, 60, env, "0\n");
}

}  // namespace testsupport
