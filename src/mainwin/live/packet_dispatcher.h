#pragma once
// TfrmMain.PacketArrive: every protocol 1.9 datagram of the site that the login window
// does not consume itself. It takes datagrams from the current site only, shows notices,
// reports refused requests, stores pushed files, keeps the news, follows the session, and
// runs quote batches through the live road: announce, store, announce, and feed the
// neighbours of each item in a fixed order.
//
// Nothing here waits or opens a box while a datagram is handled: notices show once the
// handler returned, and a login the session needs is work of its own, whose reply comes
// like any other datagram. Every datagram is read from a buffer of its own call all the
// same.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/main_commands.h"
#include "mainwin/main_view.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/live/pushed_files.h"
#include "mainwin/live/recent_sequences.h"
#include "quotechannel/protocol/session_globals.h"

namespace qerno::charts {
class TMDParser;
}

namespace qerno::mainwin {

struct TMainSettings;

// Protocol commands the dispatcher handles.
inline constexpr int ccQuoteBatch = 1;
inline constexpr int ccUnconfirmedQuotes = 10;
inline constexpr int ccTimedQuoteBatch = 111;
inline constexpr int ccTradeData = 15;
inline constexpr int ccDayData = 31;
inline constexpr int ccDepthList = 56;
inline constexpr int ccPriceStats = 60;
inline constexpr int ccNewsMenu = 100;
inline constexpr int ccLiveHeadline = 102;
inline constexpr int ccHeadlineBlock = 103;
inline constexpr int ccDownload = 150;
inline constexpr int ccUnregister = 10010;
inline constexpr int ccNotice1 = 2001;
inline constexpr int ccNotice2 = 2002;

inline constexpr size_t kHeadlineBytes = 128;
inline constexpr size_t kBatchHeaderBytes = 16;
inline constexpr size_t kTimedBatchHeaderBytes = 24;
inline constexpr size_t kTimedItemBytes = 8;
// A heartbeat reply's Session above this says the site lost the session; a login that
// gives such a number is refused.
inline constexpr uint32_t kMaxLiveSession = 65000;
// Batch sequences remembered per session against replays.
inline constexpr size_t kRememberedSequences = 8192;

class TPacketDispatcher {
 public:
  TPacketDispatcher(TPageSystem& pages, TMainCommands& commands, TMainView& view,
                    const TMainSettings& settings);
  ~TPacketDispatcher();
  TPacketDispatcher(const TPacketDispatcher&) = delete;
  TPacketDispatcher& operator=(const TPacketDispatcher&) = delete;

  // The packet event: one datagram and the sender's dotted address.
  void PacketArrive(std::span<const uint8_t> datagram, std::string_view fromAddress);
  // A datagram the protocol 2.0 adapter rebuilt in this process: it has no sender to check,
  // and a site of protocol 2.0 alone has no protocol 1.9 address to check it against.
  void AdapterPacketArrive(std::span<const uint8_t> datagram);

  // A new login: the news index starts again, the replay memory and the pushed-file
  // ranges of the old session are dropped, and datagrams reach the dispatcher again
  // (a forced logout unhooks them).
  void SessionStarted();
  bool DatagramsHooked() const { return hooked_; }
  // 退出登录 and 连接站点 (protocol 1.9): the site is told, and the session ends here at
  // once, as when the site ends it, whether or not its answer comes: no datagram reaches
  // the dispatcher and no request goes out until the next login, and nothing logs in
  // again by itself (the heartbeat of a session the site forgot would).
  void LogOut();

  // Announces the open, high and low a last-price item implies (before it is stored).
  void DeriveOpenHighLow(const TQuoteUpdateItem& item);
  // Every composite from its legs' records (after a quote list was loaded).
  void RecomputeComposites();

  void SetLoginWindow(TLoginWindowLink* login) { login_ = login; }
  void SetOrderEntry(TOrderEntry* orderEntry) { orderEntry_ = orderEntry; }

  // Seams to the channel, replaced by tests; the defaults are the channel's.
  std::function<bool(int16_t command, int32_t value, int32_t param)> SendUdp;
  std::function<bool(int codeIndex)> IsSubscribed;
  // The address datagrams must come from: the site's resolved address.
  std::function<std::string()> SiteAddressText;
  // The protocol 2.0 adapter's address of a news item.
  std::function<std::string(int newsNumber)> GetNewsUrl;
  // Empties "Daily\" when a server time heard late moves the trading day.
  std::function<void()> ClearDailyFiles;

  // The comparison view's series (chart layer): whether they are intraday series, and
  // the code of each.
  bool ComparisonIntraday = true;
  std::vector<int> ComparisonCodes;
  // Set by ShowPage when a page other than "当日走势" holds intraday charts.
  bool IntradayChartPage = false;
  // 0 follow trades, 1 the bid, 2 the ask.
  int TickPriceMode = 0;

  int32_t LastBatchSequence = 0;

 private:
  struct TContext;

  void Dispatch(TContext& ctx);
  void ShowLoginResult(int command, int32_t value, int result);
  void StoreQuoteList(TContext& ctx, bool depth);
  void TradeData(TContext& ctx);
  void DayData(TContext& ctx);
  void PriceStats(TContext& ctx);
  void NewsMenu(TContext& ctx);
  void LiveHeadline(TContext& ctx);
  void HeadlineBlock(TContext& ctx);
  void Download(TContext& ctx);
  void ServerInfo(TContext& ctx);
  void Heartbeat(TContext& ctx);
  void LateLogin(TContext& ctx);
  void Unregister(TContext& ctx);
  // The site says it heard no heartbeat: the login window tells so and comes up.
  void ClientTimedOut();
  // A session that ended without the user: the reconnect the user chose (断线自动连接)
  // runs, and when every attempt failed its countdown starts and `showEnd` shows the end;
  // without it, `showEnd` at once.
  void FollowLostSession(std::function<void()> showEnd);
  void ForcedLogout(TContext& ctx);

  // Live batches.
  void Batch(TContext& ctx);
  void Item(TContext& ctx, TQuoteUpdateItem item);
  void FeedArrays(const TQuoteUpdateItem& item);
  // The intraday page follows its instrument's trading day to the next one, with the first
  // item of it.
  void FollowIntradayDay(int code, int itemMinute);
  void FeedComposites(const TQuoteUpdateItem& item);
  // A new session (SessionsOpened moved on) starts what the dispatcher holds of one.
  void FollowSession();
  void ForgetSession();
  bool SequenceApplied(int32_t sequence);
  void RememberSequence(int32_t sequence);

  int32_t RandomBelow(int32_t bound);

  TPageSystem& pages_;
  TMainCommands& commands_;
  TMainView& view_;
  const TMainSettings& settings_;
  TLoginWindowLink* login_ = nullptr;
  TOrderEntry* orderEntry_ = nullptr;
  TPushedFiles files_;
  bool hooked_ = true;
  // A repaint of the pages after quote lists that came whole in one datagram waits for
  // the end of the turn (PostToGui); the token tells the posted work the dispatcher went.
  bool repaintPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<charts::TMDParser> parser_;
  std::unique_ptr<charts::TMDParser> recomputeParser_;
  // The session whose batches, headlines and files the dispatcher holds (SessionsOpened's
  // count of it).
  uint64_t session_ = channel::SessionsOpened;
  TRecentSequences appliedSequences_{kRememberedSequences};
  // The item minute and instrument whose trading day FollowIntradayDay last looked at.
  int dayCheckedMinute_ = -1;
  int dayCheckedCode_ = -1;
};

// Random numbers from the system's cryptographic source.
uint32_t SecureRandom();

// The address the site's datagrams come from: the one the channel resolved the site to,
// or the site's own address before the channel has one. Whatever hands datagrams to the
// dispatcher on the site's behalf names this sender, so the sender check lets them in.
std::string SiteSenderAddress();

}  // namespace qerno::mainwin
