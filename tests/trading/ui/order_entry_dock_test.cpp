// The trading window in the main window: docked into the panel Panel_Entrust_Main, which
// the tool-bar button shows and hides, or a window of its own with "总在最前".
#include "trading/ui/order_entry_dock.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>

#include "mainwin/frm_main.h"
#include "platform/app_paths.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "trading/ui/entrust_view.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

TEST(OrderEntryDock, DockedIntoTheMainWindowOrAWindowOfItsOwn) {
  for (const bool ownWindow : {false, true}) {
    test::TempFolder folder;
    platform::SetExeFolder(folder.Path());
    mainwin::TfrmMain main;
    main.Settings().EntrustShowForm = ownWindow;
    main.resize(1000, 700);
    main.show();
    auto entry = MakeOrderEntry(main);
    TEntrustView* view = EntrustViewOf(*entry);
    ASSERT_NE(view, nullptr);
    auto* dock = main.findChild<QDockWidget*>("Panel_Entrust_Main");
    EXPECT_EQ(dock != nullptr, !ownWindow);
    EXPECT_EQ(view->isWindow(), ownWindow);
    EXPECT_FALSE(entry->IsShown());
    entry->ToggleShown();
    EXPECT_TRUE(entry->IsShown());
    EXPECT_EQ(!view->Form().CheckBox_TopShow->isHidden(), ownWindow);
    if (dock) {
      EXPECT_TRUE(dock->isVisible());
      EXPECT_EQ(dock->widget(), view);
      test::SaveScreenshot(main, "entrust_docked");
    }
    entry->ToggleShown();
    EXPECT_FALSE(entry->IsShown());
    entry.reset();  // the window goes before the main window
    if (dock) {
      EXPECT_EQ(dock->widget(), nullptr);
    }
  }
}

}  // namespace
}  // namespace qerno::trading
