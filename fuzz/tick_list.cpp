// A tick stream as the site sends it to the tick lists of a page: any bytes. The first
// byte sizes the list (its rows), the rest is the stream; every row the list keeps must
// fit its room and give counts the painting can show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pagemodules/accept_list_graph.h"

using namespace qerno::pagemodules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TAcceptListGraph list;
  list.SetCodeIndex(3);
  list.SetClientHeight(data[0] * 3);
  list.LoadTicksFromStream(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (list.Rows.size() > static_cast<size_t>(list.MaxRows())) std::abort();
  for (const TAcceptListRecord& row : list.Rows) {
    if (row.Open.empty() || row.Close.empty()) std::abort();
    ShownCounts(row, true);
    TradeHintText(row);
  }
  return 0;
}
