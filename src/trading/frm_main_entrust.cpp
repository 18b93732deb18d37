// The trading window's model at its core: its requests on the worker and their replies,
// its messages and the 5-second timer. Each other concern of the window has its own
// entrust_*.cpp file.
#include "trading/frm_main_entrust.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/shown_text.h"
#include "trading/frm_main_entrust_p.h"

namespace qerno::trading {

TfrmMain_Entrust::TfrmMain_Entrust(TPoster poster, TEntrustDialogs& dialogs)
    : poster_(std::move(poster)), dialogs_(dialogs, poster_), worker_(poster_), push_(poster_) {}

TfrmMain_Entrust::~TfrmMain_Entrust() { Close(); }

void TfrmMain_Entrust::Close() {
  if (closed_) return;
  closed_ = true;
  *alive_ = false;
  dialogs_.Close();
  push_.Close();
  worker_.Close();
}

void TfrmMain_Entrust::Notify() {
  if (Changed) Changed();
}

void TfrmMain_Entrust::LoadSettings() {
  settings = ReadEntrustSettings();
  Reference.Load();
  Sounds.Load();
  Quick.Load();
  platform::IniFile lots(platform::AppPath("JYCodeInfo.ini"));
  lotSizes_.clear();
  for (const std::string& product : lots.ReadSection("CodeHand")) {
    const auto n = ParsePlainInteger(TrimControls(lots.ReadString("CodeHand", product, "")));
    if (n && *n > 0 && *n < 1'000'000) lotSizes_.emplace_back(product, *n);
  }
}

TServerEndpoint TfrmMain_Entrust::Endpoint() const {
  TServerEndpoint endpoint;
  if (server_) {
    endpoint.host = server_->host;
    endpoint.port = server_->port;
    endpoint.negate = server_->encrypt == 1;
  }
  endpoint.readTimeoutMs = requestReadTimeoutMs;
  endpoint.proxy = settings.proxy;
  return endpoint;
}

void TfrmMain_Entrust::Send(const std::string& line, ReplyFn done, TRequestWorker::Prepare prepare) {
  const uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  worker_.Start(
      Endpoint(), line,
      [this, alive, generation, byUser = userAsks_, code = RequestCodeOf(line),
       done = std::move(done)](const TRequestOutcome& o) mutable {
        const auto token = alive.lock();
        if (!token || !*token) return;
        if (generation != generation_) {
          // A reply of an ended login: what it holds (a list parsed on the worker) is freed
          // there too.
          DisposeLater(std::move(done));
          return;
        }
        if (o.state == TSendState::kReplied) RequestAnswered(code);
        const bool before = std::exchange(answeringUser_, byUser);
        done(o);
        answeringUser_ = before;
        Notify();
      },
      std::move(prepare));
}

void TfrmMain_Entrust::AddMessage(const std::string& text, bool failure) {
  // Many hold a server's reply line, which may be megabytes: the list shows what is read.
  Messages.push_front(platform::ShownText(text));
  MessagesRed = failure;
}

namespace {
std::string FailureKey(int code) { return "request " + std::to_string(code); }
}  // namespace

void TfrmMain_Entrust::ReportFailure(const std::string& line, const TRequestOutcome& outcome) {
  const int code = RequestCodeOf(line);
  const std::string name = TradeOperationName(code);
  const bool unknown = outcome.state == TSendState::kUnknown;
  StatusPanels[3] = name + (unknown ? "结果未知!" : "请求失败!");
  MessagesRed = true;
  // The timer asks again and again while the server can't be reached: the same failure
  // once more tells the user nothing new. What the user asked for is told every time, or
  // the user would not know that the request failed again.
  auto told = std::find_if(failuresTold_.begin(), failuresTold_.end(), [&](const auto& t) { return t.first == code; });
  const bool toldBefore = told != failuresTold_.end() && told->second == outcome.state;
  if (told != failuresTold_.end()) told->second = outcome.state;
  else failuresTold_.emplace_back(code, outcome.state);
  if (toldBefore && !answeringUser_) return;
  const std::string text = unknown ? std::string(kResultUnknown) : std::string(kAsyncFailed);
  AddMessage(text + "   " + StatusPanels[3], true);
  // Another request of the code answered makes the timer's failure old news; a failure of
  // what the user asked for is that request's own, and stays told.
  if (!OrderPageShown) dialogs_.Tell(text, answeringUser_ ? std::string() : FailureKey(code));
}

void TfrmMain_Entrust::RequestAnswered(int code) {
  std::erase_if(failuresTold_, [&](const auto& t) { return t.first == code; });
  // A box still waiting to tell its failure would tell what is over.
  dialogs_.Withdraw(FailureKey(code));
}

std::optional<std::string> TfrmMain_Entrust::PasswordOf(const std::string& account) const {
  for (const TAccount& a : accounts_) {
    if (a.user == account) return a.password;
  }
  if (settings.loginMode != 2 && account == Ticket.account && !accounts_.empty()) return activePassword_;
  return std::nullopt;
}

void TfrmMain_Entrust::Timer() {
  if (!TradeLoggedIn || closed_) return;
  ++ticks_;
  // One unsettled order a tick, in turn, so one stuck row cannot starve the others.
  const auto& rows = Orders.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t at = (pollCursor_ + i) % rows.size();
    if (Contains(rows[at].caption, "未") || Contains(rows[at].caption, "正")) {
      pollCursor_ = at + 1;
      QueryOrderState(rows[at].Cell(kCellOrderNo));
      break;
    }
  }
  if (ticks_ % 5 == 0 && push_.IsConnected() && AccountPerRequest) {
    push_.Send("0|" + std::to_string(settings.loginMode) + "|" + ActiveAccount + "|\r\n");
  }
  if (PushEverConnected && !push_.IsConnected()) ConnectPushSocket();
  QueryButtons = {};
  // Until the orders list shows what became of an order sent with an unknown result, or
  // shows that no list will.
  if (UnknownOrdersOpen() && worker_.Running() == 0) CheckUnknownOrders();
  clockText_ = TimeText(true);
  StatusPanels[0] = clockText_;
  // Notices that waited for a box of the view or the main window, which says nothing
  // when it closes: shown by work of their own, never inside the tick, which would tick no
  // more while one is on screen.
  dialogs_.ShowWaitingLater();
  Notify();
}

}  // namespace qerno::trading
