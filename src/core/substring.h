// The byte substring search that the store's filter runs over its search texts.
// Templates, so that each caller's handler of a hit is compiled into the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string_view>

namespace store::detail {

// Texts and words are case-folded UTF-8, so a byte match is a code-point match.
// For words of two bytes or more the candidates are the places where the word's
// first and last bytes both match, tested 16 (or 32) places at a time; each one
// is confirmed byte by byte.
//
// With Ascii set the text is ASCII as it stands, not folded, and the word is
// folded ASCII: letters of the text match in either case (an ASCII letter
// folds by lower-casing).

inline bool is_lower_letter(char c)
{
    return c >= 'a' && c <= 'z';
}

inline char lower_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether `n` bytes at `text` are `word` (its letters in either case, with Ascii).
template <bool Ascii>
inline bool same_bytes(const char *text, const char *word, std::size_t n)
{
    if constexpr (!Ascii) {
        return std::memcmp(text, word, n) == 0;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (lower_ascii(text[i]) != word[i])
                return false;
        }
        return true;
    }
}

// Calls on_hit(at) for places of word in [p, end) in order; on_hit answers
// where to go on (after `at`), end or beyond to stop.
template <bool Ascii, typename OnHit>
void scan_plain(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);
    while (p < stop) {
        if (same_bytes<Ascii>(p, word.data(), 1) && same_bytes<Ascii>(p + m - 1, word.data() + m - 1, 1) &&
            same_bytes<Ascii>(p + 1, word.data() + 1, m - 2))
            p = on_hit(p);
        else
            ++p;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ORVO_FIND_SIMD 1

// Confirms the candidates of one block (bit i: place p + i); answers where the
// next block starts.
template <bool Ascii, typename OnHit>
inline const char *confirm_block(const char *p, std::uint64_t mask, std::size_t width, std::string_view word,
                                 OnHit &on_hit)
{
    const std::size_t m = word.size();
    while (mask != 0) {
        const char *at = p + __builtin_ctzll(mask);
        mask &= mask - 1;
        if (m > 2 && !same_bytes<Ascii>(at + 1, word.data() + 1, m - 2))
            continue;
        const char *resume = on_hit(at);
        if (resume >= p + width)
            return resume;
        mask &= ~std::uint64_t(0) << (resume - p);  // no hits before resume
    }
    return p + width;
}

// The byte that, OR-ed into a text byte, makes a letter of either case match
// the word's byte: 0x20 for a letter (with Ascii), else nothing.
template <bool Ascii>
inline char case_bit(char word_byte)
{
    return Ascii && is_lower_letter(word_byte) ? char(0x20) : char(0);
}

template <bool Ascii, typename OnHit>
void scan_sse2(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);  // candidates start before this
    const __m128i first = _mm_set1_epi8(word.front());
    const __m128i last = _mm_set1_epi8(word.back());
    const __m128i first_case = _mm_set1_epi8(case_bit<Ascii>(word.front()));
    const __m128i last_case = _mm_set1_epi8(case_bit<Ascii>(word.back()));
    while (stop - p >= 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), first_case);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + m - 1)), last_case);
        const auto mask = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last)))));
        p = confirm_block<Ascii>(p, mask, 16, word, on_hit);
    }
    if (p < stop)
        scan_plain<Ascii>(p, end, word, on_hit);
}

template <bool Ascii, typename OnHit>
__attribute__((target("avx2"))) void scan_avx2(const char *p, const char *end, std::string_view word, OnHit &on_hit)
{
    const std::size_t m = word.size();
    const char *stop = end - (m - 1);
    const __m256i first = _mm256_set1_epi8(word.front());
    const __m256i last = _mm256_set1_epi8(word.back());
    const __m256i first_case = _mm256_set1_epi8(case_bit<Ascii>(word.front()));
    const __m256i last_case = _mm256_set1_epi8(case_bit<Ascii>(word.back()));
    while (stop - p >= 32) {
        const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), first_case);
        const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + m - 1)), last_case);
        const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last)))));
        p = confirm_block<Ascii>(p, mask, 32, word, on_hit);
    }
    if (p < stop)
        scan_sse2<Ascii>(p, end, word, on_hit);
}

inline const bool HAS_AVX2 = [] {
    __builtin_cpu_init();  // this may run before the library's own start-up code
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

template <bool Ascii, typename OnHit>
void for_each_hit_in(const char *p, const char *end, std::string_view word, OnHit &&on_hit)
{
    const std::size_t m = word.size();
    if (m == 0 || static_cast<std::size_t>(end - p) < m)
        return;
    if (m == 1 && !(Ascii && is_lower_letter(word.front()))) {
        while (p < end) {
            const auto *hit = static_cast<const char *>(std::memchr(p, word.front(), static_cast<std::size_t>(end - p)));
            if (!hit)
                return;
            p = on_hit(hit);
        }
        return;
    }
    if (m == 1) {
        // One letter, in either case.
        while (p < end) {
            if (lower_ascii(*p) == word.front())
                p = on_hit(p);
            else
                ++p;
        }
        return;
    }
#ifdef ORVO_FIND_SIMD
    if (HAS_AVX2)
        scan_avx2<Ascii>(p, end, word, on_hit);
    else
        scan_sse2<Ascii>(p, end, word, on_hit);
#else
    scan_plain<Ascii>(p, end, word, on_hit);
#endif
}

// Folded text and word.
template <typename OnHit>
void for_each_hit(const char *p, const char *end, std::string_view word, OnHit &&on_hit)
{
    for_each_hit_in<false>(p, end, word, on_hit);
}

// ASCII text as it stands, folded ASCII word.
template <typename OnHit>
void for_each_hit_ascii(const char *p, const char *end, std::string_view word, OnHit &&on_hit)
{
    for_each_hit_in<true>(p, end, word, on_hit);
}

template <bool Ascii = false>
inline bool contains_bytes(std::string_view text, std::string_view word)
{
    const char *end = text.data() + text.size();
    bool found = false;
    for_each_hit_in<Ascii>(text.data(), end, word, [&](const char *) {
        found = true;
        return end;
    });
    return found;
}

}  // namespace store::detail
