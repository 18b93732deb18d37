// Layout module files come from page archives and copied program folders. The first byte
// picks the module's kind and the rest is the file; the entry is read as both stores read
// it, the module is built and written back, and the values a page acts on must have been
// brought into their ranges on the way.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_save.h"

using namespace qerno::mainwin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 14;
  const std::string name = std::to_string(kind * 100 + data[0] / 14 % 3);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const TLayoutNode node = ParseModuleFile(bytes, name);

  for (bool fileStore : {true, false}) {
    TModuleLayout layout;
    if (!ReadModuleLayout(node, kind, fileStore, layout)) {
      if (kind < kKindNetMeeting) std::abort();
      continue;
    }
    if (layout.Align < 0 || layout.Align > 5 || layout.Width < 0 || layout.Height < 0) std::abort();
    if (layout.HelpContext < 0 || layout.HelpContext > 100) std::abort();
    if (const auto id = layout.Settings.Integer("MarketID"); id && (*id < 0 || *id > 10000)) std::abort();

    TPageSystem pages;
    TMyPanel& page = pages.AddPage("p");
    if (kind == kKindPanel) {
      page.Add(std::make_unique<TLayoutPanel>(pages)).Layout = layout;
    } else {
      page.Add(std::make_unique<TLayoutModule>(kind)).Layout = layout;
    }
    std::string error;
    const auto tree = BuildLayoutTree(page, 1024, static_cast<int>(size % 1000), fileStore, &error);
    if (!tree || tree->Children.size() != 1) std::abort();
  }
  return 0;
}
