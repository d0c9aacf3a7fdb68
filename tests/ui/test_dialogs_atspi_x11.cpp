// What a screen reader hears of the dialogs: their windows and the controls
// with names of their own, read by another program through AT-SPI while the
// dialogs are open. Runs with the toolkit's accessibility bridge on, in a
// session bus of its own (see test_dialogs_atspi_x11.cmake).
#include "recording_window.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

struct Node {
    QString role;
    QString name;
    QStringList labelled_by;
    QString window;  // the name of the dialog it is in
};

void flatten(const QJsonObject &object, const QString &window, QList<Node> &out)
{
    const QString role = object.value(QStringLiteral("role")).toString();
    const QString name = object.value(QStringLiteral("name")).toString();
    QStringList labelled_by;
    for (const QJsonValue &v : object.value(QStringLiteral("labelled_by")).toArray())
        labelled_by << v.toString();
    const QString here = role == "dialog" ? name : window;
    out << Node{role, name, labelled_by, here};
    for (const QJsonValue &child : object.value(QStringLiteral("children")).toArray())
        flatten(child.toObject(), here, out);
}

// Everything this program shows, as the accessibility bus tells another
// program. The event loop runs meanwhile, so the answers can come.
QList<Node> what_a_screen_reader_sees()
{
    const testsupport::ProgramRun reader = testsupport::run_program(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(ORVO_SOURCE_DIR "/tests/ui/atspi_tree.py"),
         QString::number(QCoreApplication::applicationPid()), QStringLiteral("60")},
        90);
    if (reader.exit_code != 0) {
        ADD_FAILURE() << "the AT-SPI reader failed: " << reader.err.toStdString();
        return {};
    }
    QList<Node> nodes;
    flatten(QJsonDocument::fromJson(reader.out).object(), QString(), nodes);
    return nodes;
}

// Whether a node in the dialog `window` has this name and a role `role_is` accepts.
bool heard(const QList<Node> &nodes, const QString &window, const QString &name,
           const std::function<bool(const QString &)> &role_is)
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node &n) { return n.window == window && n.name == name && role_is(n.role); });
}

bool heard(const QList<Node> &nodes, const QString &window, const QString &role, const QString &name)
{
    return heard(nodes, window, name, [&](const QString &r) { return r == role; });
}

std::string listing(const QList<Node> &nodes)
{
    std::string out;
    for (const Node &n : nodes)
        out += "  [" + n.window.toStdString() + "] " + n.role.toStdString() + ": " + n.name.toStdString() + "\n";
    return out;
}

TEST(ScreenReader, HearsTheDialogsAndTheirNamedControls)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    RecordingWindow win;
    win.setWindowTitle(QStringLiteral("ORVO"));
    win.show();
    HelpDialog help;
    help.show();
    AboutDialog about;
    about.show();
    TextDialog licence(&win, QStringLiteral("Licence"), QStringLiteral("The licence text"));
    licence.show();
    SettingsDialog settings(win);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

    const QList<Node> nodes = what_a_screen_reader_sees();
    ASSERT_FALSE(nodes.isEmpty());
    SCOPED_TRACE(listing(nodes));

    // The Help window: its two text panes by their own names.
    EXPECT_TRUE(heard(nodes, "ORVO help", "dialog", "ORVO help"));
    EXPECT_TRUE(heard(nodes, "ORVO help", "page tab", "How do I..."));
    EXPECT_TRUE(heard(nodes, "ORVO help", "page tab", "Keyboard"));
    const auto pane = [](const QString &role) { return role != "page tab" && role != "dialog"; };
    EXPECT_TRUE(heard(nodes, "ORVO help", "How do I", pane)) << "the how-to pane is not announced as \"How do I\"";
    EXPECT_TRUE(heard(nodes, "ORVO help", "push button", "About ORVO..."));
    EXPECT_TRUE(heard(nodes, "ORVO help", "push button", "Close"));

    // The About window: the copy button says what it copies.
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Copy the address of the releases page"));
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Copy version info"));
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Open log folder"));

    // The viewer: its text pane by the window's title.
    EXPECT_TRUE(heard(nodes, "Licence", "Licence", pane)) << "the viewer's text pane is not announced by its title";

    // The Settings window and its bottom row.
    EXPECT_TRUE(heard(nodes, "ORVO settings", "dialog", "ORVO settings"));
    for (const char *button : {"Help", "About ORVO", "Close"})
        EXPECT_TRUE(heard(nodes, "ORVO settings", "push button", QString::fromLatin1(button))) << button;
    EXPECT_TRUE(heard(nodes, "ORVO settings", "label", "Look and size"));

    // Its rows: each box and button by its own text; each choice by the
    // label it is labelled by (on Linux the toolkit gives a combo box's
    // current text as its name, and its label through a relation).
    for (const char *box : {"High contrast (black, white and yellow)",
                            "Media keys work while ORVO is in the background (desktop media controls, MPRIS)",
                            "Show ORVO in the app menu and in \"Open With\" in the file manager",
                            "Start ORVO when I sign in", "Always play videos in fullscreen",
                            "Remove each track from the list after it has played",
                            "Keep the playback speed for the next tracks (until ORVO closes)",
                            "Even out loud and quiet parts (volume normaliser)",
                            "Allow the volume to go up to 150% (for quiet files)",
                            "Continue long files (20 minutes or more) where I stopped",
                            "Open the last playlist when ORVO starts",
                            "Deband (smooth stripes in dark scenes and cartoons)",
                            "Gapless playback (prefetch the next track)", "Exclusive audio (bit-perfect)",
                            "Show subtitles", "Dark box behind subtitles (easier to read)"})
        EXPECT_TRUE(heard(nodes, "ORVO settings", "check box", QString::fromUtf8(box))) << box;
    for (const char *button : {"Apply now (restarts ORVO)", "Make ORVO my default player", "Forget saved places",
                               "Open shaders folder"})
        EXPECT_TRUE(heard(nodes, "ORVO settings", "push button", QString::fromUtf8(button))) << button;
    const struct {
        const char *label;
        const char *shown;
    } choices[] = {
        {"Interface size:", "Automatic (bigger on a TV)"},
        {"TV size in fullscreen:", "Automatic (big on a TV in fullscreen)"},
        {"Video size:", "Fit (whole picture)"},
        {"Sound preset:", "Off (sound as it is)"},
        {"Video upscaling:", "Standard"},
        {"Picture sharpening:", "Automatic (built-in sharpening filter, low-quality videos only)"},
        {"ReplayGain:", "Off"},
        {"Subtitle size:", "Normal"},
        {"Log:", "Clear it when ORVO closes (kept only after an error)"},
    };
    for (const auto &c : choices) {
        const bool found = std::any_of(nodes.begin(), nodes.end(), [&](const Node &n) {
            return n.window == "ORVO settings" && n.role == "combo box" && n.name == QString::fromUtf8(c.shown)
                   && n.labelled_by.contains(QString::fromUtf8(c.label));
        });
        EXPECT_TRUE(found) << c.label;
    }

    // The keyboard table's pane once its tab is in front.
    help.findChild<QTabWidget *>()->setCurrentIndex(1);
    const QList<Node> again = what_a_screen_reader_sees();
    EXPECT_TRUE(heard(again, "ORVO help", "Keyboard shortcuts", pane)) << listing(again);
}

}  // namespace
