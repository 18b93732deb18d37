// The trading window's settlement bill: fetching it, its acceptance, saving it, and the
// supervision centre's bill page.
#include <chrono>
#include <fstream>

#include "platform/app_paths.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"
#include "platform/trading_calendar.h"
#include "quotechannel/store/trading_day.h"
#include "trading/frm_main_entrust.h"

namespace qerno::trading {

namespace {

constexpr const char* kBillQuestion = "您认可帐单得内容吗?";
constexpr const char* kBillDeclined = "请确认帐单后再做其他操作,谢谢!";

// The supervision centre's investor service; its host is the deployment's ([HTML] JSZD).
constexpr const char* kDefaultSupervisionAddress = "https://investorservice.example/investorservice/autoLogin.do";

std::string AcceptedBillDate() { return EntrustConfig().ReadString("Bill", "Time", ""); }

}  // namespace

std::string TradingDateText(const platform::LocalDateTime& now) {
  platform::TDateTime today = 0;
  if (!platform::TryEncodeDate(now.year, now.month, now.day, today)) return {};
  // The market's trading day before today: past weekends and the holidays it lists.
  const platform::TDateTime before = platform::PreviousTradingDay(channel::TradingHoursOf(-1), today);
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(before, year, month, day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

void TfrmMain_Entrust::FormActivate() {
  ShowingOrderFills = false;
  // Fetched as 查询 fetches it: once a tick, however often the window is activated.
  if (TradeLoggedIn && AllowBillComfirm && !billBusy_ && QueryButtons.btBill &&
      AcceptedBillDate() != TradingDateText(platform::ServerLocalNow())) {
    MenuChosen = 8;
    ShowPage(TPage::kBill);
    FetchBill();
  }
  Notify();
}

bool TfrmMain_Entrust::BillAcceptanceDue() const {
  return AllowBillComfirm && billShownIsReceived_ && !billConfirmBusy_ &&
         AcceptedBillDate() != TradingDateText(platform::ServerLocalNow());
}

void TfrmMain_Entrust::FetchBill() {
  if (!TradeLoggedIn || billBusy_ || closed_ || !QueryButtons.btBill) return;
  // Days of the calendar only, sent as checked: the server reads whatever it is given.
  const std::string beginText(TrimControls(BillBegin)), endText(TrimControls(BillEnd));
  const auto begin = ParseDateText(beginText);
  const auto end = ParseDateText(endText);
  if (!begin || !end || *end < *begin) {
    dialogs_.Inform("起止日期输入错误");
    return;
  }
  const auto line = AccountPerRequest
                        ? JoinRequestLine({"20", ActiveAccount, activePassword_, beginText, endText})
                        : JoinRequestLine({"20", ActiveAccount, beginText, endText});
  if (!line) {
    dialogs_.Inform("起止日期输入错误");
    return;
  }
  billBusy_ = true;
  QueryButtons.btBill = false;
  billShownIsReceived_ = false;
  const uint64_t generation = generation_;
  const std::string endDate = endText;
  std::weak_ptr<bool> alive = alive_;
  worker_.StartBulk(Endpoint(), *line, [this, alive, generation, endDate](const std::string& text, bool received) {
    const auto token = alive.lock();
    if (!token || !*token || generation != generation_) return;
    billBusy_ = false;
    BillText = text;
    if (received) BillReceived = true;
    billShownIsReceived_ = received;
    billShownEnd_ = endDate;
    // Only the bill this fetch received is put to the user, never an earlier one or a
    // failure text; the second interface kind asks here, the first when the page is left.
    // Asked once no other box is on screen; by then it may have been asked and answered.
    auto due = [this] { return AccountPerRequest && BillLoginFields[0] == "2" && BillAcceptanceDue(); };
    if (due()) {
      dialogs_.AskLater("bill", [this, due] {
        if (TradeLoggedIn && !closed_ && due()) AskBillAcceptance();
      });
    }
    Notify();
  });
  Notify();
}

bool TfrmMain_Entrust::AskBillAcceptance() {
  const std::string tradingDate = TradingDateText(platform::ServerLocalNow());
  if (!dialogs_.Confirm(kBillQuestion)) {
    dialogs_.Inform(kBillDeclined);
    return false;
  }
  // The question may have stood for a while: the login may have ended meanwhile.
  if (!TradeLoggedIn || closed_) return false;
  // The end date of the bill the user read, not whatever the box holds by now.
  ConfirmBill(billShownEnd_, tradingDate);
  MenuChosen = 1;
  ShowPage(TPage::kOrders);
  return true;
}

void TfrmMain_Entrust::ConfirmBill(const std::string& endDate, const std::string& tradingDate) {
  const auto line = JoinRequestLine({"21", ActiveAccount, activePassword_, endDate});
  if (!line || billConfirmBusy_) return;
  billConfirmBusy_ = true;
  Send(*line, [this, endDate, tradingDate](const TRequestOutcome& o) {
    billConfirmBusy_ = false;
    // The acceptance counts only once the server has confirmed it; until then the bill
    // is asked about again.
    if (o.state == TSendState::kReplied && ReplySucceeded(o.reply)) {
      platform::IniFile ini = EntrustConfig();
      ini.WriteString("Bill", "Time", tradingDate);
      ini.WriteString("Bill", "Server", endDate);
      StatusPanels[3] = "帐单已确认";
      AddMessage(StatusPanels[3], false);
      return;
    }
    const std::string text = o.state == TSendState::kReplied ? "帐单确认失败：" + o.reply
                             : o.state == TSendState::kUnknown ? std::string("帐单确认结果未知，请重新查询帐单")
                                                               : std::string("帐单确认未发出：") + std::string(kAsyncFailed);
    StatusPanels[3] = text;
    AddMessage(text, true);
    dialogs_.Tell(text);
  });
}

bool TfrmMain_Entrust::MayLeaveBillPage() {
  if (PageShown != TPage::kBill || Kind() != TInterfaceKind::kFirst || !BillAcceptanceDue()) return true;
  return AskBillAcceptance();
}

bool TfrmMain_Entrust::LeavePage(TPage next) {
  if (next == TPage::kBill) return true;
  // Every way off the bill page passes the guard: the menu, the F keys and the code.
  return MayLeaveBillPage();
}

std::string TfrmMain_Entrust::BillFileName() const {
  const std::string begin(TrimControls(BillBegin)), end(TrimControls(BillEnd));
  const std::string name = begin == end ? begin : begin + "-" + end;
  return (platform::SafeComponent(name + ".txt")).value_or("账单.txt");
}

bool TfrmMain_Entrust::SaveBill(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << BillText;
  return static_cast<bool>(out.flush());
}

std::string TfrmMain_Entrust::SupervisionAddress() const {
  const std::string address(TrimControls(EntrustConfig().ReadString("HTML", "JSZD", kDefaultSupervisionAddress)));
  // Handed to the web browser only: anything but an https address could start a program.
  if (address.rfind("https://", 0) != 0 || address.size() <= 8 || !IsSafeField(address)) return {};
  for (char c : address) {
    if (static_cast<unsigned char>(c) <= 0x20) return {};
  }
  return address;
}

}  // namespace qerno::trading
