// Order tickets from the quote screens, end to end on screen: a real quote table in the main
// window, double-clicked through Qt's events, fills the ticket of the real order-entry
// window or asks the trading program (our stand-in peer) for exactly one order.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "mainwin/frm_main.h"
#include "mainwin/frm_main_links.h"
#include "mainwin/main_command_codes.h"
#include "mainwin/pages/page_geometry.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotetable/quote_layouts.h"
#include "quotetable/ui/prices_grid_module.h"
#include "quotetable/ui/prices_grid_view.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/wait_events.h"
#include "trade_program_peer.h"
#include "trading/ui/entrust_view.h"
#include "trading/ui/order_entry_dock.h"
#include "ui_frm_main_entrust.h"

namespace qerno::trading {
namespace {

using mainwin::TfrmMain;
using quotetable::TPricesGridModule;

constexpr int32_t kCopper = 1;   // cu1005, no decimals, tick 10
constexpr int32_t kIndex = 2;    // IF1005, two decimals
constexpr int kNameCol = 0, kBidCol = 1, kAskCol = 2, kLastCol = 3;

void SetInstrument(int32_t code, const char* tradeCode, const char* name, uint8_t decimals, int32_t last, int32_t bid,
                   int32_t ask) {
  channel::TCodeEntry& e = channel::CodeTable[static_cast<size_t>(code)];
  e = {};
  std::memcpy(e.TradeCode, tradeCode, std::min<size_t>(std::strlen(tradeCode), sizeof e.TradeCode));
  std::memcpy(e.Code, tradeCode, std::min<size_t>(std::strlen(tradeCode), sizeof e.Code));
  std::memcpy(e.Name, name, std::min<size_t>(std::strlen(name), sizeof e.Name));
  e.Decimals = decimals;
  channel::TQuoteRecord& q = channel::QuoteTable[static_cast<size_t>(code)];
  q = {};
  q.Last = last;
  q.BidPrice1 = bid;
  q.AskPrice1 = ask;
}

class QuoteTicketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    channel::ResetSessionGlobals();
    channel::ResetTitles();
    channel::CodeCount = 3;
    SetInstrument(0, "m1005", "M", 0, 3000, 2999, 3001);
    SetInstrument(kCopper, "cu1005", "CU", 0, 44005, 44000, 44010);
    SetInstrument(kIndex, "IF1005", "IF", 2, 12350, 12345, 12355);
    quotetable::TQuoteTableLayout layout = quotetable::EmptyLayout();
    layout.ColumnOfField[channel::kFieldName] = 1;
    layout.ColumnOfField[channel::kFieldBidPrice1] = 2;
    layout.ColumnOfField[channel::kFieldAskPrice1] = 3;
    layout.ColumnOfField[channel::kFieldLast] = 4;
    layout.RowOfCode[kCopper] = 1;
    layout.RowOfCode[kIndex] = 2;
    ASSERT_TRUE(quotetable::SaveLayoutFile("tickets.Sel", layout));
  }
  void TearDown() override {
    for (int32_t c = 0; c < 3; ++c) {
      channel::CodeTable[static_cast<size_t>(c)] = {};
      channel::QuoteTable[static_cast<size_t>(c)] = {};
    }
    channel::CodeCount = 0;
    channel::CurrentCodeIndex = channel::kNoCodeIndex;
  }

  // A quote table of the main window's page, on screen in its central area.
  TPricesGridModule& PlaceGrid(TfrmMain& main) {
    mainwin::TMyPanel& page = main.Pages().AddPage("报价测试");
    auto& module = page.AddPanel().Add(std::make_unique<TPricesGridModule>(main.Pages()));
    module.Layout.PageKey = "报价测试\\1024X768\\400";
    module.Layout.Settings.SetInteger("Gridtype", 4);
    module.Layout.Settings.SetString("Titlename", "tickets.Sel");
    module.Layout.Settings.SetInteger("FontSize", 12);
    module.Layout.Settings.SetInteger("RowHeight", 24);
    module.Layout.Settings.SetInteger("ColWidth", 90);
    module.Layout.Align = mainwin::kAlignClient;
    module.LayoutApplied();
    EXPECT_TRUE(main.Pages().ShowPage("报价测试"));
    main.RefreshPage();
    QApplication::processEvents();
    return module;
  }

  static QPoint CellPoint(TPricesGridModule& module, int col, int row) {
    const quotetable::TRect cell = module.Grid().CellRect(col, row);
    return {cell.Left + 6, cell.Top + 5};
  }
  static void DoubleClick(TPricesGridModule& module, int col, int row, Qt::KeyboardModifiers mods = {}) {
    QWidget* viewport = module.View()->viewport();
    const QPoint at = CellPoint(module, col, row);
    QTest::mouseClick(viewport, Qt::LeftButton, mods, at);  // the first press of the double click
    QTest::mouseDClick(viewport, Qt::LeftButton, mods, at);
  }

  test::TempFolder folder_;
};

TEST_F(QuoteTicketsTest, ADoubleClickFillsTheOrderEntrysTicketWithTheClickedPrice) {
  TfrmMain main;
  main.QuietBoxes = true;
  main.resize(1000, 700);
  main.show();
  auto entry = MakeOrderEntry(main);
  main.SetOrderEntry(entry.get());
  TEntrustView* view = EntrustViewOf(*entry);
  ASSERT_NE(view, nullptr);
  view->informOverride = [](const std::string&) {};
  TPricesGridModule& grid = PlaceGrid(main);
  ASSERT_EQ(grid.Grid().Cells(kBidCol, 0), "买  价");
  ASSERT_EQ(grid.Grid().GetCurrentCode(), kCopper);

  // Qerno交易 shows the docked panel and the order tool window with it.
  main.TBItem_Entrust->trigger();
  ASSERT_TRUE(entry->IsShown());
  EXPECT_TRUE(main.TBItem_Entrust->isChecked());
  EXPECT_TRUE(main.Links().TBToolWindow_JY->isVisible());
  QApplication::processEvents();

  // Ctrl on the ask of copper: one tick (10) above it, to buy; the last price (44005) that
  // SetCodeAndPrices brings does not replace it.
  auto& f = view->Form();
  DoubleClick(grid, kAskCol, 1, Qt::ControlModifier);
  EXPECT_EQ(view->Model().TicketCodeIndex, kCopper);
  EXPECT_EQ(f.ecode->text(), "cu1005");
  EXPECT_EQ(f.ledtPrice->text(), "44020");
  EXPECT_EQ(view->Model().Ticket.price, "44020");
  EXPECT_EQ(f.bobuyway->currentIndex(), 0);
  EXPECT_EQ(f.bokp->currentIndex(), 0);

  // The bid of a two-decimal instrument sells at "123.45".
  DoubleClick(grid, kBidCol, 2);
  EXPECT_EQ(f.ecode->text(), "IF1005");
  EXPECT_EQ(f.ledtPrice->text(), "123.45");
  EXPECT_EQ(f.bobuyway->currentIndex(), 1);

  // Locked with neither side: the ticket keeps its side; the instrument and its last
  // price still come (SetCodeAndPrices).
  main.Links().CheckBox_JY_SD->setChecked(true);
  DoubleClick(grid, kAskCol, 1);
  EXPECT_EQ(f.ecode->text(), "cu1005");
  EXPECT_EQ(f.bobuyway->currentIndex(), 1);
  EXPECT_EQ(f.ledtPrice->text(), "44005");
  DoubleClick(grid, kAskCol, 2);
  EXPECT_EQ(f.ecode->text(), "IF1005");
  EXPECT_EQ(f.ledtPrice->text(), "123.50");
  // The order entry's own request for the instrument in focus hands the same integer
  // texts, which the window writes with the instrument's decimals.
  channel::CurrentCodeIndex = kCopper;
  main.Commands().Send(mainwin::mcPricesToOrderPanel, 0);
  EXPECT_EQ(f.ecode->text(), "cu1005");
  EXPECT_EQ(f.ledtPrice->text(), "44005");
  channel::CurrentCodeIndex = kIndex;
  main.Commands().Send(mainwin::mcPricesToOrderPanel, 0);
  EXPECT_EQ(f.ledtPrice->text(), "123.50");
  // Locked to buy 4, closing: the tool window's choices with the clicked price.
  main.Links().RadioButton_JY_Buy->setChecked(true);
  main.Links().RadioButton_JY_Cls->setChecked(true);
  main.Links().SpinEdit_JY_Num->setValue(4);
  DoubleClick(grid, kBidCol, 1);
  EXPECT_EQ(f.bobuyway->currentIndex(), 0);
  EXPECT_EQ(f.bokp->currentIndex(), 1);
  EXPECT_EQ(f.ledtNum->text(), "4");
  EXPECT_EQ(f.ledtPrice->text(), "44000");
  main.Links().CheckBox_JY_SD->setChecked(false);

  // The bid and ask cells are painted as clickable, and show the hand.
  QApplication::processEvents();
  const QImage shot = grid.View()->viewport()->grab().toImage();
  const quotetable::TRect bid = grid.Grid().CellRect(kBidCol, 2);
  const quotetable::TRect last = grid.Grid().CellRect(kLastCol, 2);
  EXPECT_EQ(shot.pixelColor(bid.Left + 1, bid.Bottom - 2), QColor(0x33, 0x33, 0x33));
  EXPECT_NE(shot.pixelColor(last.Left + 1, last.Bottom - 2), QColor(0x33, 0x33, 0x33));
  ASSERT_TRUE(test::SaveScreenshot(main, "quote_tickets_order_panel"));
  ASSERT_TRUE(test::SaveScreenshot(*grid.View(), "quote_tickets_grid"));
  QTest::mouseMove(grid.View()->viewport(), CellPoint(grid, kAskCol, 2));
  EXPECT_EQ(grid.View()->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(grid.View()->viewport(), CellPoint(grid, kLastCol, 2));
  EXPECT_NE(grid.View()->viewport()->cursor().shape(), Qt::PointingHandCursor);

  // The fold label of the docked panel folds it to itself and back.
  auto* dock = main.findChild<QDockWidget*>("Panel_Entrust_Main");
  ASSERT_NE(dock, nullptr);
  ASSERT_NE(main.Label_EntrustPanel_UpDown, nullptr);
  main.SetEntrustLabelVisible(true);
  QTest::mouseClick(main.Label_EntrustPanel_UpDown, Qt::LeftButton);
  EXPECT_EQ(main.Label_EntrustPanel_UpDown->text(), "显示交易面板∧");
  QApplication::processEvents();
  EXPECT_EQ(dock->height(), main.Label_EntrustPanel_UpDown->sizeHint().height());
  EXPECT_TRUE(entry->IsShown());  // folded, not closed
  QTest::mouseClick(main.Label_EntrustPanel_UpDown, Qt::LeftButton);
  EXPECT_EQ(main.Label_EntrustPanel_UpDown->text(), "隐藏交易面板∨");
  QApplication::processEvents();
  EXPECT_GT(dock->height(), main.Label_EntrustPanel_UpDown->sizeHint().height());

  // Hidden again: no order target, the bid is only a row to open.
  main.TBItem_Entrust->trigger();
  EXPECT_FALSE(entry->IsShown());
  EXPECT_FALSE(main.Links().TBToolWindow_JY->isVisible());
  const std::string before = f.ledtPrice->text().toStdString();
  int opened = -1;
  grid.View()->OnOpenInstrument = [&](int32_t code) { opened = code; };
  DoubleClick(grid, kBidCol, 2);
  EXPECT_EQ(opened, kIndex);
  EXPECT_EQ(f.ledtPrice->text().toStdString(), before);

  // 窗体模式显示网上交易 is stored and takes effect at the next start.
  main.Settings().Entrust_GZ = true;  // the trading items show
  main.ApplyMenuSettings();
  ASSERT_TRUE(main.TBItem_EntrustShowForm->isEnabled());
  main.TBItem_EntrustShowForm->trigger();
  EXPECT_TRUE(main.TBItem_EntrustShowForm->isChecked());
  EXPECT_TRUE(channel::SiteInfoFile().ReadBool(channel::kSystemSection, "EntrustShowForm", false));
  EXPECT_EQ(main.QuietBoxTexts.back(), "提示:此设定重启后生效");
  entry.reset();
}

TEST_F(QuoteTicketsTest, TheTradingProgramGetsOneOrderPerDoubleClick) {
  test::TempFolder run;
  ::chmod(run.Path().c_str(), 0700);
  TfrmMain main;
  main.QuietBoxes = true;
  main.resize(1000, 700);
  main.show();
  mainwin::TMainLinks& links = main.Links();
  ASSERT_TRUE(links.Trade().Start(run.Path()));
  peers::TradeProgramPeer peer;
  ASSERT_TRUE(peer.Connect(links.Trade().SocketPath()));
  const uint32_t attach = peer.SendSubCode(mainwin::tlAttach, peers::TradeProgramPeer::Pid());
  ASSERT_TRUE(test::WaitEvents([&] { return peer.ReplyFor(attach).has_value(); }, 15000));
  ASSERT_TRUE(main.TradeProgramAttached());
  TPricesGridModule& grid = PlaceGrid(main);
  const auto orders = [&] { return peer.ReceivedCount(mainwin::tpBuy) + peer.ReceivedCount(mainwin::tpSell); };
  const auto lastOrder = [&] {
    peers::TradeProgramPeer::Message last;
    for (const auto& m : peer.Received()) {
      if (m.message == mainwin::tpBuy || m.message == mainwin::tpSell) last = m;
    }
    return last;
  };

  // Ctrl on the ask of copper: tpBuy at the ask plus 10.
  DoubleClick(grid, kAskCol, 1, Qt::ControlModifier);
  ASSERT_TRUE(test::WaitEvents([&] { return orders() == 1; }, 15000));
  EXPECT_EQ(lastOrder().message, mainwin::tpBuy);
  EXPECT_EQ(lastOrder().wParam, kCopper);
  EXPECT_EQ(lastOrder().lParam, 44020);

  // A held Ctrl key repeats; a second report of the same double click: neither orders again.
  QWidget* viewport = grid.View()->viewport();
  for (int i = 0; i < 5; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(grid.View(), &repeat);
  }
  const QPoint at = CellPoint(grid, kBidCol, 1);
  for (int i = 0; i < 2; ++i) {
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    twice.setTimestamp(987654);
    QApplication::sendEvent(viewport, &twice);
  }
  ASSERT_TRUE(test::WaitEvents([&] { return orders() >= 2; }, 15000));
  EXPECT_TRUE(test::NothingHappensWithin([&] { return orders() > 2; }, 300));
  EXPECT_EQ(orders(), 2u);
  EXPECT_EQ(lastOrder().message, mainwin::tpSell);
  EXPECT_EQ(lastOrder().lParam, 44000);

  // Locked to buy 3: the settings go first, then the order, once.
  links.CheckBox_JY_SD->setChecked(true);
  links.RadioButton_JY_Buy->setChecked(true);
  links.RadioButton_JY_Open->setChecked(true);
  links.SpinEdit_JY_Num->setValue(3);
  const size_t settingsBefore = peer.ReceivedCount(mainwin::tpSetOrder);
  DoubleClick(grid, kBidCol, 2);
  ASSERT_TRUE(test::WaitEvents([&] { return orders() == 3; }, 15000));
  EXPECT_EQ(peer.ReceivedCount(mainwin::tpSetOrder), settingsBefore + 1);
  const auto received = peer.Received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[received.size() - 2].message, mainwin::tpSetOrder);
  EXPECT_EQ(received[received.size() - 2].lParam, mainwin::PackOrderParams({3, 1, 0}));
  EXPECT_EQ(received.back().message, mainwin::tpBuy);
  EXPECT_EQ(received.back().wParam, kIndex);
  EXPECT_EQ(received.back().lParam, 12345);

  // Not a price: no order, the instrument opens as with Enter.
  int opened = -1;
  grid.View()->OnOpenInstrument = [&](int32_t code) { opened = code; };
  DoubleClick(grid, kLastCol, 1);
  ASSERT_TRUE(test::WaitEvents([&] { return opened != -1; }, 15000));
  EXPECT_TRUE(test::NothingHappensWithin([&] { return orders() > 3; }, 200));
  EXPECT_EQ(orders(), 3u);
  EXPECT_EQ(opened, kCopper);
}

}  // namespace
}  // namespace qerno::trading
