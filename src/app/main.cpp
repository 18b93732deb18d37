// The program qerno: the main block of the main window, with the display modules and
// windows of the later subsystems, and the protocol 2.0 client, registered first.
#include <memory>

#include "info/ui/register_info_services.h"
#include "mainwin/single_instance.h"
#include "mainwin/startup.h"
#include "pagemodules/ui/register_page_modules.h"
#include "quotetable/ui/prices_grid_module.h"
#include "service20/ui/proto20_client.h"
#include "trading/ui/order_entry_dock.h"

int main(int argc, char** argv) {
  qerno::mainwin::PrepareRuntimeFolder();
  qerno::mainwin::TApplication application(argc, argv);
  qerno::quotetable::RegisterQuoteTableModules();
  qerno::pagemodules::RegisterPageModules();
  qerno::info::RegisterInfoServices();
  qerno::mainwin::RegisterOrderEntryFactory(
      [](qerno::mainwin::TfrmMain& main) { return qerno::trading::MakeOrderEntry(main); });
  qerno::mainwin::RegisterProto20Factory([](const std::filesystem::path& folder) {
    return std::make_unique<qerno::service::TProto20Client>(folder);
  });
  return qerno::mainwin::ProgramMain(application);
}
