// Paths kept as bytes, their normalisation and their keys.
#include "core/store_internal.h"

#include "core/pathrules.h"

#include <cstring>
#include <string>

namespace store {

using detail::append_path_bytes;
using detail::key_of_raw;
using detail::platform_own_normcase;

namespace detail {

// ---- Path bytes -------------------------------------------------------------
// Paths are kept as UTF-8. A QString may hold a lone surrogate (a Windows file
// name can), which UTF-8 cannot express; it is kept in the 3-byte form of its
// code unit (0xED 0xA0..0xBF ...) so that every path comes back unchanged.

void append_path_bytes(detail::PodBuffer<char> &out, QStringView text)
{
    out.grow_for(static_cast<std::size_t>(text.size()) * 3);
    char *start = out.data() + out.size();
    char *p = start;
    const char16_t *s = text.utf16();
    const char16_t *end = s + text.size();
    while (s < end) {
        // Paths are mostly ASCII: eight units at a time while they are.
        while (end - s >= 8) {
            char16_t any = 0;
            for (int k = 0; k < 8; ++k)
                any |= s[k];
            if (any >= 0x80)
                break;
            for (int k = 0; k < 8; ++k)
                p[k] = static_cast<char>(s[k]);
            s += 8;
            p += 8;
        }
        if (s == end)
            break;
        const char32_t c = *s++;
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xDC00 && s < end && *s >= 0xDC00 && *s < 0xE000) {
            const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {  // any other unit, a lone surrogate included
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(out.size() + static_cast<std::size_t>(p - start));
}

namespace {

bool has_surrogate_form(std::string_view bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while ((p = static_cast<const char *>(std::memchr(p, 0xED, static_cast<std::size_t>(end - p))))) {
        if (end - p > 1 && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0)
            return true;
        ++p;
    }
    return false;
}

}  // namespace

QString path_from_bytes(std::string_view bytes)
{
    if (!has_surrogate_form(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Only bytes this file wrote come here, so the sequences are well formed.
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        const std::ptrdiff_t left = end - p;
        if (b < 0x80) {
            out.append(QChar(b));
            p += 1;
        } else if (b < 0xE0 && left >= 2) {
            out.append(QChar(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F))));
            p += 2;
        } else if (b < 0xF0 && left >= 3) {
            out.append(QChar(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F))));
            p += 3;
        } else if (left >= 4) {
            const char32_t cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            out.append(QChar::fromUcs4(cp));
            p += 4;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            p += 1;
        }
    }
    return out;
}

std::string path_to_bytes(QStringView text)
{
    detail::PodBuffer<char> buffer;
    append_path_bytes(buffer, text);
    return std::string(buffer.data(), buffer.size());
}

}  // namespace detail

// ---- Keys --------------------------------------------------------------------

QString identity_normcase(QStringView path)
{
    return path.toString();
}

QString windows_normcase(QStringView path)
{
    return pathrules::normcase(path, pathrules::Style::Windows);
}

namespace detail {

NormCase platform_own_normcase()
{
#ifdef Q_OS_WIN
    return windows_normcase;
#else
    return identity_normcase;
#endif
}

}  // namespace detail

Key detail::key_of_bytes_under(NormCase normcase, std::string_view path)
{
    if (normcase == identity_normcase)
        return key_of_raw(path);
    if (normcase == windows_normcase) {
        // ASCII paths: the Windows form is "/" to "\" and A-Z to a-z, done on the bytes.
        thread_local std::string folded;
        folded.assign(path);
        bool ascii = true;
        for (char &c : folded) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                ascii = false;
                break;
            }
            if (c == '/')
                c = '\\';
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        if (ascii)
            return key_of_raw(folded);
    }
    return key_of_text(normcase(path_from_bytes(path)));
}

Key key_of_path_bytes(std::string_view path)
{
    return detail::key_of_bytes_under(platform_own_normcase(), path);
}

QString platform_normcase(QStringView path)
{
    return platform_own_normcase()(path);
}

Key key_of_text(QStringView normalised)
{
    thread_local detail::PodBuffer<char> bytes;  // kept between calls: no allocation per key
    bytes.clear();
    append_path_bytes(bytes, normalised);
    return key_of_raw(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace store
