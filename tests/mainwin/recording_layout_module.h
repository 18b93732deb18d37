#pragma once
// A module built from a layout that records the page commands it takes, as the tests'
// TPlaceholderModule does for modules made by hand (the program's own modules keep none).
#include <vector>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::test {}
namespace qerno::mainwin::test {
// Files of a folder are compiled together: test:: names the shared helpers here too.
using namespace ::qerno::test;

class TRecordingLayoutModule : public TLayoutModule {
 public:
  using TLayoutModule::TLayoutModule;
  void PageCommand(int command, const TQuoteUpdateItem& item) override {
    Received.push_back({command, item});
    if (OnCommand) OnCommand(*this, command, item);
  }
  std::vector<TPlaceholderModule::TReceived> Received;
};

}  // namespace qerno::mainwin::test
