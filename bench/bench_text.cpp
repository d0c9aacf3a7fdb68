// Case folding and code-point sorting over a playlist-sized list of file names,
// against Qt's own (simple-folding, UTF-16-order) helpers as the baseline.
#include "benchutil.h"

#include "core/text.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 500000;

// The number keeps every name different, while i % 997 scatters the beginnings so that sorting has
// work to do. Multiples of 64 are also multiples of 8, so names with an emoji have the accented
// letters too.
QStringList make_names()
{
    // Mostly ASCII names, one in eight with accented letters, one in 64 with an emoji.
    QStringList names;
    names.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        QString name = QStringLiteral("%1 - Track %2 of The Tinmakers.flac").arg(i % 997).arg(i);
        if (i % 8 == 0)
            name.prepend(QStringLiteral("Straße Ünder "));
        // The two units are a surrogate pair: one code point beyond the 16-bit range.
        if (i % 64 == 0)
            name.append(QChar(0xd83d)).append(QChar(0xde00));
        names.append(name);
    }
    return names;
}

}  // namespace

int main()
{
    const QStringList names = make_names();
    // Every timed body adds to this sum and the end prints it, so the compiler cannot drop the
    // work as unused.
    std::size_t sink = 0;

    const double fold_ours = benchutil::seconds([&] {
        std::string out;
        for (const QString &n : names) {
            // Needed because the call appends; one string serves all names, which spares an
            // allocation for each.
            out.clear();
            text::append_fold_case_utf8(n, out);
            sink += out.size();
        }
    });
    const double fold_qt = benchutil::seconds([&] {
        for (const QString &n : names)
            sink += n.toCaseFolded().size();
    });
    benchutil::report("fold 500k names (full folding to UTF-8 vs QString::toCaseFolded)", fold_ours, fold_qt);

    const double fold_qstring = benchutil::seconds([&] {
        for (const QString &n : names)
            sink += text::fold_case(n).size();
    });
    benchutil::report("fold 500k names (text::fold_case vs QString::toCaseFolded)", fold_qstring, fold_qt);

    const double sort_ours = benchutil::seconds([&] {
        // The list is shared until begin() detaches it, so both sorts pay for the copy, and
        // `names` stays unsorted for the next repeat.
        QStringList copy = names;
        std::sort(copy.begin(), copy.end(),
                  [](const QString &a, const QString &b) { return text::code_point_less(a, b); });
        sink += copy.front().size();
    });
    const double sort_qt = benchutil::seconds([&] {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
        sink += copy.front().size();
    });
    benchutil::report("sort 500k names (code-point order vs QString operator<)", sort_ours, sort_qt);

    std::printf("(checksum %zu)\n", sink);
    return 0;
}
