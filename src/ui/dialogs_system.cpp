// The Settings window's ties to the desktop: the Windows section or the Linux
// section (media keys, start at sign-in, default player, file manager menus),
// and the Linux "Output:" row of the Music section.
//
// Whether the program may register itself is asked once per window; the rows
// that need it are shown disabled without it, with a note that says why.
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// ---- Windows ---------------------------------------------------------------------------------

void SettingsDialog::_add_windows_section(QVBoxLayout *lay, dialogs::WindowLink &win)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Windows")));
    _add_media_keys(lay, QStringLiteral("Media keys work while ORVO is in the background (Windows media controls)"));
    _add_startup_mirror(lay, QStringLiteral("Start ORVO when I sign in to Windows"));

    const bool can_register = win.can_register_with_windows();
    auto *buttons = new QHBoxLayout;
    make_default = new QPushButton(QStringLiteral("Make ORVO my default player..."));
    make_default->setEnabled(can_register);
    connect(make_default, &QPushButton::clicked, this, [this] { this->win->make_default_player(); });
    undo_default = new QPushButton(QStringLiteral("Remove ORVO from Default apps"));
    undo_default->setEnabled(can_register);
    connect(undo_default, &QPushButton::clicked, this, [this] { this->win->remove_default_player(); });
    buttons->addWidget(make_default);
    buttons->addWidget(undo_default);
    buttons->addStretch(1);
    lay->addLayout(buttons);

    // Asked even when the box is disabled: it always shows what the registry holds.
    const bool verb_installed = win.folder_verb_installed();
    folder_verb = new QCheckBox(QStringLiteral("Show \"Play with ORVO\" and \"Add to ORVO playlist\" when I "
                                               "right-click files or a folder in Explorer"));
    folder_verb->setEnabled(can_register);
    folder_verb->setChecked(verb_installed);
    folder_verb->setToolTip(QStringLiteral("Works with one or many selected audio and video files.\nOn Windows 11 "
                                           "they are under \"Show more options\" (or press Shift+F10)."));
    connect(folder_verb, &QCheckBox::toggled, this, &SettingsDialog::_folder_verb_toggled);
    lay->addWidget(folder_verb);

    lay->addWidget(dialogs::_note(
        can_register ? QStringLiteral("These change settings for your Windows account only, and can be undone here "
                                      "or with Remove-ORVO-Defaults.bat.")
                     : QStringLiteral("These Windows options work in ORVO.exe on Windows only.")));
    lay->addWidget(dialogs::_line());
}

// ---- Linux -----------------------------------------------------------------------------------

void SettingsDialog::_add_linux_section(QVBoxLayout *lay, dialogs::WindowLink &win)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Linux")));
    _add_media_keys(lay,
                    QStringLiteral("Media keys work while ORVO is in the background (desktop media controls, MPRIS)"));

    const bool can_register = win.can_register_with_desktop();
    const bool entry_installed = win.desktop_entry_installed();
    menu_entry = new QCheckBox(QStringLiteral("Show ORVO in the app menu and in \"Open With\" in the file manager"));
    menu_entry->setEnabled(can_register);
    menu_entry->setChecked(entry_installed);
    connect(menu_entry, &QCheckBox::toggled, this, &SettingsDialog::_menu_entry_toggled);
    lay->addWidget(menu_entry);

    auto *buttons = new QHBoxLayout;
    make_default = new QPushButton(QStringLiteral("Make ORVO my default player"));
    make_default->setEnabled(can_register);
    connect(make_default, &QPushButton::clicked, this, [this] {
        this->win->make_default_player();
        // The default player comes with the app menu entry: the box shows
        // whether the entry is there now.
        const QSignalBlocker quiet(menu_entry);
        menu_entry->setChecked(this->win->desktop_entry_installed());
    });
    buttons->addWidget(make_default);
    buttons->addStretch(1);
    lay->addLayout(buttons);

    _add_startup_mirror(lay, QStringLiteral("Start ORVO when I sign in"));

    lay->addWidget(dialogs::_note(
        can_register ? QStringLiteral("These change settings for your Linux account only. Turning the menu entry off "
                                      "also undoes the default player.")
                     : QStringLiteral("These options work in the built ORVO program only (not when ORVO is run "
                                      "from its source code).")));
    lay->addWidget(dialogs::_line());
}

// ---- Media keys ------------------------------------------------------------------------------

void SettingsDialog::_add_media_keys(QVBoxLayout *lay, const QString &text)
{
    media_keys = dialogs::_check_row(lay, text, win->window_settings().media_controls,
                                     [this](bool on) { win->set_media_controls(on); });
    // Not refreshed while the window is open: the status line reports a change.
    media_note = dialogs::_note(win->media_controls_status_text());
    lay->addWidget(media_note);
}

// ---- Start at sign-in --------------------------------------------------------------------------

void SettingsDialog::_add_startup_mirror(QVBoxLayout *lay, const QString &text)
{
    // The window's hidden box holds the state; a click here ticks it, and its
    // toggled signal starts the change.
    QCheckBox *window_box = win->startup_box();
    startup = new QCheckBox(text);
    startup->setChecked(window_box->isChecked());
    connect(startup, &QCheckBox::toggled, window_box, &QCheckBox::setChecked);
    connect(window_box, &QCheckBox::toggled, this, &SettingsDialog::_sync_startup);
    // The window puts its box right after a refused or failed change without
    // a toggled signal; this box follows that too.
    win->follow_startup_box(this, [this](bool checked) { _sync_startup(checked); });
    lay->addWidget(startup);
}

void SettingsDialog::_sync_startup(bool checked)
{
    if (!startup)
        return;
    // The window's box may have been put back by a slot that ran before this
    // one (a refused change): its state now wins over the signal's.
    const QCheckBox *window_box = win->startup_box();
    const QSignalBlocker quiet(startup);
    startup->setChecked(window_box ? window_box->isChecked() : checked);
}

// ---- Putting a box back ----------------------------------------------------------------------

void SettingsDialog::_folder_verb_toggled(bool on)
{
    if (!win->set_folder_verb(on)) {
        const QSignalBlocker quiet(folder_verb);
        folder_verb->setChecked(!on);
    }
}

void SettingsDialog::_menu_entry_toggled(bool on)
{
    if (!win->set_desktop_entry(on)) {
        const QSignalBlocker quiet(menu_entry);
        menu_entry->setChecked(!on);
    }
}

// ---- The Linux output row --------------------------------------------------------------------

void SettingsDialog::_add_linux_exclusive_output(QVBoxLayout *lay, dialogs::WindowLink &win,
                                                 const settings::EffectiveSettings &s)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Output:")));
    exclusive_output = new QComboBox;
    dialogs::_choose_only_when_focused(exclusive_output);
    // The route through the sound server, by the name of the one that runs.
    const QString server = win.sound_server_name();
    exclusive_output->addItem(dialogs::server_route_text(server), QString());
    const QString saved = s.audio_exclusive_device;
    bool saved_present = false;
    for (const player::DirectDevice &device : win.exclusive_device_choices()) {
        exclusive_output->addItem(QStringLiteral("Direct: ") + device.description, device.name);
        saved_present = saved_present || device.name == saved;
    }
    if (!saved.isEmpty() && !saved_present)
        exclusive_output->addItem(QStringLiteral("Direct: ") + saved + QStringLiteral(" (not connected now)"), saved);
    exclusive_output->setCurrentIndex(std::max(0, exclusive_output->findData(saved)));

    // Only while exclusive audio is on.
    exclusive_output->setEnabled(exclusive->isChecked());
    connect(exclusive, &QCheckBox::toggled, exclusive_output, &QComboBox::setEnabled);
    connect(exclusive_output, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;  // emptied, nothing chosen
        this->win->set_exclusive_device(exclusive_output->itemData(index).toString());
    });
    row->addWidget(exclusive_output, 1);
    lay->addLayout(row);
    lay->addWidget(dialogs::_note(dialogs::exclusive_output_note(server)));
}
