#pragma once
// A whole 2.0 session on loopback for benchmarks: a program folder of its own, a code table
// of one market, the price tables, a login server and a quote server of our peers, and the
// session logged in to them. Real items flow from QuotePeer20::Push through the quote link
// into the session's queue; Drain hands them on. Later roads (the data centre, the adapter,
// the store) take the popped items further.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/login20_peer.h"
#include "peers/quote20_peer.h"
#include "platform/text_codec.h"
#include "service20/general_comm.h"
#include "service20/le_bytes.h"

namespace qerno::bench {

class Session20Harness {
 public:
  static constexpr uint16_t kMarket = 6;

  explicit Session20Harness(size_t codes = 1000) {
    char pattern[] = "/tmp/qerno-bench20-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    codes_ = std::make_unique<service::TCodeHandler>(folder_ / "CodeTableV2.dat");
    times_ = std::make_unique<service::TMarTradeList>(folder_ / "MarTimes.dat");
    std::vector<service::TCodeRecord42> records(codes);
    for (size_t i = 0; i < codes; ++i) {
      records[i].Market = kMarket;
      records[i].CodeIndex = static_cast<uint16_t>(i);
      platform::StoreFixedField(records[i].Code, sizeof records[i].Code, "C" + std::to_string(i));
    }
    service::TMarketRecord57 market{};
    market.Market = kMarket;
    market.CodeCount = static_cast<uint16_t>(codes);
    codes_->SetMarketCodes(market, records);
    codes_->SetViewList("0006");
    prices_ = std::make_unique<service::TQuotePrices>(*codes_, folder_);
    prices_->ResizeMarket(-1);
    peers::QuoteScript script;
    script.markets = {kMarket};
    quote_.SetScript(script);
    quote_.Start();
    peers::LoginScript login;
    login.servers = {{"bench", 0, 0x0100007F, quote_.Port()}};
    login_.SetScript(login);
    login_.Start();
  }

  ~Session20Harness() {
    comm_.reset();
    quote_.Stop();
    login_.Stop();
    prices_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A new session; the previous one, if any, is ended first.
  void NewSession() {
    comm_.reset();
    {
      std::lock_guard guard(lock_);
      notified_ = 0;
    }
    comm_ = std::make_unique<service::TGeneralComm>(*codes_, *times_, folder_);
    comm_->SetMarketList("6");
    comm_->SetPriceTables(prices_.get());
    comm_->SetLoginWindowVisible(true);
    comm_->OnNotify = [this](service::TCommNotifyCode code, int64_t) {
      if (code != service::cnRealItem) return;
      std::lock_guard guard(lock_);
      ++notified_;
      wake_.notify_all();
    };
  }

  // Starts the login; Ready() tells when every quote server answered.
  bool Connect() { return comm_->Connect("127.0.0.1", std::to_string(login_.Port()), "bench", "pw", "bench") == 0; }
  bool Ready() const { return comm_ && comm_->State() == service::stReady; }
  bool WaitReady(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Ready() || !quote_.LoggedIn()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Waits until at least one real-time item is queued.
  bool WaitItem(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, limit, [this] { return notified_ > 0; });
  }

  // A compact-tick push (command 111) of `groups` instruments with `perGroup` items each.
  static std::vector<uint8_t> CompactTicks(uint16_t firstCode, int groups, int perGroup, uint32_t time) {
    std::vector<uint8_t> out;
    service::Append16(out, 111);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(groups));
    for (int g = 0; g < groups; ++g) {
      service::Append32(out, service::MakeCodeId(kMarket, static_cast<uint16_t>(firstCode + g)));
      service::Append32(out, time);
      out.push_back(static_cast<uint8_t>(perGroup));
    }
    for (int g = 0; g < groups; ++g) {
      for (int i = 0; i < perGroup; ++i) {
        out.push_back(i % 2 == 0 ? 9 : 10);  // last price, then volume
        service::Append32(out, 1000 + g + i);
      }
    }
    return out;
  }

  // Pops every queued item and hands its real items to fn; the number of items.
  size_t Drain(const std::function<void(std::span<const service::TRealItem>)>& fn) {
    size_t items = 0;
    service::TRealQueueItem item;
    while (comm_->PopRealItem(item)) {
      if (item.kind != 0) continue;
      std::vector<service::TRealItem> ticks(item.data.size() / sizeof(service::TRealItem));
      if (!ticks.empty()) std::memcpy(ticks.data(), item.data.data(), ticks.size() * sizeof ticks[0]);
      items += ticks.size();
      fn(ticks);
    }
    return items;
  }

  service::TGeneralComm& Comm() { return *comm_; }
  service::TQuotePrices& Prices() { return *prices_; }
  peers::QuotePeer20& QuotePeer() { return quote_; }
  peers::LoginPeer20& LoginPeer() { return login_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<service::TCodeHandler> codes_;
  std::unique_ptr<service::TMarTradeList> times_;
  std::unique_ptr<service::TQuotePrices> prices_;
  peers::LoginPeer20 login_;
  peers::QuotePeer20 quote_;
  std::unique_ptr<service::TGeneralComm> comm_;
  std::mutex lock_;
  std::condition_variable wake_;
  uint64_t notified_ = 0;
};

}  // namespace qerno::bench
