/*
 * Keeps integers below the program's registry key and copies a registry export, parsed as an INI
 * file, into the registry. For an import, each section name is first turned into a key path or
 * refused; the section's entries are then stored one by one, as integers where the text holds the
 * dword prefix and as strings otherwise. No state is kept between calls: each one opens its own
 * Registry object.
 */
#include "mainwin/reg_settings.h"

#include <cctype>

#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/warnings.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace {

constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";
constexpr std::string_view kDwordPrefix = "dword:";

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which bytes of non-ASCII names
    // can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

size_t FindNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

std::string KeyOf(std::string_view section) {
  return std::string(kProgramRegistryKey) + "\\" + std::string(section);
}

}  // namespace

// A key that cannot be opened drops the value without telling the caller.
void WriteRegInteger(std::string_view section, std::string_view ident, int32_t value) {
  platform::Registry reg;
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  if (reg.OpenKey("\\" + KeyOf(section), true)) reg.WriteInteger(ident, value);
  QERNO_FALSE_RESTRICT_END
}

int32_t ReadRegInteger(std::string_view section, std::string_view ident, int32_t def) {
  platform::Registry reg;
  QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
  if (!reg.OpenKey("\\" + KeyOf(section), false)) return def;
  QERNO_FALSE_RESTRICT_END
  return reg.ReadInteger(ident, def);
}

std::string RegStripQuotes(std::string_view text) {
  std::string_view t = channel::TrimText(text);
  if (!text.empty() && text.front() == '"' && !t.empty()) t.remove_prefix(1);
  // The emptiness test is repeated because a lone quote is already used up by the line before, and
  // remove_suffix on an empty view is undefined.
  if (!text.empty() && text.back() == '"' && !t.empty()) t.remove_suffix(1);
  return std::string(t);
}

int32_t RegDwordValue(std::string_view text) {
  const size_t at = FindNoCase(text, kDwordPrefix);
  if (at == std::string_view::npos) return 0;
  std::string_view digits = channel::TrimText(text.substr(at + kDwordPrefix.size()));
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    value = value * 16 + static_cast<uint64_t>(d);
    // Checked after each digit, so value is at most 32 bits wide before the next step and the
    // 64-bit sum cannot wrap. Leading zeros do no harm: "0000001f" gives 1, then 1 * 16 + 15 = 31.
    if (value > UINT32_MAX) return 0;
  }
  // The bits are kept, not the magnitude: "ffffffff" becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string ImportKeyPath(std::string_view section) {
  const size_t at = FindNoCase(section, kCurrentUser);
  if (at == std::string_view::npos) return {};
  std::string_view path = section.substr(at + kCurrentUser.size());
  const std::string prefix = std::string("\\") + kProgramRegistryKey;
  if (path.size() < prefix.size() || !EqualsNoCase(path.substr(0, prefix.size()), prefix)) return {};
  if (path.size() > prefix.size() && path[prefix.size()] != '\\') return {};  // "qnsoftX"
  // No component may climb out of the program's key.
  size_t start = 1;
  // Starts behind the leading backslash. With a trailing backslash start equals the size, which
  // substr still accepts as an empty part.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return {};
    start = end + 1;
  }
  return std::string(path);
}

bool ImportIniToRegistry(const std::filesystem::path& file) {
  platform::MemIniFile ini(file);
  for (const auto& section : ini.ReadSections()) {
    const std::string keyPath = ImportKeyPath(section);
    if (keyPath.empty()) continue;
    {
      // Opened ahead of the values, so a section without entries still has its key requested.
      platform::Registry reg;
      reg.OpenKey(keyPath, true);
    }
    for (const auto& key : ini.ReadSection(section)) {
      // The stripped name is only for the registry; the lookup below needs the key exactly as
      // ReadSection gave it, quotes included.
      const std::string name = RegStripQuotes(key);
      const std::string text = ini.ReadString(section, key, "0");
      platform::Registry reg;
      if (!reg.OpenKey(keyPath, true)) continue;
      if (FindNoCase(text, kDwordPrefix) != std::string_view::npos) {
        // A malformed number is still written, as 0.
        reg.WriteInteger(name, RegDwordValue(text));
      } else {
        reg.WriteString(name, RegStripQuotes(text));
      }
    }
  }
  return true;
}

}  // namespace qerno::mainwin
