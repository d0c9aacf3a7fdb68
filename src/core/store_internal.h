// Helpers the store's files share: paths kept as bytes, their raw keys and kinds.
#pragma once

#include "core/store.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace store::detail {

// Appends a path's bytes: UTF-8, a lone surrogate in the 3-byte form of its unit.
void append_path_bytes(PodBuffer<char> &out, QStringView text);
// The path that append_path_bytes wrote as these bytes.
QString path_from_bytes(std::string_view bytes);
std::string path_to_bytes(QStringView text);

// The key of the bytes of a normalised path; never 0. Defined here, as the
// store computes it for row after row.
inline Key key_of_raw(std::string_view bytes)
{
    // The standard library's byte hash, then a final mix so that the high bits
    // (which pick the slot in KeySet) are as good as the low ones.
    std::uint64_t x = std::hash<std::string_view>{}(bytes);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x != 0 ? x : 0x9e3779b97f4a7c15ULL;  // 0 marks an empty slot
}

// The function behind platform_normcase, so that the store can recognise it.
NormCase platform_own_normcase();

// The key of a path kept as bytes under `normcase` (without making its text
// where the rule can be applied to the bytes).
Key key_of_bytes_under(NormCase normcase, std::string_view path);

// Kind from a path kept as bytes, without allocating for ASCII extensions.
std::uint8_t kind_of_bytes(std::string_view path);

}  // namespace store::detail
