#pragma once
// The protocol 2.0 client as the program runs it: the data side (code table, price tables,
// trading sessions, the data centre with its session), the service login window and the
// adapter that feeds the main window. Start-up makes one when the site settings ask for
// protocol 2.0; it lives until the program ends.
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "service20/adapter/proto20_adapter.h"
#include "service20/data_center.h"
#include "service20/intraday_records.h"
#include "service20/link_watch.h"
#include "service20/login2_model.h"

namespace qerno::service {

class Tfrm_login2;

class TProto20Client : public TProto20Adapter {
 public:
  explicit TProto20Client(const std::filesystem::path& programDir);
  ~TProto20Client() override;

  TDataSide& Side() { return *side_; }
  TQDataCenter& Center() { return *side_->center; }
  TGeneralComm& Session() { return side_->center->Session(); }
  TLogin2Model& LoginModel() { return loginModel_; }
  Tfrm_login2& LoginWindow() { return *loginWindow_; }
  // The adapter's id among the data centre's subscribers.
  TRequesterId SubscriberId() const { return subscriberId_; }
  TLinkWatch& LinkWatch() { return *linkWatch_; }

 private:
  class Subscriber;
  class NotificationTurn;
  static TDataCentreHooks Hooks(TProto20Client* self);
  bool RunLogin();
  // The data centre's price records changed: the quote list is rebuilt (AllPrices), at
  // most every kPricesListMs.
  void PricesChanged();
  std::vector<std::string> LostServerMarkets(int64_t server);
  void BindSession();
  // The market the main window's clock keeps: the first quote server's first; none before
  // the login named one.
  std::optional<uint16_t> HomeMarket();
  // The service's now at that market (its server's universal time on the market clock's
  // monotonic base, in the market's zone), and that zone: the main window's times are in it.
  uint32_t ServiceNow();
  int ShownZoneHours();
  // The exception days of an instrument's item (else its market's); for market kNoOldCode,
  // the home market's. None without an item.
  platform::TExceptionDaysPtr ExceptionDays(uint16_t market, uint16_t code);

  std::filesystem::path programDir_;
  std::unique_ptr<TDataSide> side_;
  TLogin2Model loginModel_;
  std::unique_ptr<Tfrm_login2> loginWindow_;
  std::unique_ptr<Subscriber> subscriber_;
  // The main form's events of the data centre: whether the quote links are down.
  std::unique_ptr<TLinkWatch> linkWatch_;
  TRequesterId subscriberId_ = kNoRequester;
  std::atomic<bool> promptOpen_{false};
  // Cleared when the client goes: work queued for the GUI thread finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<NotificationTurn> notificationTurn_;
  QTimer pricesTimer_;
  bool pricesPending_ = false;
};

}  // namespace qerno::service
