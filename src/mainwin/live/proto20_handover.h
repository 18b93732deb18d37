#pragma once
// The main window's side of the protocol 2.0 adapter: the protocol 1.9 datagrams, data
// replies and code-table notices the adapter rebuilds go the ways their protocol 1.9
// originals go. Trade statistics, which the 2.0 service does not make, are built here from
// the instrument's ticks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/protocol/proto20_link.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::mainwin {

// The adapter's datagrams are protocol 1.9 datagrams: never longer than this.
inline constexpr size_t kMaxProto19Datagram = 1024;
inline constexpr size_t kProto19DatagramBuffer = 5120;
// A trade-data request that is really a trade-statistics request.
inline constexpr int32_t kPriceStatsAccount = 60'606'060;
inline constexpr char kPriceStatsTag[] = "60606060";
inline constexpr int16_t kPriceStatsType = 60;

// One record of a trade-statistics file ".prs" (16 bytes): price, volume traded at it,
// its open-interest part and the directed volume.
using TPriceStatRecord = channel::TPriceVolumeEntry;

// Adds one trade to the statistics (the open-interest part never exceeds the volume).
inline void AddPriceStat(int32_t price, int32_t volume, int32_t openInterestChange, int kind,
                         std::vector<TPriceStatRecord>& list) {
  channel::AccumulatePriceVolume(list, price, volume, kind, openInterestChange);
}

// Replaces stream by the trade statistics of the 20-byte tick records in file (a partial
// last record is left out); returns the number of records minus 1.
int BuildPriceStatsFromTicks(const std::filesystem::path& file, int codeIndex, std::string& stream);
// The same over the tick bytes themselves.
std::vector<TPriceStatRecord> PriceStatsFromTicks(std::string_view ticks, int codeIndex);

// Whether a reply's request is a trade-statistics request in disguise.
bool IsPriceStatsRequest(const channel::TTcpRequest& request);

class TProto20Handover {
 public:
  TProto20Handover();

  // TfrmMain.Proto20DataArrive, the adapter's OnData19.
  void Proto20DataArrive(uint16_t kind, const void* data, int reserved, size_t len);
  // Binds OnData19 of the adapter to this handler (after the login).
  void Bind(channel::TProto20To19& adapter);

  // Where the items go; the defaults are the channel's where it has them.
  std::function<void(std::span<const uint8_t> datagram, std::string_view fromAddress)> PacketArrive;
  std::function<std::string()> SiteAddressText;
  std::function<void(const channel::TTcpRequest& request, std::string_view reply)> HandleDataReply;
  std::function<void()> LoadCodeTable;
  // WM_MAINCOMMAND mcDataChanged.
  std::function<void()> DataChanged;
};

}  // namespace qerno::mainwin
