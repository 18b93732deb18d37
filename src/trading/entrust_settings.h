#pragma once
// What the trading window reads from "config_Entrust.ini": the servers, the chosen
// server's section, the login mode, the items of the ticket's boxes and its switches.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/net_common.h"

namespace qerno::trading {

struct TServerSection {
  std::string name;
  std::string host;
  uint16_t port = 3698;
  uint16_t pushPort = 2002;
  int encrypt = 0;
  bool ishs = false;
  bool enturstMultiThread = false;
  bool withDrawMultiThread = false;
  bool allowBillConfirm = false;
};

// The server of that name: it must be a key of [host] with a host, and its ports (when
// given) must be 1..65535, so credentials never go to a server the user didn't choose.
std::optional<TServerSection> ReadServerSection(std::string_view name);
// The names of [host], in file order.
std::vector<std::string> ServerNames();

// "config_Entrust.ini" of the program folder, opened so that every write leaves it its
// owner's alone (it holds the proxy password and the user names).
platform::IniFile EntrustConfig();

struct TEntrustSettings {
  int loginMode = 2;
  std::array<std::string, 2> buySellItems{"1 买入", "3 卖出"};
  std::array<std::string, 3> openCloseItems{"1 开仓", "3 平仓", "2 平今仓"};
  bool autoGetNum = true;
  bool autoPrice = false;
  bool enturstSure = false;
  bool displayUserName = true;
  bool loginAlert = true;
  std::string lastServer;
  bool saveUserName = false;
  std::string queryStatus;
  bool topShow = false;       // [FormShow] TopShow, "总在最前"
  bool autoConnect = true;    // stored and restored only
  std::string maxQuery = "120";
  int width = 760, height = 310;
  std::string companyName = "上海期货交易所";
  std::string codeHint = "1沪铜 2沪铝 3天胶 4黄豆 5豆粕 6硬麦 7强麦 8黄金 9豆油 0郑糖";
  // [Proxy]: the SOCKS proxy of every request and of the push connection; none when not
  // enabled, when its port is not 1..65535 or its version not 1..3.
  platform::ProxySettings proxy;
};
TEntrustSettings ReadEntrustSettings();

// The tab "交易设置", the window size and the history grid's column widths; false when
// the file could not be written.
bool SaveTradingSettings(const TEntrustSettings& settings, int width, int height,
                         const std::vector<int>& historyColumnWidths);
bool SaveTopShow(bool on);

// The order states of "默认委托查询设置", in list order; QueryStatus holds the digit
// (1..9, A, B, C) of every state left out of the orders query.
inline constexpr std::array<const char*, 12> kQueryStates{"待撤", "正撤", "部撤", "已撤", "未报", "待报",
                                                           "正报", "已报", "部成", "已成", "撤废", "废单"};
std::string QueryStatusFromChecks(const std::array<bool, 12>& ticked);
// Characters that name no state are passed over: the text may be edited by hand.
std::array<bool, 12> ChecksFromQueryStatus(std::string_view text);

// The network settings box: one server of [Host], [Port] and [hbPort], as typed.
struct TServerEntry {
  std::string name, host, port = "3698", pushPort = "2002";
};
TServerEntry ReadServerEntry(std::string_view name);
// "增加" / "修改": false with the reason when the name is empty or would break the file
// ("=", "[", "]", ";" first, control characters), the host is empty or a port isn't
// 1..65535; nothing is written then.
bool SaveServerEntry(const TServerEntry& entry, std::string& message);
bool DeleteServerEntry(std::string_view name);

// The proxy tab: version 0 none, 1 SOCKS4, 2 SOCKS4A, 3 SOCKS5. The password is stored
// encoded, never as typed; a port that is no number is 1080, one outside 1..65535 is
// refused. Gives the settings the request paths take at once.
struct TProxyEntry {
  int version = 0;
  std::string host, port, user, password;
};
std::optional<platform::ProxySettings> SaveProxyEntry(const TProxyEntry& entry, std::string& message);
std::string ProxyPasswordStored(std::string_view password);
std::string ProxyPasswordFromStored(std::string_view stored);

}  // namespace qerno::trading
