/*
 * Scans the text once, one digit run at a time, with no limit on a run's length.
 */
#include "core/versioning.h"

#include <QString>

namespace versioning {

bool is_valid_version(QStringView text)
{
    int groups = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        const qsizetype start = i;
        while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9')
            ++i;
        // An empty run fails: empty text, "1..2", or "1.2." after its last stop.
        if (i == start)
            return false;
        ++groups;
        if (i == n)
            return groups == 3;
        if (text[i] != u'.' || groups == 3)
            return false;
        ++i;
    }
}

bool is_valid_version(const std::optional<QString> &text)
{
    // Test first: dereferencing an empty optional is undefined.
    return text.has_value() && is_valid_version(QStringView(*text));
}

}  // namespace versioning
