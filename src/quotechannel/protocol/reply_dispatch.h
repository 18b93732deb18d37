#pragma once
// The three dispatchers of the data channel's replies, each a switch on the request's
// Type: the thread path (a queued request's reply, handed to the GUI thread by the request
// queue), the adapter path (the protocol 2.0 adapter answering a protocol 1.9 request) and
// the synchronous path (the login's 20202, 14000 and 1000).
//
// Every handler has one signature: the reply as it arrived (inflated), the request as the
// builder made it, and the context the handler announces through and reads settings from.
// The dispatcher has already checked the request's Code (0..10000 for the per-code types)
// and SubArg (a period kind 0..7 for 21 and 22) and that the reply is not empty; a handler
// checks the reply's own length and drops a partial tail of records.
//
// GUI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quotechannel/protocol/page_command_sink.h"
#include "quotechannel/protocol/reply_settings.h"
#include "quotechannel/protocol/reply_sink.h"
#include "quotechannel/protocol/tcp_request.h"

namespace qerno::channel {

class IInfoServices;

enum class TReplyPath { kThread, kAdapter, kSynchronous };

struct TReplyContext {
  IPageCommandSink& Sink;
  IReplySettings& Settings;
  TReplyPath Path;
  // The news, notice and download services; null leaves those replies unannounced.
  IInfoServices* Info = nullptr;
};

using TReplyBytes = std::span<const uint8_t>;
using TReplyHandler = void (*)(TReplyBytes reply, const TTcpRequest& request,
                               const TReplyContext& context);

// Tick, trade and minute replies (replies_ticks.cpp).
void HandleTickFileReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);     // 14
void HandleTradeDataReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);    // 15
void HandleMinuteTradeReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);  // 16
void HandlePeriodBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);   // 18
void HandleMinuteBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);   // 19
void HandleComparisonReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);   // 20
void HandlePriceStatsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);   // 60

// K-line replies (replies_kline.cpp).
void HandleDayBarsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);       // 21
void HandleMinuteKLinesReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);  // 22

// System, code-table and news replies (replies_system.cpp).
void HandleQuoteListReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);       // 52
void HandlePrevSettlementsReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);  // 53
void HandleRankingListReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);      // 55
void HandleNewsDirectoryReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);    // 100
void HandleNewsTextReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);         // 101
void HandleDownloadReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);         // 150
void HandleCodeTableReply(TReplyBytes reply, const TTcpRequest& request, const TReplyContext& context);        // 1000

// The handler of a type on the thread and adapter paths; nullptr for a type they ignore
// (151 is handled after the thread ended, 14000 and 20202 only synchronously).
TReplyHandler ReplyHandlerOf(int16_t type);

// Whether the request's fields may index the tables: Code 0..10000 for the per-code types,
// SubArg 0..7 for 21 and 22. Other types carry no code index and pass.
bool RequestFieldsUsable(const TTcpRequest& request);

// The dispatchers over one sink, one settings source and the info services; registered as
// the request queue's reply sink.
class TReplyDispatcher : public TReplySink {
 public:
  TReplyDispatcher(IPageCommandSink& sink, IReplySettings& settings, IInfoServices* info);

  // Thread path: a queued request's non-empty reply (52 in NewMode may be empty); 150
  // and 151 wait for RequestFinished.
  void HandleReply(const TTcpReply& reply) override;
  // After the thread ended: the program download (150) and the login notice (151).
  void RequestFinished(const TTcpReply& reply, int status) override;
  // Synchronous path: 20202, 14000 and 1000; any other type goes the thread path's way.
  void DispatchTcpReply(const TTcpReply& reply) override;

  // Adapter path: a reply of the protocol 2.0 adapter to the request it was given. An
  // empty reply does nothing.
  void HandleDataReply(const TTcpRequest& request, std::string_view reply);

 private:
  // true when a handler ran; false for an ignored reply (logged).
  bool Dispatch(const TTcpRequest& request, std::string_view reply, TReplyPath path);

  IPageCommandSink& sink_;
  IReplySettings& settings_;
  IInfoServices* info_;
  // The login notice last told in this run: a login that restores a session tells it
  // again only when its text changed.
  std::optional<std::string> noticeTold_;
};

}  // namespace qerno::channel
