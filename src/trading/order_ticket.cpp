/*
 * Turns the ticket's texts into a checked order, the order into its request line and confirmation
 * text, and works out the steps of the price and lots boxes. CheckTicket stops at the first
 * failing check and leaves order empty; otherwise it fills a TOrder with trimmed and parsed
 * values, from which BuildOrderLine and ConfirmationText then take theirs. The functions keep no
 * state between calls, so the caller carries the order from one to the next.
 */
#include "trading/order_ticket.h"

#include <algorithm>

#include "quotechannel/store/program_files.h"

namespace qerno::trading {

std::string OpenCloseCodeOfItem(int item, TInterfaceKind kind) {
  switch (item) {
    case 0: return "1";
    case 1: return "2";
    case 2: return kind == TInterfaceKind::kSecond ? "4" : "3";
    // CheckTicket lets only items 0 to 2 through, so this empty code does not reach an order it
    // builds.
    default: return {};
  }
}

std::string OpenCloseRowCaption(std::string_view code, TInterfaceKind kind) {
  if (code == "3" && kind == TInterfaceKind::kFirst) return "平今仓";
  return channel::OpenCloseCaption(code);
}

TTicketCheck CheckTicket(const TTicket& ticket, const TReferenceData& reference, TInterfaceKind kind,
                         int loginMode, const std::vector<std::string>& accounts) {
  TTicketCheck check;
  const std::string code(TrimControls(ticket.code));
  if (!reference.CodeListed(code) || !IsSafeField(code)) {
    check.message = "代码不存在,请注意大小写";
    check.focusCode = true;
    return check;
  }
  const auto lots = ParsePlainInteger(ticket.lots);
  // Item -1 means nothing is chosen, and it has to be refused here because the side code is
  // computed below as item + 1.
  if (ticket.side < 0 || ticket.side > 1 || ticket.openClose < 0 || ticket.openClose > 2 || !lots ||
      *lots < 1 || *lots > 1'000'000) {
    check.message = "输入错误";
    return check;
  }
  const auto price = TPrice::Parse(ticket.price);
  // Parse is called without allowNegative, so "-5" already fails there; the units test is what
  // refuses "0" and "0.00".
  if (!price || price->units() <= 0) {
    check.message = "价格错误";
    return check;
  }
  const std::string account(TrimControls(ticket.account));
  const bool listed = std::find(accounts.begin(), accounts.end(), account) != accounts.end();
  // Only login mode 2 ties the account to the logged-in list; in other modes a non-empty account
  // that passes IsSafeField is enough.
  if (account.empty() || !IsSafeField(account) || (loginMode == 2 && !listed)) {
    check.message = "资金帐号错误";
    return check;
  }
  std::string limit;
  // A price outside the limits does not end the check: order is still filled, so the caller must
  // look at limitMessage before sending.
  if (!reference.CheckPriceLimits(code, *price, limit)) check.limitMessage = limit;
  TOrder order;
  order.code = code;
  order.lots = *lots;
  order.price = *price;
  order.side = ticket.side + 1;
  order.openClose = OpenCloseCodeOfItem(ticket.openClose, kind);
  order.account = account;
  check.order = order;
  return check;
}

std::optional<std::string> BuildOrderLine(const TOrder& order, std::string_view password) {
  return JoinRequestLine({"1", order.code, std::to_string(order.lots), order.price.ToText(),
                          std::to_string(order.side), order.openClose, "", order.account, password});
}

// Code, price and lots come from the order itself, but the two captions are the caller's and must
// describe the same order.side and order.openClose.
std::string ConfirmationText(const TOrder& order, std::string_view sideText, std::string_view openCloseText) {
  return "您要提交的委托信息：\r\n品种：" + order.code + "\r\n买卖：" + std::string(sideText) + "\r\n开平：" +
         std::string(openCloseText) + "\r\n价格：" + order.price.ToText() + "\r\n数量：" +
         std::to_string(order.lots) + "\r\n\r\n确定委托？";
}

std::optional<std::string> StepPrice(std::string_view price, TPrice tick, int direction) {
  const auto value = TPrice::Parse(price);
  if (!value) return std::nullopt;
  const TPrice next = direction > 0 ? *value + tick : *value - tick;
  // A step that would reach zero or below leaves the price where it is: 0.1 less a tick of 0.2
  // stays "0.1".
  if (next.units() <= 0) return value->ToText(tick.Decimals());
  // Keeping the wider number of decimals stops the text from shrinking while stepping: "10.09"
  // plus 0.01 gives "10.10", not "10.1".
  return next.ToText(std::max(tick.Decimals(), value->Decimals()));
}

std::string StepLots(std::string_view lots, int direction) {
  // Text that is no plain integer counts as 0, so a step in either direction then gives "1".
  const int64_t n = ParsePlainInteger(lots).value_or(0);
  if (direction > 0) return std::to_string(std::min<int64_t>(n + 1, 1'000'000));
  return std::to_string(std::max<int64_t>(1, n - 1));
}

std::string LotsFromPercent(std::string_view maxLotsLabel, int percent) {
  if (maxLotsLabel.empty()) return {};
  const size_t colon = maxLotsLabel.find(':');
  if (colon == std::string_view::npos) return "0";
  std::string_view rest = maxLotsLabel.substr(colon + 1);
  // Twelve digits at most keep n * percent far inside int64_t. The digits end at the first other
  // character, so ":37手" at 50 percent gives 37 * 50 / 100 = 18, rounded down.
  size_t digits = 0;
  while (digits < rest.size() && digits < 12 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  const int64_t n = ParsePlainInteger(rest.substr(0, digits)).value_or(0);
  return std::to_string(n * percent / 100);
}

std::string ApplyCodeShortcut(std::string_view text) {
  if (text.empty()) return {};
  const char first = text.front();
  const bool key = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
  if (!key) return std::string(text);
  // The product replaces the whole text, including anything after the first character.
  return ShortcutProduct(first);
}

}  // namespace qerno::trading
