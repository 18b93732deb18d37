/*
 * Turns the sections of the ini file into settings structs and writes them back. Each function
 * opens the file anew through EntrustConfig, so nothing is cached between calls. Reading falls
 * back to defaults for missing keys, while the save functions for servers and the proxy check all
 * their input before the first write. Writes are joined with &=, so each is tried even after an
 * earlier one failed, and false can mean a partly saved group.
 */
#include "trading/entrust_settings.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/base64.h"
#include "platform/net_common.h"
#include "trading/request_line.h"

namespace qerno::trading {

namespace {

platform::IniFile Config() { return EntrustConfig(); }

// Goes before an encoded proxy password, so that ProxyPasswordFromStored can tell it from one
// stored as plain text.
constexpr std::string_view kStoredMark = "b64:";

// The name becomes a key in several sections and a section heading itself, so characters with a
// meaning in an ini file are refused.
bool NameFitsIni(std::string_view name) {
  if (name.empty() || name.front() == ';' || name.find_first_of("=[]") != std::string_view::npos) return false;
  // Unsigned, because the bytes of a Chinese name could be negative as plain char and would then
  // pass for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return name == TrimControls(name);
}

}  // namespace

platform::IniFile EntrustConfig() {
  return platform::IniFile(platform::AppPath("config_Entrust.ini"),
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::optional<TServerSection> ReadServerSection(std::string_view name) {
  if (name.empty()) return std::nullopt;
  platform::IniFile ini = Config();
  if (!ini.ValueExists("host", name)) return std::nullopt;
  TServerSection s;
  s.name = std::string(name);
  s.host = std::string(TrimControls(ini.ReadString("host", name, "")));
  // The key alone is not enough: a host that is blank after trimming gives no server.
  if (s.host.empty()) return std::nullopt;
  // Each pair ties a section to the field it fills. A missing key keeps the field's default, but a
  // port that is present and can't be parsed rejects the whole server instead of falling back.
  for (auto [section, port] : {std::pair{"Port", &s.port}, std::pair{"hbPort", &s.pushPort}}) {
    if (!ini.ValueExists(section, name)) continue;
    const auto parsed = platform::ParsePort(TrimControls(ini.ReadString(section, name, "")));
    if (!parsed) return std::nullopt;
    *port = *parsed;
  }
  // The switches sit in a section named after the server, while host and ports sit in shared
  // sections with the server's name as key.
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
  // An item is the code from the file, a space and the label, so a missing key gives "1 买入".
  // Pre-placed rows are matched against this whole text, so a changed code makes rows with the old
  // text match no item.
  s.buySellItems = {ini.ReadString("bs", "买入", "1") + " 买入", ini.ReadString("bs", "卖出", "3") + " 卖出"};
  s.openCloseItems = {ini.ReadString("kp", "开仓", "1") + " 开仓", ini.ReadString("kp", "平仓", "3") + " 平仓",
                      ini.ReadString("kp", "平今仓", "2") + " 平今仓"};
  s.autoGetNum = ini.ReadBool("Config", "AutoGetNum", true);
  s.autoPrice = ini.ReadBool("Config", "AutoPrice", false);
  s.enturstSure = ini.ReadBool("Config", "enturstSure", false);
  s.displayUserName = ini.ReadBool("Config", "DispUser", true);
  s.loginAlert = ini.ReadBool("Config", "LoginAlert", false);
  s.topShow = ini.ReadBool("FormShow", "TopShow", false);
  s.autoConnect = ini.ReadBool("Config", "AutoConnect", true);
  s.maxQuery = ini.ReadString("Config", "MaxQuery", "120");
  // A window too small to use, or larger than any screen, takes the default size.
  s.width = ini.ReadInteger("Size", "Width", 760);
  s.height = ini.ReadInteger("Size", "Height", 310);
  // Width and height are judged separately: 199 by 400 becomes 760 by 400, and a width of 200 is
  // kept.
  if (s.width < 200 || s.width > 10000) s.width = 760;
  if (s.height < 100 || s.height > 10000) s.height = 310;
  s.companyName = ini.ReadString("Name", "公司名称", s.companyName);
  s.codeHint = ini.ReadString("Code", "HelpInfo", s.codeHint);
  s.lastServer = ini.ReadString("Last", "Index", "");
  s.saveUserName = ini.ReadBool("Info", "Save", false);
  s.queryStatus = ini.ReadString("Config", "QueryStatus", "");
  if (ini.ReadBool("Proxy", "Enabled", false)) {
    const int version = ini.ReadInteger("Proxy", "Version", 3);
    const auto port = platform::ParsePort(TrimControls(ini.ReadString("Proxy", "Port", "1080")));
    const std::string host(TrimControls(ini.ReadString("Proxy", "Host", "")));
    // If one of these conditions fails, s.proxy keeps its default value. A missing port key reads
    // as 1080 and passes; a port that is present but out of range doesn't.
    if (port && !host.empty() && version >= 1 && version <= 3) {
      s.proxy.kind = version == 1 ? platform::ProxyKind::kSocks4
                     : version == 2 ? platform::ProxyKind::kSocks4a
                                    : platform::ProxyKind::kSocks5;
      s.proxy.host = host;
      s.proxy.port = *port;
      s.proxy.user = ini.ReadString("Proxy", "UserId", "");
      s.proxy.password = ProxyPasswordFromStored(ini.ReadString("Proxy", "Passwd", ""));
    }
  }
  return s;
}

bool SaveTradingSettings(const TEntrustSettings& s, int width, int height,
                         const std::vector<int>& historyColumnWidths) {
  platform::IniFile ini = Config();
  bool ok = ini.WriteBool("Config", "AutoGetNum", s.autoGetNum);
  ok &= ini.WriteBool("Config", "AutoPrice", s.autoPrice);
  ok &= ini.WriteBool("Config", "LoginAlert", s.loginAlert);
  ok &= ini.WriteBool("Config", "enturstSure", s.enturstSure);
  ok &= ini.WriteString("Config", "MaxQuery", s.maxQuery);
  ok &= ini.WriteBool("Config", "DispUser", s.displayUserName);
  ok &= ini.WriteString("Config", "QueryStatus", s.queryStatus);
  ok &= ini.WriteBool("Config", "AutoConnect", s.autoConnect);
  // The size comes from the parameters; s.width and s.height are not written.
  ok &= ini.WriteInteger("Size", "Width", width);
  ok &= ini.WriteInteger("Size", "Height", height);
  // Three columns give Count=3 and the keys 0, 1 and 2. Keys left from a longer list are not
  // deleted, so Count is what bounds them.
  ok &= ini.WriteInteger("GridAccept", "Count", static_cast<int>(historyColumnWidths.size()));
  for (size_t i = 0; i < historyColumnWidths.size(); ++i) {
    ok &= ini.WriteInteger("GridAccept", std::to_string(i), historyColumnWidths[i]);
  }
  return ok;
}

bool SaveTopShow(bool on) { return Config().WriteBool("FormShow", "TopShow", on); }

// Lists the states that are not ticked: with only the first and the tenth unticked the text is
// "1A", and with all ticked it is empty.
std::string QueryStatusFromChecks(const std::array<bool, 12>& ticked) {
  static constexpr char kDigits[] = "123456789ABC";
  std::string text;
  for (size_t i = 0; i < ticked.size(); ++i) {
    if (!ticked[i]) text += kDigits[i];
  }
  return text;
}

std::array<bool, 12> ChecksFromQueryStatus(std::string_view text) {
  std::array<bool, 12> ticked;
  // Starts with everything ticked, so an empty text leaves out no state, and a repeated character
  // changes nothing more.
  ticked.fill(true);
  for (char c : text) {
    int state = -1;
    if (c >= '1' && c <= '9') state = c - '1';
    if (c >= 'A' && c <= 'C') state = 9 + (c - 'A');
    // Small letters count too: 'b' gives 9 + 1 = 10, the same index as 'B'.
    if (c >= 'a' && c <= 'c') state = 9 + (c - 'a');
    if (state >= 0) ticked[static_cast<size_t>(state)] = false;
  }
  return ticked;
}

// Gives the stored text for editing, neither trimmed nor parsed, so a port that ReadServerSection
// would reject can still be seen and corrected.
TServerEntry ReadServerEntry(std::string_view name) {
  platform::IniFile ini = Config();
  TServerEntry e;
  e.name = std::string(name);
  e.host = ini.ReadString("host", name, "");
  e.port = ini.ReadString("Port", name, "3698");
  e.pushPort = ini.ReadString("hbPort", name, "2002");
  return e;
}

bool SaveServerEntry(const TServerEntry& e, std::string& message) {
  if (!NameFitsIni(e.name)) {
    message = "服务器名不能为空，也不能含有=、[、]或控制字符";
    return false;
  }
  // The line break is looked for in the untrimmed host, so one at the very end is refused as well.
  if (TrimControls(e.host).empty() || e.host.find_first_of("\r\n") != std::string::npos) {
    message = "地址不能为空";
    return false;
  }
  if (!platform::ParsePort(TrimControls(e.port)) || !platform::ParsePort(TrimControls(e.pushPort))) {
    message = "端口应为1到65535";
    return false;
  }
  platform::IniFile ini = Config();
  // The name is the key: saving under a changed name adds a server and leaves the old entry in
  // place.
  bool ok = ini.WriteString("host", e.name, TrimControls(e.host));
  ok &= ini.WriteString("Port", e.name, TrimControls(e.port));
  ok &= ini.WriteString("hbPort", e.name, TrimControls(e.pushPort));
  if (!ok) message = "设置保存失败";
  return ok;
}

// Removes the name from the three shared sections. The section named after the server, which holds
// its switches, is not touched.
bool DeleteServerEntry(std::string_view name) {
  if (name.empty()) return false;
  platform::IniFile ini = Config();
  bool ok = ini.DeleteKey("host", name);
  ok &= ini.DeleteKey("Port", name);
  ok &= ini.DeleteKey("hbPort", name);
  return ok;
}

std::string ProxyPasswordStored(std::string_view password) {
  // An empty password is stored as empty text, without the mark.
  if (password.empty()) return {};
  return std::string(kStoredMark) + platform::Base64Encode(password);
}

std::string ProxyPasswordFromStored(std::string_view stored) {
  if (stored.substr(0, kStoredMark.size()) == kStoredMark) {
    // When decoding fails, control falls through and the stored text is returned whole, mark
    // included.
    if (auto decoded = platform::Base64Decode(stored.substr(kStoredMark.size()))) return *decoded;
  }
  return std::string(stored);  // a file of an earlier version: taken, and stored encoded at the next save
}

std::optional<platform::ProxySettings> SaveProxyEntry(const TProxyEntry& e, std::string& message) {
  if (e.version < 0 || e.version > 3) {
    message = "代理模式错误";
    return std::nullopt;
  }
  const std::string_view portText = TrimControls(e.port);
  uint16_t port = 1080;
  // Only a text that reads as a number is checked for range: "70000" is refused, while "abc" keeps
  // 1080.
  if (ParsePlainInteger(portText, true)) {
    const auto parsed = platform::ParsePort(portText);
    if (!parsed) {
      message = "代理端口应为1到65535";
      return std::nullopt;
    }
    port = *parsed;
  }
  for (const std::string* field : {&e.host, &e.user, &e.password}) {
    // The length 3 is needed: without it the view would end at the NUL, and a NUL inside a field
    // would go unnoticed.
    if (field->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      message = "代理设置不能含有换行";
      return std::nullopt;
    }
  }
  const std::string host(TrimControls(e.host));
  if (e.version > 0 && host.empty()) {
    message = "代理地址不能为空";
    return std::nullopt;
  }
  platform::IniFile ini = Config();
  // Version 0 only switches the proxy off. The other fields are still written as given, and
  // ReadEntrustSettings ignores them while Enabled is false.
  bool ok = ini.WriteBool("Proxy", "Enabled", e.version > 0);
  ok &= ini.WriteString("Proxy", "Host", host);
  ok &= ini.WriteInteger("Proxy", "Port", port);
  ok &= ini.WriteString("Proxy", "UserId", e.user);
  ok &= ini.WriteString("Proxy", "Passwd", ProxyPasswordStored(e.password));
  ok &= ini.WriteInteger("Proxy", "Version", e.version);
  if (!ok) {
    message = "设置保存失败";
    return std::nullopt;
  }
  // For version 0 this stays at its defaults and is still returned: an empty optional means
  // refused or not saved, not "no proxy".
  platform::ProxySettings proxy;
  if (e.version > 0) {
    proxy.kind = e.version == 1 ? platform::ProxyKind::kSocks4
                 : e.version == 2 ? platform::ProxyKind::kSocks4a
                                  : platform::ProxyKind::kSocks5;
    proxy.host = host;
    proxy.port = port;
    // Authentication only with a user name.
    if (!TrimControls(e.user).empty()) {
      proxy.user = e.user;
      proxy.password = e.password;
    }
  }
  // The message is set on success too, so a caller must tell the outcome by the returned optional.
  message = "设置完代理后需要重新启动！";
  return proxy;
}

}  // namespace qerno::trading
