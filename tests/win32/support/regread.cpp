/*
 * Reads the registry back through reg.exe and turns what it writes into maps that can be compared.
 * A read starts at exported() or queried(): both run reg(), give an empty snapshot for an exit
 * code other than 0, and otherwise hand the text to their parser. Both parsers cut it into lines,
 * remember the key named last and store the values that follow under it. Key and value names pass
 * through lower() on the way in, so lookups need lower-case names too. The two forms write data
 * differently, so a snapshot is to be compared with one from the same reader.
 */
#include "support/regread.h"
#include "support/wintest.h"

#include "platform/win32/winsys.h"

#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace regread {

namespace {

// The closing backslash is part of the prefix, so a line that names the bare hive is not taken for
// a key below it.
constexpr std::wstring_view HIVE = L"HKEY_CURRENT_USER\\";

std::wstring system_folder()
{
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

// Splits at line feeds and drops the carriage return before them. Blank lines stay as empty
// strings, and a last line without a line feed is kept: "a\r\nb" gives "a" and "b".
std::vector<std::wstring> lines_of(const std::wstring &text)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    for (const wchar_t c : text) {
        if (c == L'\n') {
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The key below the hive, or no value for a line that names no key of it.
std::optional<std::wstring> key_below_hive(std::wstring_view name)
{
    // The length is tested first, so a short line is turned down before the prefix is compared.
    if (name.size() < HIVE.size() || lower(std::wstring(name.substr(0, HIVE.size()))) != lower(std::wstring(HIVE)))
        return std::nullopt;
    return lower(std::wstring(name.substr(HIVE.size())));
}

// A quoted text of an export file from `at` (on its opening quote); `at`
// ends past the closing quote.
std::wstring quoted_text(const std::wstring &line, std::size_t &at)
{
    std::wstring text;
    for (++at; at < line.size() && line[at] != L'"'; ++at) {
        if (line[at] == L'\\' && at + 1 < line.size())
            ++at;
        text += line[at];
    }
    ++at;
    return text;
}

}  // namespace

// Works on one code unit at a time, so the length stays the same. Names stored in a snapshot and
// names looked up in it must both go through here.
std::wstring lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(std::towlower(std::wint_t(c)));
    return text;
}

RegRun reg(const std::vector<std::wstring> &arguments)
{
    const std::wstring program = system_folder() + L"\\reg.exe";
    std::vector<std::wstring> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const winsys::ProcessRun run = winsys::run_captured(program, argv, 60000, true);
    // A run that reports an error gets 9999 instead of its exit code, so callers that test for 0
    // never take it for a success.
    return {run.error.empty() ? run.exit_code : 9999, winsys::console_text(run.out)};
}

Snapshot parse_export(const std::wstring &text)
{
    Snapshot snapshot;
    Values *current = nullptr;
    const std::vector<std::wstring> raw = lines_of(text);
    // Long hexadecimal data goes on over lines that end in a backslash.
    std::vector<std::wstring> lines;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::wstring line = raw[i];
        // `"x"=hex:01,\` followed by `  02` becomes `"x"=hex:01,02`. Moving i along keeps the
        // continuation from being read again as a line of its own, and the bound on i leaves a
        // backslash on the very last line alone.
        while (!line.empty() && line.back() == L'\\' && line.find(L"=hex") != std::wstring::npos &&
               i + 1 < raw.size()) {
            line.pop_back();
            std::wstring next = raw[++i];
            next.erase(0, next.find_first_not_of(L' '));
            line += next;
        }
        lines.push_back(line);
    }
    for (const std::wstring &line : lines) {
        if (line.size() > 2 && line.front() == L'[' && line.back() == L']') {
            const std::optional<std::wstring> key = key_below_hive(std::wstring_view(line).substr(1, line.size() - 2));
            // Indexing makes the entry at once, so a key without values still shows in the
            // snapshot. A key of another hive sets null, and the values below it are skipped.
            // Later insertions into the map do not move the entry pointed to.
            current = key ? &snapshot[*key] : nullptr;
            continue;
        }
        if (!current || line.empty() || (line[0] != L'"' && line[0] != L'@'))
            continue;
        std::size_t at = 0;
        std::wstring name;
        if (line[0] == L'@')
            at = 1;
        else
            name = quoted_text(line, at);
        if (at >= line.size() || line[at] != L'=')
            continue;
        ++at;
        Value value;
        // When nothing follows the equals sign, `at` is the line's length: reading there gives the
        // null character, no form matches, and the value keeps kind 0 and empty data.
        if (line[at] == L'"') {
            value.kind = REG_SZ;
            value.data = quoted_text(line, at);
        } else if (line.compare(at, 6, L"dword:") == 0) {
            value.kind = REG_DWORD;
            value.data = line.substr(at + 6);
        } else if (line.compare(at, 4, L"hex:") == 0) {
            value.kind = REG_BINARY;
            value.data = line.substr(at + 4);
        } else if (line.compare(at, 4, L"hex(") == 0) {
            // The type number stands in hexadecimal between the parentheses: "hex(2):41,00" gives
            // kind 2 and data "41,00", and "hex(0):" gives REG_NONE with no data.
            const std::size_t close = line.find(L"):", at);
            value.kind = unsigned(std::wcstoul(line.substr(at + 4, close - at - 4).c_str(), nullptr, 16));
            value.data = line.substr(close + 2);
        }
        (*current)[lower(name)] = value;
    }
    return snapshot;
}

Snapshot parse_query(const std::wstring &text)
{
    static const std::map<std::wstring, unsigned> kinds = {
        {L"REG_NONE", REG_NONE}, {L"REG_SZ", REG_SZ}, {L"REG_EXPAND_SZ", REG_EXPAND_SZ},
        {L"REG_BINARY", REG_BINARY}, {L"REG_DWORD", REG_DWORD}, {L"REG_MULTI_SZ", REG_MULTI_SZ}};
    Snapshot snapshot;
    Values *current = nullptr;
    const std::wstring gap = L"    ";
    for (const std::wstring &line : lines_of(text)) {
        // Key lines start in the first column and value lines with four spaces, which is how the
        // two are told apart.
        if (line.starts_with(L"HKEY_")) {
            const std::optional<std::wstring> key = key_below_hive(line);
            current = key ? &snapshot[*key] : nullptr;
            continue;
        }
        if (!current || !line.starts_with(gap))
            continue;
        // "    NAME    TYPE    DATA"; the default value's name is "(Default)".
        const std::size_t type_at = line.find(gap + L"REG_", gap.size());
        if (type_at == std::wstring::npos)
            continue;
        // For "    Other    REG_SZ    x" the type's gap is at 9, so the name is the 5 characters
        // from 4; the type runs from 13 to the next gap at 19, and the data starts at 23. Single
        // spaces inside a name or the data do no harm.
        std::wstring name = line.substr(gap.size(), type_at - gap.size());
        if (name == L"(Default)")
            name.clear();
        const std::size_t data_at = line.find(gap, type_at + gap.size());
        const std::wstring type = line.substr(type_at + gap.size(), data_at == std::wstring::npos
                                                                         ? std::wstring::npos
                                                                         : data_at - type_at - gap.size());
        Value value;
        const auto kind = kinds.find(type);
        // A type outside the table gets 9999, which equals none of the listed kinds, so a
        // comparison shows it.
        value.kind = kind == kinds.end() ? 9999 : kind->second;
        if (data_at != std::wstring::npos)
            value.data = line.substr(data_at + gap.size());
        (*current)[lower(name)] = value;
    }
    return snapshot;
}

Snapshot exported(const std::wstring &key)
{
    // Declared before the stream, so the stream is closed by the time the folder and the export
    // file in it are deleted.
    wintest::TempDir dir;
    const std::wstring file = dir.file(L"export.reg");
    if (reg({L"export", std::wstring(HIVE) + key, file, L"/y"}).exit_code != 0)
        return {};
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // UTF-16, little-endian, after its byte-order mark.
    std::wstring text;
    // The low byte comes first: E9 00 gives 0x00E9. The casts to unsigned char keep a byte from
    // 0x80 up from turning negative and filling the upper bits. A single byte left at the end is
    // ignored.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += wchar_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return parse_export(text);
}

Snapshot queried(const std::wstring &key)
{
    const RegRun run = reg({L"query", std::wstring(HIVE) + key, L"/s"});
    if (run.exit_code != 0)
        return {};
    return parse_query(run.out);
}

}  // namespace regread
