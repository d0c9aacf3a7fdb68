// The six sections of the Settings window against a recording stand-in for the
// main window (offscreen): the page's rows in order with their texts, tips and
// names, the state every row starts in, the one window command each change
// gives with its exact arguments, the mirrors of the window's own boxes, the
// boxes put back after a refused change, the Linux output row, the shader
// note and the log note. Both platform forms are built here.
#include "core/json.h"
#include "core/paths.h"
#include "core/settings.h"
#include "engine/player.h"
#include "recording_window.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// GoogleTest finds this overload through the namespace of its argument. QString lives in the
// global namespace, so the function must stay outside the unnamed namespace below. Moved inside,
// it would be silently ignored and failed comparisons would no longer show readable text. The
// quotes make an empty string or a trailing space visible in a failure message.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The initialiser runs before main, so the environment is registered before the first test starts.
// GoogleTest takes ownership of the object and deletes it itself; nothing here may do so. The
// pointer exists just to have something to initialise, hence maybe_unused. TheDataFolderText below
// relies on this environment for a Data folder named by ORVO_DATA_DIR.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// ---- Reading the page back --------------------------------------------------------------------

QString head(const QString &text, int length = 39)
{
    // A text of exactly the given length is returned whole, without dots. With the default of 39,
    // "No shader files found yet." (26 characters) stays as it is, while "Big text and buttons on
    // a TV or large screen" becomes its first 39 characters, ending in "large s", plus "...". The
    // shortened strings expected in the tests below are cut by this rule, so a new length means
    // rewriting them.
    return text.size() <= length ? text : text.left(length) + QStringLiteral("...");
}

// One widget as the outline names it.
QString outline_of(QWidget *w)
{
    // Each type is tried in turn and the first match names the widget. Boxes and buttons show
    // their text, which is what tells one row from the next.
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return QStringLiteral("check: ") + box->text();
    // A combo is named by its accessible name, not by its current item, so the outline does not
    // change with the settings. One without such a name gives "combo: " with nothing after it, as
    // the Linux output row does.
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return QStringLiteral("combo: ") + combo->accessibleName();
    if (auto *button = qobject_cast<QPushButton *>(w))
        return QStringLiteral("button: ") + button->text();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // Titles, notes and plain labels are all QLabel objects; the object name is what tells
        // them apart. Renaming "sectionTitle" or "dimLabel" in the dialog would turn those lines
        // into "label: ..." here.
        if (label->objectName() == QLatin1String("sectionTitle"))
            return QStringLiteral("title: ") + label->text();
        // Notes are long, so just their start goes into the outline. A change in the later part of
        // a note does not show in the row lists; tests that care about it compare the whole text.
        if (label->objectName() == QLatin1String("dimLabel"))
            return QStringLiteral("note: ") + head(label->text());
        return QStringLiteral("label: ") + label->text();
    }
    // A QLabel is a QFrame too, but labels have returned by now. The shape must also be a
    // horizontal line, so another kind of frame falls through to the last line instead of passing
    // as a rule.
    if (auto *frame = qobject_cast<QFrame *>(w); frame && frame->frameShape() == QFrame::HLine)
        return QStringLiteral("rule");
    // A widget of an unexpected type still gets a line, with its class name, so that it shows up
    // as a difference and is not dropped from the outline.
    return QStringLiteral("? ") + QString::fromLatin1(w->metaObject()->className());
}

// The page from top to bottom: one line per widget, a row's widgets joined
// with " | " (a stretch as "~").
QStringList outline(SettingsDialog &dialog)
{
    QStringList lines;
    // The cast gives null when the page has no layout or one of another type. The loop condition
    // then ends at once and the result is an empty list, which fails the comparison in the caller
    // instead of crashing.
    auto *lay = qobject_cast<QVBoxLayout *>(dialog._page->layout());
    for (int i = 0; lay && i < lay->count(); ++i) {
        QLayoutItem *item = lay->itemAt(i);
        // A layout item holds either a widget, a nested layout or a spacer; the three branches
        // cover them in that order.
        if (item->widget()) {
            lines << outline_of(item->widget());
        } else if (item->layout()) {
            // Rows are read one level deep. In a row, whatever is not a widget becomes "~", so a
            // layout nested inside a row would look like a stretch.
            QStringList parts;
            for (int j = 0; j < item->layout()->count(); ++j) {
                QLayoutItem *part = item->layout()->itemAt(j);
                parts << (part->widget() ? outline_of(part->widget()) : QStringLiteral("~"));
            }
            lines << parts.join(QStringLiteral(" | "));
        } else {
            // This is a spacer placed directly in the page. The Linux list below ends with one,
            // after the last rule.
            lines << QStringLiteral("~");
        }
    }
    return lines;
}

// The search goes by the buddy link, not by position. Without a match the result is null. A null
// buddy would match the first label that has none, so the callers check with ASSERT that the combo
// exists before they ask.
QLabel *label_of(QWidget &dialog, QWidget *buddy)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->buddy() == buddy)
            return label;
    }
    return nullptr;
}

QStringList items_of(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// ---- The page, row by row -------------------------------------------------------------------------

TEST(SettingsPage, TheLinuxPageRowByRow)
{
    // The window is declared before the dialog because the dialog works on it by reference: locals
    // are destroyed in reverse order, so the window outlives it. The second argument picks the
    // platform form, true for Linux, whatever system the test runs on.
    RecordingWindow win;
    SettingsDialog dialog(win, true);
    // The list is compared line by line with outline(), so a row moved, added or renamed in the
    // dialog has to be changed here too. The data folder note depends on the machine: its fixed
    // start, "ORVO keeps its settings and log in ", is 35 characters, which leaves 4 of the 39 for
    // the path. That is why head() is called with 4. With a folder under /tmp the line ends in
    // "/tmp...".
    const QStringList expected{
        "title: Look and size",
        "check: High contrast (black, white and yellow)",
        "label: Interface size: | combo: Interface size | button: Apply now (restarts ORVO)",
        "label: TV size in fullscreen: | combo: TV size in fullscreen",
        "note: Big text and buttons on a TV or large s...",
        "note: Automatic: the whole app at 150% on a T...",
        "rule",
        "title: Linux",
        "check: Media keys work while ORVO is in the background (desktop media controls, MPRIS)",
        "note: Media keys work while ORVO is the activ...",
        "check: Show ORVO in the app menu and in \"Open With\" in the file manager",
        "button: Make ORVO my default player | ~",
        "check: Start ORVO when I sign in",
        "note: These options work in the built ORVO pr...",
        "rule",
        "title: Playback",
        "label: Video size: | combo: Video size",
        "check: Always play videos in fullscreen",
        "check: Remove each track from the list after it has played",
        "check: Keep the playback speed for the next tracks (until ORVO closes)",
        "check: Even out loud and quiet parts (volume normaliser)",
        "label: Sound preset: | combo: Sound preset",
        "note: For laptop speakers and headphones. Off...",
        "check: Allow the volume to go up to 150% (for quiet files)",
        "check: Continue long files (20 minutes or more) where I stopped",
        "note: Remembers up to 200 places on this PC o... | button: Forget saved places",
        "check: Open the last playlist when ORVO starts",
        "note: Off: ORVO starts with an empty list (fa...",
        "label: Video upscaling: | combo: Video upscaling",
        "note: Only matters when a video is smaller th...",
        "label: Picture sharpening: | combo: Picture sharpening for low-quality videos",
        "note: No shader files found yet. | button: Open shaders folder",
        "note: Automatic sharpens videos of 720p or le...",
        "check: Deband (smooth stripes in dark scenes and cartoons)",
        "rule",
        "title: Music",
        "check: Gapless playback (prefetch the next track)",
        "check: Exclusive audio (bit-perfect)",
        "label: Output: | combo: ",
        "note: For FLAC listeners with an external DAC...",
        "label: ReplayGain: | combo: ReplayGain volume levelling",
        "note: Uses the volume levels stored in the fi...",
        "rule",
        "title: Subtitles",
        "check: Show subtitles",
        "label: Subtitle size: | combo: Subtitle size",
        "check: Dark box behind subtitles (easier to read)",
        "rule",
        "title: Privacy and files",
        "label: Log: | combo: Log",
        "note: The log is deleted when ORVO closes nor...",
        "note: ORVO keeps its settings and log in " + head(paths::get_settings_dir(), 4),
        "rule",
        "~",
    };
    const QStringList seen = outline(dialog);
    // A different count is reported but does not stop the test. The loop then compares the part
    // that both lists have, and the first index it prints is the place where a row went missing or
    // came in; the lines after it are merely shifted.
    EXPECT_EQ(seen.size(), expected.size());
    for (qsizetype i = 0; i < std::min(seen.size(), expected.size()); ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
    // Rows of the other platform are not built and their pointers stay null. states() and the
    // platform flags in the change table below depend on this.
    EXPECT_EQ(dialog.follow_contrast, nullptr);
    EXPECT_EQ(dialog.undo_default, nullptr);
    EXPECT_EQ(dialog.folder_verb, nullptr);
}

// This covers just the parts where the Windows form differs: the extra contrast box at the top,
// the second section, and the music rows without an output choice.
TEST(SettingsPage, TheWindowsPageDiffersInItsSecondSectionAndTheMusicRows)
{
    RecordingWindow win;
    SettingsDialog dialog(win, false);
    const QStringList seen = outline(dialog);
    const QStringList second_section{
        "title: Windows",
        "check: Media keys work while ORVO is in the background (Windows media controls)",
        "note: Media keys work while ORVO is the activ...",
        "check: Start ORVO when I sign in to Windows",
        "button: Make ORVO my default player... | button: Remove ORVO from Default apps | ~",
        "check: Show \"Play with ORVO\" and \"Add to ORVO playlist\" when I right-click files or a folder in Explorer",
        "note: These Windows options work in ORVO.exe ...",
        "rule",
    };
    EXPECT_EQ(seen.mid(0, 3), (QStringList{"title: Look and size", "check: High contrast (black, white and yellow)",
                                           "check: Also turn it on when a Windows Contrast theme is on"}));
    const qsizetype windows = seen.indexOf("title: Windows");
    // The first section has eight lines here, numbered 0 to 7, one more than on Linux because of
    // the box for the Windows Contrast theme. The assertion stops the test on a wrong index, since
    // the slice on the next line starts from it.
    ASSERT_EQ(windows, 8);
    EXPECT_EQ(seen.mid(windows, second_section.size()), second_section);
    const qsizetype music = seen.indexOf("title: Music");
    // Six lines from the title on are enough to show that the note follows the exclusive audio box
    // directly. On Linux the "Output:" row stands between the two.
    EXPECT_EQ(seen.mid(music, 6),
              (QStringList{"title: Music", "check: Gapless playback (prefetch the next track)",
                           "check: Exclusive audio (WASAPI exclusive, bit-perfect)",
                           "note: For FLAC listeners with an external DAC...",
                           "label: ReplayGain: | combo: ReplayGain volume levelling",
                           "note: Uses the volume levels stored in the fi..."}));
    EXPECT_EQ(dialog.menu_entry, nullptr);
    EXPECT_EQ(dialog.exclusive_output, nullptr);
    EXPECT_TRUE(dialog.findChildren<QLabel *>().size() > 20);
    // The Windows note of the exclusive audio box, whole.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        // The row comparison above saw the first 39 characters of this note, which proves that it
        // is present. Here the same label is found again and compared in full.
        if (label->text().startsWith("For FLAC")) {
            EXPECT_EQ(label->text(),
                      "For FLAC listeners with an external DAC or AV receiver: the sound goes to the device "
                      "untouched (no Windows mixing). While ORVO plays, OTHER programs and Windows sounds are silent. "
                      "ORVO's volume slider still works.");
        }
    }
}

// The first half compares the tooltips and counts them; the second half goes through the choice
// rows with their labels, screen reader names and items.
TEST(SettingsPage, TipsNamesAndLabels)
{
    RecordingWindow win;
    SettingsDialog dialog(win, false);
    // Tooltips: exactly these boxes and buttons have one.
    const std::vector<std::pair<QWidget *, QString>> tips{
        {dialog.follow_contrast, "Windows Settings > Accessibility > Contrast themes. ORVO then starts in high "
                                 "contrast too.\nTurn this off to choose ORVO's look yourself."},
        {dialog.apply_scale, "ORVO closes and opens again at the new size.\nThe playlist is not kept, unless \"Open "
                             "the last playlist\" is on (Playback)."},
        {dialog.folder_verb, "Works with one or many selected audio and video files.\nOn Windows 11 they are under "
                             "\"Show more options\" (or press Shift+F10)."},
        {dialog.play_fullscreen, "Every video starts in fullscreen. Esc leaves fullscreen for that video;\nthe next "
                                 "video starts in fullscreen again. Music is not affected."},
        {dialog.resume, "Off by default. Only for films, audiobooks and talks of 20 minutes or more.\nIt does not "
                        "keep your playlist (that is the option below)."},
        {dialog.restore_playlist, "Off by default. The list loads a moment after the window is open, so\nORVO starts "
                                  "just as fast. Nothing starts playing by itself."},
        {dialog.deband, "Smooths the visible bands in skies, shadows and anime.\nTurns itself off for a video when the "
                        "graphics card drops frames.\nAlways on with \"High quality\" upscaling."},
        {dialog.gapless, "Live albums and DJ mixes play without a short silence between tracks.\nORVO reads the start "
                         "of the next track while this one plays."},
        {dialog.show_subs, "Remembered for the next time. Off: subtitles stay hidden until you turn them on\nhere or "
                           "in the subtitles menu (right-click the video)."},
    };
    // The table holds widgets of the Windows form, such as follow_contrast and folder_verb, so the
    // dialog above has to be built with false. The null check is an ASSERT because the next line
    // uses the pointer.
    for (const auto &[widget, tip] : tips) {
        ASSERT_NE(widget, nullptr) << tip.toStdString();
        EXPECT_EQ(widget->toolTip(), tip);
    }
    // The loop above cannot notice a tooltip on a widget missing from the table. Counting every
    // widget of the page that has one closes that gap: the total must equal the nine entries. The
    // box for removing played tracks has no tip here, since it gets one just when it is greyed.
    int with_tip = 0;
    for (QWidget *w : dialog._page->findChildren<QWidget *>())
        with_tip += w->toolTip().isEmpty() ? 0 : 1;
    EXPECT_EQ(with_tip, int(tips.size()));

    // Choice rows: the label, its buddy, the name a screen reader gives, the items.
    const struct {
        // One entry per choice row. The label is checked through its buddy link, so an entry also
        // fails when the right text stands on the page but is tied to another combo.
        QComboBox *combo;
        const char *label;
        const char *name;
        QStringList items;
    } rows[] = {
        {dialog.scale, "Interface size:", "Interface size", dialogs::choice_labels(settings::SCALE_CHOICES)},
        {dialog.large, "TV size in fullscreen:", "TV size in fullscreen",
         {"Automatic (big on a TV in fullscreen)", "Always big", "Never"}},
        {dialog.video_size, "Video size:", "Video size", {"Fit (whole picture)", "Fill (cropped)", "Stretch"}},
        {dialog.sound_preset, "Sound preset:", "Sound preset",
         {"Off (sound as it is)", "More bass", "Clearer voices", "Night (softer loud parts)"}},
        {dialog.upscaling, "Video upscaling:", "Video upscaling", {"Standard", "Sharp", "High quality"}},
        {dialog.enhance, "Picture sharpening:", "Picture sharpening for low-quality videos",
         {"Automatic (built-in sharpening filter, low-quality videos only)",
          "My own shaders (shaders folder), low-quality videos only", "Off"}},
        {dialog.replaygain, "ReplayGain:", "ReplayGain volume levelling",
         {"Automatic (album or track volume)", "Track volume", "Album volume", "Off"}},
        {dialog.sub_size, "Subtitle size:", "Subtitle size", {"Small", "Normal", "Large", "Huge"}},
        {dialog.log_mode, "Log:", "Log",
         {"Clear it when ORVO closes (kept only after an error)", "Keep the last run", "Off (no log file)"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        // Both ASSERT checks guard pointers used below them. This one also keeps a null combo out
        // of label_of(), where it would match a label without a buddy.
        ASSERT_NE(row.combo, nullptr);
        QLabel *label = label_of(dialog, row.combo);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.label);
        EXPECT_EQ(row.combo->accessibleName(), row.name);
        EXPECT_EQ(items_of(row.combo), row.items);
    }
    // The size row above was compared with the result of this same helper, which proves nothing
    // about the words themselves. They are written out here, so a changed label in the table is
    // noticed.
    EXPECT_EQ(dialogs::choice_labels(settings::SCALE_CHOICES),
              (QStringList{"Automatic (bigger on a TV)", "Normal (100%)", "Large (125%)", "Extra large (150%)",
                           "Huge (200%)"}));

    // The Linux output row has no name and no buddy of its own.
    RecordingWindow linux_win;
    // A second window and dialog are needed because the output row exists in the Linux form and
    // not in the Windows form tested above.
    SettingsDialog linux_dialog(linux_win, true);
    ASSERT_NE(linux_dialog.exclusive_output, nullptr);
    EXPECT_TRUE(linux_dialog.exclusive_output->accessibleName().isEmpty());
    EXPECT_EQ(label_of(linux_dialog, linux_dialog.exclusive_output), nullptr);
}

// ---- Starting states ------------------------------------------------------------------------------

// Every row's state as one line each.
QStringList states(SettingsDialog &d)
{
    // The lines follow the order of the expected lists in the cases below, not the order on the
    // page: startup comes before menu_entry here, while the Linux page shows them the other way
    // round. Changing the order means changing every expected list.
    QStringList out;
    // A null pointer means that the row does not belong to this platform, and it gives no line at
    // all. That is why the Windows lists have follow_contrast and folder_verb, and the Linux lists
    // menu_entry and exclusive_output.
    const auto box = [&](const char *name, QCheckBox *b) {
        // A ticked, usable box gives "hc=on"; an unticked one that cannot be used gives
        // "menu_entry=off (greyed)". The three values go in with one call, so a percent sign in
        // one of them is not taken for a placeholder.
        if (b)
            out << QStringLiteral("%1=%2%3").arg(name, b->isChecked() ? "on" : "off", b->isEnabled() ? "" : " (greyed)");
    };
    // The text shown is recorded, not the index, so a wrong order of the items is noticed as well.
    const auto combo = [&](const char *name, QComboBox *c) {
        if (c)
            out << QStringLiteral("%1=%2%3").arg(name, c->currentText(), c->isEnabled() ? "" : " (greyed)");
    };
    box("hc", d.hc);
    box("follow_contrast", d.follow_contrast);
    combo("scale", d.scale);
    combo("large", d.large);
    box("media_keys", d.media_keys);
    out << QStringLiteral("media_note=") + d.media_note->text();
    box("startup", d.startup);
    box("menu_entry", d.menu_entry);
    box("folder_verb", d.folder_verb);
    // A push button has no ticked state, so being usable is all there is to record.
    out << QStringLiteral("make_default=%1").arg(d.make_default->isEnabled() ? "enabled" : "greyed");
    combo("video_size", d.video_size);
    box("play_fullscreen", d.play_fullscreen);
    box("remove_played", d.remove_played);
    box("keep_speed", d.keep_speed);
    box("normalize", d.normalize);
    combo("sound_preset", d.sound_preset);
    box("boost", d.boost);
    box("resume", d.resume);
    box("restore_playlist", d.restore_playlist);
    combo("upscaling", d.upscaling);
    combo("enhance", d.enhance);
    out << QStringLiteral("shader_found=") + d.shader_found->text();
    box("deband", d.deband);
    box("gapless", d.gapless);
    box("exclusive", d.exclusive);
    combo("exclusive_output", d.exclusive_output);
    combo("replaygain", d.replaygain);
    box("show_subs", d.show_subs);
    combo("sub_size", d.sub_size);
    box("sub_box", d.sub_box);
    combo("log_mode", d.log_mode);
    // The three log notes already differ at their start, so 29 characters are enough. "No log file
    // is written at all" is exactly 29 long, and the dots after it stand for the rest of the note.
    out << QStringLiteral("log_note=") + head(d.log_note->text(), 29);
    return out;
}

// The validated settings of a settings file with these bytes.
settings::EffectiveSettings from_file(const QByteArray &bytes)
{
    // The text takes the same steps as a settings file: written to disk, read back, parsed, then
    // validated. The cases thus start from values that effective_settings() lets through. The
    // folder is removed when the function returns, and the result is returned by value.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    // These checks are EXPECT and not ASSERT because a fatal assertion can stand just in functions
    // that return nothing. Closing the file afterwards writes out what is still buffered, before
    // the second QFile reads it.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QFile back(path);
    EXPECT_TRUE(back.open(QIODevice::ReadOnly));
    const std::optional<json::Value> parsed = json::parse(back.readAll());
    EXPECT_TRUE(parsed.has_value());
    // If parsing failed, the failure is already recorded above; value_or() lets the function end
    // normally instead of reading an empty optional.
    return settings::effective_settings(parsed.value_or(json::Value()));
}

// Each case prepares the settings and the window, builds the dialog and compares the state of all
// rows at once. Some rows start from the settings and others from the window itself, so both are
// part of a case.
TEST(SettingsStates, EveryRowStartsFromTheSettingsAndTheWindow)
{
    // The folder is declared outside the cases because one of them refers to it and it must still
    // exist while that dialog is built. The files are made as b and then a, yet the note is
    // expected to name a.hook first, so the order by name is tested. Each temporary QFile closes
    // at the end of its statement and leaves an empty file behind.
    QTemporaryDir shaders;
    for (const char *name : {"b.glsl", "a.hook"})
        QFile(shaders.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);

    const struct {
        const char *what;
        bool is_linux;
        QByteArray file;
        // This runs after the settings are in place and before the dialog is built. It is the
        // place for what the dialog asks the window and not the settings: the sign-in box, the
        // rights to register, the devices and the shader folder.
        std::function<void(RecordingWindow &)> window_state;
        QStringList expected;
    } cases[] = {
        {"defaults, Linux", true, "{}", [](RecordingWindow &) {},
         {"hc=off", "scale=Automatic (bigger on a TV)", "large=Automatic (big on a TV in fullscreen)",
          "media_keys=on", "media_note=Media keys work while ORVO is the active window.", "startup=off",
          "menu_entry=off (greyed)", "make_default=greyed", "video_size=Fit (whole picture)", "play_fullscreen=off",
          "remove_played=off", "keep_speed=on", "normalize=off", "sound_preset=Off (sound as it is)", "boost=off",
          "resume=off", "restore_playlist=off", "upscaling=Standard",
          "enhance=Automatic (built-in sharpening filter, low-quality videos only)",
          "shader_found=No shader files found yet.", "deband=off", "gapless=off", "exclusive=off",
          "exclusive_output=Through PipeWire (exclusive) (greyed)", "replaygain=Off", "show_subs=off",
          "sub_size=Normal", "sub_box=off", "log_mode=Clear it when ORVO closes (kept only after an error)",
          "log_note=The log is deleted when ORVO ..."}},
        {"every value changed, Linux", true,
         R"({"high_contrast": false, "follow_system_contrast": false, "ui_scale": 1.5, "large_buttons": "never",
             "media_controls": false, "video_size": "stretch", "play_fullscreen": true, "keep_speed": false,
             "normalize_volume": true, "sound_preset": "voice", "volume_boost": true, "resume_long_files": true,
             "restore_playlist": true, "upscaling": "sharp", "enhance": "off", "deband": true, "gapless": true,
             "audio_exclusive": true, "audio_exclusive_device": "alsa/hw:CARD=DAC,DEV=0", "replaygain": "album",
             "show_subtitles": true, "subtitle_scale": 1.3, "subtitle_background": true, "log_mode": "keep"})",
         [&](RecordingWindow &w) {
             // The file of this case says false while "hc=on" is expected, so the box must show
             // how the window looks at the moment and not what is saved.
             w.high_contrast_on = true;  // a contrast theme, not the saved choice
             w.startup_checkbox->setChecked(true);
             w.remove_played_checkbox->setChecked(true);
             w.can_register_desktop = true;
             w.entry_installed = true;
             w.media_note = QStringLiteral("Off: media keys work while ORVO is the active window.");
             // The saved device is the second of the two. The row is expected to pick it by its
             // device string and to show its description, "Direct: USB DAC".
             w.devices = {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}, {"alsa/hw:CARD=DAC,DEV=0", "USB DAC"}};
             w.shader_folder = shaders.path();
         },
         {"hc=on", "scale=Extra large (150%)", "large=Never", "media_keys=off",
          "media_note=Off: media keys work while ORVO is the active window.", "startup=on", "menu_entry=on",
          "make_default=enabled", "video_size=Stretch", "play_fullscreen=on", "remove_played=on", "keep_speed=off",
          "normalize=on", "sound_preset=Clearer voices", "boost=on", "resume=on", "restore_playlist=on",
          "upscaling=Sharp", "enhance=Off", "shader_found=Found 2 shader file(s): a.hook, b.glsl", "deband=on",
          "gapless=on", "exclusive=on", "exclusive_output=Direct: USB DAC", "replaygain=Album volume",
          "show_subs=on", "sub_size=Large", "sub_box=on", "log_mode=Keep the last run",
          "log_note=The log of the last run is ke..."}},
        {"defaults, Windows", false, "{}", [](RecordingWindow &) {},
         {"hc=off", "follow_contrast=on", "scale=Automatic (bigger on a TV)",
          "large=Automatic (big on a TV in fullscreen)", "media_keys=on",
          "media_note=Media keys work while ORVO is the active window.", "startup=off", "folder_verb=off (greyed)",
          "make_default=greyed", "video_size=Fit (whole picture)", "play_fullscreen=off", "remove_played=off",
          "keep_speed=on", "normalize=off", "sound_preset=Off (sound as it is)", "boost=off", "resume=off",
          "restore_playlist=off", "upscaling=Standard",
          "enhance=Automatic (built-in sharpening filter, low-quality videos only)",
          "shader_found=No shader files found yet.", "deband=off", "gapless=off", "exclusive=off",
          "replaygain=Off", "show_subs=off", "sub_size=Normal", "sub_box=off",
          "log_mode=Clear it when ORVO closes (kept only after an error)", "log_note=The log is deleted when ORVO ..."}},
        {"other values, Windows, Loop All on", false,
         R"({"high_contrast": true, "follow_system_contrast": false, "ui_scale": 2.0, "large_buttons": "always",
             "video_size": "fill", "sound_preset": "night", "upscaling": "high", "enhance": "own",
             "replaygain": "auto", "subtitle_scale": 0.9, "log_mode": "off"})",
         [](RecordingWindow &w) {
             // Here the saved choice and the window agree, unlike in the Linux case above.
             w.high_contrast_on = true;
             w.can_register_windows = true;
             w.verb_installed = true;
             w.remove_played_checkbox->setEnabled(false);  // as Loop All leaves it
         },
         {"hc=on", "follow_contrast=off", "scale=Huge (200%)", "large=Always big", "media_keys=on",
          "media_note=Media keys work while ORVO is the active window.", "startup=off", "folder_verb=on",
          "make_default=enabled", "video_size=Fill (cropped)", "play_fullscreen=off", "remove_played=off (greyed)",
          "keep_speed=on", "normalize=off", "sound_preset=Night (softer loud parts)", "boost=off", "resume=off",
          "restore_playlist=off", "upscaling=High quality",
          "enhance=My own shaders (shaders folder), low-quality videos only",
          "shader_found=No shader files found yet.", "deband=off", "gapless=off", "exclusive=off",
          "replaygain=Automatic (album or track volume)", "show_subs=off", "sub_size=Small", "sub_box=off",
          "log_mode=Off (no log file)", "log_note=No log file is written at all..."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow win;
        // The order matters. The dialog reads its starting state while it is being built, so the
        // settings and the window state must be set before line by line comparison makes sense.
        win.values = from_file(c.file);
        c.window_state(win);
        // Ticking the window's own boxes during the preparation is recorded as calls too. They are
        // cleared here, so whatever the list holds after the next line was caused by building the
        // dialog, and that must be nothing.
        win.calls.clear();
        SettingsDialog dialog(win, c.is_linux);
        EXPECT_EQ(states(dialog), c.expected);
        EXPECT_TRUE(win.calls.isEmpty()) << win.calls.join(", ").toStdString();
        // The tip explains why the box is greyed, so it must be there exactly in that state. The
        // last case, with the window's box disabled, is the one that tests the non-empty text.
        EXPECT_EQ(dialog.remove_played->toolTip(),
                  dialog.remove_played->isEnabled() ? "" : "Not used while Loop All is on.");
    }
}

// A value close to one of the sizes picks that row: 1.255 is 0.005 away from 1.25 and gives index
// 2. 1.26 and 1.24 are a hundredth away and fall back to 0, the automatic row, as does no value at
// all. There is no rounding to the nearest size as in the subtitle row: 3.0 gives 0, not the
// largest size.
TEST(SettingsStates, TheInterfaceSizeRowMatchesWithinAHundredth)
{
    // Every ordered comparison with NaN is false, so it can match no row. The case makes sure that
    // it ends at 0 like any other unknown value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::optional<double> value;
        int index;
    } cases[] = {{std::nullopt, 0}, {1.0, 1},  {1.25, 2}, {1.255, 2}, {1.245, 2}, {1.26, 0}, {1.24, 0},
                 {1.1, 0},          {1.5, 3},  {2.0, 4},  {0.75, 0},  {3.0, 0},   {nan, 0}};
    // The -1 is printed in a failure message in place of a missing value; it plays no part in the
    // comparison.
    for (const auto &c : cases)
        EXPECT_EQ(SettingsDialog::_scale_index(c.value), c.index) << c.value.value_or(-1);
}

// The four sizes are 0.8, 1.0, 1.3 and 1.7. Halfway values go down: 0.9 gives 0, 1.15 gives 1 and
// 1.5 gives 2, while 0.91 and 1.51 already give the next one up. Values beyond the ends, such as
// 0.5 and 3.0, take the first or the last size.
TEST(SettingsStates, TheSubtitleSizeShownIsTheNearestTheSmallerOnATie)
{
    const struct {
        double scale;
        int index;
    } cases[] = {{0.5, 0}, {0.8, 0}, {0.9, 0}, {0.91, 1}, {1.0, 1}, {1.15, 1},
                 {1.3, 2}, {1.5, 2}, {1.51, 3}, {1.7, 3}, {3.0, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(dialogs::subtitle_size_index(c.scale), c.index) << c.scale;

    // Showing the nearest size changes nothing saved; picking one saves it.
    RecordingWindow win;
    win.values.subtitle_scale = 1.5;
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.sub_size->currentText(), "Large");
    EXPECT_TRUE(win.calls.isEmpty());
    dialog.sub_size->setCurrentIndex(1);
    EXPECT_EQ(win.calls, QStringList{"set_subtitle_scale(1)"});
}

// ---- Each change, its one command -------------------------------------------------------------

TEST(SettingsChanges, EachRowCallsExactlyItsMethodWithExactlyItsValue)
{
    // The folder stays empty. It gives the window a real shader folder to work with in the rows
    // that read it again.
    QTemporaryDir shaders;
    for (const bool is_linux : {true, false}) {
        SCOPED_TRACE(is_linux ? "Linux" : "Windows");
        RecordingWindow win;
        // Both rights are given for both platforms, because click() on a disabled button does
        // nothing: the rows that need them would record no call.
        win.can_register_windows = true;
        win.can_register_desktop = true;
        // One device is needed so that the output row has an index 1 to choose. Index 0 is the
        // route through the sound server.
        win.devices = {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}};
        win.shader_folder = shaders.path();
        SettingsDialog d(win, is_linux);

        // The two flags limit an entry to one platform; left out, it runs on both. In the entries
        // below, "false, true" at the end means Windows only, and a single "true" means Linux
        // only.
        struct Change {
            std::function<void()> act;
            QString call;
            bool linux_only = false;
            bool windows_only = false;
        };
        // The entries run in order on one dialog, so each starts from the state the previous ones
        // left. Index 0 of the size row can be chosen because 4 was chosen before it, and the
        // second click on the contrast box near the end gives false because the first gave true. A
        // new entry must change the row's state at that point, or no call comes. The button "Apply
        // now" is left out as it closes the dialog; it has its own test below.
        const Change changes[] = {
            {[&] { d.hc->click(); }, "set_high_contrast(true)"},
            {[&] { d.follow_contrast->click(); }, "set_follow_system_contrast(false)", false, true},
            {[&] { d.scale->setCurrentIndex(2); }, "save_ui_scale(1.25)"},
            {[&] { d.scale->setCurrentIndex(4); }, "save_ui_scale(2)"},
            {[&] { d.scale->setCurrentIndex(0); }, "save_ui_scale(auto)"},
            {[&] { d.large->setCurrentIndex(2); }, "set_large_buttons(never)"},
            {[&] { d.media_keys->click(); }, "set_media_controls(false)"},
            {[&] { d.startup->click(); }, "toggle_startup(true)"},
            {[&] { d.make_default->click(); }, "make_default_player"},
            {[&] { d.undo_default->click(); }, "remove_default_player", false, true},
            {[&] { d.folder_verb->click(); }, "set_folder_verb(true)", false, true},
            {[&] { d.menu_entry->click(); }, "set_desktop_entry(true)", true},
            {[&] { d.video_size->setCurrentIndex(1); }, "set_video_size(fill, true, true)"},
            {[&] { d.play_fullscreen->click(); }, "set_simple_setting(play_fullscreen, true)"},
            {[&] { d.remove_played->click(); }, "_remove_played_toggled(true)"},
            {[&] { d.keep_speed->click(); }, "set_simple_setting(keep_speed, false)"},
            {[&] { d.normalize->click(); }, "set_normalize_volume(true)"},
            {[&] { d.sound_preset->setCurrentIndex(3); }, "set_sound_preset(night)"},
            {[&] { d.boost->click(); }, "set_volume_boost(true)"},
            {[&] { d.resume->click(); }, "set_resume_long_files(true)"},
            {[&] { d.forget->click(); }, "forget_resume_positions(false)"},
            {[&] { d.restore_playlist->click(); }, "set_restore_playlist(true)"},
            {[&] { d.upscaling->setCurrentIndex(2); }, "set_upscaling(high)"},
            {[&] { d.enhance->setCurrentIndex(2); }, "set_enhance(off)"},
            {[&] { d.enhance->setCurrentIndex(1); }, "set_enhance(own)"},
            {[&] { d.open_shaders->click(); }, "open_user_shader_folder"},
            {[&] { d.deband->click(); }, "set_deband(true)"},
            {[&] { d.gapless->click(); }, "set_gapless(true)"},
            {[&] { d.exclusive->click(); }, "set_audio_exclusive(true)"},
            {[&] { d.exclusive_output->setCurrentIndex(1); }, "set_exclusive_device(alsa/hdmi:CARD=HDMI,DEV=0)", true},
            {[&] { d.exclusive_output->setCurrentIndex(0); }, "set_exclusive_device()", true},
            {[&] { d.replaygain->setCurrentIndex(0); }, "set_replaygain(auto)"},
            {[&] { d.replaygain->setCurrentIndex(2); }, "set_replaygain(album)"},
            {[&] { d.show_subs->click(); }, "set_show_subtitles(true, true)"},
            {[&] { d.sub_size->setCurrentIndex(3); }, "set_subtitle_scale(1.7)"},
            {[&] { d.sub_size->setCurrentIndex(0); }, "set_subtitle_scale(0.8)"},
            {[&] { d.sub_box->click(); }, "set_subtitle_background(true)"},
            {[&] { d.log_mode->setCurrentIndex(2); }, "set_log_mode(off)"},
            {[&] { d.hc->click(); }, "set_high_contrast(false)"},
            {[&] { d.show_subs->click(); }, "set_show_subtitles(false, true)"},
            {[&] { d.play_fullscreen->click(); }, "set_simple_setting(play_fullscreen, false)"},
        };
        // Building the dialog and setting its rows must not have called anything, or the first
        // entry would be blamed for it.
        EXPECT_TRUE(win.calls.isEmpty());
        for (const Change &c : changes) {
            // Skipping is required, not just tidy: the widget of the other platform is null and
            // the action would call a method on it.
            if ((c.linux_only && !is_linux) || (c.windows_only && is_linux))
                continue;
            c.act();
            // The whole list is compared, so a second command or a repeated one fails as well as a
            // wrong value. Clearing it afterwards keeps each entry separate from the next.
            EXPECT_EQ(win.calls, QStringList{c.call});
            win.calls.clear();
        }
        // Picking what is already shown calls nothing.
        for (QComboBox *combo : d.findChildren<QComboBox *>())
            combo->setCurrentIndex(combo->currentIndex());
        // Setting a combo to the index it already has emits no change signal, so this must leave
        // the list empty.
        EXPECT_TRUE(win.calls.isEmpty()) << win.calls.join(", ").toStdString();
        // The window stays open through every change.
        EXPECT_EQ(d.result(), 0);
    }
}

TEST(SettingsChanges, OpeningAndClosingAPageOfChangedValuesCallsNothing)
{
    for (const bool is_linux : {true, false}) {
        RecordingWindow win;
        // The values are chosen so that the rows cannot show them exactly: 1.1 matches no
        // interface size, 1.5 lies halfway between two subtitle sizes, and the saved device is not
        // connected. If the dialog wrote back what it shows, these values would be lost.
        win.values = from_file(R"({"ui_scale": 1.1, "subtitle_scale": 1.5, "enhance": "own", "replaygain": "track",
                                  "audio_exclusive": true, "audio_exclusive_device": "alsa/hw:9,0"})");
        win.high_contrast_on = true;
        win.startup_checkbox->setChecked(true);
        win.remove_played_checkbox->setChecked(true);
        win.verb_installed = win.entry_installed = true;
        // Ticking the window's boxes above went through the window's own handlers and was
        // recorded, so the list starts empty from here.
        win.calls.clear();
        // The dialog must be on the heap, because WA_DeleteOnClose makes Qt delete it when it
        // closes. An object on the stack would be destroyed twice.
        auto *dialog = new SettingsDialog(win, is_linux);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<SettingsDialog> alive(dialog);
        dialog->show();
        // Escape rejects the dialog, which closes it. The deletion follows later from the event
        // loop, so the test has to let events run; the QPointer turns null once the object is
        // gone, and five seconds is the limit for that.
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
        EXPECT_TRUE(win.calls.isEmpty()) << win.calls.join(", ").toStdString();
        // The odd values are still the ones from the file and not the nearest rows.
        EXPECT_EQ(win.values.ui_scale, std::optional<double>(1.1));
        EXPECT_EQ(win.values.subtitle_scale, 1.5);
        // The window's own boxes are as they were, and nothing follows them now.
        EXPECT_TRUE(win.startup_checkbox->isChecked());
        EXPECT_TRUE(win.remove_played_checkbox->isChecked());
        // The box is first taken off quietly, so that ticking it in the next line is a real
        // change. Exactly one call may follow, the one from the window's own handler; a connection
        // left over from the closed dialog could add more.
        win._set_startup_box(false);
        win.startup_checkbox->setChecked(true);
        EXPECT_EQ(win.calls, QStringList{"toggle_startup(true)"});
    }
}

TEST(SettingsChanges, ApplyNowClosesTheWindowThenRestarts)
{
    RecordingWindow win;
    auto *dialog = new SettingsDialog(win, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SettingsDialog> alive(dialog);
    // The closing signal is written into the same list as the window's commands. That makes their
    // order testable: the dialog has to finish before the restart is asked for.
    QObject::connect(dialog, &QDialog::finished, &win, [&](int result) {
        win.calls << QStringLiteral("finished(%1)").arg(result);
    });
    dialog->show();
    EXPECT_TRUE(dialog->apply_scale->isEnabled());
    dialog->apply_scale->click();
    // "Apply now" restarts whether or not the size was changed.
    EXPECT_EQ(win.calls, (QStringList{"finished(1)", "restart_for_new_size"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));

    // A position that names no row is ignored.
    SettingsDialog other(win, true);
    win.calls.clear();
    // The size row has five entries, 0 to 4, so -1 and 5 lie just outside on either side.
    // QComboBox itself reports -1 when nothing is selected. Index 3 afterwards shows that a valid
    // position still goes through and gives 1.5.
    other._scale_changed(-1);
    other._scale_changed(5);
    EXPECT_TRUE(win.calls.isEmpty());
    other._scale_changed(3);
    EXPECT_EQ(win.calls, QStringList{"save_ui_scale(1.5)"});
}

// ---- Windows and Linux --------------------------------------------------------------------------

TEST(SystemSections, WithoutTheRightToRegisterTheRowsShowButCannotBeUsed)
{
    // The same checks run with and without the right, so a row that is enabled or greyed
    // regardless of it fails in one of the two rounds.
    for (const bool can : {false, true}) {
        SCOPED_TRACE(can ? "can register" : "cannot register");
        RecordingWindow win;
        win.can_register_windows = can;
        // The entry is reported as installed in both rounds. The box must then be ticked even
        // where it is greyed, since being ticked shows the state and being enabled shows the right
        // to change it.
        win.verb_installed = true;
        SettingsDialog windows(win, false);
        EXPECT_EQ(windows.make_default->isEnabled(), can);
        EXPECT_EQ(windows.undo_default->isEnabled(), can);
        EXPECT_EQ(windows.folder_verb->isEnabled(), can);
        EXPECT_TRUE(windows.folder_verb->isChecked());  // what the registry holds, either way
        // The media keys and the start at sign-in do not depend on this right and stay usable in
        // both rounds.
        EXPECT_TRUE(windows.media_keys->isEnabled());
        EXPECT_TRUE(windows.startup->isEnabled());
        const QStringList page = outline(windows);
        EXPECT_TRUE(page.contains(can ? "note: These change settings for your Windows ..."
                                      : "note: These Windows options work in ORVO.exe ..."));
        for (QLabel *label : windows.findChildren<QLabel *>()) {
            // The outline check above compared the beginning of the note. Here the whole text is
            // checked, and which of the two texts is expected follows the right to register.
            if (label->text().startsWith("These")) {
                EXPECT_EQ(label->text(), can ? "These change settings for your Windows account only, and can be "
                                               "undone here or with Remove-ORVO-Defaults.bat."
                                             : "These Windows options work in ORVO.exe on Windows only.");
            }
        }

        // The Linux form asks for its own right and its own entry. They are set before the second
        // dialog is built, because the rows take their state at that point.
        win.can_register_desktop = can;
        win.entry_installed = true;
        SettingsDialog linux_page(win, true);
        EXPECT_EQ(linux_page.menu_entry->isEnabled(), can);
        EXPECT_EQ(linux_page.make_default->isEnabled(), can);
        EXPECT_TRUE(linux_page.menu_entry->isChecked());
        EXPECT_TRUE(linux_page.startup->isEnabled());
        for (QLabel *label : linux_page.findChildren<QLabel *>()) {
            if (label->text().startsWith("These")) {
                EXPECT_EQ(label->text(), can ? "These change settings for your Linux account only. Turning the menu "
                                               "entry off also undoes the default player."
                                             : "These options work in the built ORVO program only (not when ORVO "
                                               "is run from its source code).");
            }
        }
        // Two pages were built on one window and nothing was changed, so neither may have given a
        // command.
        EXPECT_TRUE(win.calls.isEmpty());
    }
}

TEST(SystemSections, ARefusedMenuChangePutsTheBoxBackWithOneCallOnly)
{
    RecordingWindow win;
    win.can_register_windows = win.can_register_desktop = true;
    win.folder_verb_result = win.desktop_entry_result = false;
    SettingsDialog windows(win, false);
    // The click ticks the box and asks the window; on the refusal the dialog takes the tick off
    // again. Doing that must not count as a new change: otherwise the list would also hold
    // "set_folder_verb(false)".
    windows.folder_verb->click();
    EXPECT_FALSE(windows.folder_verb->isChecked());
    EXPECT_EQ(win.calls, QStringList{"set_folder_verb(true)"});

    // A new dialog is built because the box takes its starting tick from the window when it is
    // built. It starts ticked, so the click below asks for false.
    win.verb_installed = true;
    SettingsDialog again(win, false);
    win.calls.clear();
    again.folder_verb->click();  // unticking fails too
    EXPECT_TRUE(again.folder_verb->isChecked());
    EXPECT_EQ(win.calls, QStringList{"set_folder_verb(false)"});

    SettingsDialog linux_page(win, true);
    win.calls.clear();
    linux_page.menu_entry->click();
    EXPECT_FALSE(linux_page.menu_entry->isChecked());
    EXPECT_EQ(win.calls, QStringList{"set_desktop_entry(true)"});

    // A change that works keeps the box as ticked.
    win.desktop_entry_result = true;
    // The refusal left the box unticked, so the same click asks for true once more and this time
    // the tick stays.
    win.calls.clear();
    linux_page.menu_entry->click();
    EXPECT_TRUE(linux_page.menu_entry->isChecked());
    EXPECT_EQ(win.calls, QStringList{"set_desktop_entry(true)"});
}

// Making ORVO the default player can also write the menu entry. The box for that entry has to
// follow what was really written, without giving a command of its own.
TEST(SystemSections, TheMenuEntryBoxShowsTheEntryTheDefaultPlayerWrote)
{
    RecordingWindow win;
    win.can_register_desktop = true;
    SettingsDialog linux_page(win, true);
    ASSERT_FALSE(linux_page.menu_entry->isChecked());
    // Failed before it wrote the entry: the box stays unticked.
    linux_page.make_default->click();
    EXPECT_FALSE(linux_page.menu_entry->isChecked());
    // Written with the entry: the box is ticked, and ticking it asks for nothing more.
    win.default_player_writes_entry = true;
    // This is the second press of the same button. The difference from the first lies in what the
    // window reports about the entry afterwards.
    linux_page.make_default->click();
    EXPECT_TRUE(linux_page.menu_entry->isChecked());
    // Two presses give two calls. If ticking the box from the program went through its normal
    // handler, "set_desktop_entry(true)" would appear here as a third.
    EXPECT_EQ(win.calls, QStringList({"make_default_player", "make_default_player"}));
    // The box then takes the entry off again.
    linux_page.menu_entry->click();
    // The box was ticked by the program and not by hand, and still has to behave like a ticked
    // box: the next click asks for false.
    EXPECT_EQ(win.calls.last(), "set_desktop_entry(false)");
}

// The two boxes are linked both ways. A click here changes the window's box, whose handler gives
// the command, and each change of the window's box comes back to this one. The four parts test
// that this circle ends after one round, also when the window says no.
TEST(SystemSections, TheStartAtSignInBoxMirrorsTheWindowsBox)
{
    for (const bool is_linux : {true, false}) {
        SCOPED_TRACE(is_linux ? "Linux" : "Windows");
        RecordingWindow win;
        SettingsDialog dialog(win, is_linux);

        // A click ticks the window's box once; its echo starts nothing more.
        dialog.startup->click();
        EXPECT_TRUE(win.startup_checkbox->isChecked());
        EXPECT_TRUE(dialog.startup->isChecked());
        EXPECT_EQ(win.calls, QStringList{"toggle_startup(true)"});

        // The window's box changed elsewhere: this one follows without a call.
        win.calls.clear();
        // This time the change starts at the window's box, so the dialog's box is the one that
        // follows. Unticking also brings both boxes back to the start for the next part.
        win.startup_checkbox->setChecked(false);
        EXPECT_FALSE(dialog.startup->isChecked());
        EXPECT_EQ(win.calls, QStringList{"toggle_startup(false)"});  // the window's own handler only

        // A refused change: the window puts its box back at once, quietly;
        // this box follows, and nothing is called again.
        win.refuse_startup = true;
        win.calls.clear();
        dialog.startup->click();
        EXPECT_EQ(win.calls, QStringList{"toggle_startup(true)"});
        EXPECT_FALSE(win.startup_checkbox->isChecked());
        EXPECT_FALSE(dialog.startup->isChecked());

        // A change that fails later (the worker's answer): the same.
        win.refuse_startup = false;
        win.calls.clear();
        dialog.startup->click();
        EXPECT_TRUE(dialog.startup->isChecked());
        // This puts the window's box back without a command, after the click has long been
        // handled. The dialog's box must still hear of it.
        win._set_startup_box(false);
        EXPECT_FALSE(dialog.startup->isChecked());
        EXPECT_EQ(win.calls, QStringList{"toggle_startup(true)"});
    }
    // Once the dialog is gone the window's box changes alone.
    RecordingWindow win;
    {
        // The inner block destroys the dialog at its closing brace, before the window's box is
        // changed again.
        SettingsDialog dialog(win, true);
    }
    // Putting the box on quietly records nothing, so the single call expected comes from unticking
    // it.
    win._set_startup_box(true);
    win.startup_checkbox->setChecked(false);
    EXPECT_EQ(win.calls, QStringList{"toggle_startup(false)"});
}

TEST(SystemSections, TheMediaKeysNoteStaysAsItWasWhenTheWindowOpened)
{
    RecordingWindow win;
    win.media_note = QStringLiteral("On: media keys and the Windows volume pop-up control ORVO.");
    SettingsDialog dialog(win, false);
    // The window would now give another text, but the dialog took its copy when it was built. Even
    // the click on the box, which gives the command as usual, does not fetch the note again.
    win.media_note = QStringLiteral("Off: media keys work while ORVO is the active window.");
    dialog.media_keys->click();
    EXPECT_EQ(dialog.media_note->text(), "On: media keys and the Windows volume pop-up control ORVO.");
    EXPECT_EQ(win.calls, QStringList{"set_media_controls(false)"});
}

// The row begins with the route through the sound server, followed by the devices in the order the
// window lists them, each as "Direct: " and its description. A saved device that is not in the
// list is added at the end under its raw name, so the saved choice can still be shown. With one
// device connected and another saved, that makes three items with index 2 selected.
TEST(SystemSections, TheLinuxOutputRow)
{
    const struct {
        const char *what;
        std::vector<player::DirectDevice> devices;
        QString saved;
        QStringList items;
        int shown;
    } cases[] = {
        {"nothing", {}, "", {"Through PipeWire (exclusive)"}, 0},
        {"two devices, the second saved",
         {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}, {"alsa/hw:CARD=DAC,DEV=0", "USB DAC"}},
         "alsa/hw:CARD=DAC,DEV=0",
         {"Through PipeWire (exclusive)", "Direct: HDMI TV", "Direct: USB DAC"},
         2},
        {"a saved device not connected",
         {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}},
         "alsa/hw:9,0",
         {"Through PipeWire (exclusive)", "Direct: HDMI TV", "Direct: alsa/hw:9,0 (not connected now)"},
         2},
        {"devices, none saved",
         {{"alsa/front:CARD=PCH,DEV=0", "Speakers"}},
         "",
         {"Through PipeWire (exclusive)", "Direct: Speakers"},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow win;
        // Both values are read when the dialog is built, so they are set first. Selecting the
        // saved device while the row is filled must not be taken for a choice; the empty call list
        // checks this.
        win.devices = c.devices;
        win.values.audio_exclusive_device = c.saved;
        SettingsDialog dialog(win, true);
        EXPECT_EQ(items_of(dialog.exclusive_output), c.items);
        EXPECT_EQ(dialog.exclusive_output->currentIndex(), c.shown);
        EXPECT_TRUE(win.calls.isEmpty());
    }

    // Going back to PipeWire from a device that is not connected passes "".
    RecordingWindow win;
    // Exclusive audio has to be on here, because the row is greyed without it. The window lists no
    // devices, so the saved one is added at index 1 and going to index 0 is a real change.
    win.values.audio_exclusive = true;
    win.values.audio_exclusive_device = QStringLiteral("alsa/hw:9,0");
    SettingsDialog dialog(win, true);
    EXPECT_TRUE(dialog.exclusive_output->isEnabled());
    dialog.exclusive_output->setCurrentIndex(0);
    EXPECT_EQ(win.calls, QStringList{"set_exclusive_device()"});

    // Usable exactly while exclusive audio is ticked.
    win.calls.clear();
    // The box starts ticked from the settings above, so the first click turns it off and greys the
    // row, and the second undoes both. The row itself gives no command in either step.
    dialog.exclusive->click();
    EXPECT_FALSE(dialog.exclusive_output->isEnabled());
    dialog.exclusive->click();
    EXPECT_TRUE(dialog.exclusive_output->isEnabled());
    EXPECT_EQ(win.calls, (QStringList{"set_audio_exclusive(false)", "set_audio_exclusive(true)"}));
}

TEST(SystemSections, TheLinuxOutputRowNamesTheSoundServerThatRuns)
{
    // PulseAudio has no exclusive mode: the route through it is shared.
    const struct {
        QString server;
        const char *route;
        const char *untouched;  // how the note says the sound bypasses the server
        const char *fallback;   // where the note says a busy device's sound goes
    } cases[] = {
        {"PipeWire", "Through PipeWire (exclusive)", "no PipeWire mixing", "PipeWire"},
        {"PulseAudio", "Through PulseAudio (shared)", "no PulseAudio mixing", "PulseAudio"},
        {"", "Through the default output", "no mixing by a sound server", "the default output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route);
        RecordingWindow win;
        win.sound_server = c.server;
        SettingsDialog dialog(win, true);
        // With no devices and none saved, the route is the one item in the row, so the list shows
        // its wording alone.
        EXPECT_EQ(items_of(dialog.exclusive_output), QStringList{c.route});
        // The whole note is put together here from the two varying parts, so a sound server named
        // wrongly in either place fails.
        const QString note =
            QStringLiteral("For FLAC listeners with an external DAC, AV receiver or TV: the sound goes to the device "
                           "untouched (%1 with a Direct output). While ORVO plays, OTHER programs and system sounds "
                           "are silent on that output. ORVO's volume slider still works (bit-perfect at 100%). If "
                           "the device is busy, ORVO plays through %2 and says so.")
                .arg(QLatin1String(c.untouched), QLatin1String(c.fallback));
        // Counting the matches tells a missing note from one shown twice; both fail.
        int found = 0;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            found += label->text() == note;
        EXPECT_EQ(found, 1) << note.toStdString();
        // When the server that runs has another name, no label on the whole page may mention
        // PipeWire, not just this note. The round with an empty name does not make this search.
        if (!c.server.isEmpty() && c.server != QLatin1String("PipeWire")) {
            for (QLabel *label : dialog.findChildren<QLabel *>())
                EXPECT_FALSE(label->text().contains(QLatin1String("PipeWire"))) << label->text().toStdString();
        }
    }
}

// ---- Playback ---------------------------------------------------------------------------------------

TEST(PlaybackRows, RemovePlayedCopiesTheWindowsBoxOneWay)
{
    RecordingWindow win;
    // Ticking the window's box is recorded as a call by its handler, so the list is cleared before
    // the dialog is built.
    win.remove_played_checkbox->setChecked(true);
    win.calls.clear();
    SettingsDialog dialog(win, true);
    EXPECT_TRUE(dialog.remove_played->isChecked());
    EXPECT_TRUE(dialog.remove_played->isEnabled());
    EXPECT_TRUE(dialog.remove_played->toolTip().isEmpty());
    // The click unticks this box and copies the state to the window's box; the handler there gives
    // the one call.
    dialog.remove_played->click();
    EXPECT_FALSE(win.remove_played_checkbox->isChecked());
    EXPECT_EQ(win.calls, QStringList{"_remove_played_toggled(false)"});
    // Nothing comes back the other way.
    win.calls.clear();
    // The window's box is now both ticked and greyed, while the dialog's box keeps the state and
    // the usability it had. This is unlike the box for starting at sign-in, which follows its
    // counterpart.
    win.remove_played_checkbox->setChecked(true);
    win.remove_played_checkbox->setEnabled(false);
    EXPECT_FALSE(dialog.remove_played->isChecked());
    EXPECT_TRUE(dialog.remove_played->isEnabled());
    // Ticking it now ticks the greyed box (the window's handler decides).
    win.remove_played_checkbox->setChecked(false);
    win.calls.clear();
    dialog.remove_played->click();
    EXPECT_TRUE(win.remove_played_checkbox->isChecked());
    EXPECT_EQ(win.calls, QStringList{"_remove_played_toggled(true)"});
}

// ---- Picture quality: the shader note ---------------------------------------------------------------

void touch(const QString &path)
{
    // Opening for writing creates the file, and it stays empty: the finder is tested by names and
    // not by content. A failed ASSERT leaves just this helper; the test that called it goes on
    // with the failure recorded.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(ShaderNote, CountsAndNamesWhatTheFinderReturns)
{
    // The function gets full paths and shows file names. Up to three are listed in full; from the
    // fourth on, the first three are followed by " ...", while the number still counts all that
    // were passed in.
    EXPECT_EQ(dialogs::shader_note_text({}), "No shader files found yet.");
    EXPECT_EQ(dialogs::shader_note_text({"/s/a.glsl", "/s/b.glsl", "/s/c.hook"}),
              "Found 3 shader file(s): a.glsl, b.glsl, c.hook");
    EXPECT_EQ(dialogs::shader_note_text({"/s/x.glsl"}), "Found 1 shader file(s): x.glsl");

    // The cases go through real folders. "b.GLSL" counts, so capitals in the ending do not matter;
    // "y.glsl.bak" does not, because the ending has to come last; and a folder named "z.glsl" is
    // not a file and is left out.
    const struct {
        const char *what;
        QStringList files;
        QStringList folders;
        QString note;
    } cases[] = {
        {"mixed case, four", {"b.GLSL", "A.hook", "c.glsl", "d.glsl"}, {},
         "Found 4 shader file(s): A.hook, b.GLSL, c.glsl ..."},
        {"a folder named like a shader, other endings", {"x.glsl", "notes.txt", "y.glsl.bak"}, {"z.glsl"},
         "Found 1 shader file(s): x.glsl"},
        {"only other files", {"readme.md"}, {}, "No shader files found yet."},
        {"names that look like markup", {"<b>bold<i>.glsl"}, {}, "Found 1 shader file(s): <b>bold<i>.glsl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        for (const QString &name : c.files)
            touch(dir.filePath(name));
        for (const QString &name : c.folders)
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        RecordingWindow win;
        win.shader_folder = dir.path();
        SettingsDialog dialog(win, true);
        EXPECT_EQ(dialog.shader_found->text(), c.note);
        // File names can hold characters that look like markup. As rich text, the tags in
        // "<b>bold<i>.glsl" would vanish from the label; as plain text the name appears as it is.
        EXPECT_EQ(dialog.shader_found->textFormat(), Qt::PlainText);
    }

    // Twenty files: the finder keeps sixteen, the note names the first three.
    QTemporaryDir twenty;
    // The files are made from 20 down to 1, so the order of creation cannot pass for the order by
    // name. The number is padded to two digits, giving "s01" to "s20", because without the zero
    // "s10" would sort before "s2".
    for (int i = 20; i >= 1; --i)
        touch(twenty.filePath(QStringLiteral("s%1.glsl").arg(i, 2, 10, QLatin1Char('0'))));
    RecordingWindow win;
    win.shader_folder = twenty.path();
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.shader_found->text(), "Found 16 shader file(s): s01.glsl, s02.glsl, s03.glsl ...");

    // No folder at all (it is made only by the button).
    win.shader_folder = twenty.filePath(QStringLiteral("missing"));
    SettingsDialog none(win, true);
    EXPECT_EQ(none.shader_found->text(), "No shader files found yet.");
    EXPECT_FALSE(QFileInfo::exists(win.shader_folder));
}

TEST(ShaderNote, AFolderOfTenThousandFilesShowsSixteenAtMost)
{
    QTemporaryDir dir;
    // Even numbers make shader files and odd ones text files, so 5000 of the 10000 match. The five
    // digits with leading zeros keep the order by name equal to the order by number, which is why
    // the first three are 00000, 00002 and 00004. The count still stops at 16.
    for (int i = 0; i < 10000; ++i)
        touch(dir.filePath(i % 2 ? QStringLiteral("clip%1.txt").arg(i) : QStringLiteral("Shader%1.GLSL").arg(i, 5, 10,
                                                                                                            QLatin1Char('0'))));
    RecordingWindow win;
    win.shader_folder = dir.path();
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.shader_found->text(),
              "Found 16 shader file(s): Shader00000.GLSL, Shader00002.GLSL, Shader00004.GLSL ...");
}

TEST(ShaderNote, ReadAgainAfterEachSharpeningChoiceAndTheFolderButton)
{
    QTemporaryDir dir;
    RecordingWindow win;
    win.shader_folder = dir.path();
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.shader_found->text(), "No shader files found yet.");

    // The file is added while the dialog is open, so the note is out of date until one of the two
    // actions below reads the folder again.
    touch(dir.filePath("one.glsl"));
    EXPECT_EQ(dialog.shader_found->text(), "No shader files found yet.");  // not watched
    dialog.enhance->setCurrentIndex(2);  // "Off" lists them too
    EXPECT_EQ(dialog.shader_found->text(), "Found 1 shader file(s): one.glsl");

    touch(dir.filePath("two.hook"));
    // The button first gives its command to the window and also refreshes the note; the second
    // file appears although the sharpening choice was not touched.
    dialog.open_shaders->click();
    EXPECT_EQ(dialog.shader_found->text(), "Found 2 shader file(s): one.glsl, two.hook");
    // Reading the folder again is no command, so the list holds just the two actions.
    EXPECT_EQ(win.calls, (QStringList{"set_enhance(off)", "open_user_shader_folder"}));
}

TEST(PictureNotes, TheRowAndTheNoteNameTheBuiltInFilterAndNoOutsideShader)
{
    // The row, the note and the window's status line call the filter shipped
    // with the program by one name (the status line: see the window's tests).
    const QString automatic = QString::fromUtf8(settings::ENHANCE_CHOICES[0].label);
    EXPECT_EQ(automatic, "Automatic (built-in sharpening filter, low-quality videos only)");
    const QString shaders = QString::fromUtf8(dialogs::SHADERS_NOTE);
    // The beginning and the end of the note are checked separately, so the two pieces together pin
    // what it promises about the filter and about when it is turned off.
    EXPECT_TRUE(shaders.startsWith("Automatic sharpens videos of 720p or less with the built-in sharpening filter: "
                                   "a light unsharp mask on the brightness, written for ORVO and included with it; "
                                   "nothing is downloaded. "));
    // It works at any size on the screen: the note promises nothing about enlarging.
    EXPECT_TRUE(shaders.endsWith("HD videos are left as they are. If the graphics card cannot keep up (more than 5% "
                                 "of the frames dropped), ORVO turns it off by itself. Press E while watching to "
                                 "compare with and without. \"My own shaders\" uses the .glsl files you put in the "
                                 "shaders folder instead, also only for low-quality videos."));
    for (const QString &text : {automatic, shaders, QString::fromUtf8(dialogs::UPSCALING_NOTE)}) {
        // The texts may not name outside shaders, a licence or a web address. The search ignores
        // capitals, so another spelling does not slip through.
        for (const char *word : {"FSRCNNX", "Anime4K", "LGPL", "http"})
            EXPECT_FALSE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
    }
}

// ---- Privacy and files ------------------------------------------------------------------------------

TEST(PrivacyRows, TheLogNoteFollowsTheChosenMode)
{
    RecordingWindow win;
    // The mode is set before the dialog is built, so the first check covers the starting note and
    // the later ones the note after a change.
    win.values.log_mode = QStringLiteral("keep");
    SettingsDialog dialog(win, true);
    EXPECT_EQ(dialog.log_mode->currentIndex(), 1);
    EXPECT_EQ(dialog.log_note->text(), "The log of the last run is kept (at most 256 KB, plus the run before it). It "
                                       "can contain names of files you played.");
    dialog.log_mode->setCurrentIndex(2);
    EXPECT_EQ(dialog.log_note->text(), "No log file is written at all. If something goes wrong, there are no details "
                                       "to look at, and the start-up measuring tool cannot measure how long ORVO "
                                       "takes to start.");
    dialog.log_mode->setCurrentIndex(0);
    EXPECT_EQ(dialog.log_note->text(), "The log is deleted when ORVO closes normally. If something went wrong during "
                                       "that run, it is kept (at most 256 KB) so the problem can be looked at.");
    // Each choice updates the note and gives one command. The list is compared before the direct
    // call below, which uses a value the combo does not offer.
    EXPECT_EQ(win.calls, (QStringList{"set_log_mode(off)", "set_log_mode(clear)"}));
    // An unknown mode has an empty note. The direct call then shows that the label is really
    // emptied and does not keep the text of the mode before.
    EXPECT_EQ(dialogs::log_mode_note(u"verbose"), "");
    dialog._log_mode_changed(QStringLiteral("verbose"));
    EXPECT_EQ(dialog.log_note->text(), "");
}

TEST(PrivacyRows, TheDataFolderText)
{
    // The arguments are whether the data folder is the portable one, the settings folder in use,
    // and the folder that ORVO_DATA_DIR names, empty when it names none. The four calls in this
    // test go through the combinations of the first and the last, each with its own wording.
    EXPECT_EQ(dialogs::data_folder_text(true, QStringLiteral("/opt/ORVO/Data"), QString()),
              "ORVO keeps its settings and log in /opt/ORVO/Data. Nothing else is stored on this PC, so deleting the "
              "ORVO folder removes everything (Windows entries such as Default apps, the right-click menu or Run at "
              "Startup only exist if you turned them on above).");
    // The log folder is not an argument; the function takes it from the paths of this run, so the
    // expected texts must do the same.
    const QString log_dir = paths::get_log_dir();
    EXPECT_EQ(dialogs::data_folder_text(false, QStringLiteral("/home/u/.config/ORVO"), QString()),
              "The ORVO folder cannot be written to (for example in Program Files or on a read-only USB stick), so "
              "settings are kept in /home/u/.config/ORVO and the log in " + log_dir
                  + ". Move the ORVO folder somewhere you can write to, to keep everything inside it.");
    // A folder that ORVO_DATA_DIR names is neither the ORVO folder nor inside it.
    EXPECT_EQ(dialogs::data_folder_text(true, QStringLiteral("/srv/orvo"), QStringLiteral("/srv/orvo")),
              "ORVO keeps its settings and log in /srv/orvo, the folder that ORVO_DATA_DIR names. Nothing else is "
              "stored on this PC, so deleting that folder and the ORVO folder removes everything (Windows entries "
              "such as Default apps, the right-click menu or Run at Startup only exist if you turned them on above).");
    // Here two different folders appear: the named one that failed, and the one that is really
    // used instead.
    EXPECT_EQ(dialogs::data_folder_text(false, QStringLiteral("/home/u/.config/ORVO"), QStringLiteral("/srv/orvo")),
              "The folder that ORVO_DATA_DIR names (/srv/orvo) cannot be written to, so settings are kept in "
              "/home/u/.config/ORVO and the log in " + log_dir + ".");
    // Without arguments: the folders of this run (the test's own Data folder,
    // named by ORVO_DATA_DIR).
    ASSERT_TRUE(paths::data_dir_is_portable());
    EXPECT_EQ(paths::named_data_dir(), qEnvironmentVariable("ORVO_DATA_DIR"));
    EXPECT_EQ(dialogs::data_folder_text(),
              dialogs::data_folder_text(true, paths::get_settings_dir(), paths::named_data_dir()));
}

TEST(PrivacyRows, OnLinuxTheDataFolderTextNamesWhatIsWrittenElsewhere)
{
    // The four paths are the menu entry, the list of default players, the sign-in entry and the
    // folder for working files, in the order of the struct's fields.
    const dialogs::LinuxPlaces places{"/home/u/.local/share/applications/vantrel-orvo.desktop",
                                      "/home/u/.config/mimeapps.list", "/home/u/.config/autostart/orvo.desktop",
                                      "/run/user/1000"};
    // This part is the same in each variant and stands at the end of the text. What comes before
    // it changes with the folder and with ORVO_DATA_DIR, so the three comparisons below differ in
    // their first sentences.
    const QString elsewhere =
        "Elsewhere ORVO writes only what you turn on above: the app menu entry "
        "/home/u/.local/share/applications/vantrel-orvo.desktop (with that folder's mimeinfo.cache), ORVO as the "
        "default player for 60 file types in /home/u/.config/mimeapps.list, and the sign-in entry "
        "/home/u/.config/autostart/orvo.desktop. Turning the app menu entry off deletes it; the default-player lines "
        "stay but lead nowhere. While ORVO runs, it keeps small working files in /run/user/1000 (a lock, the channel "
        "that passes files from a second start, and the cover of the playing song for the desktop's media "
        "controls); they go when ORVO closes.";
    EXPECT_EQ(dialogs::linux_data_folder_text(places, true, QStringLiteral("/opt/ORVO/Data"), QString()),
              "ORVO keeps its settings and log in /opt/ORVO/Data. " + elsewhere);
    EXPECT_EQ(dialogs::linux_data_folder_text(places, false, QStringLiteral("/home/u/.config/ORVO"), QString()),
              "The ORVO folder cannot be written to (for example in /opt or /usr, or on a read-only USB stick), so "
              "settings are kept in /home/u/.config/ORVO and the log in " + paths::get_log_dir()
                  + ". Move the ORVO folder somewhere you can write to, to keep them inside it. " + elsewhere);
    EXPECT_EQ(dialogs::linux_data_folder_text(places, false, QStringLiteral("/home/u/.config/ORVO"),
                                              QStringLiteral("/srv/orvo")),
              "The folder that ORVO_DATA_DIR names (/srv/orvo) cannot be written to, so settings are kept in "
              "/home/u/.config/ORVO and the log in " + paths::get_log_dir() + ". " + elsewhere);
    // The Linux text must not carry over words from the Windows one. Both values of the flag are
    // tried, because they lead to different sentences.
    for (const bool portable : {true, false}) {
        const QString text = dialogs::linux_data_folder_text(places, portable);
        for (const char *word : {"Windows", "PC", "Program Files", "\\"})
            EXPECT_FALSE(text.contains(QLatin1String(word))) << word;
    }
    EXPECT_EQ(dialogs::linux_data_folder_text(places),
              dialogs::linux_data_folder_text(places, true, paths::get_settings_dir(), paths::named_data_dir()));

    // Paths are shown as they are, also where they hold "%" and a digit.
    const dialogs::LinuxPlaces odd{"/home/u/%2 apps/vantrel-orvo.desktop", "/home/u/%4/mimeapps.list",
                                   "/home/u/%5/orvo.desktop", "/run/%3"};
    const QString text = dialogs::linux_data_folder_text(odd, true, QStringLiteral("/opt/ORVO/Data"));
    for (const QString &path : {odd.menu_entry, odd.default_players, odd.sign_in_entry, odd.runtime})
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
    // The number is filled in as well and must not have landed inside one of the paths.
    EXPECT_TRUE(text.contains(" for 60 file types in ")) << text.toStdString();
}

TEST(PrivacyRows, TheLinuxPlacesFollowTheEnvironment)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    // The link gives a second path to the same runtime folder, for the case that expects links to
    // be resolved.
    const QString runtime_link = home.filePath("runtime-link");
    ASSERT_TRUE(QFile::link(runtime.path(), runtime_link));
    // The temporary folder may itself be reached through a link on some systems, so the expected
    // path is resolved too instead of being compared as it was created.
    const QString real_runtime = QFileInfo(runtime.path()).canonicalFilePath();
    // An absolute XDG_DATA_HOME moves the menu entry; a relative one is ignored in favour of
    // .local/share in the home folder. XDG_CONFIG_HOME moves mimeapps.list, but the sign-in entry
    // is expected under .config in the home folder all the same. The runtime folder is given with
    // links resolved, and a missing or relative one is replaced by the system's temporary folder.
    const struct {
        const char *what;
        std::vector<std::pair<const char *, QString>> set;
        dialogs::LinuxPlaces places;
    } cases[] = {
        {"the desktop's folders",
         {{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_RUNTIME_DIR", runtime.path()}},
         {"/data/applications/vantrel-orvo.desktop", "/config/mimeapps.list",
          home.path() + "/.config/autostart/orvo.desktop", real_runtime}},
        {"none set",
         {},
         {home.path() + "/.local/share/applications/vantrel-orvo.desktop", home.path() + "/.config/mimeapps.list",
          home.path() + "/.config/autostart/orvo.desktop", QDir::tempPath()}},
        {"a relative data home, a linked runtime folder",
         {{"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", runtime_link}},
         {home.path() + "/.local/share/applications/vantrel-orvo.desktop", home.path() + "/.config/mimeapps.list",
          home.path() + "/.config/autostart/orvo.desktop", real_runtime}},
        {"a relative runtime folder",
         {{"XDG_RUNTIME_DIR", "run"}},
         {home.path() + "/.local/share/applications/vantrel-orvo.desktop", home.path() + "/.config/mimeapps.list",
          home.path() + "/.config/autostart/orvo.desktop", QDir::tempPath()}},
    };
    const char *const names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
    // The optional tells a variable that was not set from one set to an empty value, so both can
    // be put back as they were.
    std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
    for (const char *name : names)
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with all four variables removed, so nothing is left from the case
        // before or from the session that runs the tests. HOME is then set to the temporary
        // folder, because the default locations are built from it.
        for (const char *name : names)
            qunsetenv(name);
        qputenv("HOME", home.path().toLocal8Bit());
        for (const auto &[name, value] : c.set)
            qputenv(name, value.toLocal8Bit());
        const dialogs::LinuxPlaces places = dialogs::linux_places();
        // These checks are EXPECT on purpose of order: a failing ASSERT would leave the test at
        // once and skip the restoring below.
        EXPECT_EQ(places.menu_entry, c.places.menu_entry);
        EXPECT_EQ(places.default_players, c.places.default_players);
        EXPECT_EQ(places.sign_in_entry, c.places.sign_in_entry);
        EXPECT_EQ(places.runtime, c.places.runtime);
    }
    // The environment belongs to the whole process. Without this, later tests would work with a
    // HOME that points to a folder already deleted.
    for (const auto &[name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

TEST(PrivacyRows, EachPlatformShowsItsOwnDataFolderText)
{
    RecordingWindow win;
    for (const bool is_linux : {true, false}) {
        SCOPED_TRACE(is_linux ? "Linux" : "Windows");
        SettingsDialog dialog(win, is_linux);
        // The expected text is taken from the functions with their default arguments, whose
        // wording is tested above. What is checked here is that each form uses its own function.
        const QString wanted =
            is_linux ? dialogs::linux_data_folder_text(dialogs::linux_places()) : dialogs::data_folder_text();
        // The count must be exactly one, so a missing text fails and so does one shown twice.
        // Plain text matters here too, because a path may hold characters that would otherwise be
        // read as markup.
        int found = 0;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == wanted) {
                ++found;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        EXPECT_EQ(found, 1);
    }
}

}  // namespace
