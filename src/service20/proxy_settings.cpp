/*
 * Keeps the process-wide proxy settings, stores them in an INI file and carries them through the
 * settings dialog. The shared copy is reached only through ProxySettings and SetProxySettings,
 * which copy it whole under one lock. Loading and saving work on the caller's own object, so
 * loaded settings take effect only once they are passed to SetProxySettings. The dialog model is
 * filled by Load, checked by Problem and written back by Apply.
 */
#include "service20/proxy_settings.h"

#include <charconv>
#include <mutex>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/ini_file.h"
#include "service20/ipv4.h"

namespace qerno::service {

namespace {

constexpr const char* kSection = "net";
// ProxyPasswordFromForm cuts this prefix off by its length of 4, so the two must change together.
constexpr const char* kFormPrefix = "b64:";

// A function-local static is built on first use, so the lock is ready even for callers that run
// during static initialization. It is not recursive: code holding it must not call the two
// accessors.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

TProxyConfig& Settings() {
  static TProxyConfig settings;
  return settings;
}

// Comparing with ASCII ranges keeps the result independent of the locale; an underscore, a space
// or any non-ASCII byte is refused.
bool LooksLikeHostName(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(kMaxProxyAddress)) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<uint16_t> PortOf(const std::string& text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "80a", and the range check refuses "0" and "-1". Empty text and numbers
  // too large for an int already fail in from_chars.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

TProxyConfig ProxySettings() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return Settings();
}

void SetProxySettings(const TProxyConfig& settings) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings() = settings;
}

std::filesystem::path NetCfgPath() { return platform::AppPath("NetCFG.Dat"); }

std::string ProxyPasswordForm(const std::string& password) {
  if (password.empty()) return {};
  return kFormPrefix + platform::Base64Encode(password);
}

// "b64:YWJj" gives "abc". Text without the prefix is taken as a plain password, and text that does
// not decode comes back unchanged, prefix included.
std::string ProxyPasswordFromForm(const std::string& stored) {
  if (stored.rfind(kFormPrefix, 0) == 0) {
    if (std::optional<std::string> decoded = platform::Base64Decode(stored.substr(4))) return *decoded;
  }
  return stored;
}

TProxyConfig LoadProxySettings(const std::filesystem::path& file) {
  TProxyConfig settings;
  platform::IniFile ini(file);
  const int kind = ini.ReadInteger(kSection, "proxy", 0);
  settings.kind = kind >= 0 && kind <= 3 ? static_cast<TProxyKind>(kind) : TProxyKind::pkNoProxy;
  settings.address = ini.ReadString(kSection, "proxyip", settings.address);
  const int port = ini.ReadInteger(kSection, "proxyport", settings.port);
  // The check comes before the narrowing cast: 70000 would otherwise wrap to 4464. An out-of-range
  // port leaves the default of 8080.
  if (port >= 1 && port <= 65535) settings.port = static_cast<uint16_t>(port);
  settings.ntlm = ini.ReadBool(kSection, "isntlm", false);
  settings.domain = ini.ReadString(kSection, "proxydomain", "");
  settings.user = ini.ReadString(kSection, "proxyuser", "");
  settings.password = ProxyPasswordFromForm(ini.ReadString(kSection, "proxycheck", ""));
  return settings;
}

bool SaveProxySettings(const std::filesystem::path& file, const TProxyConfig& settings) {
  bool ok = true;
  {
    // The inner block ends the IniFile's life before the permissions are set. The &= does not
    // short-circuit, so one failed write does not stop the later keys from being tried.
    platform::IniFile ini(file);
    ok &= ini.WriteInteger(kSection, "proxy", static_cast<int>(settings.kind));
    ok &= ini.WriteString(kSection, "proxyip", settings.address);
    ok &= ini.WriteInteger(kSection, "proxyport", settings.port);
    ok &= ini.WriteBool(kSection, "isntlm", settings.ntlm);
    ok &= ini.WriteString(kSection, "proxydomain", settings.domain);
    ok &= ini.WriteString(kSection, "proxyuser", settings.user);
    ok &= ini.WriteString(kSection, "proxycheck", ProxyPasswordForm(settings.password));
  }
  // The file holds a recoverable password: its owner's alone.
  std::error_code error;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, error);
  // False can also mean that the values were written but the permissions could not be set.
  return ok && !error;
}

void TProxyDialogModel::Load(const TProxyConfig& settings) {
  kind = static_cast<int>(settings.kind);
  if (kind < 0 || kind >= kKindCount) kind = 0;
  ntlm = settings.ntlm;
  domain = settings.domain;
  address = settings.address;
  // Held as text so that the field can carry whatever the user types; PortOf turns it back into a
  // number.
  port = std::to_string(settings.port);
  user = settings.user;
  password = settings.password;
}

// Returns the first problem found, or an empty string when the input can be applied. With the
// proxy fields disabled nothing is checked, so leftover text in them does not block the dialog.
std::string TProxyDialogModel::Problem() const {
  if (!ProxyFieldsEnabled()) return {};
  if (!IsValidIPv4(address) && !LooksLikeHostName(address)) return "代理IP无效";
  if (!PortOf(port)) return "代理端口无效";
  const size_t limit = static_cast<size_t>(kMaxProxyField);
  if (user.size() > limit || password.size() > limit || domain.size() > limit) return "用户名或口令过长";
  return {};
}

void TProxyDialogModel::Apply(TProxyConfig& settings) const {
  settings.kind = static_cast<TProxyKind>(kind >= 0 && kind < kKindCount ? kind : 0);
  settings.address = address;
  // Port text that does not parse leaves the port already in settings, which matters when Problem
  // skipped the check because the fields were disabled.
  if (std::optional<uint16_t> value = PortOf(port)) settings.port = *value;
  settings.ntlm = ntlm;
  settings.domain = domain;
  settings.user = user;
  settings.password = password;
}

}  // namespace qerno::service
