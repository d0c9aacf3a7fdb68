#include "core/logsetup.h"

namespace logsetup {

void write(Level, const QString &, const QString &, const char *)
{
    // Records written before the log is set up are discarded.
}

}  // namespace logsetup
