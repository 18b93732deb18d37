/*
 * Passes what the protocol 2.0 adapter produces on to the handlers of protocol 1.9 data. Bind
 * hooks the adapter's callback, and Proto20DataArrive sorts each delivery by kind: a datagram goes
 * on under the site's sender address, a data reply is split into its request and body, and a code
 * table notice reloads the table. A reply to a price statistics request carries ticks, so it is
 * first stored in a file and aggregated by price, and the handler receives the resulting records
 * instead.
 */
#include "mainwin/live/proto20_handover.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <system_error>

#include "mainwin/live/packet_dispatcher.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "quotechannel/protocol/awaited_requests.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/program_files.h"
#include "quotechannel/store/quote_records.h"

namespace qerno::mainwin {

namespace {

// A tick file is today's trades of one instrument; far below this.
constexpr size_t kMaxTickFileBytes = 64u * 1024 * 1024;

// Clamps where a plain cast would wrap: a difference of 3000000000 becomes 2147483647.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// TickVolume and TickOI are running totals, so each tick adds its difference from the last counted
// one. Open interest starts from the quote table's PrevOpenInterest, or from 0 for an invalid
// code.
std::vector<TPriceStatRecord> PriceStatsFromTicks(std::string_view ticks, int codeIndex) {
  std::vector<TPriceStatRecord> list;
  int64_t prevVolume = 0;
  int64_t prevOpenInterest = 0;
  if (channel::IsValidCodeIndex(codeIndex)) {
    prevOpenInterest = channel::QuoteTable[static_cast<size_t>(codeIndex)].PrevOpenInterest;
  }
  // The division drops an incomplete record at the end.
  const size_t count = ticks.size() / sizeof(channel::TTickRecord);
  for (size_t i = 0; i < count; ++i) {
    channel::TTickRecord tick;
    std::memcpy(&tick, ticks.data() + i * sizeof tick, sizeof tick);
    // Skipped before the totals move on, so the change falls to the next priced tick: with volumes
    // 100, 130 (no price) and 150, the third tick adds 50.
    if (tick.TickLast == 0) continue;
    const int kind = channel::CompareInt3(tick.BidOffset, tick.AskOffset);
    AddPriceStat(tick.TickLast, Saturate(tick.TickVolume - prevVolume),
                 Saturate(tick.TickOI - prevOpenInterest), kind, list);
    prevVolume = tick.TickVolume;
    prevOpenInterest = tick.TickOI;
  }
  return list;
}

// Returns the index of the last record, not the count: three prices give 2, none gives -1. A file
// that can't be read counts as one without ticks and leaves the stream empty.
int BuildPriceStatsFromTicks(const std::filesystem::path& file, int codeIndex, std::string& stream) {
  const std::optional<std::string> ticks = platform::ReadWholeFile(file, kMaxTickFileBytes);
  const std::vector<TPriceStatRecord> list = PriceStatsFromTicks(ticks ? *ticks : std::string{}, codeIndex);
  stream.assign(list.size() * sizeof(TPriceStatRecord), '\0');
  if (!list.empty()) std::memcpy(stream.data(), list.data(), stream.size());
  return static_cast<int>(list.size()) - 1;
}

bool IsPriceStatsRequest(const channel::TTcpRequest& request) {
  return request.Type == channel::ccTradeData && request.Account == kPriceStatsAccount &&
         std::memcmp(request.Tag, kPriceStatsTag, sizeof request.Tag) == 0;
}

TProto20Handover::TProto20Handover() {
  SiteAddressText = SiteSenderAddress;  // the sender the dispatcher listens to
  LoadCodeTable = [] { channel::LoadCodeTable(); };
}

void TProto20Handover::Bind(channel::TProto20To19& adapter) {
  // The callback holds this object's address, so the object must outlive the adapter's last call.
  adapter.OnData19 = [this](uint16_t kind, const void* data, int reserved, size_t len) {
    Proto20DataArrive(kind, data, reserved, len);
  };
}

void TProto20Handover::Proto20DataArrive(uint16_t kind, const void* data, int reserved, size_t len) {
  (void)reserved;
  if (!data && len > 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (kind) {
    case channel::kProto19Datagram: {
      if (len > kMaxProto19Datagram) return;
      // The adapter's bytes live through the call and the dispatcher takes its own copy of
      // the datagram: no copy here on the live road.
      if (PacketArrive) PacketArrive(std::span<const uint8_t>(bytes, len), SiteAddressText());
      return;
    }
    case channel::kProto19DataReply: {
      if (len < sizeof(channel::TTcpRequest)) return;
      channel::TTcpRequest request;
      std::memcpy(&request, bytes, sizeof request);
      std::string reply(reinterpret_cast<const char*>(bytes) + sizeof request, len - sizeof request);
      // The adapter answers every request it took, with nothing when the service had
      // nothing: a page that waits for it has it asked again.
      channel::NoteRequestEnded(request, !reply.empty());
      if (IsPriceStatsRequest(request)) {
        // The code names a file and indexes the quote table.
        if (!channel::IsValidCodeIndex(request.Code)) return;
        request.Type = kPriceStatsType;
        const std::filesystem::path tickFile =
            platform::AppPath("temp\\" + std::to_string(request.Code) + ".acc");
        std::error_code ec;
        std::filesystem::create_directories(tickFile.parent_path(), ec);
        // Stops on a failed write, since the next step reads the file back and could otherwise
        // count older ticks.
        if (!platform::WriteFileAtomic(tickFile, reply)) return;
        // The reply is overwritten here: raw ticks go in through the file, price records come out.
        BuildPriceStatsFromTicks(tickFile, request.Code, reply);
      }
      if (HandleDataReply) HandleDataReply(request, reply);
      return;
    }
    case channel::kProto19CodeTableNotice:
      if (LoadCodeTable) LoadCodeTable();
      channel::StoredServerInfo.CodeTableDate = channel::ServerInfo.CodeTableDate;
      if (DataChanged) DataChanged();
      return;
    default:
      return;
  }
}

}  // namespace qerno::mainwin
