#include "mainwin/main_commands.h"

#include <algorithm>

#include "mainwin/main_settings.h"
#include "mainwin/news_state.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/request_queue.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_files.h"

namespace qerno::mainwin {

std::string JoinLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "  ";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TMainCommands::TMainCommands(TPageSystem& pages, TMainView& view, const TMainSettings& settings)
    : SendUdp([](int16_t c, int32_t v, int32_t p) { return channel::SendUdpRequest(c, v, p); }),
      pages_(pages),
      view_(view),
      settings_(settings) {}

void TMainCommands::WMMainCommand(int command, const TMainCommandArg& arg) {
  // Each live item comes here twice, around its store: those go straight to the page.
  if (command == mcBeforeQuote || command == mcAfterQuote) {
    static const TQuoteUpdateItem kNoItem{};
    // The walk takes its own copy of the item.
    pages_.BroadcastPageCommand(nullptr, command == mcBeforeQuote ? pcBeforeQuote : pcAfterQuote,
                                arg.item ? *arg.item : kNoItem);
    return;
  }
  OtherCommand(command, arg);
}

void TMainCommands::OtherCommand(int command, const TMainCommandArg& arg) {
  // Every page command starts from a fresh item.
  TQuoteUpdateItem item{};
  if (arg.item) item = *arg.item;
  const auto codeItem = [&] {
    TQuoteUpdateItem c{};
    c.CodeIndex = static_cast<uint16_t>(arg.value & 0xFFFF);
    return c;
  };

  switch (command) {
    case mcSaveSpecialPage:
      view_.ClickSavePageSpecial();
      break;
    case mcPricesToOrderPanel: {
      if (!orderEntry_ || !orderEntry_->IsShown()) break;
      const int code = channel::CurrentCodeIndex;
      if (!channel::IsValidCodeIndex(code)) break;  // no instrument in focus
      const auto& entry = channel::CodeTable[static_cast<size_t>(code)];
      const auto& quote = channel::QuoteTable[static_cast<size_t>(code)];
      orderEntry_->SetCodeAndPrices(code, entry.Decimals,
                                    platform::GbkToUtf8(channel::FixedText(entry.TradeCode)),
                                    std::to_string(quote.Last), std::to_string(quote.BidPrice1),
                                    std::to_string(quote.AskPrice1));
      break;
    }
    case mcReloadBlockTabs:
      view_.ReloadBlockTabs();
      break;
    case mcDataChanged:
      DataChanged = true;
      break;
    case mcReconnectState:
      if (arg.value == 0) view_.SetStatusText("自动重连");
      if (arg.value == 1) view_.SetStatusText("重连失败");
      if (arg.value == 2) view_.SetStatusText("重连成功");
      // A reconnect runs because the session is gone, and a failed one leaves the quotes
      // standing where the link left them: they show as stale from the first attempt until
      // a reconnect or a login brings the link back.
      if (arg.value == 0 || arg.value == 1) SetLinkLost(true);
      if (arg.value == 2) SetLinkLost(false);
      break;
    case mcCloseMain:
      view_.CloseMain();
      break;
    case mcAutoChat:
      view_.SetAutoChatChecked(arg.value != 0);
      if (view_.AutoChatChecked() && (view_.ChatItemVisible() || view_.ChatButtonVisible())) {
        view_.ClickChat();
      }
      break;
    case mcReleaseDrawTools:
      view_.ReleaseDrawTools();
      break;
    case mcShowRanking:
      // The ranking is a list of the quote page, not a page of its own.
      view_.ShowBlockByName("商品排名");
      break;
    case mcLoggedIn:
      LoggedIn();
      break;
    case mcScrollText:
      if (view_.TickerIsRed()) break;  // a red ticker keeps its text
      if (arg.text && !arg.text->empty()) view_.SetTickerText(JoinLines(*arg.text));
      break;
    case mcStatusText:
      view_.SetStatusText(arg.text ? *arg.text : std::string());
      break;
    case mcNewsHeadline:
      if (channel::NewsFavouritesMode || !arg.text) break;
      pages_.ForEachModule(kKindNewsList, [&](TPageModule& m) { m.InsertHeadline(*arg.text); });
      break;
    case mcReloadNewsLists:
      pages_.ForEachModule(kKindNewsList, [&](TPageModule& m) { m.ReloadHeadlines(NewsDirectory); });
      break;
    case mcChartCursor: {
      TMyPanel* root = pages_.CurrentPage && pages_.CurrentPage->Visible ? pages_.CurrentPage
                                                                         : &pages_.Form();
      pages_.BroadcastPageCommand(root, pcMoveCursor, item);
      break;
    }
    case mcCodeChange: {
      const TQuoteUpdateItem c = codeItem();
      if (pages_.ActivePanel) pages_.BroadcastPageCommand(pages_.ActivePanel, pcCodeChange, c);
      pages_.BroadcastPageCommand(nullptr, pcReloadCode, c);
      break;
    }
    case mcNewsText:
      pages_.BroadcastPageCommand(nullptr, pcNewsText, codeItem());
      break;
    case mcFileArrived:
      pages_.BroadcastPageCommand(nullptr, pcFileArrived, item);
      break;
    case mcNewsIndexArrived:
      pages_.BroadcastPageCommand(nullptr, pcReloadNews, item);
      break;
    case mcRefreshCharts:
      pages_.BroadcastPageCommand(nullptr, pcRefreshKind, TQuoteUpdateItem{});
      break;
    case mcRequestData:
      pages_.BroadcastPageCommand(nullptr, pcRequestData, TQuoteUpdateItem{});
      break;
    case mcResetPanels:
      pages_.BroadcastPageCommand(&pages_.Form(), pcResetPanels, TQuoteUpdateItem{});
      break;
    case mcProgressStart:
      ProgressBytes = 0;
      view_.ShowProgress(true);
      break;
    case mcProgress:
      ProgressBytes = arg.value;
      view_.SetProgress(arg.value * 100 / kProgressFullBytes);
      view_.SetStatusText("  数据传输中" + std::to_string(arg.value));
      break;
    case mcProgressEnd:
      view_.SetProgress(0);
      view_.ShowProgress(false);
      break;
    case mcTradeFileArrived: {
      // The tick lists of the page reload their day file.
      TQuoteUpdateItem c = codeItem();
      c.FieldId = kKindAcceptList;
      pages_.BroadcastPageCommand(nullptr, pcRefreshKind, c);
      break;
    }
    case mcSyncViewRect:
      if (arg.rect) view_.SyncViewRect(*arg.rect);
      break;
    default:
      break;
  }
}

void TMainCommands::SetLinkLost(bool lost) {
  if (lost == linkLost_) return;
  linkLost_ = lost;
  channel::QuotesStale = lost;
  channel::AppendDailyLog(lost ? "行情连接断开" : "行情连接恢复");
  view_.ShowLinkLost(lost);
}

void TMainCommands::LoggedIn() {
  if (OnLoggedIn) OnLoggedIn();
  // A login (the countdown's, after every reconnect failed) brings the link back.
  if (linkLost_) {
    SetLinkLost(false);
    view_.SetStatusText("重连成功");
  }
  // The run's first login shows the quotes. A later one restores a session (the countdown's
  // login after the link was lost, 连接 pressed again): the page, its instrument and its
  // charts stay as the user left them, and its charts ask again for what the login
  // cleared.
  if (loggedInBefore_ && pages_.CurrentPage) {
    view_.RefreshPageData();
  } else {
    view_.ShowPage("实时报价");
  }
  loggedInBefore_ = true;
  view_.EnableMainTimer();
  if (!channel::CurrentSiteName.empty()) {
    view_.SetMenuCaption("N121", channel::CurrentSiteName + "信息");
  }
  if (!settings_.MenuName_F10NEWS.empty()) view_.SetMenuCaption("N3", settings_.MenuName_F10NEWS);
  if (!settings_.MenuName_F11NEWS.empty()) view_.SetMenuCaption("N121", settings_.MenuName_F11NEWS);
  if (!settings_.Run20ServerCAP) return;

  channel::SessionId = 50;
  channel::UdpChannelOpen = true;
  channel::MarkQuotesStale();
  channel::SeriesRequestState.fill({});
  channel::KLineRequestState.fill({});
  channel::QuoteListTicks.fill(0);
  channel::DepthListTicks.fill(0);
  view_.BindProto20Data();
  if (SendUdp) SendUdp(channel::ccServerInfo, 0, 0);
}

}  // namespace qerno::mainwin
