// Live batches through the receive path: a datagram of the site with 100 update items is
// checked and handed on, and its items are applied to the store, as the packet dispatcher
// does for every batch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/udp_socket.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/udp_protocol.h"
#include "quotechannel/store/apply_update.h"

namespace {

using namespace qerno::channel;

// Measures how fast update batches pass through the channel's datagram handler and into the quote
// store. All datagrams are built before timing starts, then fed to the channel in turn. Its
// callback unpacks the items, applies them and counts them, and that count gives the reported item
// rate.
constexpr qerno::platform::Ipv4Endpoint kSite{0x7F000001, 1324};
constexpr size_t kItemsPerBatch = 100;

std::string BatchDatagram(std::mt19937& random) {
  TUdpReplyHeader header{1, 42, 0, 0, 0};
  // Sized in full up front, so the copies below write in place: item i starts at the header size
  // plus i item sizes.
  std::string bytes(sizeof(header) + kItemsPerBatch * sizeof(TQuoteUpdateItem), '\0');
  std::memcpy(bytes.data(), &header, sizeof(header));
  std::uniform_int_distribution<int> code(0, kMaxCodeIndex);
  std::uniform_int_distribution<int> field(5, 20);
  std::uniform_int_distribution<int32_t> price(3000, 5000);
  for (size_t i = 0; i < kItemsPerBatch; ++i) {
    TQuoteUpdateItem item{};
    item.Minute = 600;
    item.CodeIndex = static_cast<uint16_t>(code(random));
    item.FieldId = static_cast<uint16_t>(field(random));
    item.Value = price(random);
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(item), &item, sizeof(item));
  }
  return bytes;
}

void BM_BatchDatagramReceivedAndApplied(benchmark::State& state) {
  // The benchmark library may enter this function several times while settling on an iteration
  // count, so each entry resets the globals.
  ResetSessionGlobals();
  TUdpChannel channel;
  channel.SetRemoteHost(kSite.address);
  channel.SetRemotePort(kSite.port);
  size_t applied = 0;
  channel.OnQuoteData = [&](size_t length, const uint8_t* buffer, uint16_t, const std::string&) {
    const UpdateStampBatch oneStamp;  // the items of a datagram share one clock read
    // The bound drops a partial item at the end.
    for (size_t at = sizeof(TUdpReplyHeader); at + sizeof(TQuoteUpdateItem) <= length;
         at += sizeof(TQuoteUpdateItem)) {
      TQuoteUpdateItem item;
      std::memcpy(&item, buffer + at, sizeof(item));
      ApplyQuoteUpdate(item);
      ++applied;
    }
  };
  // A fixed seed repeats the same batches from run to run.
  std::mt19937 random(7);
  std::vector<qerno::platform::UdpDatagram> datagrams;
  for (int i = 0; i < 64; ++i) datagrams.push_back({kSite, BatchDatagram(random)});
  size_t next = 0;
  for (auto _ : state) {
    channel.HandleDatagram(datagrams[next]);
    next = (next + 1) % datagrams.size();
  }
  benchmark::DoNotOptimize(applied);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Counts only items that reached the callback: 10 datagrams handed on whole add 1000, refused
  // ones nothing.
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchDatagramReceivedAndApplied);

}  // namespace
