/*
 * Computes the registry rows that register the program for the current user, and the matching
 * lists that take them out again. Writers and removers build their keys from the same small
 * helpers, so a changed path stays in step on both sides. Rows for single extensions can be undone
 * only through the extension list, so a removal needs the extensions that were written. Nothing
 * here touches the registry; the results are plain values.
 */
#include "platform/win32/registration.h"

namespace platform_win {

namespace {

// Built on each call rather than held in statics: a background thread may
// still be building a list while the program ends.
std::wstring classes()
{
    return wide_name(HKCU_CLASSES);
}

std::wstring application()
{
    return classes() + L"\\Applications\\ORVO.exe";
}

std::wstring folder_base()
{
    return classes() + L"\\Directory\\shell\\" + wide_name(FOLDER_VERB);
}

constexpr std::wstring_view PLAYER = L"Player";  // MultiSelectModel: no 15-file limit in Explorer
constexpr std::wstring_view PLAY_LABEL = L"Play with ORVO";
constexpr std::wstring_view ADD_LABEL = L"Add to ORVO playlist";

// The quotes keep a path with spaces together as one argument. Quotes inside the text are not
// escaped; a Windows file name cannot contain one.
std::wstring quoted(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size() + 2);
    out += L'"';
    out += text;
    out += L'"';
    return out;
}

// The first icon of the program file: "EXE",0
std::wstring icon(std::wstring_view exe)
{
    return quoted(exe) + L",0";
}

// "EXE" --add "%1": concatenated, since the text holds a literal %1.
std::wstring add_command(std::wstring_view exe)
{
    return quoted(exe) + L' ' + wide_name(ADD_FLAG) + L' ' + quoted(L"%1");
}

// Makes a string row. Empty `data` is still a value, an empty string, unlike the std::nullopt of a
// row without data.
RegistryEntry text(std::wstring key, std::wstring_view name, std::wstring_view data)
{
    return RegistryEntry{std::move(key), std::wstring(name), std::wstring(data), REG_SZ};
}

// The five rows of one right-click verb below `base`.
void append_verb(std::vector<RegistryEntry> &rows, const std::wstring &base, std::wstring_view label,
                 std::wstring_view exe, const std::wstring &command)
{
    // An empty name means the key's default value. The label is written there and as MUIVerb, both
    // of which Explorer can take the menu text from.
    rows.push_back(text(base, L"", label));
    rows.push_back(text(base, L"MUIVerb", label));
    rows.push_back(text(base, L"Icon", icon(exe)));
    rows.push_back(text(base, L"MultiSelectModel", PLAYER));
    // The command line belongs in a subkey named "command", not in the verb's own key. Explorer
    // puts the chosen path in place of %1.
    rows.push_back(text(base + L"\\command", L"", command));
}

// Keys below SystemFileAssociations apply to an extension whichever program is its default. For
// ".mp4" and FILE_PLAY_VERB: Software\Classes\SystemFileAssociations\.mp4\shell\ORVO.Play.
std::wstring file_verb_base(const std::wstring &extension, const char *verb)
{
    return classes() + L"\\SystemFileAssociations\\" + extension + L"\\shell\\" + wide_name(verb);
}

}  // namespace

std::wstring wide_name(std::string_view name)
{
    // Widens byte by byte, which is right for ASCII only; a UTF-8 sequence would turn into several
    // wrong characters.
    return std::wstring(name.begin(), name.end());
}

std::wstring _cmd(std::wstring_view exe)
{
    // For C:\My Apps\ORVO.exe this gives "C:\My Apps\ORVO.exe" "%1", with both pairs of quotes
    // part of the text.
    return quoted(exe) + L' ' + quoted(L"%1");
}

std::vector<RegistryEntry> default_player_entries(std::wstring_view exe, const Extensions &extensions)
{
    const std::wstring open = _cmd(exe);
    const std::wstring prog = wide_name(PROG_ID);
    const std::wstring prog_key = classes() + L"\\" + prog;
    const std::wstring app = application();
    const std::wstring capabilities = wide_name(CAPABILITIES_KEY);
    // The fixed rows: the file type, the application key, the capabilities, and last the value
    // that leads Windows to the capabilities key. Keys added here must also be covered by
    // default_player_removals, or they stay behind.
    std::vector<RegistryEntry> rows = {
        text(prog_key, L"", L"ORVO Media File"),
        text(prog_key + L"\\DefaultIcon", L"", icon(exe)),
        text(prog_key + L"\\shell\\open\\command", L"", open),
        text(prog_key + L"\\shell\\open", L"MultiSelectModel", PLAYER),
        text(app, L"FriendlyAppName", L"ORVO Media Player"),
        text(app + L"\\shell\\open\\command", L"", open),
        text(app + L"\\shell\\open", L"MultiSelectModel", PLAYER),
        text(capabilities, L"ApplicationName", L"ORVO"),
        text(capabilities, L"ApplicationDescription", L"Orvo Media Player"),
        text(L"Software\\RegisteredApplications", wide_name(REGISTERED_APP), capabilities),
    };
    // Three rows follow for each extension, so two extensions give 10 + 6 = 16 rows in all.
    rows.reserve(rows.size() + 3 * extensions.size());
    for (const std::wstring &extension : extensions) {
        // Here the program's identifier is the name of the value, and its presence alone counts,
        // hence REG_NONE without data. Other programs list theirs in the same key.
        rows.push_back(RegistryEntry{classes() + L"\\" + extension + L"\\OpenWithProgids", prog, std::nullopt,
                                     REG_NONE});
        // The extension is again the value's name; the empty string is its data.
        rows.push_back(text(app + L"\\SupportedTypes", extension, L""));
        // Ties the extension to the file type key above, whose open command then runs for it.
        rows.push_back(text(capabilities + L"\\FileAssociations", extension, prog));
    }
    return rows;
}

std::vector<RegistryEntry> folder_verb_entries(std::wstring_view exe)
{
    std::vector<RegistryEntry> rows;
    append_verb(rows, folder_base(), PLAY_LABEL, exe, _cmd(exe));
    return rows;
}

std::vector<RegistryEntry> file_verb_entries(std::wstring_view exe, const Extensions &extensions)
{
    std::vector<RegistryEntry> rows;
    // Two verbs of five rows for each extension.
    rows.reserve(10 * extensions.size());
    // Both commands depend on the program path alone, so they are built once and shared by all
    // extensions.
    const std::wstring open = _cmd(exe);
    const std::wstring add = add_command(exe);
    for (const std::wstring &extension : extensions) {
        append_verb(rows, file_verb_base(extension, FILE_PLAY_VERB), PLAY_LABEL, exe, open);
        append_verb(rows, file_verb_base(extension, FILE_ADD_VERB), ADD_LABEL, exe, add);
    }
    return rows;
}

std::vector<RegistryRemoval> default_player_removals(const Extensions &extensions)
{
    std::vector<RegistryRemoval> removals;
    // One removal for each extension and the four fixed ones below.
    removals.reserve(extensions.size() + 4);
    const std::wstring prog = wide_name(PROG_ID);
    // Names the value, not the key, because OpenWithProgids also holds the entries of other
    // programs.
    for (const std::wstring &extension : extensions)
        removals.push_back({classes() + L"\\" + extension + L"\\OpenWithProgids", prog});
    // Without a value name the whole key goes, here with its icon and open command; the next line
    // does the same for the application key and its supported types.
    removals.push_back({classes() + L"\\" + prog, std::nullopt});
    removals.push_back({application(), std::nullopt});
    // This is the parent of CAPABILITIES_KEY, so whatever else is stored below Software\ORVO goes
    // with it.
    removals.push_back({L"Software\\ORVO", std::nullopt});  // the capabilities and their file list
    // The key is shared by all registered programs, so only our value is taken out.
    removals.push_back({L"Software\\RegisteredApplications", wide_name(REGISTERED_APP)});
    return removals;
}

std::vector<RegistryRemoval> folder_verb_removals()
{
    // Removing the verb's key takes its "command" subkey along, so one removal undoes all five
    // rows.
    return {{folder_base(), std::nullopt}};
}

std::vector<RegistryRemoval> file_verb_removals(const Extensions &extensions)
{
    std::vector<RegistryRemoval> removals;
    removals.reserve(2 * extensions.size());
    for (const std::wstring &extension : extensions) {
        // Each removal undoes the five rows of one verb; the extension's "shell" key above stays,
        // since other programs may have verbs there.
        removals.push_back({file_verb_base(extension, FILE_PLAY_VERB), std::nullopt});
        removals.push_back({file_verb_base(extension, FILE_ADD_VERB), std::nullopt});
    }
    return removals;
}

}  // namespace platform_win
