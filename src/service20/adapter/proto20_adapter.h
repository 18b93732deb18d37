#pragma once
// TProto20To19: lets the main window and its modules, which speak protocol 1.9, run on the
// 2.0 service. Requests of the 1.9 side become data-centre requests; the data centre's
// events come back as 1.9 datagrams and replies through OnData19. Every entry runs on the
// GUI thread; only the old-code map is shared with other threads.
//
// The data centre is reached through TDataCentreHooks, so the adapter's rules are tested
// over plain functions and the program binds them to its one data centre.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/trading_calendar.h"
#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/tcp_request.h"
#include "service20/adapter/old_code_map.h"
#include "service20/adapter/to19_history.h"
#include "service20/adapter/to19_packets.h"

namespace qerno::service {

// Events of the data centre the adapter turns into protocol 1.9 packets.
inline constexpr int kQeRealTicks = 4097;
inline constexpr int kQeHistoryReply = 4098;
inline constexpr int kQeAllPrices = 4099;
inline constexpr int kQeNewsPush = 4104;
inline constexpr int kQeNews = 0x5000D;
// Code-table events of the login server (TCommNotifyCode values).
inline constexpr int kOldCodeMapUpdated = 15;
inline constexpr int kCodeTableExUpdated = 16;

// Results of the data centre's RequestHistory: a request went out, a narrowed one went
// out, the cache answers.
inline constexpr uint8_t kHistorySent = 1;
inline constexpr uint8_t kHistoryNarrowed = 2;
inline constexpr uint8_t kHistoryFromCache = 3;
// The result of SendRegistration while the session has no quote server to send it to.
inline constexpr int kRegistrationNotReady = 5;

// Where the news data threads of protocol 1.9 fetch news texts, unless "NetCfg.dat" says.
inline constexpr char kDefaultNewsServerIp[] = "127.0.0.1";
inline constexpr uint16_t kDefaultNewsServerPort = 8080;

struct TDataCentreHooks {
  // TQDataCenter.Login: true when the service is online (ready or working offline).
  std::function<bool()> Login;
  // A registration: the first id clears the adapter's list; then it is sent
  // (kRegistrationNotReady when it could not be).
  std::function<void(uint32_t codeId, bool clear)> SetSubscriberCodes;
  std::function<int()> SendRegistration;
  // Lets go of every instrument the adapter registered: a list that names none the service
  // knows replaces the last as well.
  std::function<void()> ReleaseAllCodes;
  // The history of an ask; the 1.9 request travels with it and comes back with the reply.
  std::function<uint8_t(const THistoryAsk& ask, const channel::TTcpRequest& request)> RequestHistory;
  std::function<void(const THistoryAsk& ask, const channel::TTcpRequest& request)> RequestKind;
  std::function<void(const THistoryAsk& ask)> ClearHistoryCache;
  // The records of an answered ask; empty when nothing is there.
  std::function<std::string(const THistoryAsk& ask, const channel::TTcpRequest& request)> ReadHistory;
  // The code ids registered in the data centre, in registration order.
  std::function<std::vector<uint32_t>()> RegisteredCodes;
  std::function<std::optional<TPriceRecord>(uint32_t codeId)> GetPrice;
  // Trading sessions: the market's zone hour, the start of its trading day now and the
  // trading day (its start) of a time at the market.
  std::function<int(uint16_t market, uint16_t codeIndex)> MarketZoneHour;
  std::function<uint32_t(uint16_t market, uint16_t codeIndex)> MarketDay;
  std::function<uint32_t(uint16_t market, uint16_t codeIndex, uint32_t seconds)> TradingDayAt;
  // The days an instrument's market lists as breaking its usual week (its own item's, else
  // its market's); for market kNoOldCode, the market-wide day's: the market whose clock the
  // main window shows. None where the trading times hold no item.
  std::function<platform::TExceptionDaysPtr(uint16_t market, uint16_t codeIndex)> ExceptionDays;
  // The service's clock in the zone the main window shows (the first quote server's time)
  // and the code table's last write, as date-times.
  std::function<TDateTime()> ServerTime;
  std::function<TDateTime()> CodeTableWritten;
  // The zone the main window's times are in, hours east of UTC: the exchanges' (never the
  // PC's, so that every time a page or file shows is the exchange's); and the start of the
  // market-wide trading day.
  std::function<int()> ShownZoneHours;
  std::function<uint32_t()> Today;
};

class TProto20Adapter : public channel::TProto20To19 {
 public:
  // programDir holds "OldCodeToNewCode.dat", "NetCfg.dat" and "News\NewsURL.ini".
  TProto20Adapter(std::filesystem::path programDir, TDataCentreHooks hooks);

  bool Start() override;
  void Request(int kind, const void* data, size_t len) override;
  void SendServerInfo() override;
  std::string GetNewsURL(int index) const override;
  std::string NewsServerIP() const override { return newsIp_; }
  uint16_t NewsServerPort() const override { return newsPort_; }

  // The protocol 1.9 code index of a code id; -1 when none.
  int OldIndexOf(uint32_t codeId) const { return codes_.OldIndexOf(codeId); }
  // The exception days of the instrument a protocol 1.9 code index stands for; an index
  // that stands for none (-1) asks for the market-wide day's. What the main window's
  // trading days take (channel::SetExceptionDaysOf) while the service runs.
  platform::TExceptionDaysPtr ExceptionDaysOf(int oldIndex) const;
  void LoadOldCodeMap();
  // The login server replaced a reference file: 15 the old-code map, 16 the 1.9 code table.
  void CodeTableFileChanged(int code);

  // The data centre's events.
  void RealTicks(std::span<const TRealItem> items);
  void AllPrices();
  void NewsArrived(int eventCode, std::span<const uint8_t> payload);
  void HistoryReply(const THistoryAsk& ask, const channel::TTcpRequest& request);

  // A protocol 1.9 command packet (kind 0): 1 for a registration, 0 otherwise.
  int RequestCommand(std::span<const uint8_t> packet);
  // A protocol 1.9 data request (kind 1): false when it was refused. Every history request
  // is answered once through OnData19: with its reply, or, when there is none (refused, not
  // sent, nothing read), with the request alone.
  bool RequestData(const channel::TTcpRequest& request);

 private:
  void Emit(uint16_t kind, const void* data, size_t len);
  void NoAnswer(const channel::TTcpRequest& request);
  void SendServerInfoFor(int32_t requestValue);
  void LoadNewsServer();
  int64_t ZoneShift(uint16_t market, uint16_t codeIndex) const;

  std::filesystem::path programDir_;
  TDataCentreHooks hooks_;
  TOldCodeMap codes_;
  TNewsUrlRing newsUrls_;
  uint32_t batchSequence_ = 0;
  // The live road's batches and the items' 1.9 indexes, kept between calls.
  std::vector<TDatagram> batches_;
  std::vector<int> oldIndexes_;
  bool buildingBatches_ = false;
  std::string newsIp_ = kDefaultNewsServerIp;
  uint16_t newsPort_ = kDefaultNewsServerPort;
};

}  // namespace qerno::service
