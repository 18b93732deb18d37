// Instrument list files ("cfg\*.Sel", "Config.dat") as they come from disk, the ranking
// reply or another version: any bytes. The list is read in its form, its rows listed and
// a quote table built from it; rows and columns must stay within the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "quotechannel/store/quote_records.h"
#include "quotetable/prices_grid.h"
#include "quotetable/quote_layouts.h"

using namespace qerno;
using namespace qerno::quotetable;

namespace {
class TNoHost : public TPricesGridHost {
 public:
  bool LoggedIn() const override { return false; }
  void Subscribe(int32_t) override {}
  void ResetSubscription() override {}
  void SendSubscription() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose how many instruments are loaded.
  const int32_t codeCount = (data[0] | (data[1] << 8)) % (channel::kCodeSlots + 1);
  const auto layout = WidenLayoutBytes(std::span<const char>(reinterpret_cast<const char*>(data + 2), size - 2));
  if (!layout) return 0;
  static bool named = false;
  if (!named) {
    for (int32_t c = 0; c < channel::kCodeSlots; ++c) {
      std::memcpy(channel::CodeTable[static_cast<size_t>(c)].Name, "N", 2);
    }
    named = true;
  }
  channel::CodeCount = codeCount;
  const TListedCodes listed = ListedCodes(*layout, codeCount, [](int32_t) { return std::string("N"); });
  if (static_cast<int32_t>(listed.codes.size()) > codeCount) std::abort();

  TNoHost host;
  TPricesGrid grid(&host);
  grid.SetClientSize(400, 300);
  grid.Mode = kQuoteListMode;
  grid.MutableLayout() = *layout;
  grid.BuildQuoteTable();
  if (grid.RowCount() > codeCount + 1 || grid.ColCount() > 73) std::abort();
  for (int32_t r = 1; r < grid.RowCount(); ++r) {
    const int32_t code = grid.CodeOfRow(r);
    if (code < 0 || code >= codeCount || grid.RowOfCode(code) != r) std::abort();
  }
  TQuoteUpdateItem item{};
  item.CodeIndex = static_cast<uint16_t>(data[0] * 40);
  item.FieldId = data[1];
  grid.UpdateQuoteCell(item, false);
  channel::CodeCount = 0;
  return 0;
}
