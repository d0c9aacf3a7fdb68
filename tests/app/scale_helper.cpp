// The start-up's interface-scale step in a process of its own, with a screen
// played by the test, followed by Qt's application object as the program
// creates it:
//
//   scale_helper <ui_scale: auto or a number> <screen: tv, monitor or none> <system scale>
//
// Prints "scale", "QT_SCALE_FACTOR", "ORVO_SET_SCALE_FACTOR" ("-" when unset),
// Qt's device pixel ratio of the primary screen as "ratio", and "reads": how
// often the screen was read in the whole run.
#include "app/app.h"
#include "core/logsetup.h"
#include "core/numbers.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

namespace {

void say(const char *key, const QString &value)
{
    std::printf("%s %s\n", key, value.toUtf8().constData());
}

QString variable(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("-");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const QString ui = QString::fromLocal8Bit(argv[1]);
    const QString screen = QString::fromLocal8Bit(argv[2]);
    const double system = numbers::parse_float(QString::fromLocal8Bit(argv[3])).value_or(1.0);

    app::prepare_data_folder();
    int reads = 0;
    screensize::ScreenInfo info{std::nullopt, QStringLiteral("no EDID, no size from Windows"), std::nullopt};
    if (screen == u"tv")
        info = {screensize::MmSize{1209, 680}, QStringLiteral("EDID of HDMI-A-1 (\"TV\")"), std::nullopt};
    else if (screen == u"monitor")
        info = {screensize::MmSize{600, 340}, QStringLiteral("EDID of DP-1"), std::nullopt};
    screensize::AutomaticCheck check({[&] {
                                          ++reads;
                                          return info;
                                      },
                                      [&] { return system; }});
    const std::optional<double> ui_scale =
        ui == u"auto" ? std::nullopt : std::optional(numbers::parse_float(ui).value_or(1.0));
    const app::ScaleDecision decision = app::set_interface_scale(ui_scale, check);

    QGuiApplication application(argc, argv);
    say("scale", numbers::float_repr(decision.scale));
    say("QT_SCALE_FACTOR", variable("QT_SCALE_FACTOR"));
    say("ORVO_SET_SCALE_FACTOR", variable("ORVO_SET_SCALE_FACTOR"));
    say("ratio", numbers::float_repr(QGuiApplication::primaryScreen()->devicePixelRatio()));
    // The window's later questions answer from the same check.
    check.detected_tv();
    check.screen_report();
    say("reads", QString::number(reads));
    return 0;
}
