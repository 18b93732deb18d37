#pragma once
// The trade statistics (TPricesStats, "交易统计"): the volume traded at every price of the
// day, split into opened and closed lots and into the bid and ask side, from the site's
// statistics file and live from the volume items of its instrument.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pagemodules/base_graph.h"
#include "quotechannel/protocol/tcp_request.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::pagemodules {

// One price of the statistics and one record of the ".prs" file (16 bytes).
using TPriceStatRecord = channel::TPriceVolumeEntry;
static_assert(sizeof(TPriceStatRecord) == 16);

// The sums the painting draws from, over the records with a price above 0, in 64 bits so
// that no day's volume wraps: V all volume (a negative one counts 0), C the open-interest
// changes, B the bid side, M the largest volume (at least 1).
struct TStatsSummary {
  int64_t V = 0;
  int64_t C = 0;
  int64_t B = 0;
  int64_t M = 1;
  int64_t Opened() const { return (V + C) / 2; }
  int64_t Closed() const { return (V - C) / 2; }
};

// The request for a code's statistics: type 60, or under protocol 2.0 a trade request the
// main window turns into the statistics file.
channel::TTcpRequest PriceStatsRequest(int32_t codeIndex, bool proto20);

class TPricesStats : public TBaseGraph {
 public:
  explicit TPricesStats(mainwin::TPageSystem* pages = nullptr);

  // A new instrument: the list cleared and, while logged in, its statistics asked for.
  void SetCodeIndex(int64_t codeIndex) override;
  // A double click: asks again.
  void RequestStats();
  // Page command 15: the statistics file of the instrument, when it is whole records.
  void LoadStatsFile();
  // Page command 11, volume items of its own instrument.
  void ApplyVolumeUpdate(const TQuoteUpdateItem& item);

  // The site's statistics file of the instrument; nullopt when no safe name can be built.
  std::optional<std::filesystem::path> StatsFile() const;
  TStatsSummary Summary() const;

  std::vector<TPriceStatRecord> Records;  // highest price first
  int32_t OIReference = 0;

 protected:
  void ModuleCommand(int command, const TQuoteUpdateItem& item) override;

 private:
  void Sort();
  void SendRequest();
};

}  // namespace qerno::pagemodules
