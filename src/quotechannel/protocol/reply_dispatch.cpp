/*
 * Routes a reply to the handler for its request type and turns away, with a log line, what the
 * handlers must not see. The thread, adapter and synchronous entry points all end in the private
 * Dispatch, which checks type, emptiness, size and request fields in that order before it calls a
 * handler. The three synchronous types bypass it when they arrive through DispatchTcpReply, and
 * downloads and login notices wait for RequestFinished. The only state kept between replies is the
 * text of the last login notice.
 */
#include "quotechannel/protocol/reply_dispatch.h"

#include <exception>
#include <string>

#include "quotechannel/protocol/info_services.h"
#include "quotechannel/protocol/replies_system.h"
#include "quotechannel/protocol/request_state.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/sync_replies.h"
#include "quotechannel/protocol/udp_protocol.h"

namespace qerno::channel {

namespace {

// Types listed here get their Code range-checked in RequestFieldsUsable; an unlisted type passes
// there unchecked, so a new handler that indexes by Code needs its type added.
bool CarriesCodeIndex(int16_t type) {
  switch (type) {
    case ccTickFile:
    case ccTradeData:
    case ccMinuteTradeData:
    case ccPeriodBars:
    case ccMinuteBars:
    case ccComparisonData:
    case ccDayBars:
    case ccMinuteKLines:
    case ccPriceStats:
      return true;
    default:
      return false;
  }
}

bool IsSynchronousType(int16_t type) {
  return type == ccCodeTable || type == ccServerTime || type == ccPollingPort;
}

// A packed reply whose trailer says RawSize 0 unpacks to nothing, so the sender hands it
// on with its trailer still attached: it is an empty reply, not data.
bool UnpacksToNothing(std::string_view reply) {
  if (reply.size() < kZlibTrailerBytes) return false;
  std::string out;
  // Both conditions count: a reply that does not inflate is left to go on as plain data, and one
  // that inflates to some bytes is not empty.
  return UnpackZlibReply(reply, out, 0) == TUnpackStatus::kInflated && out.empty();
}

}  // namespace

TReplyHandler ReplyHandlerOf(int16_t type) {
  switch (type) {
    case ccTickFile: return &HandleTickFileReply;
    case ccTradeData: return &HandleTradeDataReply;
    case ccMinuteTradeData: return &HandleMinuteTradeReply;
    case ccPeriodBars: return &HandlePeriodBarsReply;
    case ccMinuteBars: return &HandleMinuteBarsReply;
    case ccComparisonData: return &HandleComparisonReply;
    case ccDayBars: return &HandleDayBarsReply;
    case ccMinuteKLines: return &HandleMinuteKLinesReply;
    case ccQuoteListRequest: return &HandleQuoteListReply;
    case ccPrevSettlements: return &HandlePrevSettlementsReply;
    case ccRankingList: return &HandleRankingListReply;
    case ccPriceStats: return &HandlePriceStatsReply;
    case ccNewsMenu: return &HandleNewsDirectoryReply;
    case ccNewsText: return &HandleNewsTextReply;
    case ccDownload: return &HandleDownloadReply;
    case ccCodeTable: return &HandleCodeTableReply;
    default: return nullptr;
  }
}

bool RequestFieldsUsable(const TTcpRequest& request) {
  if (!CarriesCodeIndex(request.Type)) return true;
  if (!IsValidCodeIndex(request.Code)) return false;
  if ((request.Type == ccDayBars || request.Type == ccMinuteKLines) &&
      (request.SubArg < 0 || request.SubArg >= kRequestPeriodKinds)) {
    return false;
  }
  // A composite leg names the composite it builds: only the composite slots qualify.
  if (IsCompositeLegRequest(request)) {
    // The tag is parsed only after Code and SubArg have passed; an unreadable tag is refused just
    // like an index outside the composite slots.
    const auto leg = ParseCompositeLegTag(request);
    if (!leg || leg->CompositeIndex < kFirstCompositeIndex || leg->CompositeIndex > kLastCompositeIndex) {
      return false;
    }
  }
  return true;
}

TReplyDispatcher::TReplyDispatcher(IPageCommandSink& sink, IReplySettings& settings, IInfoServices* info)
    : sink_(sink), settings_(settings), info_(info) {}

bool TReplyDispatcher::Dispatch(const TTcpRequest& request, std::string_view reply, TReplyPath path) {
  if (UnpacksToNothing(reply)) {
    // Clearing the view sends it down the empty-reply route below, so the trailer bytes never
    // reach a handler as records.
    reply = {};
    // The request failed: its series may be asked for again.
    if (path == TReplyPath::kThread) ResetRequestStateAfterFailure(request);
  }
  const TReplyHandler handler = ReplyHandlerOf(request.Type);
  // A quote list comes whole records first only in NewMode, and only to a request thread.
  const bool quoteList = request.Type == ccQuoteListRequest;
  if (handler == nullptr || (quoteList && (path != TReplyPath::kThread || !NewMode))) {
    LogReplyProblem(request, reply.size(), "type not handled");
    return false;
  }
  // A quote list that got this far is on the thread path in NewMode, where its handler accepts
  // zero bytes.
  if (reply.empty() && !quoteList) {
    LogReplyProblem(request, reply.size(), "empty reply");
    return false;
  }
  if (reply.size() > kMaxReplyBytes) {
    LogReplyProblem(request, reply.size(), "oversized reply");
    return false;
  }
  if (!RequestFieldsUsable(request)) {
    LogReplyProblem(request, reply.size(), "request fields out of range");
    return false;
  }
  const TReplyContext context{sink_, settings_, path, info_};
  // The span only views the caller's buffer, so a handler has to copy whatever it keeps beyond
  // this call.
  handler(TReplyBytes(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()), request, context);
  return true;
}

void TReplyDispatcher::HandleReply(const TTcpReply& reply) {
  // The download and the login notice are stored once their thread has ended
  // (RequestFinished).
  if (reply.Request.Type == ccDownload || reply.Request.Type == ccLoginNotice) return;
  Dispatch(reply.Request, reply.Data, TReplyPath::kThread);
}

void TReplyDispatcher::RequestFinished(const TTcpReply& reply, int status) {
  const bool empty = reply.Data.empty() || UnpacksToNothing(reply.Data);
  if (reply.Request.Type == ccDownload) {
    // An empty download is reported as kRequestEmptyReply even when the thread ended with
    // kRequestOk.
    FinishDownload(empty ? std::string_view() : reply.Data, empty ? kRequestEmptyReply : status, info_);
  } else if (reply.Request.Type == ccLoginNotice && status == kRequestOk && !empty) {
    // Compare before the text is overwritten. Notices "A", "A", "B" in turn give told = false,
    // true, false, so the second is finished with a null info service. Before the first notice the
    // optional is empty and equals no text.
    const bool told = noticeTold_ == reply.Data;
    noticeTold_ = reply.Data;
    FinishLoginNotice(reply.Data, settings_, told ? nullptr : info_);
  }
}

void TReplyDispatcher::DispatchTcpReply(const TTcpReply& reply) {
  if (IsSynchronousType(reply.Request.Type)) {
    const std::string_view data = UnpacksToNothing(reply.Data) ? std::string_view() : reply.Data;
    // The channel:: prefix is needed: inside this class the plain name finds the one-argument
    // member, which hides the free function.
    if (!channel::DispatchTcpReply(reply.Request, data)) {
      LogReplyProblem(reply.Request, reply.Data.size(), "not stored");
    }
    return;
  }
  try {
    // With kSynchronous a quote list is refused as not handled, and a reply that unpacks to
    // nothing leaves the request state alone.
    Dispatch(reply.Request, reply.Data, TReplyPath::kSynchronous);
  } catch (const std::exception& error) {
    LogReplyProblem(reply.Request, reply.Data.size(), error.what());
  }
}

void TReplyDispatcher::HandleDataReply(const TTcpRequest& request, std::string_view reply) {
  // A zero-byte reply ends here without a log line; one that only unpacks to nothing goes on and
  // is logged by Dispatch.
  if (reply.empty()) return;
  try {
    Dispatch(request, reply, TReplyPath::kAdapter);
  } catch (const std::exception& error) {
    LogReplyProblem(request, reply.size(), error.what());
  }
}

}  // namespace qerno::channel
