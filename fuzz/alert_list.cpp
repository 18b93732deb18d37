// "AlertList.dat" is a file the user copies between program folders, and tick streams come
// from the protocol 2.0 service. The bytes are read as an alert list and checked against a
// quote table of made-up quotes, and handed over as a trade-statistics reply; at most one
// alert may fire per check and the statistics never hold more prices than ticks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "mainwin/price_alert_check.h"
#include "mainwin/live/proto20_handover.h"
#include "platform/app_paths.h"
#include "quotechannel/store/quote_records.h"

using namespace qerno;
using namespace qerno::mainwin;

namespace {

struct Ticker : TAlertTicker {
  bool IsRed() const override { return red; }
  void SetText(const std::string&, bool r) override { red = r; }
  std::string HintCaption() const override { return {}; }
  bool red = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Statistics requests keep their ticks below the program folder.
  static const bool folderSet = [] {
    platform::SetExeFolder(std::filesystem::temp_directory_path() / "qerno_fuzz_alert_list");
    return true;
  }();
  (void)folderSet;
  const std::span<const uint8_t> bytes(data, size);
  std::vector<TPriceAlertItem> alerts = DecodeAlertList(bytes);
  if (alerts.size() != size / sizeof(TPriceAlertItem)) std::abort();
  for (const TPriceAlertItem& a : alerts) {
    if (a.CodeIndex <= channel::kMaxCodeIndex) {
      channel::CodeTable[a.CodeIndex].Decimals = static_cast<uint8_t>(a.Unused2[0]);
      channel::QuoteTable[a.CodeIndex].Last = a.Unused2[1] * 1000;
      channel::QuoteTable[a.CodeIndex].Volume = a.Unused2[2];
    }
  }
  Ticker ticker;
  TPriceAlertCheck check(alerts, ticker);
  check.Speak = [](const std::string&) {};
  check.VoiceChecked = [] { return true; };
  size_t before = alerts.size();
  while (check.CheckPriceAlerts()) {
    if (alerts.size() != before - 1) std::abort();
    before = alerts.size();
  }

  const std::string_view ticks(reinterpret_cast<const char*>(data), size);
  if (PriceStatsFromTicks(ticks, static_cast<int>(size % 10002)).size() > size / 20) std::abort();

  TProto20Handover handover;
  handover.HandleDataReply = [](const channel::TTcpRequest&, std::string_view) {};
  handover.PacketArrive = [](std::span<const uint8_t>, std::string_view) {};
  handover.SiteAddressText = [] { return std::string("127.0.0.1"); };
  for (uint16_t kind : {channel::kProto19Datagram, channel::kProto19DataReply}) {
    handover.Proto20DataArrive(kind, data, 0, size);
  }
  return 0;
}
