// The Settings window's shader note for a shaders folder of 10,000 files,
// listed on the GUI thread when the window opens and after each sharpening
// choice: the finder (at most 16 files kept) and the note's text. The
// baseline is the same listing done by a short Python script (list the
// folder, keep the shader endings, sort by case-folded name, keep 16), the
// way a scripted player would do it. Both halves of the folder are tried:
// every file a shader, and one in a hundred.
#include "benchutil.h"

#include "engine/player.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int FILES = 10000;

bool has_python()
{
    return std::system("python3 -c pass >/dev/null 2>&1") == 0;
}

bool make_folder(const QString &folder, int shader_every)
{
    for (int i = 0; i < FILES; ++i) {
        const QString name = i % shader_every == 0 ? QStringLiteral("%1/Filter %2.GLSL").arg(folder).arg(i)
                                                   : QStringLiteral("%1/clip %2.mkv").arg(folder).arg(i);
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool python = has_python();
    for (const int every : {1, 100}) {
        QTemporaryDir dir;
        if (!dir.isValid() || !make_folder(dir.path(), every)) {
            std::fprintf(stderr, "cannot make the folder\n");
            return 1;
        }
        QString note;
        const double ours = benchutil::seconds(
            [&] { note = dialogs::shader_note_text(player::find_user_shaders(dir.path())); }, 5);
        if (!note.startsWith(QStringLiteral("Found 16 shader file(s): "))) {
            std::fprintf(stderr, "unexpected note: %s\n", qPrintable(note));
            return 1;
        }
        double baseline = 0.0;
        if (python) {
            const std::string script =
                "import os,sys; d=sys.argv[1]; "
                "n=sorted((x for x in os.listdir(d) if x.lower().endswith(('.glsl','.hook')) "
                "and os.path.isfile(os.path.join(d,x))), key=str.casefold)[:16]; "
                "print('Found %d shader file(s): %s' % (len(n), ', '.join(n[:3])))";
            baseline = benchutil::command_seconds("python3 -c \"" + script + "\" '" + dir.path().toStdString()
                                                      + "' >/dev/null",
                                                  5);
        }
        benchutil::report("shader note, 10000 files, " + std::string(every == 1 ? "all shaders" : "1 in 100 a shader"),
                          ours, baseline);
    }
    return 0;
}
