#include "trading/entrust_settings.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/net_common.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

platform::IniFile Config() { return platform::IniFile(platform::AppPath("config_Entrust.ini")); }

}  // namespace

std::optional<TServerSection> ReadServerSection(std::string_view name) {
  if (name.empty()) return std::nullopt;
  platform::IniFile ini(platform::AppPath("config_Entrust.ini"));
  if (!ini.ValueExists("host", name)) return std::nullopt;
  TServerSection s;
  s.name = std::string(name);
  s.host = std::string(TrimControls(ini.ReadString("host", name, "")));
  if (s.host.empty()) return std::nullopt;
  for (auto [section, port] : {std::pair{"Port", &s.port}, std::pair{"hbPort", &s.pushPort}}) {
    if (!ini.ValueExists(section, name)) continue;
    const auto parsed = platform::ParsePort(TrimControls(ini.ReadString(section, name, "")));
    if (!parsed) return std::nullopt;
    *port = *parsed;
  }
  s.encrypt = ini.ReadInteger(name, "Encrypt", 0);
  s.ishs = ini.ReadBool(name, "ISHS", false);
  s.enturstMultiThread = ini.ReadBool(name, "EnturstMultiThread", false);
  s.withDrawMultiThread = ini.ReadBool(name, "WithDrawMultiThread", false);
  s.allowBillConfirm = ini.ReadBool(name, "AllowBillComfirm", false);
  return s;
}

std::vector<std::string> ServerNames() { return Config().ReadSection("host"); }

TEntrustSettings ReadEntrustSettings() {
  platform::IniFile ini = Config();
  TEntrustSettings s;
  s.loginMode = ini.ReadInteger("mode", "LoginMode", 2);
  s.buySellItems = {ini.ReadString("bs", "买入", "1") + " 买入", ini.ReadString("bs", "卖出", "3") + " 卖出"};
  s.openCloseItems = {ini.ReadString("kp", "开仓", "1") + " 开仓", ini.ReadString("kp", "平仓", "3") + " 平仓",
                      ini.ReadString("kp", "平今仓", "2") + " 平今仓"};
  s.autoGetNum = ini.ReadBool("Config", "AutoGetNum", true);
  s.autoPrice = ini.ReadBool("Config", "AutoPrice", false);
  s.enturstSure = ini.ReadBool("Config", "enturstSure", false);
  s.displayUserName = ini.ReadBool("Config", "DispUsername", true);
  s.loginAlert = ini.ReadBool("Config", "LoginAlert", true);
  s.lastServer = ini.ReadString("Last", "Index", "");
  s.saveUserName = ini.ReadBool("Info", "Save", false);
  s.queryStatus = ini.ReadString("Config", "QueryStatus", "");
  if (ini.ReadBool("Proxy", "Enabled", false)) {
    const int version = ini.ReadInteger("Proxy", "Version", 3);
    const auto port = platform::ParsePort(TrimControls(ini.ReadString("Proxy", "Port", "1080")));
    const std::string host(TrimControls(ini.ReadString("Proxy", "Host", "")));
    if (port && !host.empty() && version >= 1 && version <= 3) {
      s.proxy.kind = version == 1 ? platform::ProxyKind::kSocks4
                     : version == 2 ? platform::ProxyKind::kSocks4a
                                    : platform::ProxyKind::kSocks5;
      s.proxy.host = host;
      s.proxy.port = *port;
      s.proxy.user = ini.ReadString("Proxy", "UserId", "");
      s.proxy.password = ini.ReadString("Proxy", "Passwd", "");
    }
  }
  return s;
}

}  // namespace qerno::trading
