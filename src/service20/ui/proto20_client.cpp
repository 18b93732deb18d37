#include "service20/ui/proto20_client.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/gui_thread.h"
#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/trading_day.h"
#include "service20/intraday_records.h"
#include "service20/market_times.h"
#include "service20/proxy_settings.h"
#include "service20/service_utils.h"
#include "service20/ui/frm_login2.h"

namespace qerno::service {
namespace {

// The markets whose description files offline analysis reads.
constexpr uint16_t kOfflineMarketFiles[] = {5, 6, 50};
constexpr int kLoginInputLength = 16;
// The data centre's notifications handled in one turn of the event loop, at most this long.
constexpr std::chrono::milliseconds kNotificationTurn{5};
// After a turn that emptied the queue, the next waits this long: the notifications of a
// busy stream (a trade every few milliseconds) then take one wake-up of the GUI thread
// between them, not one each. The live views show them at their next frame anyway.
constexpr int kTurnGapMs = 20;
// Changed price records rebuild the whole quote list at most this often.
constexpr int kPricesListMs = 250;

THistoryRange RangeOf(const THistoryAsk& ask) { return THistoryRange{ask.rangeKind, ask.first, ask.second}; }

// Where the request carries the range of the ask, after the protocol 1.9 request.
constexpr size_t kCarriedRange = sizeof(channel::TTcpRequest);
static_assert(kCarriedRange + sizeof(THistoryRange) <= sizeof(THistoryRequest::Carried));

// A 2.0 history request carrying the protocol 1.9 request and the range it answers.
THistoryRequest RequestOf(const THistoryAsk& ask, const channel::TTcpRequest& request) {
  THistoryRequest out{};
  out.Market = ask.market;
  out.CodeIndex = ask.codeIndex;
  out.Period = ask.period;
  out.N = ask.multiplier;
  std::memcpy(out.Carried, &request, sizeof request);
  const THistoryRange range = RangeOf(ask);
  std::memcpy(out.Carried + kCarriedRange, &range, sizeof range);
  return out;
}

// The ask and the protocol 1.9 request back from a reply's history request. The answer is
// read with the range the ask carries: a reply may be that of a narrower request the data
// centre sent for the part its cache lacked (the ticks since its last one), and the 1.9
// request still asks for the whole of its range.
std::pair<THistoryAsk, channel::TTcpRequest> AskOf(const THistoryRequest& request) {
  THistoryRange range;
  std::memcpy(&range, request.Carried + kCarriedRange, sizeof range);
  THistoryAsk ask;
  ask.market = request.Market;
  ask.codeIndex = request.CodeIndex;
  ask.period = request.Period;
  ask.multiplier = request.N;
  ask.rangeKind = range.Kind;
  ask.first = range.First;
  ask.second = range.Second;
  channel::TTcpRequest carried{};
  std::memcpy(&carried, request.Carried, sizeof carried);
  return {ask, carried};
}

}  // namespace

// The GUI thread's turns for the data centre's notifications: one waits in the event loop
// at a time. Wake comes from any thread; the turns run on the GUI thread.
class TProto20Client::NotificationTurn : public std::enable_shared_from_this<NotificationTurn> {
 public:
  explicit NotificationTurn(TQDataCenter& center) : center_(center) {}
  void Wake() {
    if (posted_.exchange(true)) return;
    platform::PostToGui([self = shared_from_this()] { self->Run(); });
  }
  void Stop() { stopped_ = true; }

 private:
  void Run() {
    if (stopped_) return;
    center_.ProcessNotifications(kNotificationTurn);
    if (center_.Pending()) {
      posted_ = false;
      Wake();
      return;
    }
    // A stream's notifications within the next gap wait for one turn at its end, not each a
    // wake-up of the GUI thread of its own.
    QTimer::singleShot(kTurnGapMs, [self = shared_from_this()] {
      if (self->stopped_) return;
      self->posted_ = false;
      if (self->center_.Pending()) self->Wake();
    });
  }

  TQDataCenter& center_;
  std::atomic<bool> posted_{false};
  std::atomic<bool> stopped_{false};
};

// The adapter's place among the data centre's subscribers.
class TProto20Client::Subscriber : public IQDataSubscriber {
 public:
  explicit Subscriber(TProto20Client& client) : client_(client) {}
  void DataArrive(TRequesterId, const TQDataEvent& event) override {
    switch (event.code) {
      case qeRealTicks:
        client_.RealTicks(event.ticks);
        break;
      case qeAllPrices:
        client_.PricesChanged();
        break;
      case qeNewsPush:
      case qeNews:
        client_.NewsArrived(static_cast<int>(event.code), event.data);
        break;
      case qeTradesMissed:
        client_.TradesMissed(static_cast<uint32_t>(event.value), event.size);
        break;
      case qeHistoryReply:
        if (event.notice != nullptr) {
          const auto [ask, request] = AskOf(event.notice->request);
          client_.HistoryReply(ask, request);
        }
        break;
      default:
        break;
    }
  }

 private:
  TProto20Client& client_;
};

TDataCentreHooks TProto20Client::Hooks(TProto20Client* self) {
  TDataCentreHooks hooks;
  hooks.Login = [self] { return self->RunLogin(); };
  hooks.SetSubscriberCodes = [self](uint32_t id, bool clear) {
    try {
      self->Center().Registrations().SetSubscriberCodes(id, {self, "报价"}, clear);
    } catch (const TRegistrationLimit& limit) {
      // Instruments beyond the 80 the service serves stay without live data; the rest go.
      if (self->Center().OnErrorText) self->Center().OnErrorText(limit.what());
    }
  };
  hooks.ReleaseAllCodes = [self] { self->Center().Registrations().ReleaseAllCodes(self); };
  static_assert(kRegistrationNotReady == TRegistrations::srNotReady);
  hooks.SendRegistration = [self] {
    return static_cast<int>(self->Center().Registrations().SendRegistration({self, "报价"}));
  };
  hooks.RequestHistory = [self](const THistoryAsk& ask, const channel::TTcpRequest& request) {
    return self->Center().RequestHistory(self->subscriberId_, RequestOf(ask, request), false, RangeOf(ask));
  };
  hooks.RequestKind = [self](const THistoryAsk& ask, const channel::TTcpRequest& request) {
    self->Center().RequestKind(self->subscriberId_, RequestOf(ask, request), RangeOf(ask));
  };
  hooks.ClearHistoryCache = [self](const THistoryAsk& ask) {
    self->Center().ClearHistoryCache(RequestOf(ask, channel::TTcpRequest{}));
  };
  hooks.ReadHistory = [self](const THistoryAsk& ask, const channel::TTcpRequest& request) {
    std::vector<uint8_t> stream;
    int32_t first = -1;
    if (self->Center().ReadHistory(self->subscriberId_, RequestOf(ask, request), RangeOf(ask), first, stream) != 0) {
      return std::string();
    }
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
  };
  hooks.RegisteredCodes = [self] { return self->Center().Registrations().RegisteredIds(); };
  hooks.GetPrice = [self](uint32_t id) { return self->side_->prices->GetPriceById(id); };
  hooks.MarketZoneHour = [self](uint16_t market, uint16_t code) { return self->side_->times->MarketZoneHour(market, code); };
  hooks.MarketDay = [self](uint16_t market, uint16_t code) { return self->side_->times->MarketTradingDay(market, code); };
  hooks.TradingDayAt = [self](uint16_t market, uint16_t code, uint32_t seconds) {
    return self->side_->times->TradingDayAt(market, code, seconds);
  };
  // The service's clock, as the server information tells the main window: the first quote
  // server's time at its first market; never the PC's clock or zone.
  hooks.ServerTime = [self] { return Sec1900ToDateTime(self->ServiceNow()); };
  hooks.CodeTableWritten = [self] { return FileNameDateTime(self->programDir_ / kCodeTableFileName); };
  hooks.ShownZoneHours = [self] { return self->ShownZoneHours(); };
  hooks.ExceptionDays = [self](uint16_t market, uint16_t code) { return self->ExceptionDays(market, code); };
  hooks.Today = [self] {
    // The market-wide day, past the holidays of the market the main window's clock keeps.
    platform::TTradingHours hours;
    hours.exceptionDays = self->ExceptionDays(kNoOldCode, kNoOldCode);
    return TradingDayOfSec(hours, self->ServiceNow());
  };
  return hooks;
}

platform::TExceptionDaysPtr TProto20Client::ExceptionDays(uint16_t market, uint16_t code) {
  if (market == kNoOldCode) {
    const auto home = HomeMarket();
    if (!home) return nullptr;
    market = *home;
    code = kWholeMarketKey;
  }
  const TMarTradeList::ItemPtr item = side_->times->FindItem(market, code);
  return item ? item->CalendarDays() : nullptr;
}

std::optional<uint16_t> TProto20Client::HomeMarket() {
  if (Session().ServerCount() == 0) return std::nullopt;
  const TQuoteServerInfo server = Session().GetServerInfo(0);
  if (server.markets.empty()) return std::nullopt;
  return server.markets.front();
}

int TProto20Client::ShownZoneHours() {
  const auto market = HomeMarket();
  return market ? side_->times->MarketZoneHour(*market, kWholeMarketKey) : kExchangeZoneHour;
}

uint32_t TProto20Client::ServiceNow() {
  if (const auto market = HomeMarket()) return side_->times->MarketNow(*market, kWholeMarketKey);
  const int32_t offset = Session().ServerCount() > 0 ? Session().GetServerInfo(0).timeOffset : 0;
  const int64_t seconds = SteadyUtcSec1900() + offset + int64_t{kExchangeZoneHour} * 3600;
  return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, kMaxSec1900));
}

TProto20Client::TProto20Client(const std::filesystem::path& programDir)
    : TProto20Adapter(programDir, Hooks(this)),
      programDir_(programDir),
      side_(StartDataSide(programDir)),
      loginModel_(programDir) {
  // The proxy settings are the process's from here to the end, when they are written back.
  SetProxySettings(LoadProxySettings(programDir_ / "NetCFG.Dat"));
  loginModel_.hooks.Connect = [this](const std::string& ip, const std::string& port, const std::string& group,
                                     const std::string& password, const std::string& user) {
    return Session().Connect(ip, port, group, password, user);
  };
  loginModel_.hooks.SetOffline = [this](bool offline) { Session().SetOffline(offline); };
  loginModel_.hooks.Disconnect = [this] { Session().Disconnect(); };
  loginModel_.hooks.LoadCachedData = [this] {
    side_->prices->LoadAll(programDir_ / "AllPriceTable.dat");
    for (uint16_t market : kOfflineMarketFiles) side_->prices->LoadMarketFile(market);
  };
  loginModel_.hooks.SizePriceTables = [this] { side_->prices->ResizeMarket(-1); };
  loginModel_.hooks.LostServerMarkets = [this](int64_t server) { return LostServerMarkets(server); };
  loginModel_.hooks.VisibilityChanged = [this](bool visible) { Session().SetLoginWindowVisible(visible); };
  loginWindow_ = std::make_unique<Tfrm_login2>(loginModel_);
  subscriber_ = std::make_unique<Subscriber>(*this);
  subscriberId_ = Center().AddSubscriber(*subscriber_);
  // The data centre tells the main form of lost quote servers; the main window shows the
  // lost link and the stale quotes until the session has it back.
  linkWatch_ = std::make_unique<TLinkWatch>([this] { return LinksOf(Session(), loginWindow_->isVisible()); });
  linkWatch_->OnChange = [this](bool lost) {
    if (OnLinkLost) OnLinkLost(lost);
  };
  Center().SetMainForm(linkWatch_.get());
  BindSession();
  // The main window's trading days skip the holidays the service's trading times list.
  channel::SetExceptionDaysOf(this, [this](int index) { return ExceptionDaysOf(index); });
}

TProto20Client::~TProto20Client() {
  channel::ClearExceptionDaysOf(this);
  *alive_ = false;
  Center().SetMainForm(nullptr);
  if (notificationTurn_) notificationTurn_->Stop();
  Center().RemoveSubscriber(subscriberId_);
  Center().Registrations().ReleaseAllCodes(this);
  // The session's threads end with the data side; the window they post to goes after it.
  StopDataSide(std::move(side_));
  loginWindow_.reset();
  SaveProxySettings(programDir_ / "NetCFG.Dat", ProxySettings());
}

void TProto20Client::PricesChanged() {
  // A service pushes the price records that changed as it trades, and each push rebuilt
  // the whole quote list, which the main window stores, reads back and repaints every
  // page for. The first push of a quiet spell is handed on at once; the pushes that follow
  // within the interval make one list at its end. Each trade's price and volume come as
  // ticks all the same.
  if (pricesTimer_.isActive()) {
    pricesPending_ = true;
    return;
  }
  AllPrices();
  pricesTimer_.start();
}

void TProto20Client::BindSession() {
  pricesTimer_.setSingleShot(true);
  pricesTimer_.setInterval(kPricesListMs);
  QObject::connect(&pricesTimer_, &QTimer::timeout, [this] {
    if (!pricesPending_) return;
    pricesPending_ = false;
    AllPrices();
    pricesTimer_.start();
  });
  // Every notification wakes the GUI thread, but one turn for the data centre's queue
  // waits in the event loop at a time: a turn handles the queue for at most its budget and,
  // when some is left, asks for the next turn behind whatever the event loop holds by then
  // (input, timers, repaints). Were each notification a turn of its own, a stream faster
  // than its handling would queue turns that each take their budget, one after another,
  // and hold the event loop while they and the items behind them pile up.
  std::weak_ptr<bool> alive = alive_;
  notificationTurn_ = std::make_shared<NotificationTurn>(Center());
  Center().SetWake([turn = notificationTurn_] { turn->Wake(); });
  Center().OnCodeTableFile = [this](uint16_t code) { CodeTableFileChanged(code); };
  // The data centre's messages (registration limits, cache file errors) reach the user in
  // the main window's status bar; they are never worth a modal box.
  Center().OnErrorText = [this](const std::string& text) {
    if (OnStatusText) OnStatusText(text);
  };
  Tfrm_login2* window = loginWindow_.get();
  Session().OnStatus = [window](TCommStatus status, int64_t value) { window->PostCommStatus(status, value); };
  Session().OnKeepAliveTick = [this, alive](bool prompt) {
    if (!prompt) {
      // The links as the tick left them, for the user.
      platform::PostToGui([this, alive] {
        if (const auto held = alive.lock(); held && *held) linkWatch_->Tick();
      });
      return;
    }
    // The question waits for the user on the GUI thread; the keep-alive thread never waits
    // for it, so the session can always be stopped. One question at a time.
    if (promptOpen_.exchange(true)) return;
    platform::PostToGui([this, alive] {
      const auto held = alive.lock();
      if (!held || !*held) return;
      // The session asks once, with the text of its last error; the window's OK logs in
      // again itself.
      Tfrm_login2* window = loginWindow_.get();
      if (!window->isVisible() &&
          Session().PromptRetryLogin([window](const std::string& text) { return window->AskRetry(text); })) {
        window->ShowForRetry();
      }
      promptOpen_ = false;
    });
  };
}

bool TProto20Client::RunLogin() {
  try {
    std::string site;
    const bool done = Center().Login([this, &site](bool& online) {
      const auto choice = loginWindow_->Execute(kLoginInputLength);
      online = choice.has_value() && !Session().Offline();
      if (choice) site = choice->name;
      return choice.has_value();
    });
    // The site chosen is the program's current site, as a protocol 1.9 login makes it: the
    // main window's title and status bar name it, and its data folder holds what it sent.
    // A name that cannot be a folder's leaves the data where it was, in the program folder.
    if (done && platform::IsSafeComponent(site)) channel::CurrentSiteName = site;
    return done;
  } catch (const std::runtime_error& error) {
    // The program was shipped without a market list: nothing can log in.
    platform::PlainBox(nullptr, QMessageBox::Critical, "错误", QString::fromStdString(error.what()));
    return false;
  }
}

std::vector<std::string> TProto20Client::LostServerMarkets(int64_t server) {
  std::vector<std::string> names;
  TGeneralComm& session = Session();
  for (int i = 0; i < session.ServerCount(); ++i) {
    const TQuoteServerInfo info = session.GetServerInfo(i);
    if (ServerValue(info.ip, info.port) != server) continue;
    for (uint16_t market : info.markets) {
      if (const auto record = side_->codes->GetMarket(market)) {
        names.push_back(platform::GbkToUtf8(platform::FixedField(record->Name, sizeof record->Name)));
      }
    }
  }
  return names;
}

}  // namespace qerno::service
