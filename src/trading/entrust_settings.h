#pragma once
// What the trading window reads from "config_Entrust.ini": the servers, the chosen
// server's section, the login mode, the items of the ticket's boxes and its switches.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // [Proxy]: the SOCKS proxy of every request and of the push connection; none when not
  // enabled, when its port is not 1..65535 or its version not 1..3.
  platform::ProxySettings proxy;
};
TEntrustSettings ReadEntrustSettings();

}  // namespace qerno::trading
