// The trading window's pages and its left menu: which page is shown, what each fetches
// when shown, the function keys and the query states of the orders page.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "trading/frm_main_entrust.h"

namespace qerno::trading {

const std::vector<TfrmMain_Entrust::TMenuItem>& TfrmMain_Entrust::MenuItems() {
  static const std::vector<TMenuItem> items{
      {1, "委托下单", TPage::kOrders},   {2, "资金持仓", TPage::kFunds},     {3, "当日成交", TPage::kFills},
      {4, "历史成交", TPage::kHistory},  {5, "预置单", TPage::kPrePlaced},   {6, "代码表", TPage::kCodeTable},
      {8, "结算帐单", TPage::kBill},     {10, "自动单", TPage::kAuto},       {11, "止损止盈", TPage::kAutoClose},
      {9, "组合下单", TPage::kCombination},
      {7, "设置", TPage::kSettings},     {99, "刷新", std::nullopt},         {100, "退出", std::nullopt},
  };
  return items;
}

std::string TfrmMain_Entrust::MenuCaption(int tag) const {
  for (const TMenuItem& item : MenuItems()) {
    if (item.tag == tag) return tag == MenuChosen ? "＄" + item.hint + "＄" : item.hint;
  }
  return {};
}

void TfrmMain_Entrust::ShowPage(TPage page) {
  PageShown = page;
  OrderPageShown = page == TPage::kOrders;
  FundsPageShown = page == TPage::kFunds;
}

bool TfrmMain_Entrust::MenuClick(int tag) {
  if (tag == 100) return true;
  if (tag == 99) {
    // The page shown, fetched again, as its own buttons would (once a tick); the settings
    // and history pages have nothing to fetch.
    if (EverLoggedIn) PageRefresh(TClickBy::kUser);
    Notify();
    return false;
  }
  for (const TMenuItem& item : MenuItems()) {
    if (item.tag != tag || !item.page) continue;
    if (!LeavePage(*item.page)) break;
    MenuChosen = tag;
    ShowPage(*item.page);
    PageRefresh();
  }
  Notify();
  return false;
}

void TfrmMain_Entrust::PageRefresh(TClickBy by) {
  if (!EverLoggedIn) {
    ShowPage(TPage::kLogin);
    Notify();
    return;
  }
  // Leaving a page of another mode returns the ticket to the last ordinary one.
  if (TicketMode != LastOrdinaryMode) SetTicketMode(LastOrdinaryMode);
  const TUserAsks asks(*this, by == TClickBy::kUser);
  switch (PageShown) {
    case TPage::kOrders:
      QueryOrders(by);
      break;
    case TPage::kFunds:
      RefreshFunds(by);
      StatusPanels[3] = "双击持仓产生反向平仓委托";
      break;
    case TPage::kFills:
      RefreshFills(false, by);
      RefreshFills(true, by);
      break;
    case TPage::kCodeTable:
      RefreshCodes(by);
      break;
    case TPage::kBill:
      if (!BillReceived) BillText.clear();
      break;
    case TPage::kAuto:
      SetTicketMode(TTicketMode::kAuto);
      QueryAutoOrders();
      ListConditionalsOfOtherAccounts();
      break;
    case TPage::kAutoClose:
      QueryAutoCloseSettings();
      break;
    case TPage::kCombination:
      SetTicketMode(TTicketMode::kCombination);
      break;
    default:
      break;
  }
  Notify();
}

void TfrmMain_Entrust::FunctionKey(int number) {
  struct Key {
    int number, tag;
    TPage page;
  };
  static constexpr Key kKeys[] = {{1, 1, TPage::kOrders},
                                  {2, 2, TPage::kFunds},
                                  {3, 3, TPage::kFills},
                                  {4, 6, TPage::kCodeTable},
                                  {6, 4, TPage::kHistory}};
  if (!EverLoggedIn) return;
  for (const auto& [key, tag, page] : kKeys) {
    if (key != number || !LeavePage(page)) continue;
    MenuChosen = tag;  // the menu marks the page shown, however it was chosen
    ShowPage(page);
    if (number == 6) PageRefresh();
    Notify();
  }
}

void TfrmMain_Entrust::ConfirmQueryStates(const std::array<bool, 12>& ticked) {
  settings.queryStatus = QueryStatusFromChecks(ticked);
  PageRefresh();
  dialogs_.Inform("修改设置成功");
}

}  // namespace qerno::trading
