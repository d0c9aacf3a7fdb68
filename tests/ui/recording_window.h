// A main window for the dialogs' tests: a plain widget with settings and state
// of its own that writes down every command a dialog gives it, each with its
// exact arguments, e.g. "set_video_size(fill, true, true)".
#pragma once

#include "ui/dialogs.h"

#include <QCheckBox>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// Takes the main window's place behind dialogs::WindowLink. A dialog reads its state through the
// getters, which return the public fields, and its commands end up as lines in `calls`, in the
// order given, for a test to compare. No command changes `values`, so a dialog that reads the
// settings again gets what the test put there, not what it has just asked for. The two hidden
// boxes are recorded through their toggled signals instead, and the start-at-sign-in box can also
// be set quietly, after which its followers are told.
class RecordingWindow : public QWidget, public dialogs::WindowLink
{
public:
    RecordingWindow()
    {
        // The window's own hidden boxes, as the main window has them: their
        // toggled signals start the window's own handlers.
        startup_checkbox = new QCheckBox(this);
        startup_checkbox->hide();
        // With refuse_startup set, ticking the box records "toggle_startup(true)" and unticks it
        // again before setChecked returns. The quiet way back matters: a second toggled signal
        // would be recorded as well, and refused in turn, without end.
        QObject::connect(startup_checkbox, &QCheckBox::toggled, this, [this](bool on) {
            calls << QStringLiteral("toggle_startup(%1)").arg(text(on));
            if (refuse_startup)
                _set_startup_box(!on);
        });
        // Unlike the box above, this one has no refusal: a change is recorded and stays.
        remove_played_checkbox = new QCheckBox(this);
        remove_played_checkbox->hide();
        QObject::connect(remove_played_checkbox, &QCheckBox::toggled, this,
                         [this](bool on) { calls << QStringLiteral("_remove_played_toggled(%1)").arg(text(on)); });
    }

    // ---- What the dialogs read; a test sets it before it builds a dialog ----
    settings::EffectiveSettings values;
    bool high_contrast_on = false;
    QString media_note = QStringLiteral("Media keys work while ORVO is the active window.");
    bool can_register_windows = false;
    bool verb_installed = false;
    bool can_register_desktop = false;
    // The one answer here that a command can change: see make_default_player().
    bool entry_installed = false;
    // On Linux the default player is written with the app menu entry.
    bool default_player_writes_entry = false;
    std::vector<player::DirectDevice> devices;
    QString sound_server = QStringLiteral("PipeWire");
    QString shader_folder;
    // Both boxes are children of this window and are deleted with it. They exist from the
    // constructor on, so a test can set them before it builds a dialog.
    QCheckBox *startup_checkbox = nullptr;
    QCheckBox *remove_played_checkbox = nullptr;
    // What the two registration setters answer.
    bool folder_verb_result = true;
    bool desktop_entry_result = true;
    // A start-at-sign-in change is refused: the box is put back at once,
    // quietly, as the main window does.
    bool refuse_startup = false;

    // Every command in order.
    QStringList calls;

    // Puts the start-at-sign-in box right without its toggled signal, and
    // tells those who follow it.
    void _set_startup_box(bool checked)
    {
        {
            // The inner block ends the silence before the followers run. While it lasts, the box
            // sends no signals at all, so whoever mirrors it has to be told by hand below.
            const QSignalBlocker quiet(startup_checkbox);
            startup_checkbox->setChecked(checked);
        }
        // A context that has been destroyed reads as null here. Its function is skipped, since it
        // may still refer to the object that is gone.
        for (const auto &[context, follow] : followers) {
            if (context)
                follow(checked);
        }
    }

    // A bool or a double picks its overload exactly; an int fits both equally well and does not
    // compile.
    static QString text(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
    // The shortest text that reads back as exactly this number.
    static QString text(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

    // ---- dialogs::WindowLink ----
    QWidget *as_widget() override { return this; }
    // Returns the field itself, not a copy, so a change a test makes later shows through a
    // reference the dialog has kept.
    const settings::EffectiveSettings &window_settings() const override { return values; }
    bool high_contrast_in_use() const override { return high_contrast_on; }
    QCheckBox *startup_box() override { return startup_checkbox; }
    void follow_startup_box(QObject *context, std::function<void(bool)> follow) override
    {
        // Followers are added and never taken out. They are called in the order they came, with
        // the new state, and are not called at registration.
        followers.emplace_back(context, std::move(follow));
    }
    QCheckBox *remove_played_box() override { return remove_played_checkbox; }
    QString media_controls_status_text() const override { return media_note; }
    bool can_register_with_windows() const override { return can_register_windows; }
    bool folder_verb_installed() const override { return verb_installed; }
    bool can_register_with_desktop() const override { return can_register_desktop; }
    bool desktop_entry_installed() const override { return entry_installed; }
    std::vector<player::DirectDevice> exclusive_device_choices() override { return devices; }
    QString sound_server_name() const override { return sound_server; }
    QString user_shader_folder() const override { return shader_folder; }

    void show_help() override { calls << QStringLiteral("show_help"); }
    void show_about() override { calls << QStringLiteral("show_about"); }
    void set_high_contrast(bool enabled) override { record("set_high_contrast", text(enabled)); }
    void set_follow_system_contrast(bool on) override { record("set_follow_system_contrast", text(on)); }
    void save_ui_scale(std::optional<double> value) override
    {
        // No value is written as "auto", so the two cases read "save_ui_scale(auto)" and, for 1.5,
        // "save_ui_scale(1.5)".
        record("save_ui_scale", value ? text(*value) : QStringLiteral("auto"));
    }
    void restart_for_new_size() override { calls << QStringLiteral("restart_for_new_size"); }
    void set_large_buttons(const QString &value) override { record("set_large_buttons", value); }
    void set_media_controls(bool on) override { record("set_media_controls", text(on)); }
    void make_default_player() override
    {
        calls << QStringLiteral("make_default_player");
        // Can only turn the entry on: with default_player_writes_entry false, entry_installed
        // keeps its value, and remove_default_player() does not turn it off.
        entry_installed = entry_installed || default_player_writes_entry;
    }
    void remove_default_player() override { calls << QStringLiteral("remove_default_player"); }
    bool set_folder_verb(bool on) override
    {
        // The call is recorded even when the answer is false. verb_installed does not follow it,
        // so a test that needs the new state must set that field itself.
        record("set_folder_verb", text(on));
        return folder_verb_result;
    }
    bool set_desktop_entry(bool on) override
    {
        // As with the folder verb, entry_installed stays as it was, whatever the answer.
        record("set_desktop_entry", text(on));
        return desktop_entry_result;
    }
    void set_exclusive_device(const QString &name) override { record("set_exclusive_device", name); }
    void set_video_size(const QString &mode, bool save, bool announce) override
    {
        // record() takes a single text, so several arguments are joined here with a comma and a
        // space, in the order of the parameters.
        record("set_video_size", mode + QStringLiteral(", ") + text(save) + QStringLiteral(", ") + text(announce));
    }
    void set_simple_setting(const QString &key, const json::Value &value) override
    {
        // The value appears as json::write_one_line spells it, so an expected line must use that
        // spelling and not the one text() gives.
        record("set_simple_setting", key + QStringLiteral(", ") + QString::fromUtf8(json::write_one_line(value)));
    }
    void set_normalize_volume(bool on) override { record("set_normalize_volume", text(on)); }
    void set_sound_preset(const QString &preset) override { record("set_sound_preset", preset); }
    void set_volume_boost(bool on) override { record("set_volume_boost", text(on)); }
    void set_resume_long_files(bool on) override { record("set_resume_long_files", text(on)); }
    void forget_resume_positions(bool quiet) override { record("forget_resume_positions", text(quiet)); }
    void set_restore_playlist(bool on) override { record("set_restore_playlist", text(on)); }
    void set_upscaling(const QString &level) override { record("set_upscaling", level); }
    std::optional<QStringList> set_enhance(const QString &mode) override
    {
        record("set_enhance", mode);
        // The answer is empty for every mode, so a test cannot reach through this class what a
        // dialog does with a list.
        return std::nullopt;
    }
    bool open_user_shader_folder() override
    {
        calls << QStringLiteral("open_user_shader_folder");
        return true;
    }
    std::optional<bool> set_deband(bool on) override
    {
        record("set_deband", text(on));
        // Answers with the state asked for, and never with an empty value.
        return on;
    }
    void set_gapless(bool on) override { record("set_gapless", text(on)); }
    void set_audio_exclusive(bool on) override { record("set_audio_exclusive", text(on)); }
    std::optional<QString> set_replaygain(const QString &mode) override
    {
        record("set_replaygain", mode);
        // Empty for every mode, as in set_enhance().
        return std::nullopt;
    }
    void set_show_subtitles(bool on, bool announce) override
    {
        record("set_show_subtitles", text(on) + QStringLiteral(", ") + text(announce));
    }
    void set_subtitle_scale(double value) override { record("set_subtitle_scale", text(value)); }
    void set_subtitle_background(bool on) override { record("set_subtitle_background", text(on)); }
    void set_log_mode(const QString &mode) override { record("set_log_mode", mode); }

private:
    // Builds the line as name, bracket, arguments, bracket: "set_gapless" with "true" gives
    // "set_gapless(true)". Commands without arguments do not come through here and stand in
    // `calls` as the bare name, without brackets, so "show_help" is the text to expect.
    void record(const char *method, const QString &arguments)
    {
        calls << QString::fromLatin1(method) + QLatin1Char('(') + arguments + QLatin1Char(')');
    }

    // The guarded pointer does not keep its context alive; it only shows whether the context still
    // exists, so a dialog may close without signing off.
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool)>>> followers;
};
