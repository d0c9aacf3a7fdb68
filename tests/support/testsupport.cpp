/*
 * Gives the tests their surroundings: media files, other programs, a display, and scanner batches
 * to compare. Several classes here hold a condition for as long as they live, such as a file size
 * limit, a blocked reader, a log or an X server, and their destructors end it, so a test that
 * returns early still cleans up. The free functions report failure through what they return, while
 * the data folder's SetUp uses assertions.
 */
#include "support/testsupport.h"

#include "core/scanner.h"

#include "core/logsetup.h"
#include "core/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

QString media_dir()
{
    const QByteArray env = qgetenv("ORVO_TEST_MEDIA_DIR");
    // A variable that is set but empty counts as unset, and the folder compiled in is used.
    return env.isEmpty() ? QStringLiteral(ORVO_TEST_MEDIA_DIR) : QString::fromUtf8(env);
}

QString media_file(const QString &name)
{
    const QString dir = media_dir();
    // The stamp decides, not the file asked for: a folder without it is handed to the tool even if
    // that file is already there.
    if (!QFileInfo::exists(dir + QStringLiteral("/.complete-v6"))) {  // the stamp tools/make-test-media leaves
        // Made on first use, so that a test program also runs on its own.
        QProcess::execute(source_dir() + QStringLiteral("/tools/make-test-media"), {dir});
    }
    return QDir(dir).filePath(name);
}

QString source_dir()
{
    return QStringLiteral(ORVO_SOURCE_DIR);
}

ProgramRun run_program(const QString &program, const QStringList &arguments, int seconds,
                       const QProcessEnvironment &env, const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, {}, process.errorString().toUtf8()};
    if (!input.isEmpty())
        process.write(input);
    // What was written above still goes out first; then a program that reads its input to the end
    // can finish.
    process.closeWriteChannel();
    // A real event loop, not a polling wait: the other program may ask this
    // one many questions in turn, and each answer would wait for the poll.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    limit.start(seconds * 1000);
    // A process that has already ended will not send finished again, so entering the loop would
    // wait out the whole time limit.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Both the timer and the finished signal quit the loop; the process state tells which it was.
    const bool ended = process.state() == QProcess::NotRunning;
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    // A crash also gives -1, since the exit code means nothing then. Output written before a crash
    // or a stop is still returned.
    ProgramRun run{ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput(), process.readAllStandardError()};
    if (!ended)
        run.err += "\n(stopped after the time limit)";
    return run;
}

bool have_tool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray file_checksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

bool as_ordinary_user(const std::function<bool()> &check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    // The child works on a copy of this process: only its exit code comes back, 0 for true, so
    // variables that `check` changes keep their old values in the parent. _exit skips the exit
    // handlers and stream flushing that belong to the parent.
    if (child == 0) {
        // The order matters: groups and gid can be changed only while still root, so setuid comes
        // last. If any step fails, `check` does not run and the answer is false.
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY_ID) == 0 && ::setuid(NOBODY_ID) == 0
            && check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    // A child ended by a signal, for example by a crash in `check`, counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void OwnDataFolder::SetUp()
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("ORVO_DATA_DIR"));
    ASSERT_TRUE(paths::init_data_dir().portable);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // By default this signal ends the process; once it is ignored, the write that goes too far
    // returns an error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit now{};
    if (getrlimit(RLIMIT_FSIZE, &now) != 0)
        return;
    _before = now.rlim_cur;
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without special rights.
    now.rlim_cur = static_cast<rlim_t>(bytes);
    _active = setrlimit(RLIMIT_FSIZE, &now) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit now{};
    if (_active && getrlimit(RLIMIT_FSIZE, &now) == 0) {
        now.rlim_cur = static_cast<rlim_t>(_before);
        setrlimit(RLIMIT_FSIZE, &now);
    }
}

StuckFile::StuckFile(const QString &path) : _path(QFile::encodeName(path))
{
    _made = ::mkfifo(_path.constData(), 0644) == 0;
}

StuckFile::~StuckFile()
{
    release();
}

bool StuckFile::wait_for_reader(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (_writer < 0) {
        // Without a reader a writer that does not wait is refused; with one,
        // the reader's open returns and its read waits for what is written.
        _writer = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // The check follows the attempt, so even with `ms` at 0 the pipe is tried once. A pipe
        // that could not be made ends the wait at once.
        if (_writer >= 0 || !_made || timer.elapsed() > ms)
            break;
        QThread::msleep(2);
    }
    // The writing end stays open in _writer and nothing is written to it, which is what keeps the
    // reader waiting.
    return _writer >= 0;
}

void StuckFile::release()
{
    // _made also tells whether the pipe is still there, so the destructor does nothing after an
    // earlier release().
    if (!_made)
        return;
    if (_writer < 0)
        _writer = ::open(_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // a reader held in its open
    if (_writer >= 0)
        ::close(_writer);  // the reader reads the end
    _writer = -1;
    ::unlink(_path.constData());
    _made = false;
}

LogCapture::LogCapture()
{
    logsetup::setup_logging(QStringLiteral("keep"), _dir.path());
}

LogCapture::~LogCapture()
{
    logsetup::finish_logging(QStringLiteral("keep"), _dir.path());
}

// Opens the file anew on each call, so records written since the last call are included; a file
// that cannot be opened reads as empty.
QString LogCapture::text() const
{
    QFile file(_dir.filePath(QLatin1String(logsetup::LOG_NAME)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

OwnXServer::OwnXServer(const QString &screen)
{
    // The server keeps none of the test's descriptors, and ends with the
    // thread that started it: a death test's parent waits for the end of its
    // child's pipe, which a server left running by a child that failed early
    // would otherwise hold open until the timeout. Qt's own pipes close on
    // exec anyway.
    server.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // This runs in the child before Xvfb starts. Descriptors 0 to 2 are its standard streams,
        // and 1 carries the display number back. The cap keeps the loop short where the limit is
        // huge: with a limit of 1024 it ends at 1023, with a million at 4095.
        const int last = int(::sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < last && fd < 4096; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                ::close(fd);
        }
    });
    server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    QElapsedTimer timer;
    timer.start();
    QByteArray number;
    // The number may arrive in pieces, and only the newline shows that it is whole: "1" and then
    // "2\n" gives ":12". The loop also ends when the server exits or 15 seconds have passed, and
    // display then stays empty.
    while (timer.elapsed() < 15000 && !number.endsWith('\n') && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    if (number.endsWith('\n'))
        display = u':' + QString::fromLatin1(number.trimmed());
}

OwnXServer::~OwnXServer()
{
    take_away();
}

void OwnXServer::take_away()
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate();
    // A server that ignores the polite request for five seconds is killed, so the test does not
    // leave it running.
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

scanner::Batch batch_of(const QStringList &paths)
{
    store::BlockBuilder builder(scanner::BATCH_MAX_ITEMS, true);
    for (const QString &path : paths)
        builder.add(path);
    scanner::Batch batch;
    batch.rows = builder.finish_batch();
    batch.found = paths.size();
    // An empty list has no first row, so first_key keeps its default.
    if (!batch.rows.keys.empty())
        batch.first_key = batch.rows.keys.front();
    return batch;
}

QStringList paths_of(const scanner::Batch &batch)
{
    QStringList paths;
    for (const store::BlockPtr &block : batch.rows.blocks) {
        for (int i = 0; i < block->size(); ++i)
            paths.push_back(block->path(i));
    }
    return paths;
}

::testing::AssertionResult rows_made_whole(const scanner::Batch &batch)
{
    // `k` counts rows across all blocks, because the keys form one list while `i` starts again in
    // each block. With blocks of 3 and 2 rows, the last row has i = 1 and k = 4.
    std::size_t k = 0;
    for (const store::BlockPtr &block : batch.rows.blocks) {
        for (int i = 0; i < block->size(); ++i, ++k) {
            const QString path = block->path(i);
            const store::PlaylistEntry entry = store::make_entry(path);
            const std::string search = block->search_text(i);
            // The bound is tested first, so a batch with too few keys fails here instead of being
            // read past its end.
            if (k >= batch.rows.keys.size() || batch.rows.keys[k] != entry.key || search != entry.search ||
                block->kind(i) != store::kind_of(path))
                return ::testing::AssertionFailure() << "row " << k << " (" << path.toStdString() << ")";
        }
    }
    // Catches keys left over after the last row, which the loop cannot see.
    if (k != batch.rows.keys.size())
        return ::testing::AssertionFailure() << k << " rows, " << batch.rows.keys.size() << " keys";
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
