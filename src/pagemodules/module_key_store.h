#pragma once
// The few display settings a page module keeps under its ModuleKey, beside the page
// layout that created it: in the file store the INI file "模块\" + key + ".ini", section =
// the text after the key's last backslash; in the registry store the key
// "software\qnsoft\模块" + "\" + key. Every part of the key must be one safe path
// component, so that a key built from layout text never reaches outside "模块".
#include <optional>
#include <string>
#include <string_view>

namespace qerno::pagemodules {

class TModuleKeyStore {
 public:
  TModuleKeyStore(std::string moduleKey, bool fileStore);

  // False for an empty key or one with a part that can't be a file or key name: reads
  // then give their defaults and writes do nothing.
  bool Usable() const { return usable_; }

  int32_t ReadInteger(std::string_view name, int32_t def) const;
  bool ReadBool(std::string_view name, bool def) const;
  std::string ReadString(std::string_view name, std::string_view def) const;

  bool WriteInteger(std::string_view name, int32_t value);
  bool WriteBool(std::string_view name, bool value) { return WriteInteger(name, value ? 1 : 0); }
  bool WriteString(std::string_view name, std::string_view value);

 private:
  std::optional<std::string> ReadRaw(std::string_view name) const;

  std::string key_;
  bool fileStore_;
  bool usable_;
};

}  // namespace qerno::pagemodules
