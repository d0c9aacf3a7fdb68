// The window's widget tree: the video side with its overlays, the control
// bar, the playlist panel, focus policies and the tab order. Every widget gets
// its starting value before its change signal is connected, so building the
// tree runs none of the window's slots.
#include "ui/mainwindow.h"

#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The kind filter buttons: the kind passed on (none: all files), text, tip.
struct KindButton {
    // Null means no filter: _build_ui() turns it into std::nullopt, both for set_kind_filter() and
    // as the key in kind_buttons. The tab order at the end of _build_ui() looks up "video" and
    // "audio" with at(), which throws on an unknown key, so a kind renamed here must be renamed
    // there too.
    const char *kind;
    const char *text;
    // Only the first line of the tooltip; _build_ui() appends the same second line about the
    // search box to each row's text.
    const char *tip;
};
// The rows are added to the panel from left to right in this order. Keep exactly one row with a
// null kind: it is the one that starts checked, and a second would replace the first under the
// same key in kind_buttons.
constexpr KindButton KIND_BUTTONS[] = {
    {nullptr, "All", "Show every file"},
    {"video", "Video", "Show only video files (by file type)"},
    {"audio", "Audio", "Show only music and other audio files (by file type)"},
};

// The grey of the search icon, the same in both themes.
constexpr const char SEARCH_ICON_COLOR[] = "#8a9499";

// The label comes back without a parent. The caller has to put it into a layout that ends up on a
// widget, and that widget then owns it.
QLabel *plain_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);  // a file named like markup shows as its name
    return label;
}

// Installs the new layout on owner, which must not have a layout yet, because Qt refuses a second
// one. The margins are zero so that nested rows add no room of their own.
QHBoxLayout *row_layout(QWidget *owner, int spacing)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    // Zero is a real spacing, so only a negative value means "keep the style's default"; tools_row
    // passes -1 for that.
    if (spacing >= 0)
        row->setSpacing(spacing);
    return row;
}

// Searches the whole tree below root, subclasses of T included, so the QSlider pass reaches both
// ClickSeekSlider bars. It changes only widgets that exist at the time of the call: run it after
// the tree is complete, and set the policy by hand on a control created later.
template <typename T>
void take_focus_by_tab_only(QWidget *root)
{
    for (T *widget : root->findChildren<T *>())
        widget->setFocusPolicy(Qt::TabFocus);
}

}  // namespace

// Makes a fixed-size button with an icon and no text, so the accessible name is what a screen
// reader has to go by. The icon colour is picked once, from _high_contrast as it stands at the
// call; a change of theme has to set the icon again. The button has no parent until the caller
// adds it to a layout.
QPushButton *MediaWindow::_icon_btn(const QString &kind, const QString &tip, const QString &name,
                                    std::function<void()> slot, QSize size)
{
    auto *button = new QPushButton();
    button->setIcon(theme::make_icon(kind, theme::icon_color(_high_contrast), ui::ICON_PX));
    button->setIconSize(QSize(ui::ICON_PX, ui::ICON_PX));
    button->setFixedSize(size);
    button->setToolTip(tip);
    button->setAccessibleName(name);
    // The lambda drops the checked flag that clicked carries, so slot takes no arguments. It must
    // hold a callable: an empty std::function would throw on the first click.
    connect(button, &QPushButton::clicked, this, [slot = std::move(slot)] { slot(); });
    return button;
}

// Builds from the inside out: most widgets are created without a parent and get one when their
// layout or the splitter takes them in. The model, the settings and _high_contrast are read along
// the way, so they need their values before the call. The focus, filter and tab order steps come
// last because they work on the finished tree.
void MediaWindow::_build_ui()
{
    // ---- The video side and the control bar ----
    const bool high_contrast = _high_contrast;
    const QString icon_color = theme::icon_color(high_contrast);

    central_widget = new QWidget(this);
    setCentralWidget(central_widget);
    main_layout = new QVBoxLayout(central_widget);
    main_layout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal);
    // Dragging the handle stops at a side's minimum width instead of folding that side away to
    // nothing.
    splitter->setChildrenCollapsible(false);
    main_layout->addWidget(splitter);

    left_panel = new QWidget();
    left_panel->setObjectName(QStringLiteral("leftPanel"));
    left_layout = new QVBoxLayout(left_panel);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(0);

    video = new QWidget();
    video->setObjectName(QStringLiteral("videoSurface"));
    video->setMinimumSize(320, 160);
    video->setFocusPolicy(Qt::StrongFocus);
    video->setAccessibleName(QStringLiteral("Video"));
    video->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(video, &QWidget::customContextMenuRequested, this, &MediaWindow::show_video_menu);
    video->installEventFilter(this);
    left_layout->addWidget(video, 1);

    // A child of the video but in no layout, so nothing here gives it a size or place; the same
    // goes for the start screen below. Both are hidden explicitly, as a child would otherwise
    // appear together with its parent.
    audio_art_label = new QLabel(video);
    audio_art_label->setObjectName(QStringLiteral("audioArt"));
    audio_art_label->setAlignment(Qt::AlignCenter);
    audio_art_label->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal reports the position in the label's own coordinates, while show_video_menu() gets
    // the video's coordinates from the connection above. With the label at (40, 30) inside the
    // video, a click at (10, 5) is passed on as (50, 35).
    connect(audio_art_label, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { show_video_menu(audio_art_label->mapTo(video, pos)); });
    // Tracking is not inherited from the video. Without it, the label would get move events only
    // while a mouse button is held.
    audio_art_label->setMouseTracking(true);
    audio_art_label->installEventFilter(this);
    audio_art_label->hide();
    welcome_widget = new WelcomeScreen(video);
    welcome_widget->set_high_contrast(high_contrast);
    connect(welcome_widget, &WelcomeScreen::add_files_requested, this, &MediaWindow::choose_files);
    connect(welcome_widget, &WelcomeScreen::add_folder_requested, this, &MediaWindow::choose_folder);
    welcome_widget->hide();

    control_panel_widget = new QWidget();
    control_panel_widget->setObjectName(QStringLiteral("controlBar"));
    control_panel_layout = new QVBoxLayout(control_panel_widget);
    control_panel_layout->setContentsMargins(12, 8, 12, 10);
    control_panel_layout->setSpacing(6);
    progress_slider = new ClickSeekSlider(Qt::Horizontal);
    progress_slider->setToolTip(QStringLiteral("Click or drag to jump to a point in the track"));
    progress_slider->setAccessibleName(QStringLiteral("Position in the track"));
    // An empty range until a length is known: with both ends at 0 the handle has nowhere to go.
    progress_slider->setRange(0, 0);
    // sliderMoved is tied to the handle being held down, so moving the slider from code while
    // nobody holds it does not count as a seek. valueChanged would fire for both.
    connect(progress_slider, &QSlider::sliderMoved, this, [this](int value) { slider_user_scrubbed(double(value)); });
    connect(progress_slider, &QSlider::sliderPressed, this, &MediaWindow::_start_scrubbing);
    connect(progress_slider, &QSlider::sliderReleased, this, &MediaWindow::_stop_scrubbing);
    control_panel_layout->addWidget(progress_slider);

    status_label = new ElidedLabel(QStringLiteral("Drag & drop folders or files here, or choose Add Files."));
    status_label->setTextFormat(Qt::PlainText);
    status_label->setObjectName(QStringLiteral("statusLabel"));
    // With Ignored the length of the text has no say in the row's width: a long status message is
    // fitted into what the other labels leave instead of forcing the window wider.
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_label->setAccessibleName(QStringLiteral("Status"));
    scan_cancel_button = new QPushButton(QStringLiteral("Stop adding"));
    scan_cancel_button->setToolTip(QStringLiteral("Stop looking for more files (what was found stays in the list)"));
    scan_cancel_button->setAccessibleName(QStringLiteral("Stop adding files"));
    connect(scan_cancel_button, &QPushButton::clicked, this, [this] { cancel_scan(false); });
    scan_cancel_button->hide();
    format_label = plain_label(QString());
    format_label->setObjectName(QStringLiteral("dimLabel"));
    format_label->setAccessibleName(QStringLiteral("Audio format"));
    format_label->setToolTip(QStringLiteral("Format of the track that is playing (read from this file only)"));
    // The gap before the time belongs to the label itself, so it disappears along with the label
    // when that is hidden.
    format_label->setContentsMargins(0, 0, 12, 0);
    format_label->hide();
    time_label = plain_label(QLatin1String(ui::NO_TIME_TEXT));
    time_label->setObjectName(QStringLiteral("timeLabel"));
    time_label->setAccessibleName(QStringLiteral("Time"));
    time_label->setCursor(Qt::PointingHandCursor);
    time_label->setToolTip(QStringLiteral("Click to switch between elapsed and remaining time"));
    // A QLabel has no clicked signal; the window sees mouse presses on the time through its event
    // filter.
    time_label->installEventFilter(this);
    auto *status_row = new QHBoxLayout();
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->addWidget(status_label, 1);
    status_row->addWidget(scan_cancel_button);
    status_row->addWidget(format_label);
    status_row->addWidget(time_label);
    control_panel_layout->addLayout(status_row);

    controls_host = new QWidget();
    // The layout ignores what the row would like to have and goes by the minimum width alone. If
    // the wide row's need counted, the host could not shrink below it, and _update_bar_mode()
    // would never see a width that calls for the compact or narrow layout.
    controls_host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A starting value until _measure_bar() replaces it with the narrow layout's real need.
    // Together with the bar's side margins it comes to 240 + 12 + 12 = 264, which is below the
    // video's minimum of 320.
    controls_host->setMinimumWidth(240);
    auto *host_layout = new QVBoxLayout(controls_host);
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->setSpacing(6);
    controls_widget = new QWidget();
    controls_layout = row_layout(controls_widget, 8);
    tools_row = new QWidget();
    tools_row_layout = row_layout(tools_row, -1);
    // The two stretches take index 0 and 1. _apply_bar_mode() inserts tools_box at index 1,
    // between them, so adding anything else to this row would shift the tools off centre.
    tools_row_layout->addStretch(1);
    tools_row_layout->addStretch(1);
    tools_row->hide();
    host_layout->addWidget(controls_widget);
    host_layout->addWidget(tools_row);

    // Its width is not settled here: _apply_bar_mode() fixes it for each layout, and the slider
    // takes what the icon and the percentage leave.
    volume_box = new QWidget();
    auto *volume_row = row_layout(volume_box, 8);
    volume_label = new QLabel();
    volume_label->setPixmap(theme::make_icon(QStringLiteral("volume"), icon_color, ui::ICON_PX)
                                .pixmap(ui::ICON_PX, ui::ICON_PX));
    volume_label->setAccessibleName(QStringLiteral("Volume"));
    volume_slider = new ClickSeekSlider(Qt::Horizontal);
    // The range has to come before the value. Qt's default slider range ends at 99, so a value of
    // 100 set first would be cut to 99 and stay there.
    volume_slider->setRange(0, settings.volume_boost ? player::BOOST_MAX_VOLUME : player::NORMAL_MAX_VOLUME);
    volume_slider->setValue(100);
    volume_slider->setAccessibleName(QStringLiteral("Volume"));
    volume_slider->setToolTip(QStringLiteral("Volume (Up / Down keys, or the mouse wheel over the video)"));
    volume_slider->setMinimumWidth(50);
    // Unlike the seek bar, this listens to valueChanged, so keys, wheel, drags and values set from
    // code all pass through change_volume().
    connect(volume_slider, &QSlider::valueChanged, this, &MediaWindow::change_volume);
    volume_value_label = plain_label(QStringLiteral("100%"));
    volume_value_label->setObjectName(QStringLiteral("volumeValue"));
    // Holds the label at one width while its text fits in 40 pixels, so the slider beside it does
    // not change length between "5%" and "100%".
    volume_value_label->setMinimumWidth(40);
    volume_value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volume_row->addWidget(volume_label);
    volume_row->addWidget(volume_slider, 1);
    volume_row->addWidget(volume_value_label);
    controls_layout->addWidget(volume_box);
    // This stretch and the one after tools_box share the free room equally, which centres the
    // buttons as long as volume_box and right_box are equally wide. _apply_bar_mode() gives them
    // the same width in the wide and compact layouts, apart from compact fullscreen, where the
    // right box grows from 130 to 148 at scale 1.
    controls_layout->addStretch(1);

    // Takes a pointer to a member function without arguments, so the checked flag of clicked is
    // dropped. No minimum width is set here, since it depends on the layout and comes from
    // _apply_bar_mode().
    const auto transport = [this](const char *text, const char *object_name, const char *accessible,
                                  const char *tip, void (MediaWindow::*slot)()) {
        auto *button = new QPushButton(QString::fromLatin1(text));
        button->setObjectName(QLatin1String(object_name));
        button->setIconSize(QSize(ui::ICON_PX, ui::ICON_PX));
        button->setAccessibleName(QLatin1String(accessible));
        button->setToolTip(QLatin1String(tip));
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    previous_button = transport("Prev", "transportButton", "Previous track", "Previous track  (Page Up)",
                                &MediaWindow::previous_track);
    controls_layout->addWidget(previous_button);
    // The accessible name also serves as the play state: _apply_bar_mode() compares it with
    // "Pause" to decide what to pass to _set_play_ui(), and any other text counts as not playing.
    // Rewording or translating that name means changing the comparison as well.
    play_button = transport("Play", "playButton", "Play", "Play / pause  (Space)", &MediaWindow::play_or_resume);
    controls_layout->addWidget(play_button);
    next_button = transport("Next", "transportButton", "Next track", "Next track  (Page Down)",
                            &MediaWindow::next_track);
    next_button->setLayoutDirection(Qt::RightToLeft);  // the icon stands right of "Next"
    controls_layout->addWidget(next_button);

    // The tools sit in a widget of their own so that _apply_bar_mode() can move them as one
    // between this row and tools_row. On the way back it inserts them right after next_button, the
    // same place they get here.
    tools_box = new QWidget();
    auto *tools_layout = row_layout(tools_box, 8);
    speed_combo = new QComboBox();
    for (const char *choice : logic::SPEED_CHOICES)
        speed_combo->addItem(QLatin1String(choice));
    // A combo box that is not editable ignores a text it does not contain, so this must match an
    // entry of logic::SPEED_CHOICES exactly; otherwise the first entry would stay selected.
    speed_combo->setCurrentText(QStringLiteral("1.0x"));
    connect(speed_combo, &QComboBox::currentTextChanged, this, &MediaWindow::change_speed);
    speed_combo->setAccessibleName(QStringLiteral("Playback speed"));
    speed_combo->setToolTip(
        QStringLiteral("Playback speed (kept for the next tracks until ORVO closes;\nchange this in Settings)"));
    speed_combo->setMinimumWidth(78);
    tools_layout->addWidget(speed_combo);
    // The lambda reads tracks_button at the moment of the click, long after this assignment, so
    // using the member inside its own initialiser is fine. The point (0, height) opens the menu at
    // the button's lower left corner.
    tracks_button = _icon_btn(QStringLiteral("subtitles"), QStringLiteral("Audio tracks and subtitles"),
                              QStringLiteral("Audio tracks and subtitles"), [this] {
                                  show_context_menu(tracks_button->mapToGlobal(QPoint(0, tracks_button->height())));
                              });
    tools_layout->addWidget(tracks_button);
    sleep_button = _icon_btn(QStringLiteral("clock"), QStringLiteral("Sleep timer"), QStringLiteral("Sleep timer"),
                             [this] { show_sleep_menu(); });
    tools_layout->addWidget(sleep_button);
    contrast_button = _icon_btn(QStringLiteral("contrast"), QStringLiteral("High contrast"),
                                QStringLiteral("High contrast theme"), [this] { _toggle_high_contrast(); });
    tools_layout->addWidget(contrast_button);
    settings_button = _icon_btn(QStringLiteral("settings"), QStringLiteral("Settings  (Ctrl+,)"),
                                QStringLiteral("Settings"), [this] { show_settings(); });
    tools_layout->addWidget(settings_button);
    controls_layout->addWidget(tools_box);
    controls_layout->addStretch(1);

    right_box = new QWidget();
    auto *right_row = row_layout(right_box, 8);
    // Pushes the buttons to the right edge of the box, whose fixed width is usually more than they
    // need.
    right_row->addStretch(1);
    playlist_toggle_button = _icon_btn(QStringLiteral("playlist"), QStringLiteral("Show / hide playlist  (P)"),
                                       QStringLiteral("Show or hide playlist"), [this] { _toggle_fs_playlist(); });
    right_row->addWidget(playlist_toggle_button);
    fullscreen_button = _icon_btn(QStringLiteral("fullscreen"), QStringLiteral("Fullscreen  (F)"),
                                  QStringLiteral("Fullscreen"), [this] { _toggle_fullscreen(); });
    right_row->addWidget(fullscreen_button);
    // The third button that RIGHT_THREE makes room for in fullscreen. While hidden it takes no
    // space in the row.
    fs_close_button = _icon_btn(QStringLiteral("close"), QStringLiteral("Close ORVO"), QStringLiteral("Close ORVO"),
                                [this] { close(); });
    fs_close_button->setObjectName(QStringLiteral("closeButton"));
    fs_close_button->hide();
    right_row->addWidget(fs_close_button);
    controls_layout->addWidget(right_box);

    // These calls bring the buttons to their starting look and belong after the whole row is
    // built, when the button members point to real widgets.
    _update_fs_button();
    _update_contrast_button();
    _set_play_ui(false);
    control_panel_layout->addWidget(controls_host);
    // Lets the window see the host's events, resizes among them; the host's width is what
    // _update_bar_mode() bases its choice on.
    controls_host->installEventFilter(this);

    // ---- The playlist panel and the final wiring ----
    left_layout->addWidget(control_panel_widget);

    right_panel = new QWidget();
    right_panel->setObjectName(QStringLiteral("rightPanel"));
    // A first floor for the panel; _update_panel_min_width() is called further down, once the
    // three list buttons exist.
    right_panel->setMinimumWidth(250);
    right_layout = new QVBoxLayout(right_panel);
    right_layout->setContentsMargins(10, 10, 10, 10);
    right_layout->setSpacing(8);

    playlist_count_label = plain_label(QStringLiteral("0 items"));
    playlist_count_label->setObjectName(QStringLiteral("countPill"));
    playlist_count_label->setMinimumWidth(96);
    playlist_count_label->setAlignment(Qt::AlignCenter);
    playlist_count_label->setAccessibleName(QStringLiteral("Number of items"));
    QLabel *title = plain_label(QStringLiteral("Playlist"));
    title->setObjectName(QStringLiteral("playlistTitle"));
    auto *header = new QHBoxLayout();
    header->setContentsMargins(2, 0, 0, 0);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(playlist_count_label);
    right_layout->addLayout(header);

    search_edit = new QLineEdit();
    search_edit->setPlaceholderText(QStringLiteral("Search playlist...   (Ctrl+F)"));
    search_edit->setClearButtonEnabled(true);
    search_edit->setAccessibleName(QStringLiteral("Search the playlist"));
    search_edit->setToolTip(QStringLiteral(
        "Type part of a name or folder. Enter plays the first match, Down goes to the list."));
    search_action = search_edit->addAction(
        theme::make_icon(QStringLiteral("search"), QLatin1String(SEARCH_ICON_COLOR), 16), QLineEdit::LeadingPosition);
    // textChanged also fires when code sets or clears the text, so the filter follows the field
    // however it was changed.
    connect(search_edit, &QLineEdit::textChanged, this, [this](const QString &text) { _schedule_filter(text); });
    connect(search_edit, &QLineEdit::returnPressed, this, &MediaWindow::_play_first_visible);
    right_layout->addWidget(search_edit);

    auto *kind_row = new QHBoxLayout();
    kind_row->setContentsMargins(0, 0, 0, 0);
    kind_row->setSpacing(4);
    kind_group = new QButtonGroup(this);
    // One button always stays checked: clicking the checked one does not release it. It still
    // emits clicked, so set_kind_filter() can be called with the kind that is already active.
    kind_group->setExclusive(true);
    kind_buttons.clear();
    for (const KindButton &row : KIND_BUTTONS) {
        const std::optional<QString> kind =
            row.kind ? std::optional<QString>(QLatin1String(row.kind)) : std::nullopt;
        auto *button = new QPushButton(QLatin1String(row.text));
        button->setObjectName(QStringLiteral("kindButton"));
        button->setCheckable(true);
        // True only for the row without a kind, so the list starts out showing all files. Checking
        // a button from code does not emit clicked, which means that it moves the highlight
        // without calling set_kind_filter().
        button->setChecked(!kind);
        button->setToolTip(QLatin1String(row.tip) + QStringLiteral("\nWorks together with the search box."));
        // The row's text is lowered for the sentence: "Video" becomes "Show video files". The
        // "All" row needs its own wording.
        button->setAccessibleName(kind ? QStringLiteral("Show %1 files").arg(QLatin1String(row.text).toString().toLower())
                                       : QStringLiteral("Show all files"));
        connect(button, &QPushButton::clicked, this, [this, kind] { set_kind_filter(kind); });
        kind_group->addButton(button);
        kind_buttons[kind] = button;
        kind_row->addWidget(button, 1);
    }
    right_layout->addLayout(kind_row);

    playlist = new PlaylistView();
    // The view does not take ownership of the model. Setting a model also gives the view a new
    // selection model, so connections to the selection belong after this line.
    playlist->setModel(model);
    connect(playlist, &QAbstractItemView::doubleClicked, this, &MediaWindow::play_clicked_item);
    connect(playlist, &PlaylistView::play_requested, this, &MediaWindow::play_selected_item);
    connect(playlist, &PlaylistView::remove_requested, this, &MediaWindow::remove_from_playlist);
    connect(playlist, &PlaylistView::delete_requested, this, &MediaWindow::delete_selected_file);
    connect(playlist, &QWidget::customContextMenuRequested, this, &MediaWindow::show_playlist_menu);
    right_layout->addWidget(playlist, 1);

    options_widget_1 = new QWidget();
    options_layout_1 = row_layout(options_widget_1, 4);
    add_media_button = new QPushButton(QStringLiteral("+ Add Media"));
    add_media_button->setAccessibleName(QStringLiteral("Add media and playlist options"));
    connect(add_media_button, &QPushButton::clicked, this, &MediaWindow::show_add_media_menu);
    clear_playlist_button = new QPushButton(QStringLiteral("Clear"));
    clear_playlist_button->setToolTip(QStringLiteral("Clear the whole playlist (files are kept)"));
    clear_playlist_button->setAccessibleName(QStringLiteral("Clear the playlist"));
    connect(clear_playlist_button, &QPushButton::clicked, this, &MediaWindow::clear_playlist);
    remove_from_list_button = new QPushButton(QStringLiteral("Remove"));
    remove_from_list_button->setObjectName(QStringLiteral("removeButton"));
    remove_from_list_button->setToolTip(
        QStringLiteral("Remove the selected item from the list (the file is kept)  (Delete)\n"
                       "Right-click an item for more, such as Delete file."));
    remove_from_list_button->setAccessibleName(QStringLiteral("Remove the selected item from the list"));
    connect(remove_from_list_button, &QPushButton::clicked, this, &MediaWindow::remove_from_playlist);
    for (QPushButton *button : {add_media_button, clear_playlist_button, remove_from_list_button}) {
        options_layout_1->addWidget(button);
        // Minimum makes the size hint the floor, so a button may grow with the panel but is not
        // squeezed below its text. The vertical policy is passed through unchanged.
        button->setSizePolicy(QSizePolicy::Minimum, button->sizePolicy().verticalPolicy());
    }
    right_layout->addWidget(options_widget_1);
    // Has to follow the loop above, because the panel's minimum width depends on what these
    // buttons need. _update_bar_mode() repeats the call after measuring the bar afresh, unless the
    // scale is above 1.
    _update_panel_min_width();

    options_widget_2 = new QWidget();
    options_layout_2 = new QGridLayout(options_widget_2);
    options_layout_2->setContentsMargins(2, 2, 2, 0);
    options_layout_2->setHorizontalSpacing(12);
    options_layout_2->setVerticalSpacing(8);
    shuffle_checkbox = new QCheckBox(QStringLiteral("Shuffle"));
    // toggled fires for changes made from code too, unlike clicked, so once connected, any later
    // setChecked() that changes the box runs set_shuffle().
    shuffle_checkbox->setChecked(true);
    shuffle_checkbox->setToolTip(QStringLiteral("Play the list in a random order (each track once per round)"));
    connect(shuffle_checkbox, &QCheckBox::toggled, this, &MediaWindow::set_shuffle);
    options_layout_2->addWidget(shuffle_checkbox, 0, 0);
    loop_button = new QPushButton();
    loop_button->setIconSize(QSize(16, 16));
    loop_button->setAccessibleName(QStringLiteral("Loop"));
    connect(loop_button, &QPushButton::clicked, this, &MediaWindow::cycle_loop_mode);
    options_layout_2->addWidget(loop_button, 0, 1);
    _update_loop_button();
    remove_played_checkbox = new QCheckBox(QStringLiteral("Remove played"));
    remove_played_checkbox->setChecked(false);
    remove_played_checkbox->setToolTip(QLatin1String(logic::REMOVE_PLAYED_TIP));
    connect(remove_played_checkbox, &QCheckBox::toggled, this, &MediaWindow::_remove_played_toggled);
    // Second row, spanning both columns, so that its longer text does not widen the column Shuffle
    // sits in.
    options_layout_2->addWidget(remove_played_checkbox, 1, 0, 1, 2);
    right_layout->addWidget(options_widget_2);

    // In no layout, so the parent is passed directly; without hide() it would appear in the
    // window's top left corner.
    startup_checkbox = new QCheckBox(QStringLiteral("Run at Startup"), this);
    startup_checkbox->hide();  // the settings window shows and changes the state through it
    connect(startup_checkbox, &QCheckBox::toggled, this, &MediaWindow::toggle_startup);

    // The order fixes the indexes used below: 0 is the video side, 1 the playlist panel.
    splitter->addWidget(left_panel);
    splitter->addWidget(right_panel);
    // QSplitter multiplies each side's starting width by its factor, so 3 and 1 do not give a
    // plain three to one split: sides starting at 600 and 300 pixels are weighted 1800 to 300.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    setMouseTracking(true);
    video->setMouseTracking(true);

    // A direct child of the window, outside its layouts, so that it can lie over the central
    // widget. raise() only puts it above the siblings present now; a widget given to the window
    // later, such as a floating control bar, starts out on top of it.
    fullscreen_title_label = new FullscreenTitlePill(this);
    fullscreen_title_label->high_contrast = _high_contrast;
    fullscreen_title_label->hide();
    fullscreen_title_label->raise();

    check_startup_state();

    // Buttons, boxes and sliders take the focus by Tab only: a click leaves
    // the keyboard focus where it was.
    take_focus_by_tab_only<QPushButton>(this);
    take_focus_by_tab_only<QCheckBox>(this);
    take_focus_by_tab_only<QComboBox>(this);
    take_focus_by_tab_only<QSlider>(this);
    // A click on the bar also hands the keys back to the window when the
    // focus sits on the bar from an earlier Tab (the window's event filter):
    // Space and the other window keys then do their own work again.
    for (QWidget *control : control_panel_widget->findChildren<QWidget *>()) {
        // The policy set just above is what marks the controls here, so this loop must run after
        // those four calls. Labels and plain boxes in the bar are passed over, and the playlist
        // panel is not searched at all.
        if (control->focusPolicy() == Qt::TabFocus)
            control->installEventFilter(this);
    }

    // Tab follows the screen: the start screen's buttons, which lie on the
    // video, then the video, the transport buttons and on along the bar's
    // row, back to the seek bar and the volume above and beside it, then down
    // the playlist panel, and round through the window itself, which keeps
    // the keys while no control has them.
    QWidget *const order[] = {
        this, welcome_widget->btn_files, welcome_widget->btn_folder,
        video,           previous_button,        play_button,       next_button,
        speed_combo,     tracks_button,          sleep_button,      contrast_button,
        settings_button, playlist_toggle_button, fullscreen_button, fs_close_button,
        progress_slider, scan_cancel_button,     volume_slider,     search_edit,
        kind_buttons.at(std::nullopt), kind_buttons.at(QStringLiteral("video")),
        kind_buttons.at(QStringLiteral("audio")), playlist, add_media_button, clear_playlist_button,
        remove_from_list_button, shuffle_checkbox, loop_button, remove_played_checkbox,
    };
    // Each call places one widget directly after the one before it, so the pairs must be linked
    // from front to back: 29 entries give 28 links. Qt links only widgets of the same window,
    // which is why this waits until both panels are in the splitter. Hidden buttons keep their
    // place and are skipped while hidden. A new control has to be added to the list to get a
    // deliberate place.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
