// The built-in sharpener in a real GPU video output (software rendering on a
// virtual X screen): the engine compiles it and runs it as a render pass. The
// window says so, and says when the output that draws the video takes none.
#include "engine/player.h"

#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <ostream>
#include <vector>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

}  // namespace

TEST(BuiltInSharpener, RunsAsARenderPassOfTheGpuOutput)
{
    player::load_engine_library(QCoreApplication::applicationDirPath());
    const player::MpvLibrary *lib = player::mpv();
    ASSERT_NE(lib, nullptr);
    mpv_handle *handle = lib->create();
    ASSERT_NE(handle, nullptr);
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, const char *>>{
             {"config", "no"}, {"vo", "gpu"}, {"gpu-sw", "yes"}, {"ao", "null"}, {"idle", "yes"},
             {"keep-open", "yes"}, {"hwdec", "no"}}) {
        ASSERT_GE(lib->set_option_string(handle, name, value), 0) << name;
    }
    ASSERT_GE(lib->initialize(handle), 0);
    lib->request_log_messages(handle, "error");

    const QString shader = testsupport::source_dir() + "/resources/" + player::BUILTIN_SHADER_DIR + "/"
        + player::BUILTIN_SHADER;
    ASSERT_TRUE(player::apply_user_shaders(handle, {shader}));
    ASSERT_TRUE(player::command(handle, {"loadfile", testsupport::media_file("clip.mp4")}).ok());

    QStringList errors;
    QStringList passes;
    QElapsedTimer timer;
    timer.start();
    // Until the first second of the clip has been drawn: a shader that fails
    // to compile is reported while the first frames are rendered.
    while (timer.elapsed() < 20000
           && !(player::get_double(handle, "time-pos").value.value_or(0.0) > 1.0 && !passes.isEmpty())) {
        const mpv_event *event = lib->wait_event(handle, 0.1);
        if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
            const auto *msg = static_cast<const mpv_event_log_message *>(event->data);
            errors << QStringLiteral("[%1] %2").arg(QString::fromUtf8(msg->prefix), QString::fromUtf8(msg->text));
        }
        const QVariantMap all = player::get_node(handle, "vo-passes").value.value_or(QVariant()).toMap();
        for (const QVariant &pass : all.value("fresh").toList()) {
            const QString desc = pass.toMap().value("desc").toString();
            if (desc.contains("ORVO sharpen") && !passes.contains(desc))
                passes << desc;
        }
    }
    EXPECT_FALSE(passes.isEmpty()) << "no sharpening pass; engine errors: " << errors.join(" | ").toStdString();
    for (const QString &error : errors)
        EXPECT_FALSE(error.startsWith("[vo")) << error.toStdString();
    lib->terminate_destroy(handle);
}

TEST(SharpeningInTheWindow, WhatTheStatusAndTheLogSayFollowsTheOutputThatDraws)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The X11 outputs, which the program takes where there is no graphics
    // device; the GPU output (in software); and, on such a computer, the
    // program's own choice.
    std::vector<std::optional<QByteArray>> roads{QByteArray(player::EMBEDDED_SOFTWARE_OUTPUTS), QByteArray("gpu")};
    if (!player::graphics_device_present())
        roads.emplace_back(std::nullopt);
    const QString clip = testsupport::media_file("clip.mp4");
    for (const std::optional<QByteArray> &road : roads) {
        SCOPED_TRACE(road ? road->toStdString() : std::string("the program's own choice"));
        if (road)
            qputenv("ORVO_VO", *road);
        else
            qunsetenv("ORVO_VO");
        const testsupport::LogCapture log;
        MediaWindow w;
        qunsetenv("ORVO_VO");
        ASSERT_NE(w.player, nullptr) << w.status_label->text().toStdString();
        player::set_prop(w.player, "ao", "null");
        player::set_prop(w.player, "gpu-sw", true);
        player::set_prop(w.player, "loop-file", "inf");
        windowsupport::ship_builtin_shader(w.builtin_shader_path());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
        // E is a shortcut of the window: it reaches the window once it is active.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 10000));
        w.model->append_entries({store::make_entry(clip)});
        w.welcome_widget->hide();
        w.play_index(0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return player::get_flag(w.player, "vo-configured").value == true
                    && player::get_int(w.player, "height").value == 240;
            },
            20000));
        const QString output = player::get_text(w.player, "current-vo").value.value_or(QString());
        const QStringList builtin{w.builtin_shader_path()};
        const auto glsl = [&] {
            return player::get_node(w.player, "glsl-shaders").value.value_or(QVariant()).toStringList();
        };
        const QString no_effect =
            QStringLiteral("Picture sharpening has no effect here: the %1 video output cannot sharpen.").arg(output);
        if (road == QByteArray("gpu")) {
            // E pauses sharpening, and E again decides for the video once more.
            QTest::keyClick(&w, Qt::Key_E);
            EXPECT_EQ(w.status_label->text(), "Picture sharpening is off for now. Press E to turn it on again.");
            QTest::keyClick(&w, Qt::Key_E);
            EXPECT_EQ(w._enhance_for, clip);
            EXPECT_EQ(output, "gpu");
            EXPECT_EQ(w.status_label->text(),
                      "Picture sharpening is on for this 240p video (built-in sharpening filter). E turns it off.");
            EXPECT_EQ(glsl(), builtin);
            EXPECT_TRUE(w._enhance_watch.has_value());
            EXPECT_TRUE(log.text().contains("Shaders in use: FSRCNNX_x2_16-0-4-1.glsl")) << log.text().toStdString();
            continue;
        }
        EXPECT_TRUE(output == "x11" || output == "xv") << output.toStdString();
        // Sharpening was never on here: E has nothing to turn off or on
        // again, and says why, every time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w._enhance_for == clip; }, 5000));
        for (int press = 0; press < 2; ++press) {
            w._status(QStringLiteral("before"));
            QTest::keyClick(&w, Qt::Key_E);
            EXPECT_EQ(w.status_label->text(), no_effect) << press;
            EXPECT_FALSE(w._enhance_paused) << press;
        }
        w.set_enhance(QStringLiteral("auto"));
        EXPECT_EQ(w.status_label->text(), no_effect);
        EXPECT_TRUE(glsl().isEmpty());
        EXPECT_FALSE(w._enhance_watch.has_value());
        EXPECT_FALSE(log.text().contains("Shaders in use")) << log.text().toStdString();
        // Said once in the log, however often it is decided.
        w.set_enhance(QStringLiteral("auto"));
        EXPECT_EQ(log.text().count(QStringLiteral("Picture sharpening has no effect with the %1 video output")
                                       .arg(output)),
                  1)
            << log.text().toStdString();
    }
}
