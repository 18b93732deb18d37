#pragma once
// Integers under the program's registry key, and the import of a registry export written
// as an INI file (the default page layouts of the first start).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qerno::mainwin {

// The program's key below the current-user root.
inline constexpr char kProgramRegistryKey[] = "software\\qnsoft";

// Value Ident of the subkey Section of the program's key.
void WriteRegInteger(std::string_view section, std::string_view ident, int32_t value);
int32_t ReadRegInteger(std::string_view section, std::string_view ident, int32_t def);

// Trims the text, then drops one leading double quote when the untrimmed text began with
// one and one trailing double quote when it ended with one.
std::string RegStripQuotes(std::string_view text);

// The value of "dword:<hex>" texts: the hexadecimal digits after the prefix, trimmed;
// 0 when they are not a hexadecimal number of at most 32 bits.
int32_t RegDwordValue(std::string_view text);

// The key path a section names: what follows "HKEY_CURRENT_USER", with its leading
// backslash. Empty unless it lies at or below the program's key: an export file never
// writes anywhere else in the user's registry.
std::string ImportKeyPath(std::string_view section);

// Imports every section of the file whose key lies under the program's key; returns true.
bool ImportIniToRegistry(const std::filesystem::path& file);

}  // namespace qerno::mainwin
