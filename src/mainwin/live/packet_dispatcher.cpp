#include "mainwin/live/packet_dispatcher.h"

#include <sys/random.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "formula/md_parser.h"
#include "mainwin/main_settings.h"
#include "mainwin/news_state.h"
#include "mainwin/live/packet_dispatcher_p.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/gui_thread.h"
#include "platform/ini_file.h"
#include "platform/net_common.h"
#include "platform/text_codec.h"
#include "quotechannel/login/login_exchange.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/period_files.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_files.h"
#include "quotechannel/store/string_helpers.h"
#include "quotechannel/store/trade_time.h"
#include "quotechannel/store/trading_day.h"

namespace qerno::mainwin {

namespace {

std::string TextUpToNul(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

uint32_t SecureRandom() {
  uint32_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  std::random_device device;  // the kernel's source as well, through another door
  return device();
}

std::string SiteSenderAddress() {
  if (channel::UdpChannel && channel::UdpChannel->Remote().address != 0) {
    return platform::Ipv4ToText(channel::UdpChannel->Remote().address);
  }
  return channel::SiteAddress;
}

int32_t TPacketDispatcher::RandomBelow(int32_t bound) {
  return bound <= 0 ? 0 : static_cast<int32_t>(SecureRandom() % static_cast<uint32_t>(bound));
}

TPacketDispatcher::TPacketDispatcher(TPageSystem& pages, TMainCommands& commands, TMainView& view,
                                     const TMainSettings& settings)
    : SendUdp([](int16_t c, int32_t v, int32_t p) { return channel::SendUdpRequest(c, v, p); }),
      IsSubscribed([](int code) { return channel::IsSubscribed(code); }),
      SiteAddressText(SiteSenderAddress),
      ClearDailyFiles([] { channel::ClearDailyFolder(); }),
      pages_(pages),
      commands_(commands),
      view_(view),
      settings_(settings),
      parser_(std::make_unique<charts::TMDParser>()),
      recomputeParser_(std::make_unique<charts::TMDParser>()) {}

TPacketDispatcher::~TPacketDispatcher() { *alive_ = false; }

void TPacketDispatcher::SessionStarted() {
  hooked_ = true;
  ForgetSession();
}

void TPacketDispatcher::LogOut() {
  if (SendUdp) SendUdp(channel::ccLogout, 0, 0);
  hooked_ = false;
  channel::SessionId = 0;
  channel::HeartbeatSession = 0;
  channel::DropPendingRequests();
  if (login_) {
    login_->EndSession();
    login_->SetStatus("已退出登录");
  }
  commands_.SendText(mcStatusText, "已退出登录");
}

void TPacketDispatcher::ForgetSession() {
  LastNewsIndex = 0;
  FirstHeadlineSeen = false;
  appliedSequences_.Clear();
  LastBatchSequence = 0;
  files_.Clear();
  session_ = channel::SessionsOpened;
}

void TPacketDispatcher::FollowSession() {
  // What a session numbers (its batches, its headlines) and the files it pushes are its
  // own: a new one starts them afresh whichever way it came (the quick reconnect tells no
  // one here), also when a site that restarted gave it the number of the session before
  // and numbers everything from 1 again. None of the old numbers is taken for a replay.
  if (session_ != channel::SessionsOpened) ForgetSession();
}

void TPacketDispatcher::PacketArrive(std::span<const uint8_t> datagram, std::string_view fromAddress) {
  if (!hooked_) return;
  if (datagram.size() > channel::kMaxDatagramBytes) return;  // the channel delivers none
  const std::string site = SiteAddressText ? SiteAddressText() : channel::SiteAddress;
  if (site.empty() || fromAddress != site) return;
  AdapterPacketArrive(datagram);
}

void TPacketDispatcher::AdapterPacketArrive(std::span<const uint8_t> datagram) {
  if (!hooked_) return;
  if (datagram.size() > channel::kMaxDatagramBytes) return;
  if (datagram.size() < sizeof(channel::TUdpReplyHeader)) return;

  TContext ctx;  // this call's own copy of the datagram
  std::memcpy(ctx.buffer.data(), datagram.data(), datagram.size());
  ctx.length = datagram.size();
  std::memcpy(&ctx.header, ctx.buffer.data(), sizeof ctx.header);
  FollowSession();

  const int command = ctx.header.Command;
  if (command == ccNotice1 || command == ccNotice2) {
    // Shown once this handler returned: a box opened here would hold the socket unread.
    view_.Notice(TextUpToNul(ctx.Data().subspan(sizeof(channel::TUdpReplyHeader))), "通知", false);
    return;
  }
  if (ctx.header.Result != 0) {
    ShowLoginResult(command, ctx.header.Value, ctx.header.Result);
    return;
  }
  Dispatch(ctx);
  if (ctx.sendStatus && !ctx.status.empty()) commands_.SendText(mcStatusText, ctx.status);
}

void TPacketDispatcher::Dispatch(TContext& ctx) {
  switch (ctx.header.Command) {
    case ccQuoteBatch:
    case ccUnconfirmedQuotes:
    case ccTimedQuoteBatch:
      if (channel::SessionId <= 0) {
        ctx.sendStatus = false;
        return;
      }
      Batch(ctx);
      return;
    case ccTradeData: TradeData(ctx); return;
    case ccDayData: DayData(ctx); return;
    case 50:
    case 51:
    case 52:
    case 54: StoreQuoteList(ctx, false); return;
    case ccDepthList: StoreQuoteList(ctx, true); return;
    case ccPriceStats: PriceStats(ctx); return;
    case ccNewsMenu: NewsMenu(ctx); return;
    case ccLiveHeadline: LiveHeadline(ctx); return;
    case ccHeadlineBlock: HeadlineBlock(ctx); return;
    case ccDownload: Download(ctx); return;
    case channel::ccSetCodeList: return;
    case channel::ccSetQuoteMode: view_.SetProgress(0); return;
    case channel::ccServerInfo: ServerInfo(ctx); return;
    case 2000: return;  // read and ignored: nothing of this system shows it
    case channel::ccLogout: ForcedLogout(ctx); return;
    case channel::ccHeartbeat: Heartbeat(ctx); return;
    case ccUnregister: Unregister(ctx); return;
    case channel::ccLogin: LateLogin(ctx); return;
    default: return;
  }
}

void TPacketDispatcher::ShowLoginResult(int command, int32_t value, int result) {
  auto showIfHidden = [&] {
    if (login_ && !login_->IsVisible()) login_->ShowModal();
  };
  auto status = [&](const std::string& text) {
    if (login_) login_->SetStatus(text);
  };
  switch (result) {
    case 1:
      status("用户名或密码错误");
      channel::SessionSeed = RandomBelow(60000);
      if (login_) {
        if (login_->IsVisible()) login_->Focus();
        else login_->ShowModal();
      }
      break;
    case 2:
      showIfHidden();
      channel::SessionSeed = RandomBelow(60000);
      status("此帐号达到了最大登录数");
      break;
    case 11:
      if (value == 0 || value == 1) {
        status(value == 0 ? "抱歉！此客户已经登录" : "抱歉！此客户已经在别的服务器登录");
        showIfHidden();
      }
      break;
    case 12:
      status("服务器配置错误，请与系统管理员联系");
      showIfHidden();
      break;
    case 13:
      status("抱歉！你的账号已经过期了");
      showIfHidden();
      break;
    default:
      break;
  }
}

// A header Value that names an instrument must address the tables; the file name and the
// announcement then use the same code.
static std::optional<int> HeaderCode(const channel::TUdpReplyHeader& header) {
  if (!channel::IsValidCodeIndex(header.Value)) return std::nullopt;
  return header.Value;
}

void TPacketDispatcher::TradeData(TContext& ctx) {
  const auto code = HeaderCode(ctx.header);
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!code || !block) return;
  const auto name = channel::CodeFileComponent(*code);
  if (!name) return;
  if (files_.Store(platform::AppPath("temp\\" + *name + ".Acc"), *block) == TBlockResult::kComplete) {
    commands_.Send(mcTradeFileArrived, *code);
  }
}

void TPacketDispatcher::DayData(TContext& ctx) {
  const auto code = HeaderCode(ctx.header);
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!code || !block) return;
  const auto name = channel::CodeFileComponent(*code);
  if (!name) return;
  if (files_.Store(platform::AppPath("TEMP\\" + *name + ".Day"), *block) != TBlockResult::kComplete) return;
  for (int kind = 0; kind <= 2; ++kind) channel::BuildPeriodFile(*code, kind, false, 0);
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(*code);
  item.FieldId = 1;
  commands_.SendItem(mcFileArrived, item);
}

void TPacketDispatcher::StoreQuoteList(TContext& ctx, bool depth) {
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!block) return;
  const auto file = platform::AppPath(depth ? "TEMP\\PricesList_Depth.dat" : "TEMP\\PricesList.dat");
  // A list that comes whole in one block (the 2.0 service's records, eight instruments a
  // datagram, several times a second) is applied from the datagram: the file is only where
  // the blocks of a longer list gather, and writing and renaming it on this thread waits
  // for the disk. The block begins the file anew as a stored one does.
  const std::string_view whole = block->block.Offset == 0 && block->data.size() == block->block.TotalSize
                                     ? std::string_view(reinterpret_cast<const char*>(block->data.data()), block->data.size())
                                     : std::string_view();
  if (!whole.empty()) {
    files_.Forget(file);
  } else if (files_.Store(file, *block) != TBlockResult::kComplete) {
    return;
  }
  if (depth) {
    if (whole.empty()) {
      channel::LoadDepthFile(file, false);
    } else {
      channel::ApplyDepthRecords(whole, false);
    }
  } else {
    if (whole.empty()) {
      channel::LoadQuoteFile(file, channel::TL_Show);
    } else {
      channel::ApplyQuoteRecords(whole, channel::TL_Show);
    }
    if (channel::TL_Show) RecomputeComposites();
    if (pages_.CurrentCaption().find("报表") != std::string::npos) {
      // A repaint reads a report's list again, which would take a tick list's live ticks out
      // of it: the report hears of its instrument's quote as of a live item instead, so that
      // a day list's running day reaches a record asked again after items were lost.
      const int code = channel::CurrentCodeIndex;
      if (!channel::IsValidCodeIndex(code)) return;
      TQuoteUpdateItem item{};
      item.Minute = static_cast<uint16_t>(channel::CurrentTradeMinute);
      item.CodeIndex = static_cast<uint16_t>(code);
      item.FieldId = channel::kFieldLast;
      item.Value = channel::QuoteTable[static_cast<size_t>(code)].Last;
      pages_.BroadcastPageCommand(nullptr, pcAfterQuote, item);
      return;
    }
  }
  if (whole.empty()) {
    pages_.BroadcastPageCommand(nullptr, pcRepaint, TQuoteUpdateItem{});
    return;
  }
  // A list of many instruments comes as one datagram for every eight: the pages repaint
  // once for all the datagrams that come in a turn, when it ends.
  if (repaintPosted_) return;
  repaintPosted_ = true;
  platform::PostToGui([this, alive = std::weak_ptr<bool>(alive_)] {
    const auto held = alive.lock();
    if (!held || !*held) return;
    repaintPosted_ = false;
    if (pages_.CurrentCaption().find("报表") != std::string::npos) return;
    pages_.BroadcastPageCommand(nullptr, pcRepaint, TQuoteUpdateItem{});
  });
}

void TPacketDispatcher::PriceStats(TContext& ctx) {
  const auto code = HeaderCode(ctx.header);
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!code || !block) return;
  const auto file = platform::AppPath("daily\\" + std::to_string(*code) + ".prs");
  // Announced only once whole: the statistics module reads the file when told.
  if (files_.Store(file, *block) != TBlockResult::kComplete) return;
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(*code);
  item.FieldId = 11;
  commands_.SendItem(mcFileArrived, item);
}

void TPacketDispatcher::NewsMenu(TContext& ctx) {
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!block) return;
  const auto file = platform::AppPath("News\\Dir.txt");
  if (files_.Store(file, *block) != TBlockResult::kComplete) return;
  NewsDirectory.clear();
  NewsIndexRequested = true;
  if (auto bytes = platform::ReadWholeFile(file, kMaxPushedFileBytes)) {
    NewsDirectory = SplitLines(platform::GbkToUtf8(*bytes));
  }
  if (SendUdp) SendUdp(channel::ccSetNewsIndex, static_cast<int32_t>(NewsDirectory.size()), 0);
  commands_.Send(mcReloadNewsLists);
}

void TPacketDispatcher::LiveHeadline(TContext& ctx) {
  if (CompanyNewsMode != 0 || channel::NewsFavouritesMode) {
    ctx.sendStatus = false;
    return;
  }
  channel::LastReceiveTick = platform::GetTickCount();
  const auto body = ctx.Data().subspan(sizeof(channel::TUdpReplyHeader));
  const std::string headline = TextUpToNul(body.first(std::min(body.size(), kHeadlineBytes)));
  if (FirstHeadlineSeen && !view_.TickerIsRed()) view_.SetTickerText(JoinLines(headline));
  FirstHeadlineSeen = true;

  const int32_t value = ctx.header.Value;
  if (NewsDirectory.empty() || int64_t{value} <= int64_t{LastNewsIndex}) {
    ctx.sendStatus = false;
    return;
  }
  const int n = NewsNumberOf(headline);
  const int last = NewsNumberOf(NewsDirectory.back());
  ReceivedHeadlines.push_back(headline);
  if (settings_.Run20ServerCAP) {
    NewsDirectory.push_back(headline);
    const std::string url = GetNewsUrl ? GetNewsUrl(n) : std::string();
    platform::IniFile ini(platform::AppPath("news\\NewsURL.ini"));
    ini.WriteString("NewsURL", std::to_string(n), url);
  } else {
    if (last >= n && last - n < 50) {  // a repeat; a number that wrapped past 999 is new
      ctx.sendStatus = false;
      return;
    }
    NewsDirectory.push_back(headline);
  }
  AppendNewsCategoryLine(headline);
  const std::string filter(channel::TrimText(view_.NewsFilterText()));
  if (!view_.NewsFilterChecked() || filter.empty() || headline.find(filter) != std::string::npos) {
    commands_.SendText(mcNewsHeadline, headline);
  }
  LastNewsIndex = value;
  if (SendUdp) SendUdp(channel::ccSetNewsIndex, Wrap32(int64_t{value} + 1), 0);
}

void TPacketDispatcher::HeadlineBlock(TContext& ctx) {
  const auto block = DecodeBlock(ctx.Data(), kMaxHeadlineBlockBytes);
  if (!block) return;
  const std::string text = platform::GbkToUtf8(
      std::string_view(reinterpret_cast<const char*>(block->data.data()), block->data.size()));
  std::vector<std::string> lines = SplitLines(text);
  NewsDirectory.insert(NewsDirectory.begin(), lines.begin(), lines.end());
  const int n = lines.empty() ? 0 : NewsNumberOf(lines.back());
  if (SendUdp) SendUdp(channel::ccSetNewsIndex, n, 0);
  commands_.SendItem(mcNewsIndexArrived, TQuoteUpdateItem{});
}

void TPacketDispatcher::Download(TContext& ctx) {
  const auto block = DecodeBlock(ctx.Data(), kMaxFileBlockBytes);
  if (!block) return;
  // Below the program folder, never the process's current folder.
  if (files_.Store(platform::AppPath("abc.exe"), *block) == TBlockResult::kComplete && login_) {
    login_->SetStatus("下载完毕!");
  }
}

void TPacketDispatcher::ServerInfo(TContext& ctx) {
  const auto view = channel::DecodeServerInfoBlock(ctx.Data());
  if (!view || !channel::StoreServerInfoBlock(*view)) return;
  // A site that sends the information in blocks is asked for the rest, as the login asks.
  if (!settings_.Run20ServerCAP) {
    if (const auto next = channel::NextServerInfoOffset(*view); next && SendUdp) {
      SendUdp(channel::ccServerInfo, ctx.header.Value, *next);
    }
  }
  // The server's time is the one the blocks of this run named, never the file's of an
  // earlier run. Under 1.9 a reply that comes here came late or was asked again while the
  // login heard none (the main timer asks until one comes); one that comes once a time was
  // heard moves no clock that runs. The 2.0 service answers at once, with its own clock.
  const auto time = channel::TakeServerInfoTime();
  if (settings_.Run20ServerCAP) channel::ServerInfo = channel::LoadServerInfo(platform::AppPath("ServerInfo.dat"));
  if (!time || (!settings_.Run20ServerCAP && channel::ServerClockSet())) return;
  if (!channel::SetServerClock(*time)) return;
  channel::CurrentTradeMinute = channel::TimeToTradeMinute(*time);
  // The program's clock moves to the server's: the day follows it, and what was kept of a
  // day the clock named before goes, as when a day ends.
  const int32_t before = channel::TradingDateNumber;
  if (channel::FollowServerDay() && before != 0 && ClearDailyFiles) ClearDailyFiles();
  view_.SetDateText(channel::DateStatusText);
}

void TPacketDispatcher::Heartbeat(TContext& ctx) {
  channel::LastReceiveTick = platform::GetTickCount();
  if (ctx.header.Session <= kMaxLiveSession) {
    ctx.status = "服务正常";
    // The site knows this session: the heartbeats it sent are answered (the site answers
    // them in turn), and a "lost" reply that comes later answers none of them.
    if (channel::SessionId > 0 && ctx.header.Session == static_cast<uint32_t>(channel::SessionId)) {
      channel::HeartbeatSession = 0;
    }
    return;
  }
  // Only a session whose heartbeat still waits for its answer has anything lost to hear of:
  // a reply to a heartbeat of the session before (sessions 1 and 2 each ending the next),
  // one while the new login runs, or one after this session's heartbeat was answered as
  // known, ends nothing.
  if (channel::SessionId <= 0 || channel::HeartbeatSession != channel::SessionId) return;
  channel::HeartbeatSession = 0;
  ctx.status = "心跳重连";
  channel::SessionSeed = RandomBelow(888888);
  channel::ProgramUpdateExit = false;
  channel::SessionId = 0;
  const int32_t param =
      channel::SiteCompanyId >= 0 ? channel::SiteCompanyId : RandomBelow(888888) + 100;
  // The login goes out and this handler returns: its reply comes through the channel like
  // any other datagram. One that never comes, or a refusal, leaves no session: what follows
  // is what follows any lost session, the reconnect the user chose or the login window,
  // whose status line already says why.
  if (login_) {
    login_->LogInAgain(channel::ClientId, param, [this](bool opened) {
      if (opened) {
        SessionStarted();
        return;
      }
      if (channel::SessionId > 0 || channel::AppClosing) return;
      FollowLostSession([this] {
        if (login_ && !login_->IsVisible()) login_->ShowModal();
      });
    });
  }
}

void TPacketDispatcher::FollowLostSession(std::function<void()> showEnd) {
  if (!login_) return;
  if (!login_->AutoReconnectChecked()) {
    showEnd();
    return;
  }
  // The attempts run by themselves and tell their states; only when they all failed does
  // the session's end show. Nothing is told while a login runs, which settles it.
  login_->StartReconnect([this, showEnd = std::move(showEnd)] {
    channel::ReconnectCountdown = 10;
    if (login_) login_->StartReconnectCountdown();
    showEnd();
  });
}

void TPacketDispatcher::LateLogin(TContext& ctx) {
  // A session in force is kept; a number the heartbeat would take for lost is refused.
  if (channel::SessionId > 0) return;
  const uint32_t session = ctx.header.Session;
  if (session == 0 || session > kMaxLiveSession) return;
  channel::OpenSession(static_cast<int32_t>(session));
  channel::HeartbeatSession = 0;
  ctx.status = "登录成功";
  if (login_) login_->SetStatus("");
  SessionStarted();
  // The session is back: a countdown of its end would log in a second time.
  if (login_) login_->SessionRestored();
}

void TPacketDispatcher::Unregister(TContext& ctx) {
  if (channel::SessionId <= 0 || ctx.header.Session != static_cast<uint32_t>(channel::SessionId)) {
    ctx.sendStatus = false;
    return;
  }
  channel::SessionId = 0;
  channel::DropPendingRequests();
  if (login_) login_->StopWatchdog();
  ctx.status = "已退出登录";
  if (ctx.header.Value != 1) {
    view_.Notice("系统维护中，请稍后连接本系统", "", true);
    return;
  }
  if (!login_) return;
  login_->SetStatus("系统超时:" + std::to_string(ctx.header.Session) + "错误号:" +
                    std::to_string(ctx.header.Result));
  if (!login_->AutoReconnectChecked()) {
    ClientTimedOut();
    return;
  }
  // A reconnect that works never says more.
  ctx.sendStatus = false;
  FollowLostSession([this] {
    ClientTimedOut();
    commands_.SendText(mcStatusText, "已退出登录");
  });
}

void TPacketDispatcher::ClientTimedOut() {
  if (!login_) return;
  login_->SetStatus("客户端超时退出:服务端未收到客户端心跳,请检查UDP发送网络状况");
  if (!login_->IsVisible()) login_->ShowModal();
}

void TPacketDispatcher::ForcedLogout(TContext& ctx) {
  // Only the current session can be ended.
  if (channel::SessionId == 0 || ctx.header.Session != static_cast<uint16_t>(channel::SessionId)) {
    ctx.sendStatus = false;
    return;
  }
  if (login_) {
    login_->SetStatus("撤销登记号:" + std::to_string(ctx.header.Session) + "错误号:" +
                      std::to_string(ctx.header.Result));
  }
  hooked_ = false;  // no datagram reaches the dispatcher until the next login
  channel::DropPendingRequests();
  if (login_) login_->StopWatchdog();
  ctx.status = "已退出登录";
  if (channel::LoginAbortReason == 1 && login_) {
    login_->SetStatus("代码表刷新失败,登录中断,请确认TCP端口是否正常");
  }
}

}  // namespace qerno::mainwin
