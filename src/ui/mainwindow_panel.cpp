// The playlist panel of the normal window, TV mode and large buttons.
#include "ui/mainwindow.h"

#include "core/numbers.h"
#include "core/screensize.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// `size` times `f`, each side rounded half to even.
QSize scaled(QSize size, double f)
{
    return {int(numbers::round_to_int(size.width() * f, size.width())),
            int(numbers::round_to_int(size.height() * f, size.height()))};
}

}  // namespace

void MediaWindow::set_playlist_panel(bool visible, bool automatic)
{
    _panel_wanted = visible;
    _panel_auto_hidden = automatic && !visible;
    if (_is_fullscreen)
        return;  // the drawer's turn; leaving fullscreen follows the wish
    // Asked before hiding: Qt moves the focus on by itself when its widget hides.
    QWidget *focus = QApplication::focusWidget();
    const bool focus_in_panel = focus && right_panel->isAncestorOf(focus);
    right_panel->setVisible(_panel_wanted);
    if (_panel_wanted) {
        const QList<int> sizes = splitter->sizes();
        // A panel the user made 200 px or wider keeps its width.
        if (sizes.size() == 2 && sizes.at(1) < 200)
            splitter->setSizes(ui::playlist_split(std::max(splitter->width(), 600)));
        return;
    }
    if (focus_in_panel)
        video->setFocus();
}

void MediaWindow::_apply_tv_mode()
{
    ui::TvScreen facts;
    // No screen (none attached, or the window's went away): the neutral facts.
    if (QScreen *screen = this->screen()) {
        facts.height = screen->geometry().height();
        const QSizeF mm = screen->physicalSize();
        facts.width_mm = mm.width();
        facts.height_mm = mm.height();
        if (screen == QGuiApplication::primaryScreen())
            facts.verdict = tv_verdict ? tv_verdict() : screensize::detected_tv();
    }
    const ui::TvFactors factors = ui::tv_factors(settings.large_buttons, _is_fullscreen, facts);
    welcome_widget->set_tv_scale(factors.start_screen);  // it ignores changes under 0.01 itself
    _apply_fs_scale(factors.panels);
}

void MediaWindow::_update_panel_min_width()
{
    const QMargins margins = right_layout->contentsMargins();
    right_panel->setMinimumWidth(
        std::max(250, options_widget_1->minimumSizeHint().width() + margins.left() + margins.right()));
}

void MediaWindow::_apply_fs_scale(double f)
{
    if (std::abs(f - _fs_scale) < 0.01)
        return;
    _fs_scale = f;
    // Sizes only: the colours keep coming from the application's sheet.
    const QString sheet = theme::tv_bar_stylesheet(f);
    control_panel_widget->setStyleSheet(sheet);
    right_panel->setStyleSheet(sheet);
    // Recorded once, at the normal size: every factor starts from it, so
    // sizes never grow by compounding.
    if (!_base_icon_sizes) {
        _base_icon_sizes.emplace();
        for (QWidget *panel : {control_panel_widget, right_panel}) {
            for (QPushButton *button : panel->findChildren<QPushButton *>()) {
                std::optional<QSize> fixed;
                if (button->minimumSize() == button->maximumSize())
                    fixed = button->minimumSize();
                _base_icon_sizes->emplace(button, std::make_pair(button->iconSize(), fixed));
            }
        }
    }
    for (const auto &[button, base] : *_base_icon_sizes) {
        button->setIconSize(scaled(base.first, f));
        if (base.second)
            button->setFixedSize(scaled(*base.second, f));
    }
    const int vpx = int(numbers::round_to_int(ui::ICON_PX * f, ui::ICON_PX));
    volume_label->setPixmap(theme::make_icon(QStringLiteral("volume"), theme::icon_color(_high_contrast), ui::ICON_PX)
                                .pixmap(vpx, vpx));
    // The bar measures its buttons again and lays itself out afresh.
    _bar_widths.reset();
    _bar_mode.reset();
    if (f <= 1.0)
        _update_panel_min_width();
    QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
}

void MediaWindow::set_large_buttons(const QString &value)
{
    bool known = false;
    for (const char *mode : logic::LARGE_BUTTON_MODES)
        known = known || value == QLatin1String(mode);
    settings.large_buttons = known ? value : QStringLiteral("auto");
    _save_setting(QStringLiteral("large_buttons"), settings.large_buttons);
    _apply_tv_mode();
}
