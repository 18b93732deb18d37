/*
 * Connects the main window to a separate trading program over a local message link. Incoming
 * messages pass through HandleMessage: requests answered through shared memory are open to each
 * peer, while the others need the peer that attached. Attach records that peer and prepares the
 * order controls through the view; Detach undoes the connection. The sending methods share peer_
 * and do nothing while it is 0.
 */
#include "mainwin/links/trade_link.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/local_link.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"

namespace qerno::mainwin {

namespace {

// The site name is handed over as a NUL-ended text of at most this many bytes.
constexpr size_t kMaxSiteNameBytes = 255;

// The number the peer sends picks the mapping: 7 gives "/7." followed by the link name.
std::string MappingName(int32_t n) { return "/" + std::to_string(n) + "." + kTradeLinkName; }

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Quantity takes bits 0 to 15, side 16 to 23, open/close 24 to 31. Quantity 100, side 1, openClose
// 2 pack to 0x02010064, which is 33620068. Values too wide for their field are cut, so quantity
// 65537 would arrive as 1.
int32_t PackOrderParams(const TOrderParams& params) {
  const uint32_t packed = (static_cast<uint32_t>(params.quantity) & 0xFFFFu) |
                          ((static_cast<uint32_t>(params.side) & 0xFFu) << 16) |
                          ((static_cast<uint32_t>(params.openClose) & 0xFFu) << 24);
  return static_cast<int32_t>(packed);
}

// Shifting as unsigned keeps a negative packed value from spreading its sign bit, so no field
// comes out negative.
TOrderParams UnpackOrderParams(int32_t packed) {
  const auto bits = static_cast<uint32_t>(packed);
  return TOrderParams{static_cast<int>(bits & 0xFFFFu), static_cast<int>((bits >> 16) & 0xFFu),
                      static_cast<int>((bits >> 24) & 0xFFu)};
}

int32_t TradeOptionMessage(TTradeOption option) {
  switch (option) {
    case TTradeOption::kNoSetupDialog: return tpNoSetupDialog;
    case TTradeOption::kDirectOrder: return tpDirectOrder;
    case TTradeOption::kMouseFollow: return tpMouseFollow;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

// The view is held by reference and must outlive the link.
TTradeProgramLink::TTradeProgramLink(TTradeLinkView& view, QObject* parent)
    : QObject(parent), view_(view), server_(std::make_unique<platform::LocalLinkServer>(this)) {
  // The message number is ignored; the sub-code travels in wParam and its argument in lParam.
  server_->SetMessageHandler([this](int peer, int32_t, int32_t wParam, int32_t lParam) {
    return HandleMessage(peer, wParam, lParam);
  });
  // A program that ends without detaching would leave a handle nobody answers to.
  server_->SetPeerGoneHandler([this](int peer) {
    // Other peers may connect and leave without disturbing the attached one.
    if (peer == peer_) Detach();
  });
}

TTradeProgramLink::~TTradeProgramLink() = default;

bool TTradeProgramLink::Start() {
  const auto folder = platform::PrivateRuntimeFolder();
  return folder && Start(*folder);
}

bool TTradeProgramLink::Start(const std::filesystem::path& folder) {
  return server_->Listen(folder / kTradeLinkName);
}

std::filesystem::path TTradeProgramLink::SocketPath() const { return server_->SocketPath(); }

int32_t TTradeProgramLink::MainHandle() { return static_cast<int32_t>(::getpid()); }

// What lParam means depends on the sub-code: a mapping number, the sender's handle, a code index
// or packed order parameters. The result is 1 only when a site name or quote record was written;
// everything else answers 0.
int32_t TTradeProgramLink::HandleMessage(int peer, int32_t subCode, int32_t lParam) {
  switch (subCode) {
    case tlSetWindow:
    case tlGetSiteName:
    case tlGetQuote:
      return WriteToMapping(subCode, lParam);
    case tlAttach:
      Attach(peer, lParam);
      return 0;
    default:
      break;
  }
  // The rest only from the program that attached.
  if (peer != peer_ || peer_ == 0) return 0;
  switch (subCode) {
    case tlDetach:
      Detach();
      break;
    case tlSubscribe: {
      if (lParam < 0 || lParam >= channel::CodeCount || !channel::IsValidCodeIndex(lParam)) break;
      const std::string code = std::to_string(lParam);
      // A repeated request for a listed code stops here, so the view isn't asked to subscribe
      // again.
      if (std::find(watchCodes_.begin(), watchCodes_.end(), code) != watchCodes_.end()) break;
      watchCodes_.push_back(code);
      view_.Subscribe(lParam);
      break;
    }
    case tlResend:
      QueryOptions();
      break;
    case tlSetOrder: {
      const TOrderParams params = UnpackOrderParams(lParam);
      // Side 0 or an unknown side leaves the current choice, as does an openClose above 2, but the
      // quantity is always taken over. Packed 0x02000005 therefore sets 5 lots and openClose 2 and
      // leaves the side alone.
      if (params.side == 1 || params.side == 2) view_.SetOrderSide(params.side);
      if (params.openClose >= 0 && params.openClose <= 2) view_.SetOrderOpenClose(params.openClose);
      view_.SetOrderQuantity(params.quantity);
      break;
    }
    default:
      break;
  }
  return 0;
}

int32_t TTradeProgramLink::WriteToMapping(int32_t subCode, int32_t n) {
  const std::string site = Trimmed(channel::CurrentSiteName);
  // The trimmed name only decides whether a site is set; without one, every mapping request
  // answers 0.
  if (site.empty() || n < 0) return 0;
  auto view = platform::SharedMemoryView::Open(MappingName(n));
  if (!view) return 0;
  switch (subCode) {
    case tlSetWindow: {
      const int32_t handle = MainHandle();
      // The handle in the mapping is the reply itself, so the return value stays 0.
      view->Write(0, std::as_bytes(std::span(&handle, 1)));
      return 0;
    }
    case tlGetSiteName: {
      // The limit counts GBK bytes, so the text is converted before it is cut. With the NUL, up to
      // 256 bytes are written.
      std::string bytes(platform::CutGbk(platform::Utf8ToGbk(channel::CurrentSiteName), kMaxSiteNameBytes));
      bytes.push_back('\0');
      return view->Write(0, std::as_bytes(std::span(bytes.data(), bytes.size()))) ? 1 : 0;
    }
    case tlGetQuote: {
      // The peer leaves the wanted code index in the first four bytes, and the record then
      // overwrites it from the same offset. The index must be read before anything is written.
      int32_t index = -1;
      if (!view->Read(0, std::as_writable_bytes(std::span(&index, 1)))) return 0;
      // Only records the table holds: an index past the loaded codes would hand out
      // whatever lies behind them.
      if (!channel::IsValidCodeIndex(index) || index >= channel::CodeCount) return 0;
      const channel::TQuoteRecord& record = channel::QuoteTable[static_cast<size_t>(index)];
      return view->Write(0, std::as_bytes(std::span(&record, 1))) ? 1 : 0;
    }
    default:
      return 0;
  }
}

void TTradeProgramLink::Attach(int peer, int32_t handle) {
  // The handle must be the sender's own: a program can't point the link at another
  // process, at "every window" or at nothing.
  if (handle <= 0 || handle != static_cast<int32_t>(server_->PeerPid(peer))) return;
  view_.ClearOrderLock();
  const std::string page = view_.CurrentPageCaption();
  // Any caption containing the quote text counts, while the other two pages must match exactly.
  if (page.find("实时报价") != std::string::npos || page == "当日走势" || page == "K线") {
    view_.ShowOrderToolWindow(true);
  }
  view_.ShowOrderPanel(true);
  view_.ShowTradeMenus(true);
  view_.SetOrderOpenClose(0);
  view_.SetOrderQuantity(1);
  // peer_ has to be set before QueryOptions, which returns at once while it is 0.
  peer_ = peer;
  tradeProgramWnd_ = handle;
  QueryOptions();
  server_->Send(peer_, tpQueryOrder, 0, 0, kTradeReplyTimeoutMs, nullptr);
  view_.Refresh();
}

// Serves both a detach message and a lost connection. Clearing peer_ silences the sending methods
// and makes HandleMessage ignore peer-only requests until the next attach.
void TTradeProgramLink::Detach() {
  view_.ShowTradeMenus(false);
  peer_ = 0;
  tradeProgramWnd_ = 0;
  view_.ShowOrderToolWindow(false);
  view_.ShowOrderPanel(false);
  view_.Refresh();
}

void TTradeProgramLink::QueryOptions() {
  if (peer_ == 0) return;
  // Each answer sets its own item; an answer that never comes leaves the item as it is.
  const auto ask = [this](TTradeOption option, bool toolBar) {
    // The -1 in wParam asks for the current state; SendOption uses the same message with 1 or 0 to
    // set it.
    server_->Send(peer_, TradeOptionMessage(option), -1, 0, kTradeReplyTimeoutMs,
                  [this, option, toolBar](std::optional<int32_t> answer) {
                    if (answer) view_.SetOptionChecked(option, toolBar, *answer != 0);
                  });
  };
  ask(TTradeOption::kNoSetupDialog, false);
  ask(TTradeOption::kDirectOrder, false);
  ask(TTradeOption::kNoSetupDialog, true);
  ask(TTradeOption::kDirectOrder, true);
  ask(TTradeOption::kMouseFollow, false);
  ask(TTradeOption::kMouseFollow, true);
}

void TTradeProgramLink::SendBuy(int32_t codeIndex, int32_t price) {
  if (peer_ != 0) server_->Send(peer_, tpBuy, codeIndex, price, kTradeReplyTimeoutMs, nullptr);
}

void TTradeProgramLink::SendSell(int32_t codeIndex, int32_t price) {
  if (peer_ != 0) server_->Send(peer_, tpSell, codeIndex, price, kTradeReplyTimeoutMs, nullptr);
}

// Watched codes are kept as decimal text, so the index is converted before the lookup. The price
// sent is the Last value in QuoteTable at this moment, not one taken from item, so the table must
// be updated before this call. Post is used since no answer is awaited.
void TTradeProgramLink::NotifyQuote(const channel::TQuoteUpdateItem& item) {
  if (peer_ == 0 || watchCodes_.empty() || !channel::IsValidCodeIndex(item.CodeIndex)) return;
  const std::string code = std::to_string(item.CodeIndex);
  if (std::find(watchCodes_.begin(), watchCodes_.end(), code) == watchCodes_.end()) return;
  server_->Post(peer_, tpQuoteUpdate, item.CodeIndex, channel::QuoteTable[item.CodeIndex].Last);
}

void TTradeProgramLink::SendOption(TTradeOption option, bool checked) {
  if (peer_ != 0) server_->Send(peer_, TradeOptionMessage(option), checked ? 1 : 0, 0, kTradeReplyTimeoutMs, nullptr);
}

void TTradeProgramLink::ShowSetup() {
  if (peer_ != 0) server_->Send(peer_, tpShowSetup, 0, 0, kTradeReplyTimeoutMs, nullptr);
}

// Uses the layout that tlSetOrder unpacks in the other direction, carried in lParam with wParam 0.
void TTradeProgramLink::SendOrderParams(const TOrderParams& params) {
  if (peer_ != 0) server_->Send(peer_, tpSetOrder, 0, PackOrderParams(params), kTradeReplyTimeoutMs, nullptr);
}

void TTradeProgramLink::MainClosing() {
  if (peer_ == 0) return;
  // The notice must be queued before the flush, which is there to get it out while the main window
  // is closing.
  server_->Send(peer_, tpMainClosing, 0, 0, kTradeReplyTimeoutMs, nullptr);
  server_->Flush(50);
}

}  // namespace qerno::mainwin
