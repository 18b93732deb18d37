#pragma once
// The program folder and the paths below it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::platform {

// The folder of the running executable, found on first use and kept, unless a test set
// another one with SetExeFolder.
const std::filesystem::path& ExeFolder();
void SetExeFolder(const std::filesystem::path& folder);

// A relative path written with backslashes ("模块\\模块.ini") below ExeFolder. Each
// component that exists is matched without regard to ASCII case, as the program's files
// were named on a case-insensitive file system; missing components stay as written.
// Empty, "." and ".." components are dropped, so the result never leaves the folder.
std::filesystem::path AppPath(std::string_view backslashPath);

// The same below another folder.
std::filesystem::path PathBelow(const std::filesystem::path& folder, std::string_view backslashPath);

// Finds an entry of folder whose name equals name without regard to ASCII case; the exact
// name wins over other spellings. nullopt when none exists.
std::optional<std::filesystem::path> FindNoCase(const std::filesystem::path& folder,
                                                std::string_view name);

// Whether a name from outside may be used as one path component: not empty, not "." or
// "..", and without '/', '\\', ':' or control characters.
bool IsSafeComponent(std::string_view name);
// The name itself when it is safe, else nullopt.
std::optional<std::string> SafeComponent(std::string_view name);

}  // namespace qerno::platform
