// Small helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QtGlobal>

#include <functional>

namespace scanner {
struct Batch;
}

namespace testsupport {

// A scanner batch of these paths, with the rows a walk would make of them
// (found: as many as there are paths).
scanner::Batch batch_of(const QStringList &paths);
// The paths of a batch's rows, in order.
QStringList paths_of(const scanner::Batch &batch);
// Whether every row of a batch holds what store::make_entry makes of its path:
// the key, the search text and the kind.
::testing::AssertionResult rows_made_whole(const scanner::Batch &batch);

// Folder of the media files made for this test run (see tools/make-test-media).
QString media_dir();
// A media file from that folder; the files are made on first use.
QString media_file(const QString &name);
// The source tree, for committed fixtures.
QString source_dir();

// The uid and gid of the user "nobody", whose rights the permission tests borrow.
inline constexpr unsigned NOBODY_ID = 65534;

// Runs `check` with the rights of an ordinary user ("nobody") and answers what
// it answered: root reads and writes every file whatever its permissions, so as
// root the check runs in a child process that has given up its rights first
// (what `setpriv --reuid` does for a command). Not root: `check` runs here.
bool as_ordinary_user(const std::function<bool()> &check);

// Points the program's Data folder at the test program's own folder
// (ORVO_DATA_DIR, set by the test entry), so that settings, positions and
// playlists a test makes the program write never reach the user's folders.
// Register once per test program that builds windows:
//   ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder)
class OwnDataFolder : public ::testing::Environment {
public:
    void SetUp() override;
};

// What a program run by run_program did: its exit code (-1 when it did not
// start or was stopped at the time limit) and what it wrote.
struct ProgramRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;

    // What it wrote, as text.
    QString out_text() const { return QString::fromUtf8(out); }
    QString err_text() const { return QString::fromUtf8(err); }
};

// Runs `program` to its end while this program's event loop keeps running,
// so that the other program can ask this one something (the clipboard's
// contents, the accessibility tree, a bus object). Stopped after `seconds`.
// `input` goes to its standard input, which is then closed.
ProgramRun run_program(const QString &program, const QStringList &arguments, int seconds = 60,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                       const QByteArray &input = {});
// True when `program` is found through PATH.
bool have_tool(const QString &program);
// The SHA-256 of a file's bytes, in hexadecimal; empty when it cannot be read.
QByteArray file_checksum(const QString &path);

// Stands in for the desktop: takes the addresses handed to it, e.g.
//   QDesktopServices::setUrlHandler("file", &catcher, "open")
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// While it lives, no file this process writes may grow past `bytes` (a full
// disk in miniature); a write beyond fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // Whether the limit could be set.
    bool active() const { return _active; }

private:
    bool _active = false;
    unsigned long long _before = 0;
};

// A file that holds up whoever reads it, as a file on a network share that
// went away does: a named pipe at `path`. A reader waits in it until
// release(), then reads it as empty; the pipe is removed then.
class StuckFile {
public:
    explicit StuckFile(const QString &path);
    ~StuckFile();
    StuckFile(const StuckFile &) = delete;
    StuckFile &operator=(const StuckFile &) = delete;
    bool made() const { return _made; }
    // Waits, at most `ms`, until a reader is held in the file; it stays held.
    bool wait_for_reader(int ms);
    // Lets a reader held in the file go on.
    void release();

private:
    QByteArray _path;
    bool _made = false;
    int _writer = -1;
};

// The log records the code under test makes while this lives, written to a
// log file of its own ("keep" mode, information level and up).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    // The log file's text so far.
    QString text() const;

private:
    QTemporaryDir _dir;
};

// An X server of the test's own on a display it picks itself (-displayfd),
// which the test may take away.
struct OwnXServer {
    QProcess server;
    QString display;  // ":N"; empty when the server did not start

    explicit OwnXServer(const QString &screen = QStringLiteral("1280x720x24"));
    ~OwnXServer();
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;
    // Ends the server, as a logout or a crashed X server does.
    void take_away();
};

}  // namespace testsupport
