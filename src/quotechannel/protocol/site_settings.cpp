#include "quotechannel/protocol/site_settings.h"

#include <algorithm>
#include <chrono>

#include "platform/app_paths.h"
#include "platform/base64.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/name_lookup.h"
#include "platform/text_codec.h"
#include "platform/udp_socket.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

platform::ProxySettings DataProxy;

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A port key: missing or empty gives the default; anything else must be 1..65535.
std::optional<uint16_t> ReadPort(const platform::IniReadWrite& ini, std::string_view section,
                                 std::string_view key, uint16_t def) {
  const std::string text(Trim(ini.ReadString(section, key, "")));
  if (text.empty()) return def;
  return platform::ParsePort(text);
}

}  // namespace

platform::IniFile SiteInfoFile() { return platform::IniFile(platform::AppPath(kSiteInfoFile), kSiteInfoMode); }

platform::MemIniFile SiteInfoInMemory() {
  return platform::MemIniFile(platform::AppPath(kSiteInfoFile), kSiteInfoMode);
}

bool IsSiteSection(std::string_view name) {
  // The file's reader finds sections in any letter case: "[system]" is the settings section.
  for (std::string_view reserved : {std::string_view("System"), std::string_view("OutLook"), std::string_view("附加")}) {
    if (platform::SameGbkName(name, reserved)) return false;
  }
  return true;
}

std::vector<std::string> ListSites(const platform::IniReadWrite& ini) {
  std::vector<std::string> sites;
  for (auto& name : ini.ReadSections()) {
    if (IsSiteSection(name)) sites.push_back(std::move(name));
  }
  return sites;
}

TSiteLoad LoadSite(const platform::IniReadWrite& ini, std::string_view name) {
  TSiteSettings site;
  site.Name = std::string(name);
  site.IP = std::string(Trim(ini.ReadString(name, "IP", "")));
  site.UserName = ini.ReadString(name, "UserName", "");
  site.Password = DecodeStoredPassword(ini.ReadBytes(name, "PassWd").value_or(""));
  site.UseDNS = ini.ReadBool(name, "UseDNS", false);
  site.NewMode = ini.ReadBool(name, "NewMode", false);
  site.CompanyId = ini.ReadInteger(name, "Company_ID", -1);
  site.Tel = ini.ReadString(name, "Tel", "");

  struct PortKey {
    const char* key;
    uint16_t def;
    uint16_t* target;
  };
  uint16_t tcp = 0, newTcp = 0;
  const PortKey keys[] = {{"UDP", 1324, &site.UdpPort},
                          {"Tcp", 6845, &tcp},
                          {"NewTcp", 6846, &newTcp},
                          {"Tcp2", 6840, &site.TextPort}};
  for (const auto& key : keys) {
    const auto port = ReadPort(ini, name, key.key, key.def);
    if (!port) return {std::nullopt, std::string("站点端口设置错误：") + key.key};
  }
  for (const auto& key : keys) *key.target = *ReadPort(ini, name, key.key, key.def);
  site.TcpPort = site.NewMode ? newTcp : tcp;
  return {std::move(site), {}};
}

std::string DecodeStoredPassword(std::string_view stored) {
  if (stored.empty()) return {};
  if (static_cast<uint8_t>(stored.front()) >= 128) return NegateBytes(stored);
  return platform::Base64Decode(Trim(stored)).value_or("");
}

std::string EncodeStoredPassword(std::string_view password) { return platform::Base64Encode(password, false); }

std::string NegateStoredPassword(std::string_view password) { return NegateBytes(password); }

std::string PasswordText(std::string_view password) { return platform::GbkToUtf8(password); }

std::string PasswordBytes(std::string_view text, std::string_view shown) {
  if (text == PasswordText(shown)) return std::string(shown);
  return platform::Utf8ToGbk(text);
}

TNetworkLoad LoadNetworkSettings(const platform::IniReadWrite& ini) {
  TNetworkSettings settings;
  settings.Socks5Enabled = ini.ReadBool(kSystemSection, "Sock5Enabed", false);
  settings.Socks5Host = std::string(Trim(ini.ReadString(kSystemSection, "Sock5Host", "")));
  settings.Socks5User = ini.ReadString(kSystemSection, "Sock5UserName", "");
  settings.Socks5Password = ini.ReadString(kSystemSection, "Sock5Password", "");
  settings.DnsHost = std::string(Trim(ini.ReadString(kSystemSection, "DNSHost", "")));
  settings.DnsPortText = std::string(Trim(ini.ReadString(kSystemSection, "DNSPort", "")));
  settings.DnsPort = platform::ParsePort(settings.DnsPortText);
  if (settings.Socks5Enabled) {
    const auto port = ReadPort(ini, kSystemSection, "Sock5Port", kDefaultSocks5Port);
    if (!port) return {std::nullopt, "SCOKS5端口设置错误"};
    settings.Socks5Port = *port;
  }
  return {std::move(settings), {}};
}

platform::ProxySettings ProxyOf(const TNetworkSettings& settings) {
  platform::ProxySettings proxy;
  if (!settings.Socks5Enabled) return proxy;
  proxy.kind = platform::ProxyKind::kSocks5;
  proxy.host = settings.Socks5Host;
  proxy.port = settings.Socks5Port;
  proxy.user = settings.Socks5User;
  proxy.password = settings.Socks5Password;
  return proxy;
}

std::optional<std::filesystem::path> SiteDataFolder(std::string_view siteName) {
  const auto component = platform::SafeComponent(siteName);
  if (!component) return std::nullopt;
  return platform::ExeFolder() / std::filesystem::u8path(*component);
}

std::optional<std::string> ParseNameServiceReply(std::string_view reply) {
  const size_t first = reply.find(';');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view field = reply.substr(first + 1);
  field = field.substr(0, field.find(';'));
  field = Trim(field);
  field = field.substr(0, field.find(':'));
  const auto address = platform::ParseIpv4(field);
  if (!address) return std::nullopt;
  // Only the one spelling the address has: other tools read "010.1.2.3" as octal, so a
  // stored "00.1.2.3" or "010.1.2.3" would not name the site this login used.
  const std::string canonical = platform::Ipv4ToText(*address);
  if (field != canonical) return std::nullopt;
  // The login sends the account and password there: never to "this host" (0.0.0.0/8, which
  // a datagram reaches as the local host), a multicast group, the reserved block or the
  // broadcast address. Loopback stays usable for a site on this machine.
  const uint32_t top = *address >> 24;
  if (top == 0 || top >= 224) return std::nullopt;
  return canonical;
}

TResolvedAddress ResolveSiteAddress(const TNetworkSettings& settings, bool useDns,
                                    std::string_view siteName, std::string_view address,
                                    int timeoutMs, const std::function<bool()>& stop) {
  TResolvedAddress result{std::string(address), false, {}};
  if (!useDns || settings.DnsHost.empty()) return result;
  if (!settings.DnsPort) {
    result.error = "DNS端口设置错误";
    return result;
  }
  // The name service has its time in all, the lookup of its own name included: a resolver
  // that never answers leaves the address as it is after that time, as a silent service does.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const auto msLeft = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  const auto ended = [&] { return AppClosing.load() || (stop && stop()); };
  // On the GUI thread: a name server that does not answer must not hold the window.
  const auto host = platform::LookUpWhileEventsRun(settings.DnsHost, [&] { return ended() || msLeft() <= 0; });
  if (ended() || (host.stopped && msLeft() > 0)) {
    result.abandoned = true;
    return result;
  }
  if (!host.address || msLeft() <= 0) return result;
  // The answer is awaited with window messages running too, from a socket of this query's
  // own, and taken only from the name service's own address and port.
  const platform::Ipv4Endpoint service{*host.address, *settings.DnsPort};
  platform::UdpSocket socket;
  std::optional<std::string> reply;
  socket.SetReceiveHandler([&](const platform::UdpDatagram& datagram) {
    if (!reply && datagram.from == service) reply = datagram.bytes;
  });
  if (!socket.Bind().ok() || !socket.SendTo(service, "0;" + platform::Utf8ToGbk(siteName))) return result;
  const bool waited = platform::RunEventsUntil([&] { return reply || ended() || msLeft() <= 0; });
  socket.SetReceiveHandler(nullptr);
  if (ended() || !waited) {
    result.abandoned = true;
    return result;
  }
  if (!reply) return result;
  const auto resolved = ParseNameServiceReply(*reply);
  if (!resolved) return result;
  result.address = *resolved;
  result.fromNameService = true;
  return result;
}

bool CommitResolvedAddress(platform::IniReadWrite& ini, std::string_view siteName,
                           std::string_view address) {
  return ini.WriteString(siteName, "IP", address);
}

}  // namespace qerno::channel
