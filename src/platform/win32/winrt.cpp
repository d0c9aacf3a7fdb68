/*
 * Connects plain C++ to the Windows Runtime without linking against it: load_combase looks up four
 * functions at run time, and Native wraps them together with raw calls through COM function
 * tables. Identifiers are kept as text and turned into Windows' binary record when a call or
 * comparison needs one. The identifier of the button handler's interface is computed from its type
 * signature during start-up, with the SHA-1 code here. Failures travel as NativeError, except in
 * release and debug, which must not throw because clean-up paths use them.
 */
#include "platform/win32/winrt.h"

#include <array>
#include <cstdio>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace smtc {

namespace {

// SHA-1 (FIPS 180-4) of a byte string; only the name-based identifiers use it.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t> &message)
{
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::vector<std::uint8_t> data = message;
    // Taken from the unpadded message, since the length field must not count the padding.
    const std::uint64_t bit_length = std::uint64_t(message.size()) * 8;
    data.push_back(0x80);
    // Leaves exactly 8 bytes of the last block for the length. A 3-byte message ends up as one
    // block of 64; a 56-byte one has no room left and grows to 128.
    while (data.size() % 64 != 56)
        data.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(std::uint8_t(bit_length >> shift));
    const auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < data.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t *p = &data[block + std::size_t(i) * 4];
            // SHA-1 reads its words with the highest byte first, so they are put together by
            // shifts, whatever the byte order of the machine.
            w[i] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        }
        // Stretches the 16 words of the block to 80, one for each round.
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                // Each bit of b picks the bit of c where it is 1 and the bit of d where it is 0.
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                // The majority of the three bits.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // The sum is meant to wrap at 32 bits, which unsigned arithmetic guarantees.
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // Added to the state rather than replacing it, so each block's result depends on the
        // blocks before it.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    // Writes the state out highest byte first: i = 5 takes h[1] shifted right by 16, its second
    // byte.
    for (int i = 0; i < 20; ++i)
        out[std::size_t(i)] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 16 bytes of a GUID text in the order they are written (RFC 4122 order).
std::optional<std::array<std::uint8_t, 16>> guid_bytes(std::string_view text)
{
    // The form in braces has 38 characters; without them both forms go on as the same 36.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes must stand exactly here. The other 32 characters make 16 pairs, so n cannot
        // run past the array.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int high = hex_value(text[i]);
        const int low = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        // Also rejects a dash inside a pair, because hex_value gives -1 for it.
        if (high < 0 || low < 0)
            return std::nullopt;
        out[n++] = std::uint8_t(high << 4 | low);
        // Steps over the second digit of the pair; the loop's own increment steps over the first.
        ++i;
    }
    return out;
}

// The Windows record of those bytes: the first three fields byte-reversed.
Guid record_of(const std::array<std::uint8_t, 16> &b)
{
    Guid g{};
    // Text starting "00112233" gives data1 = 0x00112233, which little-endian memory holds as 33 22
    // 11 00.
    g.data1 = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    g.data2 = std::uint16_t(b[4] << 8 | b[5]);
    g.data3 = std::uint16_t(b[6] << 8 | b[7]);
    // The last eight bytes are a plain array in the record and keep their written order.
    std::memcpy(g.data4, b.data() + 8, 8);
    return g;
}

// Gives the lower-case form without braces, which guid_bytes reads back to the same bytes.
std::string guid_text(const std::array<std::uint8_t, 16> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

// Builds a version 5 UUID: the SHA-1 of the namespace followed by the signature. The namespace
// goes in as its bytes in written order, not as the Windows record, since swapped fields would
// give a different identifier.
std::string pinterface_iid(std::string_view signature)
{
    const std::optional<std::array<std::uint8_t, 16>> space = guid_bytes(WINRT_PINTERFACE_NAMESPACE);
    std::vector<std::uint8_t> message(space->begin(), space->end());
    message.insert(message.end(), signature.begin(), signature.end());
    const std::array<std::uint8_t, 20> digest = sha1(message);
    std::array<std::uint8_t, 16> id{};
    // Only the first 16 of the 20 digest bytes are used.
    std::memcpy(id.data(), digest.data(), id.size());
    // Replaces the upper four bits and keeps the rest: 0xC3 becomes 0x53.
    id[6] = std::uint8_t((id[6] & 0x0F) | 0x50);  // version 5
    id[8] = std::uint8_t((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return guid_text(id);
}

const std::string IID_ButtonPressedHandler = pinterface_iid(BUTTON_HANDLER_SIGNATURE);

std::string error_details(const std::exception_ptr &error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. A null pointer skips it
    // and ends as "unknown error".
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NativeError &e) {
        return std::string("NativeError: ") + e.what();
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    } catch (...) {
    }
    return "unknown error";
}

Combase load_combase()
{
#ifdef _WIN32
    // The library stays loaded after a successful return, because the returned pointers lead into
    // it.
    HMODULE library = ::LoadLibraryW(L"combase.dll");
    if (library == nullptr)
        throw NativeError("combase.dll could not be loaded: error " + std::to_string(::GetLastError()));
    Combase functions;
    const auto bind = [library](auto &target, const char *name) {
        const FARPROC address = ::GetProcAddress(library, name);
        if (address == nullptr)
            throw NativeError(std::string("combase.dll has no ") + name);
        // The type of the target field supplies the signature, so its declaration must match the
        // real function exactly.
        target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(reinterpret_cast<void (*)()>(address));
    };
    bind(functions.RoInitialize, "RoInitialize");
    bind(functions.RoGetActivationFactory, "RoGetActivationFactory");
    bind(functions.WindowsCreateString, "WindowsCreateString");
    bind(functions.WindowsDeleteString, "WindowsDeleteString");
    return functions;
#else
    throw NativeError("combase.dll exists only on Windows");
#endif
}

Native::Native(const Combase &functions, DebugLog debug) : _functions(functions), _debug(std::move(debug))
{
    // Checked once here, so the other methods can call the four functions without testing them.
    if (!_functions.RoInitialize || !_functions.RoGetActivationFactory || !_functions.WindowsCreateString ||
        !_functions.WindowsDeleteString)
        throw NativeError("combase.dll lacks a function the media controls need");
}

Guid Native::guid(std::string_view text)
{
    const std::optional<std::array<std::uint8_t, 16>> bytes = guid_bytes(text);
    if (!bytes)
        throw NativeError("not a GUID: " + std::string(text));
    return record_of(*bytes);
}

// Null pointers and malformed text compare as unequal instead of throwing, unlike guid, which
// reports bad text.
bool Native::guid_equals(const Guid *gptr, const char *text) noexcept
{
    if (gptr == nullptr || text == nullptr)
        return false;
    const std::optional<std::array<std::uint8_t, 16>> bytes = guid_bytes(text);
    if (!bytes)
        return false;
    // Compared byte for byte with the record the text gives.
    const Guid expected = record_of(*bytes);
    return std::memcmp(gptr, &expected, sizeof(Guid)) == 0;
}

HSTRING Native::hstring(std::u16string_view text) const
{
    HSTRING out = nullptr;
    // The length parameter has 32 bits; a longer text would be cut silently by the cast below.
    if (text.size() > 0xFFFFFFFFu)
        throw NativeError("text too long for a Windows Runtime string");
    const HRESULT hr = _functions.WindowsCreateString(text.data(), std::uint32_t(text.size()), &out);
    if (hr < 0) {
        // A signed number in hexadecimal: "-0x7fffbffe" for 0x80004002.
        const std::int64_t magnitude = -std::int64_t(hr);
        char digits[32];
        std::snprintf(digits, sizeof digits, "-0x%llx", static_cast<unsigned long long>(magnitude));
        throw NativeError(std::string("WindowsCreateString failed ") + digits);
    }
    return out;
}

void Native::free_hstring(HSTRING text) const noexcept
{
    if (text != nullptr)
        (void)_functions.WindowsDeleteString(text);
}

Native::Slot Native::slot(void *obj, int index)
{
    if (obj == nullptr)
        throw NativeError("null COM pointer");
    // The object's first word points at its function table.
    const Slot *table = nullptr;
    std::memcpy(&table, obj, sizeof table);
    // Nothing here knows the table's length, so the index must belong to the interface that obj
    // really points to. Index 6 is the seventh pointer, the first after the six of IUnknown and
    // IInspectable.
    return table[index];
}

std::string Native::failure_text(std::string_view what, HRESULT hr)
{
    char code[16];
    // Shown unsigned, the way Windows error codes are usually written: -2147467262 becomes
    // 0x80004002.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(std::uint32_t(hr)));
    return std::string(what) + " failed: HRESULT " + code;
}

void Native::check(HRESULT hr, std::string_view what)
{
    // Only negative codes are failures; S_FALSE, which is 1, passes.
    if (hr < 0)
        throw NativeError(failure_text(what, hr));
}

void Native::release(void *obj) const noexcept
{
    if (obj == nullptr)
        return;
    try {
        using Release = std::uint32_t(ORVO_WINAPI *)(void *);
        (void)reinterpret_cast<Release>(slot(obj, VT_RELEASE))(obj);
    } catch (...) {
        debug("Release failed", error_details(std::current_exception()));
    }
}

// The result goes back unchecked, because a thread that already has an apartment can get S_FALSE
// or RPC_E_CHANGED_MODE here. Session::start ignores it and goes on.
HRESULT Native::ro_initialize(std::int32_t init_type) const { return _functions.RoInitialize(init_type); }

HRESULT Native::ro_get_activation_factory(HSTRING class_id, const Guid *iid, void **factory) const
{
    return _functions.RoGetActivationFactory(class_id, iid, factory);
}

void Native::debug(const std::string &message, const std::string &details) const noexcept
{
    if (!_debug)
        return;
    // An exception from the log function ends here; leaving a noexcept function, it would
    // terminate the program.
    try {
        _debug(message, details);
    } catch (...) {
    }
}

}  // namespace smtc
