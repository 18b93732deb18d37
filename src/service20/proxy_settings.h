#pragma once
// The process-wide proxy settings of the 2.0 client, kept in "NetCFG.Dat" section [net],
// and the model of the proxy dialog that edits them.

#include <filesystem>
#include <string>

#include "service20/proxy_exchange.h"

namespace qerno::service {

// A copy of the settings; the session copies them into its transports at every connect.
TProxyConfig ProxySettings();
void SetProxySettings(const TProxyConfig& settings);

// "NetCFG.Dat" in the program folder.
std::filesystem::path NetCfgPath();

// Reads the seven keys of [net]; each falls back to its default on its own, and so does a
// kind outside 0..3 or a port outside 1..65535.
TProxyConfig LoadProxySettings(const std::filesystem::path& file);
// Writes the seven keys and leaves the file readable and writable by its owner only. The
// password is not stored as typed (see ProxyPasswordForm). false when the file could not be
// written.
bool SaveProxySettings(const std::filesystem::path& file, const TProxyConfig& settings);

// The stored form of the password: "b64:" and its Base64, so that it never stands in the
// file as typed; ProxyPasswordFromForm also takes a password stored as typed.
std::string ProxyPasswordForm(const std::string& password);
std::string ProxyPasswordFromForm(const std::string& stored);

// The longest text the dialog takes for the user, the domain and the password: what every
// proxy kind can carry (a SOCKS5 field has one length byte).
inline constexpr int kMaxProxyField = 255;
// Host names up to the resolver's limit, not only dotted addresses.
inline constexpr int kMaxProxyAddress = 253;

// The proxy dialog without its widgets: the fields as the controls show them and the rules
// that enable them.
class TProxyDialogModel {
public:
  static constexpr int kKindCount = 4;  // "无代理", "HTTP代理", "SOCKS5代理", "SOCKS4代理"

  void Load(const TProxyConfig& settings);

  int kind = 0;
  bool ntlm = false;
  std::string domain;
  std::string address;
  std::string port;
  std::string user;
  std::string password;

  bool NtlmEnabled() const { return kind == 1; }
  bool DomainEnabled() const { return NtlmEnabled() && ntlm; }
  // The address, port, user and password fields.
  bool ProxyFieldsEnabled() const { return kind != 0; }
  // Empty when OK may close the dialog; otherwise why not (shown beside the buttons).
  std::string Problem() const;
  // Copies the fields into settings; a port that is no number in 1..65535 leaves the old.
  void Apply(TProxyConfig& settings) const;
};

}  // namespace qerno::service
