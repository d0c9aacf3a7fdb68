// Helpers the store's files share: paths kept as bytes, their raw keys and kinds.
#pragma once

#include "core/store.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace store::detail {

// Appends a path's bytes: UTF-8, a lone surrogate in the 3-byte form of its unit.
void append_path_bytes(PodBuffer<char> &out, QStringView text);
// The path that append_path_bytes wrote as these bytes.
QString path_from_bytes(std::string_view bytes);
std::string path_to_bytes(QStringView text);

// The key of the bytes of a normalised path; never 0.
Key key_of_raw(std::string_view bytes);
// The function behind platform_normcase, so that the store can recognise it.
NormCase platform_own_normcase();

// Kind from a path kept as bytes, without allocating for ASCII extensions.
std::uint8_t kind_of_bytes(std::string_view path);

}  // namespace store::detail
