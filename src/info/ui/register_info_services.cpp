#include "info/ui/register_info_services.h"

#include "info/ui/form_ad.h"
#include "info/ui/frm_price_alert.h"
#include "mainwin/frm_main.h"

namespace qerno::info {

void RegisterInfoServices() {
  mainwin::RegisterPriceAlertDialogFactory([](mainwin::TfrmMain& main) -> std::unique_ptr<mainwin::TPriceAlertDialog> {
    return std::make_unique<TfrmPriceAlert>(mainwin::PriceAlerts, &main);
  });
  mainwin::RegisterAdvertStripFactory([](mainwin::TfrmMain& main) -> QWidget* {
    auto* strip = new TForm_Ad(&main);
    strip->setProperty("Tag", strip->Tag);
    return strip;
  });
}

}  // namespace qerno::info
