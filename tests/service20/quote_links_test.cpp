// The session's quote links against loopback quote servers that speak the framed protocol:
// real sockets, a real login server, real files in a temporary program folder. The
// keep-alive thread is left idle (an hour's period) and the tests tick it by hand, so that
// reconnects, back-offs and silence limits are counted in ticks, not in wall time.
#include "service20/general_comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/login20_peer.h"
#include "peers/quote20_peer.h"
#include "platform/text_codec.h"
#include "service20/fz_decoder.h"
#include "service20/le_bytes.h"
#include "service20/login_proof.h"
#include "service20/status_texts.h"
#include "support/wait_events.h"
#include "support/temp_folder.h"

namespace qerno::service {
namespace {

using peers::LoginPeer20;
using peers::LoginScript;
using peers::QuoteFault;
using peers::QuotePeer20;
using peers::QuoteScript;

constexpr uint32_t kLoginToken = 0x5EC0DE01;  // the login peer's default

template <typename Pred>
bool WaitFor(Pred pred, int ms = 15000) {
  return qerno::test::WaitUntil(pred, ms);
}

std::vector<uint8_t> Command(uint16_t command, std::initializer_list<uint8_t> rest = {}) {
  std::vector<uint8_t> out;
  Append16(out, command);
  out.insert(out.end(), rest);
  return out;
}

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

TRealItem Item(uint16_t market, uint16_t index, uint8_t type, int32_t value) {
  TRealItem item{};
  item.CodeId = MakeCodeId(market, index);
  item.FieldType = type;
  item.Value = value;
  return item;
}

TCodeRecord42 Code(uint16_t market, uint16_t index, std::string_view code) {
  TCodeRecord42 record{};
  record.Market = market;
  record.CodeIndex = index;
  platform::StoreFixedField(record.Code, sizeof record.Code, code);
  platform::StoreFixedField(record.Name, sizeof record.Name, code);
  return record;
}

TMarketRecord57 Market(uint16_t number, size_t codeCount) {
  TMarketRecord57 record{};
  record.Market = number;
  platform::StoreFixedField(record.Name, sizeof record.Name, "M");
  record.CodeCount = static_cast<uint16_t>(codeCount);
  return record;
}

// Command 107 (or 109) with one market and its codes, not packed.
std::vector<uint8_t> MarketCodes(uint16_t command, uint32_t version, uint16_t market, size_t codes) {
  std::vector<uint8_t> out = Command(command, {0});
  Append32(out, version);
  Append16(out, codes ? 1 : 0);
  Append32(out, static_cast<uint32_t>(codes));
  if (codes == 0) return out;
  const TMarketRecord57 record = Market(market, codes);
  AppendBytes(out, &record, sizeof record);
  for (size_t i = 0; i < codes; ++i) {
    const TCodeRecord42 code = Code(market, static_cast<uint16_t>(i), "N" + std::to_string(i));
    AppendBytes(out, &code, sizeof code);
  }
  return out;
}

// A trading-session table in which the given markets trade all day, every day.
std::vector<uint8_t> TradingAllDay(std::initializer_list<uint16_t> markets) {
  std::vector<uint8_t> image;
  Append16(image, static_cast<uint16_t>(markets.size()));
  image.resize(kMarTimesHeaderSize, 0);
  for (const uint16_t market : markets) {
    TMarTimesItem item{};
    item.Market = market;
    item.Key = kWholeMarketKey;
    item.Sessions[0] = {0, kMinutesPerDay - 1};
    item.Weekend = 1;
    item.ZoneHour = 8;
    AppendBytes(image, &item, sizeof item);
  }
  return image;
}

// A payload the data centre takes whole (news, kind 6): marks the end of a test's pushes.
const std::vector<uint8_t> kSentinel = Command(104, {'E', 'N', 'D'});

class QuoteLinksTest : public ::testing::Test {
 protected:
  QuoteLinksTest()
      : codes_(folder_.Path() / "CodeTableV2.dat"),
        times_(folder_.Path() / "MarTimes.dat"),
        prices_(codes_, folder_.Path()) {
    comm_ = std::make_unique<TGeneralComm>(codes_, times_, folder_.Path());
    comm_->SetMarketList("1,5,1C,28");
    comm_->SetKeepAlivePeriod(std::chrono::hours(1));
    comm_->SetPriceTables(&prices_);
    comm_->OnNotify = [this](TCommNotifyCode code, int64_t value) {
      if (code == cnRealItem) ++realItems_;
      std::lock_guard guard(mutex_);
      events_.push_back("notify " + std::to_string(code) + " " + std::to_string(value));
    };
    comm_->OnStatus = [this](TCommStatus status, int64_t value) {
      std::lock_guard guard(mutex_);
      events_.push_back("status " + std::to_string(status) + " " + std::to_string(value));
    };
    comm_->OnServerLost = [this](int64_t) { ++lost_; };
  }
  ~QuoteLinksTest() override { comm_.reset(); }

  void StartServers(std::vector<QuoteScript> scripts) {
    LoginScript login;
    for (size_t i = 0; i < scripts.size(); ++i) {
      auto peer = std::make_unique<QuotePeer20>();
      peer->SetScript(scripts[i]);
      ASSERT_TRUE(peer->Start());
      login.servers.push_back({"Q" + std::to_string(i), 0, 0x0100007F, peer->Port()});
      quotes_.push_back(std::move(peer));
    }
    login_.SetScript(login);
    ASSERT_TRUE(login_.Start());
  }

  void LogIn(bool visible = true) {
    comm_->SetLoginWindowVisible(visible);
    ASSERT_EQ(comm_->Connect("127.0.0.1", std::to_string(login_.Port()), "grp", "pw", "trader"), kOk);
  }

  void LogInReady(std::vector<QuoteScript> scripts) {
    StartServers(std::move(scripts));
    LogIn();
    ASSERT_TRUE(WaitFor([&] { return comm_->State() == stReady; }));
  }

  // Whether the links have settled from a tick, as the keep-alive's seconds let them in the
  // program: no login running on the login link, every quote server logged in or not
  // connected, none taken for logged in whose server has closed its link, and each
  // logged-in one but the `silent` servers (by index) has answered every keep-alive sent
  // to it, the period's and a probe's alike. An answer that came after the next tick would
  // leave a server that answers looking quiet.
  bool LinksSettled(std::initializer_list<int> silent = {}) const {
    if (comm_->LoginLinkBusy() || comm_->OutstandingLogins() != 0) return false;
    for (int i = 0; i < comm_->ServerCount(); ++i) {
      const TQuoteServerInfo server = comm_->GetServerInfo(i);
      if (server.state != 0 && server.state != 4) return false;
      if (server.state != 4) continue;
      if (static_cast<size_t>(i) < quotes_.size() && !quotes_[static_cast<size_t>(i)]->LoggedIn()) return false;
      const bool answers = std::find(silent.begin(), silent.end(), i) == silent.end();
      if (answers && server.lastReceiveTick < server.keepAliveTick) return false;
    }
    return true;
  }

  // Ticks the keep-alive by hand, each tick once the links settled from the one before
  // (`settled`, LinksSettled unless given: a test whose server holds a link in the middle
  // says when that link stands as the server leaves it).
  void Tick(int n = 1, const std::function<bool()>& settled = {}) {
    for (int i = 0; i < n; ++i) {
      comm_->KeepAliveTick(false);
      ASSERT_TRUE(WaitFor([&] { return settled ? settled() : LinksSettled(); }))
          << "tick " << i << ": the links did not settle; server 0 in state "
          << static_cast<int>(comm_->GetServerInfo(0).state) << ", session in state "
          << static_cast<int>(comm_->State());
    }
  }

  // Pushes the payload and the sentinel; the items queued for the payload.
  std::vector<TRealQueueItem> PushAndCollect(QuotePeer20& peer, const std::vector<uint8_t>& payload) {
    EXPECT_TRUE(peer.Push(payload));
    EXPECT_TRUE(peer.Push(kSentinel));
    std::vector<TRealQueueItem> items;
    bool done = false;
    WaitFor([&] {
      TRealQueueItem item;
      while (comm_->PopRealItem(item)) {
        if (item.kind == 6 && item.data == kSentinel) {
          done = true;
          break;
        }
        items.push_back(std::move(item));
      }
      return done;
    });
    EXPECT_TRUE(done);
    return items;
  }

  bool Saw(const std::string& line) {
    std::lock_guard guard(mutex_);
    return std::find(events_.begin(), events_.end(), line) != events_.end();
  }

  test::TempFolder folder_;
  TCodeHandler codes_;
  TMarTradeList times_;
  TQuotePrices prices_;
  LoginPeer20 login_;
  std::vector<std::unique_ptr<QuotePeer20>> quotes_;
  std::unique_ptr<TGeneralComm> comm_;
  std::atomic<int> realItems_{0};
  std::atomic<int> lost_{0};
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(QuoteLinksTest, LogsInToEachServerWithItsProofAndMarkets) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript b;
  b.markets = {0x32, 0x1C};
  LogInReady({a, b});
  EXPECT_TRUE(Saw("status " + std::to_string(csReady) + " 0"));

  for (const auto& peer : quotes_) {
    const auto logins = peer->Logins();
    ASSERT_EQ(logins.size(), 1u);
    const auto& login = logins[0];
    EXPECT_EQ(login.user, "trader");
    EXPECT_EQ(login.group, "grp");
    const TSha1Digest proof = QuoteLoginProof("trader", login.connectTime, kLoginToken);
    EXPECT_TRUE(std::equal(proof.begin(), proof.end(), login.proof.begin()));
    // Market 28 (0x1C) stays out; 0x28 stays in; unknown markets carry no version. (The
    // servers here serve other markets than 5, whose description files would be asked of
    // them on a side link.)
    ASSERT_EQ(login.markets.size(), 3u);
    EXPECT_EQ(login.markets[0], (std::pair<uint16_t, uint32_t>{1, 0xFFFFFFFF}));
    EXPECT_EQ(login.markets[1].first, 5);
    EXPECT_EQ(login.markets[2].first, 0x28);
    EXPECT_EQ(login.length, 97u);
  }
  std::string ip;
  uint16_t port = 0;
  ASSERT_TRUE(comm_->GetMarketServer(6, ip, port));
  EXPECT_EQ(port, quotes_[0]->Port());
  ASSERT_TRUE(comm_->GetMarketServer(0x32, ip, port));
  EXPECT_EQ(port, quotes_[1]->Port());
  EXPECT_FALSE(comm_->GetMarketServer(7, ip, port));
  EXPECT_LE(std::abs(comm_->MarketTimeOffset(6)), 5);
  EXPECT_EQ(comm_->ReconnectServer("127.0.0.1", quotes_[0]->Port()), 0);  // connected: nothing to do
  EXPECT_EQ(comm_->ReconnectServer("127.0.0.1", 1), 2);
  EXPECT_EQ(comm_->ReconnectServer("not an address", 1), 2);
}

TEST_F(QuoteLinksTest, RegistrationsGoOnlyToTheServerOfTheirMarketOverQuoteLinks) {
  const std::vector<uint32_t> ids = {MakeCodeId(6, 1), MakeCodeId(0x32, 2), MakeCodeId(9, 3), MakeCodeId(6, 4)};
  EXPECT_FALSE(comm_->RegisterCodes(ids));  // not ready
  QuoteScript a;
  a.markets = {6};
  QuoteScript b;
  b.markets = {0x32};
  LogInReady({a, b});

  EXPECT_FALSE(comm_->SetRealCodes(ids, 0));
  EXPECT_FALSE(comm_->RegisterCodes({}));
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1 && quotes_[1]->Registrations().size() == 1; }));
  EXPECT_EQ(quotes_[0]->Registrations()[0], (std::vector<uint32_t>{MakeCodeId(6, 1), MakeCodeId(6, 4)}));
  EXPECT_EQ(quotes_[1]->Registrations()[0], (std::vector<uint32_t>{MakeCodeId(0x32, 2)}));

  // The same list again sends nothing; a list without a server's markets clears it there.
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(comm_->RegisterCodes(std::vector<uint32_t>{MakeCodeId(6, 9)}));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 2 && quotes_[1]->Registrations().size() == 2; }));
  EXPECT_EQ(quotes_[0]->Registrations().size(), 2u);
  EXPECT_TRUE(quotes_[1]->Registrations()[1].empty());

  // At most 80 are kept.
  std::vector<uint32_t> many;
  for (uint16_t i = 0; i < 100; ++i) many.push_back(MakeCodeId(6, i));
  ASSERT_TRUE(comm_->RegisterCodes(many));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 3; }));
  EXPECT_EQ(quotes_[0]->Registrations()[2].size(), 80u);
  EXPECT_EQ(comm_->RealCodes().size(), 80u);
  // The login link, closed after the server list, never carried a registration.
  EXPECT_EQ(login_.OtherFrames(), 0);
}

TEST_F(QuoteLinksTest, PushesBecomeQueueItemsOnlyWhenWhole) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  QuotePeer20& peer = *quotes_[0];

  auto ticks = Command(103, {0});
  const TRealItem t1 = Item(5, 1, 9, 1234), t2 = Item(5, 2, 10, 99);
  AppendBytes(ticks, &t1, sizeof t1);
  AppendBytes(ticks, &t2, sizeof t2);
  ticks.insert(ticks.end(), 5, 0xEE);  // a partial item

  auto compact = Command(111, {0, 1});
  Append32(compact, MakeCodeId(6, 3));
  Append32(compact, 3'900'000'000u);
  compact.push_back(2);
  compact.push_back(9);
  Append32(compact, 500);
  compact.push_back(10);
  Append32(compact, 7);
  auto compactShort = Command(111, {0, 3});
  compactShort.insert(compactShort.end(), 9, 0);
  // One group can hold at most 255 items: a stream that unpacks to more is refused.
  auto compactBomb = Command(111, {2, 1});
  {
    std::vector<uint8_t> plain(9 + 5 * 255 + 600, 0);
    plain[8] = 255;
    const auto packed = LZRWCompressStream(plain, false);
    compactBomb.insert(compactBomb.end(), packed.begin(), packed.end());
  }

  auto packedPrices = [](size_t bytes) {
    auto out = Command(101, {1});
    std::vector<uint8_t> plain(bytes, 0x11);
    const auto packed = LZRWCompressStream(plain, true);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
  };
  auto prices123 = Command(123, {0, 0, 0});
  prices123.insert(prices123.end(), 161, 0x22);
  auto kind5 = Command(112, {0, 0, 'a', 'b', 'c'});

  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::vector<std::pair<uint16_t, size_t>> items;  // {kind, data bytes}
  };
  const Case cases[] = {
      {"ticks, a partial item dropped", ticks, {{0, 24}}},
      {"a tick push without items", Command(103, {0}), {}},
      {"compact ticks with their times", compact, {{0, 24}}},
      {"compact ticks whose headers do not fit", compactShort, {}},
      {"packed compact ticks beyond their groups", compactBomb, {}},
      {"packed prices of two records", packedPrices(322), {{1, 322}}},
      {"packed prices cut inside a record", packedPrices(300), {}},
      {"prices with a count of 0", prices123, {}},
      {"a market push too short to name its market", Command(121, {0, 5}), {}},
      {"the rest of 112", kind5, {{5, 3}}},
      {"a news push, whole", Command(131, {1, 2, 3}), {{12, 5}}},
      {"an unknown command", Command(999, {1, 2, 3}), {}},
      {"one byte", {0x67}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = PushAndCollect(peer, c.payload);
    ASSERT_EQ(items.size(), c.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].kind, c.items[i].first);
      EXPECT_EQ(items[i].data.size(), c.items[i].second);
    }
  }
  // The compact ticks carry one time per item.
  const auto items = PushAndCollect(peer, compact);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].times.size(), 8u);
  EXPECT_EQ(comm_->State(), stReady);
}

TEST_F(QuoteLinksTest, ServerClockOffsetsUseTheRealZoneBias) {
  // A half-hour zone: whole hours would put every server time 30 minutes off.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  EXPECT_LE(std::abs(comm_->MarketTimeOffset(6)), 5);

  auto time = Command(120, {0});
  const double hourAhead = 2.0 + (QuotePeer20::UtcSec1900Now() + 3600) / 86400.0;
  AppendBytes(time, &hourAhead, sizeof hourAhead);
  ASSERT_TRUE(quotes_[0]->Push(time));
  ASSERT_TRUE(WaitFor([&] { return std::abs(comm_->MarketTimeOffset(6) - 3600) <= 5; }));
  // A time that is no date changes nothing.
  auto nan = Command(120, {0});
  const double notANumber = std::nan("");
  AppendBytes(nan, &notANumber, sizeof notANumber);
  ASSERT_TRUE(quotes_[0]->Push(nan));
  PushAndCollect(*quotes_[0], Command(999));
  EXPECT_LE(std::abs(comm_->MarketTimeOffset(6) - 3600), 5);

  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(QuoteLinksTest, ALostServerComesBackAtOnceWithItsRegistrations) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript b;
  b.markets = {0x32};
  LogInReady({a, b});
  comm_->SetLoginWindowVisible(false);
  const std::vector<uint32_t> ids = {MakeCodeId(6, 1), MakeCodeId(0x32, 2)};
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1 && quotes_[1]->Registrations().size() == 1; }));

  quotes_[0]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 2; }));
  EXPECT_EQ(quotes_[0]->Connections(), 2);
  EXPECT_EQ(quotes_[0]->Registrations()[1], (std::vector<uint32_t>{MakeCodeId(6, 1)}));
  // Only the server that came back is asked again.
  EXPECT_EQ(quotes_[1]->Registrations().size(), 1u);
  EXPECT_EQ(comm_->State(), stReady);
  EXPECT_EQ(lost_.load(), 0);
  // The real-time queue tells the loss in its place, with the markets of the server lost.
  std::vector<std::vector<uint8_t>> losses;
  TRealQueueItem item;
  while (comm_->PopRealItem(item)) {
    if (item.kind == kQuoteLinkLostItem) losses.push_back(item.data);
  }
  EXPECT_EQ(losses, (std::vector<std::vector<uint8_t>>{{6, 0}}));
}

// A new login through the login window (the retry prompt's, after the background logins
// failed) reaches servers that hold no registration of it: each gets the instruments held,
// though the main window registers the same list again, which sends nothing.
TEST_F(QuoteLinksTest, ANewLoginThroughTheLoginWindowRegistersTheInstrumentsHeld) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  const std::vector<uint32_t> ids = {MakeCodeId(6, 1), MakeCodeId(6, 4)};
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1; }));

  LogIn(true);
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Logins().size() == 2 && comm_->State() == stReady; }));
  comm_->SetLoginWindowVisible(false);
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 2; }))
      << "the new login's server was never told the instruments";
  EXPECT_EQ(quotes_[0]->Registrations()[1], ids);
  EXPECT_TRUE(comm_->RegisterCodes(ids));
}

// A data request to the server's market holds a data link to the same address when the
// quote link goes: the server, which serves both, gets the login on the new quote link.
TEST_F(QuoteLinksTest, ALostServerComesBackWhileADataLinkToItIsOpen) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript b;
  b.markets = {0x32};
  LogInReady({a, b});
  comm_->SetLoginWindowVisible(false);
  const std::vector<uint32_t> ids = {MakeCodeId(6, 1), MakeCodeId(6, 2), MakeCodeId(0x32, 2)};
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1; }));
  THistoryRequest request{};
  request.Market = 6;
  request.CodeIndex = 1;
  ASSERT_EQ(comm_->RequestData(1, request, THistoryRange{rkBack, -1, 10}), 1);
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Connections() == 2; }));  // the data link
  quotes_[0]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 2; }))
      << "state " << static_cast<int>(comm_->GetServerInfo(0).state) << ", connections "
      << quotes_[0]->Connections() << ", logins " << quotes_[0]->Logins().size();
  EXPECT_EQ(quotes_[0]->Logins().size(), 2u);
  EXPECT_EQ(comm_->State(), stReady);
}

// A link that connects but never logs in (the server takes the connection and swallows
// the login, yet answers every keep-alive on it) is opened again after one keep-alive
// period: the server is never left waiting on a link that will not log in.
TEST_F(QuoteLinksTest, ALinkThatNeverLogsInIsOpenedAgainWithinAKeepAlivePeriod) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  ASSERT_TRUE(comm_->RegisterCodes(std::vector<uint32_t>{MakeCodeId(6, 1)}));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1; }));
  QuotePeer20& peer = *quotes_[0];
  QuoteScript mute = a;
  mute.fault = QuoteFault::kNoLoginReply;
  peer.SetScript(mute);
  peer.DropLink();
  ASSERT_TRUE(WaitFor([&] { return peer.Logins().size() == 2; }));  // the login it swallows
  peer.SetScript(a);
  // The link whose login was swallowed stands in state 2 until it is opened again; the
  // next one logs in. That link is told by its number: the server's count of connections
  // lags behind the session's connect, and a new link still logging in is not settled.
  const uint64_t swallowing = comm_->GetServerInfo(0).link;
  ASSERT_NO_FATAL_FAILURE(Tick(30, [&] {
    const TQuoteServerInfo server = comm_->GetServerInfo(0);
    return (server.state == 2 && server.link == swallowing) || LinksSettled();
  }));
  ASSERT_TRUE(WaitFor([&] { return peer.Registrations().size() == 2; }))
      << "connections " << peer.Connections() << ", logins " << peer.Logins().size() << ", state "
      << static_cast<int>(comm_->GetServerInfo(0).state);
  EXPECT_GE(peer.KeepAlives(), 1);  // the swallowing link was alive all along
  EXPECT_EQ(peer.Connections(), 3);
  EXPECT_EQ(comm_->State(), stReady);
  // The servers' log says why the link was opened again.
  std::ifstream log(folder_.Path() / "debug" / "servers.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("仍未登录(状态2),重新连接"), std::string::npos) << logged;
}

// A base-information side reply (command 110) for a market: its version, no newer file.
std::vector<uint8_t> SideReply(uint16_t market, uint32_t version) {
  std::vector<uint8_t> out = Command(110, {0, 0, 0});
  Append16(out, market);
  Append16(out, 0);
  Append32(out, version);
  return out;
}

// A quote server that serves market 5 takes the side request for the description files and
// never answers it: the side link used to stay open for the rest of the session, and every
// later side request found it taken. It is closed after a keep-alive period and the files
// are asked for again.
TEST_F(QuoteLinksTest, ASideRequestNobodyAnswersIsClosedAndAskedAgain) {
  for (const uint16_t market : {5, 50}) {
    const TCodeRecord42 code = Code(market, 0, "X");
    ASSERT_EQ(codes_.SetMarketCodes(Market(market, 1), std::span(&code, 1)), 0);
  }
  codes_.SetViewList("0005,0032");
  QuoteScript a;
  a.markets = {5};
  LogInReady({a});
  QuotePeer20& peer = *quotes_[0];
  ASSERT_TRUE(WaitFor([&] { return peer.SideRequests() == 1; }));
  EXPECT_TRUE(comm_->BaseInfoRunning());
  EXPECT_FALSE(comm_->RequestBaseInfo(comm_->GetServerInfo(0)));  // the link is taken

  QuoteScript answering = a;
  answering.sideReplies = {SideReply(5, 41), SideReply(6, 42), SideReply(50, 43)};
  peer.SetScript(answering);
  Tick(6);  // a whole keep-alive period: still waiting
  EXPECT_TRUE(comm_->BaseInfoRunning());
  EXPECT_EQ(peer.SideRequests(), 1);
  Tick(1);
  ASSERT_TRUE(WaitFor([&] { return !comm_->BaseInfoRunning(); }));
  EXPECT_EQ(peer.SideRequests(), 2);
  EXPECT_EQ(comm_->MarketFileVersion(5), 41);
  EXPECT_EQ(comm_->MarketFileVersion(50), 43);
  // The next side request finds the link free again.
  EXPECT_TRUE(comm_->RequestBaseInfo(comm_->GetServerInfo(0)));
  ASSERT_TRUE(WaitFor([&] { return !comm_->BaseInfoRunning(); }));
  EXPECT_EQ(peer.SideRequests(), 3);
  std::ifstream log(folder_.Path() / "debug" / "servers.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("基础信息请求7次保活计时仍未完成"), std::string::npos) << logged;
}

// The same loss again and again while the keep-alive ticks on its own thread, as it does in
// the program, every third time on a link whose login the server swallows: every time the
// server logs in again and gets its registrations, on one link at a time, none left open
// beside it.
TEST_F(QuoteLinksTest, ALostServerComesBackEveryTimeWhileTheKeepAliveTicks) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript b;
  b.markets = {0x32};
  LogInReady({a, b});
  comm_->SetLoginWindowVisible(false);
  // The ticker below ticks about once a millisecond: keep-alives and the limits in ticks
  // far enough apart for a loaded machine.
  comm_->SetKeepAliveTicks(500);
  const std::vector<uint32_t> ids = {MakeCodeId(6, 1), MakeCodeId(6, 7), MakeCodeId(0x32, 2)};
  ASSERT_TRUE(comm_->RegisterCodes(ids));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Registrations().size() == 1 && quotes_[1]->Registrations().size() == 1; }));
  QuotePeer20& peer = *quotes_[0];
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      comm_->KeepAliveTick(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  QuoteScript mute = a;
  mute.fault = QuoteFault::kNoLoginReply;
  constexpr int kDrops = 30;
  for (int drop = 1; drop <= kDrops; ++drop) {
    SCOPED_TRACE(drop);
    const bool swallowed = drop % 3 == 0;
    const size_t logins = peer.Logins().size();
    if (swallowed) peer.SetScript(mute);
    peer.DropLink();
    if (swallowed) {
      ASSERT_TRUE(WaitFor([&] { return peer.Logins().size() == logins + 1; }, 10000));
      peer.SetScript(a);
    }
    const bool back = WaitFor([&] { return peer.Registrations().size() == static_cast<size_t>(drop + 1); }, 15000);
    ASSERT_TRUE(back) << "server state " << static_cast<int>(comm_->GetServerInfo(0).state) << ", connections "
                      << peer.Connections() << ", logins " << peer.Logins().size();
    EXPECT_EQ(peer.Registrations().back(), (std::vector<uint32_t>{MakeCodeId(6, 1), MakeCodeId(6, 7)}));
  }
  stop = true;
  ticker.join();
  // One login on every connection: a link opened beside another would show as a
  // connection without a login.
  EXPECT_EQ(peer.Connections(), static_cast<int>(peer.Logins().size()));
  EXPECT_EQ(quotes_[1]->Registrations().size(), 1u);
  EXPECT_EQ(comm_->State(), stReady);
  EXPECT_EQ(comm_->LoggedInServers(), 2);
}

TEST_F(QuoteLinksTest, ASessionWithoutLiveServersIsNotReadyForRegistrations) {
  QuoteScript a;
  a.markets = {6};
  a.fault = QuoteFault::kNone;
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  // The server goes away for good: its port refuses from now on.
  const uint16_t port = quotes_[0]->Port();
  quotes_[0]->Stop();
  ASSERT_TRUE(WaitFor([&] { return comm_->State() != stReady; }));
  EXPECT_FALSE(comm_->RegisterCodes(std::vector<uint32_t>{MakeCodeId(6, 1)}));
  // Reopened by the keep-alive: five connects in a row, then the server is reported lost
  // and waits for a later tick.
  ASSERT_TRUE(WaitFor([&] {
    Tick();
    return lost_.load() >= 1;
  }));
  EXPECT_EQ(comm_->GetServerInfo(0).state, 0);
  EXPECT_EQ(comm_->GetServerInfo(0).port, port);
}

TEST_F(QuoteLinksTest, LinksThatKeepFailingAreRetriedLessAndLess) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript flaky;
  flaky.markets = {0x32};
  LogInReady({a, flaky});
  comm_->SetLoginWindowVisible(false);
  // From now on the second server accepts every login and closes the link at once.
  flaky.fault = QuoteFault::kCloseAfterLogin;
  quotes_[1]->SetScript(flaky);
  quotes_[1]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return quotes_[1]->Connections() >= 2; }));
  Tick(70);
  const int connections = quotes_[1]->Connections();
  // Reopened at once after every loss, it would have connected hundreds of times; with the
  // back-off (1, 2, 4 ... ticks) some seven times in 70 ticks.
  EXPECT_GE(connections, 4);
  EXPECT_LE(connections, 12);
  EXPECT_EQ(comm_->State(), stReady);  // the other server stayed
}

// The whole service goes away (its login server and its quote server) for a long while
// and comes back on its ports: the session, which kept asking, asks again within a tick
// or two of its return, however long it was gone, and its quotes are back. (A service that
// cannot be reached costs nothing to ask; the growing waits are for links that are taken
// and lost again.)
TEST_F(QuoteLinksTest, AServiceThatWasGoneLongIsAskedAgainSoonAfterItsReturn) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  QuotePeer20& quote = *quotes_[0];
  const uint16_t quotePort = quote.Port();
  const uint16_t loginPort = login_.Port();
  quote.Stop();
  login_.Stop();
  ASSERT_TRUE(WaitFor([&] { return comm_->LoggedInServers() == 0; }));
  Tick(70);
  EXPECT_GT(lost_.load(), 0);
  EXPECT_NE(comm_->State(), stReady);

  ASSERT_TRUE(login_.Start(loginPort));
  ASSERT_TRUE(quote.Start(quotePort));
  const int before = login_.Connections();
  int ticks = 0;
  while (login_.Connections() == before && ticks < 20) {
    Tick();
    ++ticks;
    WaitFor([&] { return login_.Connections() > before; }, 1000);
  }
  EXPECT_LE(ticks, 4) << "the session waited long to ask again";
  ASSERT_TRUE(WaitFor([&] { return comm_->State() == stReady && comm_->LoggedInServers() == 1; }));
}

TEST_F(QuoteLinksTest, KeepAlivesEveryPeriodAndASilentLinkIsReopened) {
  QuoteScript a;
  a.markets = {6};
  a.fault = QuoteFault::kSilentAfterLogin;
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  QuotePeer20& peer = *quotes_[0];
  const auto silent = [&] { return LinksSettled({0}); };
  Tick(5, silent);
  EXPECT_EQ(peer.KeepAlives(), 0);
  Tick(1, silent);
  ASSERT_TRUE(WaitFor([&] { return peer.KeepAlives() == 1; }));
  // Three keep-alive periods without a byte: the link is taken for dead and opened again.
  Tick(12, silent);
  EXPECT_EQ(peer.Connections(), 1);
  Tick(1, silent);
  ASSERT_TRUE(WaitFor([&] { return peer.Connections() == 2 && peer.Logins().size() == 2; }));
}

// While its market trades, a server whose prices stop coming is told within a keep-alive
// period: a link silent for two ticks is asked with a keep-alive of its own, and one that
// still says nothing a tick later counts as quiet, until its next frame. A server that
// answers is never quiet; one whose market does not trade now is not asked before the
// period's keep-alive (the sixth tick).
TEST_F(QuoteLinksTest, AServerWhosePricesStopWhileItsMarketTradesIsQuietWithinAKeepAlivePeriod) {
  ASSERT_EQ(times_.LoadFromBuffer(TradingAllDay({6, 7})), 0);
  QuoteScript stalled, answering, closed;
  stalled.markets = {6};
  answering.markets = {7};
  closed.markets = {0x32};
  LogInReady({stalled, answering, closed});
  comm_->SetLoginWindowVisible(false);
  quotes_[0]->Mute(true);
  quotes_[2]->Mute(true);
  // Each tick once the answering server's answers are in, as they are within the
  // program's seconds between ticks.
  const auto silent = [&] { return LinksSettled({0, 2}); };
  const auto keepAlives = [&] {
    return std::vector<int>{quotes_[0]->KeepAlives(), quotes_[1]->KeepAlives(), quotes_[2]->KeepAlives()};
  };
  Tick(1, silent);
  EXPECT_EQ(keepAlives(), (std::vector<int>{0, 0, 0}));
  Tick(1, silent);
  ASSERT_TRUE(WaitFor([&] { return keepAlives() == std::vector<int>{1, 1, 0}; })) << keepAlives()[0];
  EXPECT_EQ(comm_->QuietServers(), 0);
  Tick(1, silent);
  EXPECT_EQ(comm_->QuietServers(), 1);
  EXPECT_TRUE(comm_->GetServerInfo(0).quiet);
  EXPECT_FALSE(comm_->GetServerInfo(1).quiet);
  EXPECT_FALSE(comm_->GetServerInfo(2).quiet);
  Tick(2, silent);
  EXPECT_EQ(quotes_[2]->KeepAlives(), 0);
  Tick(1, silent);
  ASSERT_TRUE(WaitFor([&] { return quotes_[2]->KeepAlives() == 1; }));
  EXPECT_EQ(comm_->QuietServers(), 1);
  EXPECT_EQ(comm_->LoggedInServers(), 3) << "quiet, not yet taken for dead";

  quotes_[0]->Mute(false);
  ASSERT_TRUE(quotes_[0]->Push(kSentinel));
  ASSERT_TRUE(WaitFor([&] { return comm_->QuietServers() == 0; }));
}

// When a market opens, its servers have been silent since the period's keep-alive: silence
// alone is no stall. A server that answered that keep-alive is asked at the open and is
// quiet only once the probe went a tick unanswered; one that left it unanswered is quiet
// at the open.
TEST_F(QuoteLinksTest, AServerWhoseMarketOpensIsQuietOnlyOnceAKeepAliveWentUnanswered) {
  QuoteScript answered, unanswered;
  answered.markets = {6};
  unanswered.markets = {7};
  LogInReady({answered, unanswered});
  comm_->SetLoginWindowVisible(false);
  quotes_[1]->Mute(true);
  const auto silent = [&] { return LinksSettled({1}); };
  Tick(6, silent);  // the period's keep-alive, answered by the first server alone
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->KeepAlives() == 1 && quotes_[1]->KeepAlives() == 1; }));
  quotes_[0]->Mute(true);
  const auto quiet = [&] { return std::vector<bool>{comm_->GetServerInfo(0).quiet, comm_->GetServerInfo(1).quiet}; };
  Tick(3, [&] { return LinksSettled({0, 1}); });
  EXPECT_EQ(quiet(), (std::vector<bool>{false, false})) << "closed markets: nobody is asked";
  EXPECT_EQ(quotes_[0]->KeepAlives(), 1);

  ASSERT_EQ(times_.LoadFromBuffer(TradingAllDay({6, 7})), 0);
  Tick(1, [&] { return LinksSettled({0, 1}); });
  EXPECT_EQ(quiet(), (std::vector<bool>{false, true}));
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->KeepAlives() == 2; })) << "the open's probe";
  Tick(1, [&] { return LinksSettled({0, 1}); });
  EXPECT_EQ(quiet(), (std::vector<bool>{true, true}));
  EXPECT_EQ(comm_->QuietServers(), 2);
}

TEST_F(QuoteLinksTest, ARefusedProofEndsTheLoginThenANewLoginFetchesANewToken) {
  QuoteScript refusing;
  refusing.markets = {6};
  refusing.refusal = 1;
  StartServers({refusing});
  LogIn(true);
  // The only server refused: the login ends instead of waiting for ever.
  ASSERT_TRUE(WaitFor([&] { return Saw("status " + std::to_string(csLoginRefused) + " 9"); }));
  EXPECT_EQ(comm_->State(), stRefused);
  EXPECT_TRUE(Saw("status " + std::to_string(csServerLost) + " " +
                  std::to_string(ServerValue(0x0100007F, quotes_[0]->Port()))));
  EXPECT_EQ(comm_->OutstandingLogins(), 0);

  // In the background the session logs in again (a new token), never retrying the refused
  // server with the stale one, and waits longer after each failure.
  comm_->SetLoginWindowVisible(false);
  Tick(30);
  const int logins = login_.Connections();
  EXPECT_GE(logins, 3);
  EXPECT_LE(logins, 7);
  EXPECT_EQ(quotes_[0]->Connections(), logins);
}

TEST_F(QuoteLinksTest, OfflineStopsEveryReconnect) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  comm_->SetOffline(true);
  Tick(20);
  EXPECT_EQ(quotes_[0]->Connections(), 1);
  EXPECT_EQ(login_.Connections(), 1);
}

TEST_F(QuoteLinksTest, CodeTablesCountOnlyLoginsThatWaitForThem) {
  codes_.SetViewList("0005,0032");
  // A code table that is damaged: the table in use stays, and the server's login still
  // counts, so the login does not hang.
  QuoteScript damaged;
  damaged.markets = {6};
  damaged.codeChange = true;
  damaged.afterLogin = {Command(106, {0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF})};
  // A server that sends a code table by market.
  QuoteScript fresh;
  fresh.markets = {0x32};
  fresh.codeChange = true;
  fresh.afterLogin = {MarketCodes(107, 7, 0x32, 3)};
  LogInReady({damaged, fresh});
  EXPECT_EQ(codes_.GetCode(0x32, 2).has_value(), true);
  EXPECT_EQ(codes_.Version(), 7u);
  EXPECT_EQ(comm_->LoggedInServers(), 2);
}

TEST_F(QuoteLinksTest, UnaskedCodeTablesNeverFinishALogin) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript mute;
  mute.markets = {0x32};
  mute.fault = QuoteFault::kNoLoginReply;
  StartServers({a, mute});
  LogIn(true);
  ASSERT_TRUE(WaitFor([&] { return comm_->LoggedInServers() == 1 && quotes_[1]->Logins().size() == 1; }));
  // An unasked table and an empty delta from the server that logged in.
  PushAndCollect(*quotes_[0], MarketCodes(107, 3, 0x32, 2));
  PushAndCollect(*quotes_[0], MarketCodes(109, 4, 0, 0));
  EXPECT_EQ(comm_->OutstandingLogins(), 1);
  EXPECT_EQ(comm_->LoggedInServers(), 1);
  EXPECT_EQ(comm_->State(), stLoggedIn);
  EXPECT_FALSE(Saw("status " + std::to_string(csReady) + " 0"));
}

TEST_F(QuoteLinksTest, BroadcastsReachOnlyTheirAudience) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  auto broadcast = [](uint8_t audience, std::string_view group, std::string_view user, uint8_t id) {
    const auto notice = EncodeNotice(audience, group, user, false, id, {});
    auto out = Command(405, {0, 0, 0, 0});
    out.insert(out.end(), notice.begin() + 1, notice.end());  // the body, without the login link's command
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    bool reaches;
  };
  const Case cases[] = {
      {"everyone", broadcast(0, "", "", 1), true},
      {"our group", broadcast(1, "grp", "", 2), true},
      {"another group", broadcast(1, "other", "", 3), false},
      {"us", broadcast(2, "grp", "trader", 4), true},
      {"another user of our group", broadcast(2, "grp", "someone", 5), false},
      {"cut before its fixed part", Command(405, {0, 0, 0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PushAndCollect(*quotes_[0], c.payload);
    const uint8_t id = c.payload.size() > 45 ? c.payload[45] : 0;
    const auto seen = Saw("notify " + std::to_string(cnNoticeReady) + " " +
                          std::to_string(NoticeReadyValue(c.payload.size() > 6 ? c.payload[6] : 0, false, id)));
    EXPECT_EQ(seen, c.reaches);
  }
}

TEST_F(QuoteLinksTest, AServerLostDuringTheLoginIsCountedOnce) {
  QuoteScript a;
  a.markets = {6};
  QuoteScript mute;
  mute.markets = {0x32};
  mute.fault = QuoteFault::kNoLoginReply;
  StartServers({a, mute});
  LogIn(true);
  ASSERT_TRUE(WaitFor([&] { return comm_->LoggedInServers() == 1 && quotes_[1]->Logins().size() == 1; }));
  // The server that had logged in goes: the other login is still outstanding, so the login
  // neither ends nor counts the lost server as logged in.
  quotes_[0]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return comm_->LoggedInServers() == 0; }));
  EXPECT_EQ(comm_->OutstandingLogins(), 1);
  EXPECT_EQ(comm_->State(), stLoggedIn);
  EXPECT_FALSE(Saw("status " + std::to_string(csReady) + " 9"));
  EXPECT_EQ(quotes_[0]->Connections(), 1);  // the login window shows it; nothing reopens
}

TEST_F(QuoteLinksTest, SettlementsReachTheSubscribersThroughTheQueue) {
  std::vector<TCodeRecord42> records = {Code(6, 0, "C0"), Code(6, 1, "C1")};
  ASSERT_EQ(codes_.SetMarketCodes(Market(6, 2), records), 0);
  codes_.SetViewList("0006");
  prices_.ResizeMarket(-1);
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});

  TSettlementRecord settlement{};
  settlement.Market = 6;
  std::memcpy(settlement.Code, "C1", 2);
  settlement.Values[0] = 4321;
  auto push = Command(130, {0});
  AppendBytes(push, &settlement, sizeof settlement);
  const auto items = PushAndCollect(*quotes_[0], push);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, 0);
  ASSERT_GE(items[0].data.size(), sizeof(TRealItem));
  TRealItem first;
  std::memcpy(&first, items[0].data.data(), sizeof first);
  EXPECT_EQ(first.CodeId, MakeCodeId(6, 1));
  // A push cut inside a record changes nothing.
  push.pop_back();
  EXPECT_TRUE(PushAndCollect(*quotes_[0], push).empty());
}

TEST_F(QuoteLinksTest, KindRepliesWaitForTheirRequestAndGoWithTheirServer) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  const std::pair<uint16_t, uint8_t> entry{5, 1};
  const std::string key = KindRequestKey(3, std::span(&entry, 1));
  EXPECT_EQ(key, "03000501");
  ASSERT_TRUE(comm_->AddKindRequest(key, ServerValue(0x0100007F, quotes_[0]->Port())));
  EXPECT_FALSE(comm_->AddKindRequest(key, 0));

  auto reply = Command(125, {0, 9, 0, 1, 3, 0});
  Append16(reply, 5);
  Append16(reply, 2);
  reply.push_back(0);
  reply.push_back(0);
  Append32(reply, 70);
  Append32(reply, 80);
  auto shortReply = reply;
  shortReply.resize(reply.size() - 1);
  PushAndCollect(*quotes_[0], shortReply);
  TKindReply taken;
  EXPECT_FALSE(comm_->TakeKindRequest(key, taken));
  PushAndCollect(*quotes_[0], reply);
  ASSERT_TRUE(comm_->TakeKindRequest(key, taken));
  EXPECT_EQ(taken.values, (std::vector<uint32_t>{70, 80}));
  EXPECT_EQ(taken.tag, 9);
  EXPECT_FALSE(comm_->TakeKindRequest(key, taken));

  // A lost link takes its server's requests with it.
  ASSERT_TRUE(comm_->AddKindRequest(key, ServerValue(0x0100007F, quotes_[0]->Port())));
  quotes_[0]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return comm_->PendingKindRequests() == 0; }));
}

TEST_F(QuoteLinksTest, ANewSessionTokenProvesTheNextLoginAndIsNeverWritten) {
  QuoteScript a;
  a.markets = {6};
  LogInReady({a});
  comm_->SetLoginWindowVisible(false);
  constexpr uint32_t kNewToken = 0xABCDEF12;
  auto change = Command(126, {0, 4, 0, 0, 0, 0});
  Append32(change, kNewToken);
  PushAndCollect(*quotes_[0], change);
  EXPECT_EQ(comm_->SessionToken(), kNewToken);

  quotes_[0]->DropLink();
  ASSERT_TRUE(WaitFor([&] { return quotes_[0]->Logins().size() == 2; }));
  const auto login = quotes_[0]->Logins()[1];
  const TSha1Digest proof = QuoteLoginProof("trader", login.connectTime, kNewToken);
  EXPECT_TRUE(std::equal(proof.begin(), proof.end(), login.proof.begin()));

  for (const auto& file : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& token : {std::to_string(kNewToken), std::string("ABCDEF12"),
                                     std::to_string(kLoginToken), std::string("5EC0DE01")}) {
      EXPECT_EQ(text.find(token), std::string::npos) << file.path() << " holds " << token;
    }
  }
}

TEST(RetryLoginText, NamesTheFailureThatHappened) {
  const struct {
    uint16_t lastError;
    const char* text;
  } cases[] = {
      {256, "连接站点没有成功,您想继续尝试登录吗?"},
      // The link failed after connecting: a communication error, not refusal 1's text.
      {257, "登录没有成功,错误信息是:通讯错误\r\n您想继续尝试登录吗?"},
      {2, "登录没有成功,错误信息是:不存在这样的用户!\r\n您想继续尝试登录吗?"},
      {11, "登录没有成功,错误信息是:系统正在维护,请稍后再试!\r\n您想继续尝试登录吗?"},
      {40, "登录没有成功,错误信息是:其他错误:40\r\n您想继续尝试登录吗?"},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryLoginText(c.lastError), c.text) << c.lastError;
}

TEST_F(QuoteLinksTest, TheRetryPromptAsksOnceUntilAnswered) {
  StartServers({});
  std::vector<std::string> asked;
  bool answer = false;
  auto ask = [&](const std::string& text) {
    asked.push_back(text);
    // A second prompt raised while this one is open is not shown.
    EXPECT_FALSE(comm_->PromptRetryLogin([](const std::string&) { return true; }));
    return answer;
  };
  // The login server closes the link after the request: 257.
  LoginScript lost;
  lost.fault = peers::LoginFault::kCloseOnRequest;
  login_.SetScript(lost);
  LogIn(false);
  ASSERT_TRUE(WaitFor([&] { return comm_->LastError() == kLastErrorLinkFailed; }));
  EXPECT_FALSE(comm_->PromptRetryLogin(ask));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], RetryLoginText(kLastErrorLinkFailed));
  // Declined: no prompt until the next login starts.
  EXPECT_FALSE(comm_->PromptRetryLogin(ask));
  EXPECT_EQ(asked.size(), 1u);
  LogIn(false);
  answer = true;
  ASSERT_TRUE(WaitFor([&] { return comm_->LastError() == kLastErrorLinkFailed; }));
  EXPECT_TRUE(comm_->PromptRetryLogin(ask));
  EXPECT_TRUE(comm_->PromptRetryLogin(ask));  // accepted: the next failure may ask again
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace qerno::service
