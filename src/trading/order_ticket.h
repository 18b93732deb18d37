#pragma once
// The order ticket's content and the checks an order passes before it leaves. The checks
// run on a copy of the ticket, and the order that leaves is built from the checked values,
// so what was checked (and confirmed) is exactly what is sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/price.h"
#include "trading/reference_data.h"
#include "trading/request_line.h"

namespace qerno::trading {

struct TTicket {
  std::string account;  // ledtAccount
  std::string code;     // ecode
  int side = 0;         // bobuyway item, -1 none
  int openClose = 0;    // bokp item, -1 none
  std::string price;    // ledtPrice
  std::string lots;     // ledtNum
  std::string maxLots;  // lbNum
};

// An order as it goes out in request 1.
struct TOrder {
  std::string code;
  int64_t lots = 0;
  TPrice price;
  int side = 1;           // 1 buy, 2 sell
  std::string openClose;  // "1", "2", close today "3" (first kind) or "4" (second)
  std::string account;
};

// The open/close code of a bokp item in this interface kind; empty for no item.
std::string OpenCloseCodeOfItem(int item, TInterfaceKind kind);
// The caption of an open/close code in an order row; the first kind's close-today "3"
// shows as 平今仓 (the shared caption table would show "Error").
std::string OpenCloseRowCaption(std::string_view code, TInterfaceKind kind);

struct TTicketCheck {
  std::optional<TOrder> order;  // set when every check passed
  std::string message;          // why not
  bool focusCode = false;
  std::string limitMessage;     // the limit check failed (the caller asks to force)
};

// The checks of the ticket, in the order the user meets them. accounts are the users
// logged in; with login mode 2 the ticket's account must be one of them.
TTicketCheck CheckTicket(const TTicket& ticket, const TReferenceData& reference, TInterfaceKind kind,
                         int loginMode, const std::vector<std::string>& accounts);

// "1|code|lots|price|side|oc||account|password"; nullopt when a field is unsafe.
std::optional<std::string> BuildOrderLine(const TOrder& order, std::string_view password);

// The confirmation text of an order.
std::string ConfirmationText(const TOrder& order, std::string_view sideText, std::string_view openCloseText);

// The ticket's aids. A price that is no plain decimal gives nullopt ("价格输入错误").
std::optional<std::string> StepPrice(std::string_view price, TPrice tick, int direction);
std::string StepLots(std::string_view lots, int direction);
// n × percent div 100 of the number after the first ":" of the max-lots label; empty when
// the label is empty or holds no number there.
std::string LotsFromPercent(std::string_view maxLotsLabel, int percent);
// The code box after a typed first character: a shortcut key is replaced once by its
// product letters (no loop even when the letters begin with another key).
std::string ApplyCodeShortcut(std::string_view text);

}  // namespace qerno::trading
