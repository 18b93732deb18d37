// The packet dispatcher over hostile datagrams from the site's own address: any command,
// any block header, any batch. The first byte chooses the session state and the switches
// (a live session, composites, the intraday page, the stream), the rest is the datagram.
// Pushed files land in a temporary program folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "mainwin/main_commands.h"
#include "mainwin/main_settings.h"
#include "mainwin/live/packet_dispatcher.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/chart_data.h"
#include "quotechannel/store/composite.h"

namespace {

using namespace qerno::mainwin;
namespace channel = qerno::channel;

constexpr char kSite[] = "10.1.2.3";

struct World {
  World() {
    char pattern[] = "/tmp/qerno-fuzz-live-XXXXXX";
    if (const char* dir = ::mkdtemp(pattern)) {
      folder = dir;
      qerno::platform::SetExeFolder(folder);
    }
    commands.SendUdp = [](int16_t, int32_t, int32_t) { return true; };
    dispatcher.SendUdp = commands.SendUdp;
    dispatcher.IsSubscribed = [](int code) { return code % 3 == 0; };
    dispatcher.SiteAddressText = [] { return std::string(kSite); };
    pages.SetMainCommandTarget(&commands);
    for (const char* caption : {"实时报价", "当日走势", "品种对照"}) {
      TMyPanel& page = pages.AddPage(caption);
      for (int kind = 0; kind < kModuleKindCount; ++kind) {
        if (kind != kKindPanel) page.AddPlaceholder(kind);
      }
      page.AddPanel().AddPlaceholder(kKindPricesGrid);
    }
    // Composites whose legs are usable, and one whose legs are not.
    channel::CompositeCodes[0].LegA = 5;
    channel::CompositeCodes[0].LegB = 6;
    std::strcpy(channel::CompositeCodes[0].Expression, "A-B");
    channel::CompositeCodes[1].LegA = -3;
    channel::CompositeCodes[1].LegB = 70000;
    dispatcher.ComparisonCodes = {5, 6, 812};
  }
  ~World() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  TMainSettings settings;
  TPageSystem pages;
  TMainView view;
  TMainCommands commands{pages, view, settings};
  TPacketDispatcher dispatcher{pages, commands, view, settings};
};

// Placeholders record everything; drop what they kept so memory stays flat.
void ForgetRecords(TPageSystem& pages) {
  for (int kind = 0; kind < kModuleKindCount; ++kind) {
    pages.ForEachModule(kind, [](TPageModule& m) {
      if (auto* p = dynamic_cast<TPlaceholderModule*>(&m)) {
        p->Received.clear();
        p->Headlines.clear();
      }
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  channel::SessionId = (mode & 1) ? 7 : ((mode & 2) ? -1 : 0);
  channel::TL_Show = (mode & 4) != 0;
  world.settings.Run20ServerCAP = (mode & 8) != 0;
  channel::MinuteStreamReady = (mode & 16) != 0;
  channel::ComparisonMode = (mode & 32) != 0;
  world.dispatcher.TickPriceMode = (mode >> 6) % 3;
  world.pages.ShowPage((mode & 32) ? "品种对照" : (mode & 16) ? "当日走势" : "实时报价");
  channel::CurrentCodeIndex = (mode & 16) ? 5 : -1;
  world.dispatcher.SessionStarted();

  world.dispatcher.PacketArrive(std::span<const uint8_t>(data + 1, size - 1), kSite);
  ForgetRecords(world.pages);
  if (channel::MinuteDataStream.size() > (1u << 20)) channel::MinuteDataStream.clear();
  return 0;
}
