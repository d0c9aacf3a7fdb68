// Reading a JSON object of 100,000 members, the size a damaged or crafted
// settings.json or positions.json may have: the program reads both on the GUI
// thread at start-up. The baseline is Python's json.loads of the same file
// (its start-up and the file read are counted too; both are small against the
// parse).
#include "benchutil.h"

#include "core/json.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MEMBERS = 100000;

// One resume entry per member, as positions.json holds them.
QByteArray positions_text()
{
    json::Object members;
    for (int i = 0; i < MEMBERS; ++i)
        members.set(QStringLiteral("/home/user/Videos/Series %1/Episode %2.mkv").arg(i % 331).arg(i),
                    json::Array{json::Value(60 + i), json::Value(1700000000.25 + i)});
    return json::write_one_line(json::Value(members));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = positions_text();
    QTemporaryDir dir;
    QFile file(settings::positions_path(dir.path()));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    file.close();

    std::size_t parsed = 0;
    const double parse_s = benchutil::seconds([&] {
        const std::optional<json::Value> value = json::parse(bytes);
        parsed = value ? value->as_object().size() : 0;
    });
    qsizetype loaded = 0;
    const double load_s = benchutil::seconds([&] { loaded = settings::load_positions(dir.path()).size(); });
    if (parsed != MEMBERS || loaded != MEMBERS) {
        std::fprintf(stderr, "read back %zu and %lld of %d members\n", parsed, static_cast<long long>(loaded),
                     MEMBERS);
        return 1;
    }

    double python_s = 0.0;
    if (benchutil::has_python()) {
        python_s = benchutil::command_seconds(
            "python3 -c 'import json,sys; assert len(json.loads(open(sys.argv[1],\"rb\").read()))==int(sys.argv[2])' "
            + benchutil::shell_quoted(file.fileName().toStdString()) + " " + std::to_string(MEMBERS));
    }
    benchutil::report("JSON object of 100,000 members, parse", parse_s, python_s);
    benchutil::report("positions.json of 100,000 entries, load_positions", load_s, python_s);
    std::printf("file size: %.1f MB\n", double(bytes.size()) / 1e6);
    return 0;
}
