/*
 * Gives a module's settings one interface over two stores, an INI file or the registry, chosen at
 * construction. The key is checked once, in the constructor, and each read or write tests that
 * result, directly or through ReadRaw, before it builds a path from the key. The file or registry
 * key is opened anew for each call, so the object itself holds no values between calls.
 */
#include "pagemodules/module_key_store.h"

#include <charconv>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace qerno::pagemodules {

namespace {

constexpr char kLayoutFolder[] = "模块\\";
constexpr char kRegistryRoot[] = "\\software\\qnsoft\\模块\\";

// Every backslash-separated part of the key is a name that stays where it is put.
bool SafeKey(std::string_view key) {
  if (key.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = key.find('\\', start);
    // For "a\b" the parts are "a" and "b"; a trailing or doubled backslash yields an empty part,
    // which is tested like the others.
    const std::string_view part = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!platform::IsSafeComponent(part)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A key without a backslash is its own section; "a\b" gives "b".
std::string SectionOf(std::string_view key) {
  const size_t slash = key.rfind('\\');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

// The whole text must be one number in the int32 range: "-5" gives -5, while "", "12x" and "+5"
// give nullopt, since from_chars takes no plus sign.
std::optional<int32_t> ParseInteger(std::string_view text) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

// usable_ is computed from key_ because moduleKey has been moved from by then; key_ must stay
// declared before usable_ in the class.
TModuleKeyStore::TModuleKeyStore(std::string moduleKey, bool fileStore)
    : key_(std::move(moduleKey)), fileStore_(fileStore), usable_(SafeKey(key_)) {}

std::optional<std::string> TModuleKeyStore::ReadRaw(std::string_view name) const {
  if (!usable_) return std::nullopt;
  if (fileStore_) {
    const platform::IniFile ini(platform::AppPath(kLayoutFolder + key_ + ".ini"));
    const std::string section = SectionOf(key_);
    if (!ini.ValueExists(section, name)) return std::nullopt;
    return ini.ReadString(section, name, "");
  }
  platform::Registry reg;
  if (!reg.OpenKey(kRegistryRoot + key_, false)) return std::nullopt;
  // An integer comes back as decimal text, so ReadString also works on what WriteInteger stored.
  if (auto v = reg.TryReadInteger(name)) return std::to_string(*v);
  return reg.TryReadString(name);
}

int32_t TModuleKeyStore::ReadInteger(std::string_view name, int32_t def) const {
  if (!usable_) return def;
  if (fileStore_) {
    const platform::IniFile ini(platform::AppPath(kLayoutFolder + key_ + ".ini"));
    return ini.ReadInteger(SectionOf(key_), name, def);
  }
  // Through ReadRaw a number stored as text counts too: "12" gives 12, "12x" gives def.
  const auto raw = ReadRaw(name);
  if (!raw) return def;
  return ParseInteger(*raw).value_or(def);
}

bool TModuleKeyStore::ReadBool(std::string_view name, bool def) const { return ReadInteger(name, def ? 1 : 0) != 0; }

std::string TModuleKeyStore::ReadString(std::string_view name, std::string_view def) const {
  const auto raw = ReadRaw(name);
  return raw ? *raw : std::string(def);
}

bool TModuleKeyStore::WriteInteger(std::string_view name, int32_t value) {
  if (!usable_) return false;
  if (fileStore_) {
    platform::IniFile ini(platform::AppPath(kLayoutFolder + key_ + ".ini"));
    return ini.WriteInteger(SectionOf(key_), name, value);
  }
  platform::Registry reg;
  return reg.OpenKey(kRegistryRoot + key_, true) && reg.WriteInteger(name, value);
}

bool TModuleKeyStore::WriteString(std::string_view name, std::string_view value) {
  if (!usable_) return false;
  if (fileStore_) {
    platform::IniFile ini(platform::AppPath(kLayoutFolder + key_ + ".ini"));
    return ini.WriteString(SectionOf(key_), name, value);
  }
  platform::Registry reg;
  return reg.OpenKey(kRegistryRoot + key_, true) && reg.WriteString(name, value);
}

}  // namespace qerno::pagemodules
