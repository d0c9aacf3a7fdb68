// The Settings window: its frame (scroll page, sections in order, bottom row,
// size) and its sections.
//
// Every row takes its starting state before its change signal is connected,
// so building the window calls no method of the main window and saves nothing.
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dialogs {

QCheckBox *_check_row(QVBoxLayout *lay, const QString &text, bool checked,
                      const std::function<void(bool)> &on_toggled, const QString &tooltip)
{
    auto *box = new QCheckBox(text);
    box->setChecked(checked);
    if (!tooltip.isEmpty())
        box->setToolTip(tooltip);
    QObject::connect(box, &QCheckBox::toggled, box, on_toggled);
    lay->addWidget(box);
    return box;
}

QComboBox *_choice_row(QVBoxLayout *lay, const QString &text, const QStringList &labels, int index,
                       const QString &accessible_name, const std::function<void(int)> &on_chosen, QWidget *extra)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(text);
    auto *box = new QComboBox;
    box->addItems(labels);
    box->setCurrentIndex(index);
    box->setAccessibleName(accessible_name);
    label->setBuddy(box);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, on_chosen](int chosen) {
        if (chosen >= 0 && chosen < box->count())
            on_chosen(chosen);
    });
    row->addWidget(label);
    row->addWidget(box, 1);
    if (extra)
        row->addWidget(extra);
    lay->addLayout(row);
    return box;
}

QSize settings_window_size(const std::optional<QSize> &available, int page_hint_width)
{
    if (!available)
        return {600, 640};
    // Whole-number arithmetic: the shares are rounded down exactly.
    const qint64 wanted = std::max<qint64>(640, qint64(page_hint_width) + 48);
    const qint64 width = std::min<qint64>(wanted, qint64(available->width()) * 95 / 100);
    const qint64 height = std::min<qint64>(760, qint64(available->height()) * 92 / 100);
    return {int(width), int(height)};
}

}  // namespace dialogs

SettingsDialog::SettingsDialog(dialogs::WindowLink &win, bool is_linux)
    : QDialog(win.as_widget())
    , win(&win)
{
    setWindowTitle(QStringLiteral("ORVO settings"));

    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _page = new QWidget;
    _page->setObjectName(QStringLiteral("settingsPage"));
    auto *lay = new QVBoxLayout(_page);
    lay->setSpacing(8);
    scroll->setWidget(_page);
    outer->addWidget(scroll);

    _add_look_section(lay);
    if (is_linux)
        _add_linux_section(lay, win);
    else
        _add_windows_section(lay, win);
    _add_playback_section(lay);
    _add_music_section(lay);
    _add_subtitles_section(lay);
    _add_privacy_section(lay);
    lay->addStretch(1);

    // The bottom row stays in view while the page scrolls.
    auto *bottom = new QHBoxLayout;
    auto *help = new QPushButton(QStringLiteral("Help"));
    connect(help, &QPushButton::clicked, this, [this] { this->win->show_help(); });
    auto *about = new QPushButton(QStringLiteral("About ORVO"));
    connect(about, &QPushButton::clicked, this, [this] { this->win->show_about(); });
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(help);
    bottom->addWidget(about);
    bottom->addStretch(1);
    bottom->addWidget(close);
    outer->addLayout(bottom);

    _fit_to_screen();
    if (hc)
        hc->setFocus();
}

void SettingsDialog::_fit_to_screen()
{
    const QScreen *where = screen();
    const std::optional<QSize> available =
        where ? std::optional<QSize>(where->availableGeometry().size()) : std::nullopt;
    resize(dialogs::settings_window_size(available, _page->sizeHint().width()));
}

// ---- Sections -------------------------------------------------------------------------------

void SettingsDialog::_add_look_section(QVBoxLayout *lay)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Look and size")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_windows_section(QVBoxLayout *lay, dialogs::WindowLink &)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Windows")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_linux_section(QVBoxLayout *lay, dialogs::WindowLink &)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Linux")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_playback_section(QVBoxLayout *lay)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Playback")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_music_section(QVBoxLayout *lay)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Music")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_subtitles_section(QVBoxLayout *lay)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Subtitles")));
    lay->addWidget(dialogs::_line());
}

void SettingsDialog::_add_privacy_section(QVBoxLayout *lay)
{
    lay->addWidget(dialogs::_section(QStringLiteral("Privacy and files")));
    lay->addWidget(dialogs::_line());
}
