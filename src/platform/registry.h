#pragma once
// The current user's registry tree, kept in a per-user file.
//
// Keys form a tree of backslash paths below the current-user root ("software\\qnsoft\\模块");
// key and value names compare without regard to ASCII case. Subkeys are listed sorted
// without regard to case, values in the order they were first written. The tree lives in
// one process-wide store, loaded from RegistryFile() on first use; changes are written to
// the file atomically when a Registry object that changed something is closed or destroyed,
// and by FlushRegistry().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::platform {

// $XDG_CONFIG_HOME/qerno/registry.ini, or ~/.config/qerno/registry.ini, unless set.
std::filesystem::path RegistryFile();
// Points the store at another file (tests) and forgets what was loaded.
void SetRegistryFile(const std::filesystem::path& file);
// Writes pending changes; false when the file could not be written.
bool FlushRegistry();

enum class RegValueKind { kNone, kInteger, kString };

class Registry {
 public:
  Registry();
  ~Registry();  // closes the key
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens a key: a path starting with '\\' is taken from the root, any other from the
  // current key (the root when none is open). With canCreate the missing keys are created;
  // without it a missing key gives false and leaves the current key as it was.
  bool OpenKey(std::string_view path, bool canCreate);
  // Back to the root; writes the changes made through this object.
  void CloseKey();
  // The current key's path from the root, without a leading backslash.
  std::string CurrentPath() const;

  // Whether a key exists: an absolute path, or one relative to the current key.
  bool KeyExists(std::string_view path) const;
  bool ValueExists(std::string_view name) const;
  RegValueKind ValueKind(std::string_view name) const;

  // Reads of the current key's values; def when missing or of the other kind.
  int32_t ReadInteger(std::string_view name, int32_t def) const;
  std::string ReadString(std::string_view name, std::string_view def) const;
  std::optional<int32_t> TryReadInteger(std::string_view name) const;
  std::optional<std::string> TryReadString(std::string_view name) const;

  // Writes to the current key (false when no key is open: the root holds no values).
  bool WriteInteger(std::string_view name, int32_t value);
  bool WriteString(std::string_view name, std::string_view value);

  std::vector<std::string> GetKeyNames() const;    // subkeys of the current key
  std::vector<std::string> GetValueNames() const;  // values of the current key
  bool HasSubKeys() const;

  // Deletes a key with everything below it (path as for KeyExists); false when missing.
  bool DeleteKey(std::string_view path);
  bool DeleteValue(std::string_view name);

 private:
  // One value of the open key, replacing what it held before.
  bool WriteValue(std::string_view name, RegValueKind kind, int32_t integer, std::string_view text);

  std::vector<std::string> current_;  // components of the open key
  bool open_ = false;
  bool changed_ = false;
};

}  // namespace qerno::platform
