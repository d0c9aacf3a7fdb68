// The built-in sharpener in a real GPU video output (software rendering on a
// virtual X screen): the engine compiles it and runs it as a render pass.
#include "engine/player.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariantList>
#include <QVariantMap>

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
