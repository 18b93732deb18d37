#pragma once
// The simulated 2.0 service: a login server, one quote server that also answers data
// requests on its port (and answers each registration with the instruments' price records),
// and the market behind them (the same instruments and history as the
// simulated protocol 1.9 site). Tests start it in-process; the demo runs it as a program.
//
//   qerno::peers::SimulatedSite20 site;
//   ASSERT_TRUE(site.Start());
//   site.WriteProgramFolder(folder, "trader", "pw");   // reference files and the site list
//   ... the client logs in at 127.0.0.1:site.LoginPort() ...
//   site.PushLastPrice(3, 41250);
//
// Its data server answers every data request from the same market at the same clock as its
// live prices (site20_history.h); a test that needs an hour of the trading day sets the
// clock before Start.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "data20_peer.h"
#include "login20_peer.h"
#include "port_relay20.h"
#include "quote20_peer.h"
#include "service20/price_tables.h"
#include "site19_market.h"

namespace qerno::peers {

class SimulatedSite20 {
 public:
  // The market number of every instrument; its protocol 1.9 index is its code index.
  static constexpr uint16_t kMarket = 6;

  explicit SimulatedSite20(int instruments = 60);
  ~SimulatedSite20();
  SimulatedSite20(const SimulatedSite20&) = delete;
  SimulatedSite20& operator=(const SimulatedSite20&) = delete;

  // The service's clock as a date-time of the exchange's wall clock (the machine's universal
  // time in China's zone unless set, whatever zone the machine keeps). Set it before
  // Start: prices, ticks, data answers and the time the quote server reports all read it.
  void SetClock(std::function<double()> now);
  double Now() const;
  // The clock its quote server reports at its login and to every keep-alive, read as
  // SetClock's: the service's clock unless set (a quote server whose own clock stands apart
  // from the exchange's, which stamps the trades and the data answers). Set it before Start.
  void SetQuoteServerClock(std::function<double()> now) { quoteClock_ = std::move(now); }
  // The clock that paces the live walk's trades (the machine's steady clock unless set): a
  // clock run fast trades as much in its day as a real one does.
  void SetPaceClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(marketMutex_);
    market_.SetPaceClock(std::move(clock));
  }
  // The zone the service's clock is in, hours east of universal time (unless set, China's,
  // as a real service keeps): the market's trading times name it, and the quote server turns
  // the clock into universal time by it. Set it before Start.
  void SetZoneHour(int hours) { zoneHour_ = hours; }
  int ZoneHour() const { return zoneHour_; }

  // The login server lists its quote server at this port of 127.0.0.1 rather than its own
  // (a relay in front of it); set before Start, 0 for its own.
  void ListQuoteServerAt(uint16_t port) { listedQuotePort_ = port; }
  // The login server answers a login this long after the request (a busy service); set
  // before Start.
  void SetLoginDelay(int milliseconds) { loginDelayMs_ = milliseconds; }
  // On ports the system picks, or, started again after Stop, on the ports it had (the
  // login server's and the quote server's): a service back where its clients knew it.
  bool Start(uint16_t loginPort = 0, uint16_t quotePort = 0);
  // Stops the servers; the registrations go with them.
  void Stop();
  uint16_t LoginPort() const { return login_.Port(); }
  // The quote server's port, as the login server lists it.
  uint16_t QuotePort() const { return relay_ ? relay_->Port() : 0; }
  int Instruments() const { return instruments_; }

  // A program folder that logs in here: the service's code table with the map of protocol
  // 1.9 indexes to it, the 1.9 code table, the market's trading sessions ("MarTimes.dat", in
  // the machine's time zone, as the market trades on its clock, with the exchanges'
  // holidays, on which it does not trade: ExchangeCalendar), and "NetCFG.Dat" with this site
  // (user and password saved) and the market list.
  bool WriteProgramFolder(const std::filesystem::path& folder, const std::string& user,
                          const std::string& password) const;

  // The instrument's quote now (what its price record says).
  LiveQuote QuoteOf(uint16_t instrument);
  // A last-price tick of an instrument to the client logged in now.
  bool PushLastPrice(uint16_t instrument, int32_t price);
  // Scripted pushes to the client logged in now, the market left as it is: an item of the
  // instrument stamped with the service's clock now, items as given (one push, in order:
  // a trade, or one held on its way or repeated), and a price record as given (its time too).
  service::TRealItem ItemNow(uint16_t instrument, uint8_t field, int32_t value) const;
  bool PushItems(std::span<const service::TRealItem> items);
  bool PushPriceRecord(const service::TPriceRecord& record);
  // Moves the instruments' prices at random every interval and pushes those of the
  // instruments registered now, as a quote server does, after its answer to their
  // registration (the demo).
  void StartLiveTicks(int intervalMs);
  // Streams at a rate instead (benchmarks): the registered instruments move in turn, each
  // step the thirteen items of its quote and its price record, `itemsPerSecond` items in
  // all; 0 pauses the stream.
  void SetLiveRate(int itemsPerSecond);
  // Every step of the instruments' walk a trade (a benchmark's busiest stream): no step
  // moves the book alone.
  void SetLiveTradesOnly(bool on);
  // The tick items pushed so far.
  uint64_t ItemsPushed() const { return itemsPushed_.load(); }
  void StopLiveTicks();

  // What the data server answers to a request now (tests compare the client's pages with it).
  DataReply20 Answer(const DataRequest20& request);

  LoginPeer20& Login() { return login_; }
  QuotePeer20& Quote() { return quote_; }
  DataPeer20& Data() { return data_; }
  PortRelay20& Relay() { return *relay_; }

 private:
  // The answer to a registration: one price push with the records of the instruments.
  std::vector<std::vector<uint8_t>> PricesOf(const std::vector<uint32_t>& ids);
  // One step of the live walk of an instrument: its items and its price record when it
  // moved and is registered (marketMutex_ held).
  bool StepLocked(int code, double now, std::vector<service::TRealItem>& items,
                  std::vector<service::TPriceRecord>& records);
  void PushStep(const std::vector<service::TRealItem>& items, const std::vector<service::TPriceRecord>& records);

  int instruments_;
  int loginDelayMs_ = 0;
  uint16_t listedQuotePort_ = 0;
  std::function<double()> clock_;
  std::function<double()> quoteClock_;
  int zoneHour_;
  SiteMarket market_;
  LoginPeer20 login_;
  QuotePeer20 quote_;
  DataPeer20 data_;
  std::unique_ptr<PortRelay20> relay_;
  std::mutex marketMutex_;
  std::set<uint16_t> registered_;  // the instruments of the last registration
  std::atomic<bool> ticking_{false};
  std::thread ticker_;
  std::atomic<int> liveRate_{0};
  std::atomic<bool> streaming_{false};
  std::thread streamer_;
  std::atomic<uint64_t> itemsPushed_{0};
};

}  // namespace qerno::peers
