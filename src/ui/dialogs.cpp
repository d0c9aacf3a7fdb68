// The shared pieces of the dialogs, the text viewer, the Help window and the
// About window. The Settings window is in dialogs_settings.cpp.
#include "ui/dialogs.h"

#include "core/logsetup.h"
#include "core/orvo.h"
#include "core/paths.h"
#include "core/screensize.h"
#include "core/text.h"
#include "engine/player.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QSysInfo>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace dialogs {

namespace {

// The how-to topics: a heading, the paragraph, and the paragraph on Linux
// where the Windows one would be untrue there (none: the same). A "\n" inside
// a paragraph reads as a space in HTML. The topic without a paragraph says
// where ORVO keeps its files (`privacy_paragraph`).
struct HowToTopic {
    const char *heading;
    const char *paragraph;
    const char *linux_paragraph;
};

// The topics appear in this order. Their texts go into the page unescaped, so tags work as markup
// and a literal angle bracket has to be written as an entity.
const HowToTopic HOW_TO_TOPICS[] = {
    {"Play music or videos",
     "Click <b>Add Files</b> or <b>Add Folder</b>, or drag files and folders onto the window.\n"
     "The first track starts at once, even while a big folder is still being added.",
     nullptr},
    {"Find a song in a long list",
     "Type a few letters in the search box above the playlist (or press <b>Ctrl+F</b>).\n"
     "Press <b>Enter</b> to play the first match.",
     nullptr},
    {"Play a song next", "Right-click it in the playlist and choose <b>Play next</b>.", nullptr},
    {"Change the order of the playlist",
     "Drag a track up or down with the mouse (one at a time, while no search or Video / Audio filter is on),\n"
     "or right-click it and choose <b>Move up</b> / <b>Move down</b>.",
     nullptr},
    {"Picture, sync and subtitle files",
     "Right-click the video: <b>Picture</b> (brighter, contrast, gamma), <b>Frame by frame</b>,\n"
     "<b>Audio and subtitle sync</b> (0.1 s steps) and <b>Subtitles &gt; Load subtitle file...</b>\n"
     "(.srt, .ass, .vtt from your PC). These only change the file that is playing; the next file starts as it is.",
     nullptr},
    {"Albums with a .cue sheet",
     "A folder with one big album file and its .cue sheet (album.flac + album.cue) is listed once; the songs\n"
     "are chapters (marks on the seek bar, Ctrl+Left / Ctrl+Right).",
     nullptr},
    {"Bigger text and buttons",
     "On a TV ORVO is already bigger (<b>Interface size: Automatic</b>). To choose yourself, click the\n"
     "<b>gear</b> button, then choose an <b>Interface size</b> and press <b>Apply now</b>.\n"
     "<b>High contrast</b> (black, white and yellow) is there too, and on the half-circle button.",
     nullptr},
    {"Stop playing after a while",
     "Click the <b>clock</b> button and choose a time, or <b>At the end of this track</b>.\n"
     "The sound fades out gently during the last minute.",
     nullptr},
    {"Make ORVO open your music and videos",
     "Gear button &gt; <b>Make ORVO my default player</b>. Windows then shows its own page where you\n"
     "click <b>Set default</b> (Windows asks you to do this last step yourself).",
     // The desktop lets a program make itself the default.
     "Gear button &gt; <b>Make ORVO my default player</b>. ORVO puts itself in the app menu and becomes\n"
     "the player for music and video files at once, for your Linux account only (nothing more to click)."},
    {"Quiet and loud songs",
     "Gear button &gt; <b>Even out loud and quiet parts</b>. For quiet files you can also allow the\n"
     "volume to go up to 150%.",
     nullptr},
    // No ready-made copy is published whose checksum a user could compare:
    // the program is built from its source (the README's "make run").
    {"Is my download real?",
     "There is no ready-made ORVO download to check: ORVO is built from its source code on your own computer "
     "(the README says how), so do not run a built copy that comes from anywhere else.",
     nullptr},
    {"ORVO and your privacy", nullptr, nullptr},
};

// The privacy topic: what it says first and last, and what Linux adds on the
// files ORVO writes outside its folders.
constexpr char PRIVACY_HEAD[] = "ORVO never connects to the internet. ";
constexpr char PRIVACY_TAIL[] =
    "The log is cleared when\nORVO closes, unless something went wrong (Settings &gt; Privacy and files). It is "
    "never sent anywhere.";
constexpr char PRIVACY_LINUX_ELSEWHERE[] =
    "Elsewhere it writes only the entries you turn on under Settings &gt; Linux\nand small working files while it "
    "runs (Settings &gt; Privacy and files says where). ";

// Where the privacy topic says the settings and the log are.
QString privacy_paragraph(bool is_linux, const DataPlace &place)
{
    QString where;
    // An empty place.named means that ORVO_DATA_DIR names no folder. Portable without a name is
    // the Data folder, portable with a name is that folder, and in the remaining case the settings
    // and the log are each given their own path, since the two may differ.
    if (place.portable && place.named.isEmpty()) {
        where = is_linux ? QStringLiteral("It keeps its settings and a small log in the <b>Data</b>\nfolder next to "
                                          "the ORVO program. ")
                         : QStringLiteral("It keeps its settings and a small log in the <b>Data</b>\nfolder next to "
                                          "ORVO.exe, so deleting the ORVO folder removes everything. ");
    } else if (place.portable) {
        where = QStringLiteral("It keeps its settings and a small log in the folder that ORVO_DATA_DIR names,\n%1. ")
                    .arg(place.settings.toHtmlEscaped());
        // Left out on Linux, where the paragraph goes on to mention entries and working files
        // outside that folder.
        if (!is_linux)
            where += QStringLiteral("Deleting that folder and the ORVO folder removes everything. ");
    } else {
        // Names the folder that could not be used. It is escaped here, so the arg() call below
        // takes it as it is; escaping it twice would show a folder called R&D with the entity
        // spelled out.
        const QString unwritable = place.named.isEmpty()
            ? QStringLiteral("The ORVO folder")
            : QStringLiteral("The folder that ORVO_DATA_DIR names (%1)").arg(place.named.toHtmlEscaped());
        // One pass: a folder whose name holds "%2" stays as it is.
        where = QStringLiteral("%1 cannot be written to, so it keeps its settings in\n%2 and a small log in %3. ")
                    .arg(unwritable, place.settings.toHtmlEscaped(), place.log.toHtmlEscaped());
    }
    // Each piece before the last ends in a space, so they join into one paragraph without
    // separators.
    return QLatin1String(PRIVACY_HEAD) + where + (is_linux ? QLatin1String(PRIVACY_LINUX_ELSEWHERE) : QLatin1String())
           + QLatin1String(PRIVACY_TAIL);
}

}  // namespace

// Collects the paths as the user knows them: on Windows C:/ORVO/Data becomes C:\ORVO\Data, on
// Linux nothing changes. An empty name stays empty, which privacy_paragraph() relies on. The
// fields are filled by position, and the settings and log folders are both strings, so swapping
// them would compile and misinform the user.
DataPlace data_place()
{
    return DataPlace{QDir::toNativeSeparators(paths::named_data_dir()), paths::data_dir_is_portable(),
                     QDir::toNativeSeparators(paths::get_settings_dir()),
                     QDir::toNativeSeparators(paths::get_log_dir())};
}

QString how_to_html(bool is_linux, const DataPlace &place)
{
    QString html = QStringLiteral("\n");
    for (const HowToTopic &topic : HOW_TO_TOPICS) {
        // A Linux text wins only on Linux and only where there is one. The default-player topic
        // has its own; "Play a song next" has none and uses the common text. The privacy topic has
        // neither, so the pointer stays null and the next line builds its paragraph from the
        // place.
        const char *paragraph = is_linux && topic.linux_paragraph ? topic.linux_paragraph : topic.paragraph;
        const QString text = paragraph ? QString::fromUtf8(paragraph) : privacy_paragraph(is_linux, place);
        html += QStringLiteral("<h3>") + QString::fromUtf8(topic.heading) + QStringLiteral("</h3>\n<p>") + text
                + QStringLiteral("</p>\n");
    }
    return html;
}

QString keyboard_html()
{
    // The texts hold nothing that HTML reads as markup, so they go in as they are.
    QString html = QStringLiteral("<table cellpadding='6'>");
    // A row added to KEYBOARD_ROWS shows up here by itself, but its texts must stay free of angle
    // brackets and ampersands or be escaped first.
    for (const KeyboardRow &row : KEYBOARD_ROWS) {
        html += QStringLiteral("<tr><td><b>") + QString::fromUtf8(row.keys) + QStringLiteral("</b></td><td>") +
                QString::fromUtf8(row.description) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

// ---- Building blocks ------------------------------------------------------------------------

QLabel *_section(const QString &text)
{
    // The label has no parent yet. The window whose layout it is added to becomes its owner; until
    // then it belongs to the caller.
    auto *label = new QLabel(text);
    // A style sheet can select a widget by its object name, so a new name here can change how the
    // headings look.
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

QLabel *_note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dimLabel"));
    // Without wrapping, a long note would be one line and force the window to its width.
    label->setWordWrap(true);
    return label;
}

QFrame *_line()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    // Plain draws the line flat in the text colour, with no raised or sunken edge.
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// ---- Files and folders ----------------------------------------------------------------------

namespace {

// The longest UTF-8 sequence of one character; each invalid sequence, and a
// CR LF pair, also stands for one character in at most this many bytes.
constexpr qint64 MAX_BYTES_PER_CHARACTER = 4;

// `text` cut after `limit` code points, never between the two halves of a pair.
QString cut_to_code_points(const QString &text, qint64 limit)
{
    // Counts in UTF-16 units while n counts code points. For "a", an emoji and "b" with a limit of
    // 2, i goes from 0 to 1 and then to 3, so the result has three units but two characters.
    qsizetype i = 0;
    for (qint64 n = 0; n < limit && i < text.size(); ++n) {
        // The bounds test comes before the look at the next unit. A half without its partner, also
        // at the very end, counts as one character.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

}  // namespace

// Reads at most limit characters, not bytes: it takes enough bytes for the widest case, decodes
// them, unifies the line ends and then cuts. No value means that the file could not be opened or
// read. An empty file, or a limit of 0 or less, gives an empty text, so a caller must tell the two
// results apart.
std::optional<QString> read_text_path(const QString &path, qint64 limit)
{
    limit = std::max<qint64>(limit, 0);
    QFile file(path);
    // Unbuffered: only what is asked for is read from the file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;  // missing, no permission, a folder
    // A limit of 1000 asks for up to 4000 bytes, enough for 1000 characters of any width. If the
    // last byte taken falls inside a character, at least 1000 whole ones stand before it, so the
    // damaged one is cut off later. Dividing the maximum first keeps the multiplication from
    // overflowing.
    const qint64 wanted = limit > std::numeric_limits<qint64>::max() / MAX_BYTES_PER_CHARACTER
                              ? std::numeric_limits<qint64>::max()
                              : limit * MAX_BYTES_PER_CHARACTER;
    // A QByteArray counts its bytes in qsizetype, which is narrower than qint64 on a 32-bit
    // system. There the cap is 1073741823 bytes.
    const qint64 most = std::min<qint64>(wanted, std::numeric_limits<qsizetype>::max() / 2);
    QByteArray bytes;
    while (bytes.size() < most) {
        // Reads at most 1 MiB at a time, so a large limit does not request everything in one call.
        // For 2500000 bytes the requests are 1048576, 1048576 and 402848.
        const qint64 chunk = std::min<qint64>(most - bytes.size(), 1 << 20);
        const QByteArray part = file.read(chunk);
        // An empty result can mean the end of the file or a failure, and only the error state
        // tells which. After a failure the bytes already read are dropped, so a partial text is
        // never taken for the whole one.
        if (part.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return std::nullopt;  // a read error
            break;                    // the end of the file
        }
        bytes += part;
    }
    // Decoding keeps a leading byte-order mark; each bad sequence gives one U+FFFD.
    QString text = text::decode_utf8_replacing(bytes);
    // The pairs go first: replacing single CRs before them would turn each CR LF into two line
    // breaks. Both steps come before the cut, so a pair counts as one character towards the limit.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return cut_to_code_points(text, limit);
}

std::optional<QString> read_text_file(const QString &name, qint64 limit)
{
    return read_text_path(paths::get_resource_path(name), limit);
}

bool open_log_folder()
{
    const QString folder = paths::get_log_dir();
    // Made first, because a file manager cannot show a folder that does not exist.
    QDir().mkpath(folder);  // the desktop is asked all the same when this fails
    // fromLocalFile() takes the path literally, so a # or % in a folder name is not read as part
    // of a URL's syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- The About window's texts ---------------------------------------------------------------

QString engine_line(const EngineReport &mpv_version, const EngineReport &ffmpeg_version)
{
    struct Part {
        const char *property;
        const char *label;
        const EngineReport *report;
    };
    // The order here is the order shown, and mpv's text gets no label. With the texts A and B the
    // line reads "Playback engine: A, FFmpeg B"; with B alone it reads "Playback engine: FFmpeg
    // B".
    const Part parts[] = {{"mpv-version", "", &mpv_version}, {"ffmpeg-version", "FFmpeg ", &ffmpeg_version}};
    QStringList found;
    for (const Part &part : parts) {
        const auto &[value, error] = *part.report;
        // A failed property loses only its own part, and the loop goes on to the other one. The
        // error goes to the log at debug level, as the window can do without the text.
        if (error) {
            logsetup::write(logsetup::Level::Debug,
                            QStringLiteral("mpv property %1 not available").arg(QString::fromLatin1(part.property)),
                            *error);
            continue;
        }
        if (!value || value->isEmpty())
            continue;
        found << QString::fromLatin1(part.label) + *value;
    }
    // An empty result, rather than a bare heading, lets version_info() leave the line out.
    if (found.isEmpty())
        return {};
    return QStringLiteral("Playback engine: ") + found.join(QStringLiteral(", "));
}

QString describe_engine(mpv_handle *player)
{
    // Without a player there is nothing to ask, and the empty text drops the engine line from the
    // version info.
    if (!player)
        return {};
    const auto report = [player](const char *property) -> EngineReport {
        const player::Read<QString> read = player::get_text(player, QString::fromLatin1(property));
        return {read.value, read.error};
    };
    // Both reports are temporaries that live until engine_line() has returned, which covers the
    // pointers it keeps to them.
    return engine_line(report("mpv-version"), report("ffmpeg-version"));
}

// Names the compiler of this build and the Qt in use. Clang has to be tested first, because it
// also defines __GNUC__, or _MSC_VER when it works in place of Microsoft's compiler; in another
// order it would be reported as one of those.
QString toolkit_text()
{
#if defined(__clang__)
    const QString compiler =
        QStringLiteral("Clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    const QString compiler = QStringLiteral("MSVC %1").arg(_MSC_VER);
#else
    const QString compiler = QStringLiteral("unknown compiler");
#endif
    // qVersion() gives the version of the Qt library loaded at run time, which can differ from the
    // one the program was built with.
    return QStringLiteral("C++ (") + compiler + QStringLiteral("), Qt ") + QString::fromLatin1(qVersion());
}

// Asks for the architecture of the running CPU, not the one the program was built for, so the two
// can differ under emulation.
QString system_text()
{
    // e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64, x86_64"
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() + QLatin1Char(' ') +
           QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture();
}

// Builds the text that the About window both shows and copies. There are four entries, or five
// when the engine text is not empty.
QString version_info(const QString &engine_info, const QString &toolkit, const QString &system,
                     const QString &screen_report)
{
    QStringList lines{QStringLiteral("ORVO ") + QString::fromLatin1(orvo::VERSION), toolkit};
    if (!engine_info.isEmpty())
        lines << engine_info;
    lines << QStringLiteral("System: ") + system << screen_report;
    QString text;
    // The last line gets a line break too, so whatever is pasted after the copied text starts on a
    // new line.
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

}  // namespace dialogs

// ---- Text viewer ----------------------------------------------------------------------------

TextDialog::TextDialog(QWidget *parent, const QString &title, const QString &text)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(720, 560);
    // Constructed with the dialog as parent, the layout hands the widgets added to it to the
    // dialog, which deletes them. That is why they are created without a parent.
    auto *layout = new QVBoxLayout(this);
    auto *pane = new QPlainTextEdit;
    pane->setReadOnly(true);
    // Set as plain text, so angle brackets in a licence file appear as written and are not taken
    // for markup.
    pane->setPlainText(text);
    pane->setAccessibleName(title);
    // The stretch of 1 gives the text all the extra height when the window grows; the button row
    // keeps its own.
    layout->addWidget(pane, 1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
}

// ---- Help window ----------------------------------------------------------------------------

HelpDialog::HelpDialog(QWidget *parent, int start_tab, bool is_linux)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ORVO help"));
    resize(680, 600);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget;

    // Builds the page of one tab. The accessible name is what a screen reader announces, as the
    // tab's title is not part of the browser widget.
    const auto pane = [](const QString &html, const QString &accessible_name) {
        auto *browser = new QTextBrowser;
        browser->setObjectName(QStringLiteral("helpText"));
        browser->setOpenLinks(false);  // nothing is ever opened from here
        browser->setHtml(html);
        browser->setAccessibleName(accessible_name);
        return browser;
    };
    tabs->addTab(pane(dialogs::how_to_html(is_linux), QStringLiteral("How do I")),
                 QStringLiteral("How do I..."));
    tabs->addTab(pane(dialogs::keyboard_html(), QStringLiteral("Keyboard shortcuts")), QStringLiteral("Keyboard"));
    tabs->setCurrentIndex(start_tab);  // an index that names no tab changes nothing
    layout->addWidget(tabs);

    auto *buttons = new QHBoxLayout;
    auto *about = new QPushButton(QStringLiteral("About ORVO..."));
    connect(about, &QPushButton::clicked, this, [this] {
        // A child of this window: it goes when this window goes.
        auto *dialog = new AboutDialog(this);
        // exec() returns only when the About window is closed, and the help window stays open
        // behind it. Each click builds a new dialog, so its texts are collected afresh.
        dialog->exec();
    });
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(about);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Otherwise the focus would start on the first widget in the tab order; here the keyboard can
    // close the window at once.
    close->setFocus();
}

// ---- About window ---------------------------------------------------------------------------

namespace {

QString about_body(const QString &info_text)
{
    return QStringLiteral("A player for the music and video files on this PC, by the ORVO authors.\n"
                          "Free software under the GNU GPL (see Licence (GPL)...).\n\n") +
           info_text;
}

}  // namespace

AboutDialog::AboutDialog(QWidget *parent, const QString &engine_info)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About ORVO"));
    setMinimumWidth(520);
    auto *layout = new QVBoxLayout(this);

    auto *title = new QLabel(QString::fromLatin1(orvo::APP_TITLE) + QStringLiteral("\nVersion ") +
                             QString::fromLatin1(orvo::VERSION));
    title->setObjectName(QStringLiteral("playlistTitle"));
    layout->addWidget(title);

    // Kept in a member because the copy button needs it long after the constructor has ended. What
    // is copied is therefore exactly what was shown, even if the screens have changed since.
    info_text = dialogs::version_info(engine_info, dialogs::toolkit_text(), dialogs::system_text(),
                                      screensize::screen_report());

    auto *body = new QLabel(about_body(info_text));
    body->setObjectName(QStringLiteral("helpText"));
    body->setWordWrap(true);
    layout->addWidget(body);

    // Only a text: no request is made here. It is also kept in a member, apart from the version
    // info, so "Copy version info" does not include it.
    releases_text = QStringLiteral("Newer versions: ") + QString::fromLatin1(dialogs::RELEASES_PAGE) +
                    QStringLiteral("\nORVO never connects to the internet; open this address yourself to look "
                                   "for a newer version.");
    auto *releases_row = new QHBoxLayout;
    auto *releases = new QLabel(releases_text);
    releases->setObjectName(QStringLiteral("helpText"));
    releases->setWordWrap(true);
    // The address can be selected with the mouse or the keyboard. The flags for following links
    // are left out, so a click opens nothing.
    releases->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    releases_row->addWidget(releases, 1);
    // A member, unlike the other buttons, because copy_releases_link() changes its text later.
    copy_link = new QPushButton(QStringLiteral("Copy link"));
    copy_link->setToolTip(QStringLiteral("Copies the address only. ORVO does not open a browser or check anything."));
    copy_link->setAccessibleName(QStringLiteral("Copy the address of the releases page"));
    connect(copy_link, &QPushButton::clicked, this, &AboutDialog::copy_releases_link);
    // Aligned to the top, the button keeps its own height beside a label that wraps over several
    // lines.
    releases_row->addWidget(copy_link, 0, Qt::AlignTop);
    layout->addLayout(releases_row);

    auto *grid = new QGridLayout;
    // Captures by reference, which holds because it is called only within this constructor. The
    // buttons have no parent until the grid joins the window's layout below.
    const auto button = [&](int row, int column, const QString &text) {
        auto *b = new QPushButton(text);
        grid->addWidget(b, row, column);
        return b;
    };
    // The slot captures this, and the connection ends with the dialog, so it cannot run on a
    // deleted window.
    connect(button(0, 0, QStringLiteral("Licence (GPL)...")), &QPushButton::clicked, this,
            [this] { _show_file(QString::fromLatin1(dialogs::LICENSE_FILE), QStringLiteral("Licence")); });
    connect(button(0, 1, QStringLiteral("Third-party notices...")), &QPushButton::clicked, this, [this] {
        _show_file(QString::fromLatin1(dialogs::NOTICES_FILE), QStringLiteral("Third-party notices"));
    });
    QPushButton *log_folder = button(1, 0, QStringLiteral("Open log folder"));
    log_folder->setToolTip(paths::get_log_dir());
    connect(log_folder, &QPushButton::clicked, this, [] { dialogs::open_log_folder(); });
    connect(button(1, 1, QStringLiteral("Copy version info")), &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(info_text); });
    // From here on the dialog owns the four buttons of the grid.
    layout->addLayout(grid);

    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    close->setFocus();
}

void AboutDialog::copy_releases_link()
{
    // The label shows RELEASES_PAGE while this copies RELEASES_URL, so a new address has to be
    // entered in both constants.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(dialogs::RELEASES_URL));
    // The only sign that the click worked. Nothing sets the text back, so it stays until the
    // window is closed.
    copy_link->setText(QStringLiteral("Copied"));
}

// Shows a text file that comes with the program in a viewer, or a note in its place when it cannot
// be read, so the button always gives an answer.
void AboutDialog::_show_file(const QString &name, const QString &title)
{
    const std::optional<QString> read = dialogs::read_text_file(name);
    // Tests whether there is a value, not whether the text is empty: an empty file opens an empty
    // viewer, and only a failed read brings up the note with the file's name and the project page.
    const QString text = read ? *read
                              : name + QStringLiteral(" was not found next to ORVO.\n\nIt is included in the ORVO "
                                                      "zip file and on the project page: ") +
                                    QString::fromLatin1(dialogs::PROJECT_PAGE);
    // A child of this window: it goes when this window goes.
    auto *viewer = new TextDialog(this, title, text);
    // Blocks until the viewer is closed; text stays valid meanwhile, and the About window waits
    // behind it.
    viewer->exec();
}
