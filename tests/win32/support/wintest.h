// Helpers of the Wine test programs: a folder of the test's own, files in it,
// a scoped environment variable, and text conversions for readable failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wintest {

// A new empty folder under the Windows temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::wstring &path() const { return _path; }
    // `name` inside the folder.
    std::wstring file(std::wstring_view name) const;

private:
    std::wstring _path;
};

// A name no other test run has used: the process id and the time in the
// performance counter's ticks.
std::wstring unique_name();

// Writes `bytes` to a new file at `path`; false when it cannot.
bool write_file(const std::wstring &path, std::string_view bytes = "x");

// The current folder, and a scoped change of it.
std::wstring current_folder();
class InFolder {
public:
    explicit InFolder(const std::wstring &folder);
    ~InFolder();
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    std::wstring _before;
};

// A scoped change of one of this program's environment variables, which the
// programs it starts inherit.
class ScopedVariable {
public:
    ScopedVariable(std::wstring name, const std::wstring &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    std::wstring _name;
    std::optional<std::wstring> _before;
};

// UTF-8 for test messages.
std::string utf8(std::wstring_view text);

}  // namespace wintest
