// The one rule for what a version text may look like.
#pragma once

#include <QStringView>

#include <optional>

class QString;

namespace versioning {

// Three groups of ASCII digits separated by single full stops, matched as a whole.
inline constexpr const char VERSION_RE[] = "[0-9]+\\.[0-9]+\\.[0-9]+";

bool is_valid_version(QStringView text);
// A missing value is never a valid version.
bool is_valid_version(const std::optional<QString> &text);

}  // namespace versioning
