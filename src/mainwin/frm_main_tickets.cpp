// Order tickets from the quote screens and the order panel's controls of TfrmMain: the
// double clicks of the quote grids and label boards, their clickable bid and ask cells,
// and the items and label that show, fold and place the order panel.
#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <utility>

#include "mainwin/frm_main.h"
#include "mainwin/frm_main_links.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/quote_fields.h"

namespace qerno::mainwin {

namespace {

constexpr char kEntrustDock[] = "Panel_Entrust_Main";

// A label that acts on a left click.
class TLabelClick : public QObject {
 public:
  TLabelClick(QObject* parent, std::function<void()> onClick) : QObject(parent), onClick_(std::move(onClick)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
      return QObject::eventFilter(watched, event);
    }
    // The label heads a dock: its presses start no drag of the dock, only the click.
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) onClick_();
    return true;
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

bool TfrmMain::OrderPanelShown() const { return orderEntry_ && orderEntry_->IsShown(); }

TOrderTool TfrmMain::OrderToolState() const {
  TMainLinks& l = *links_;
  TOrderTool tool;
  tool.Locked = l.CheckBox_JY_SD->isChecked();
  tool.Buy = l.RadioButton_JY_Buy->isChecked();
  tool.Sell = l.RadioButton_JY_Sell->isChecked();
  tool.OpenClose = l.RadioButton_JY_Open->isChecked() ? 0 : l.RadioButton_JY_Cls->isChecked() ? 1 : 2;
  tool.QuantityText = l.SpinEdit_JY_Num->cleanText().toStdString();
  return tool;
}

TClickedInstrument TfrmMain::ClickedInstrument(int32_t code) const {
  TClickedInstrument instrument;
  if (!channel::IsValidCodeIndex(code) || code >= channel::CodeCount) return instrument;
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  const channel::TQuoteRecord& quote = channel::QuoteTable[static_cast<size_t>(code)];
  instrument.Code = code;
  instrument.TradeCode = platform::GbkToUtf8(channel::FixedText(entry.TradeCode));
  instrument.Decimals = std::min<int>(entry.Decimals, 6);
  instrument.Last = quote.Last;
  instrument.Bid = quote.BidPrice1;
  instrument.Ask = quote.AskPrice1;
  const std::optional<std::string> serverTick =
      orderEntry_ ? orderEntry_->ServerTick(instrument.TradeCode) : std::nullopt;
  instrument.Tick = PriceTickUnits(instrument.TradeCode, instrument.Decimals, serverTick);
  return instrument;
}

bool TfrmMain::FirstEventOfClick(uint64_t stamp) {
  // One double click is one order request, however many events report it.
  if (stamp != 0 && stamp == lastTicketClick_) return false;
  lastTicketClick_ = stamp;
  return true;
}

void TfrmMain::CarryOutTicket(const TTicketDecision& d, const TClickedInstrument& instrument, bool fromGrid) {
  if (d.Action == TTicketAction::kFillTicket && orderEntry_) {
    TQuoteTicket t;
    t.CodeIndex = instrument.Code;
    t.Decimals = instrument.Decimals;
    t.TradeCode = instrument.TradeCode;
    t.Last = std::to_string(instrument.Last);
    t.Bid = std::to_string(instrument.Bid);
    t.Ask = std::to_string(instrument.Ask);
    t.Change = d.Fill.Change;
    t.Side = d.Fill.Side;
    t.OpenClose = d.Fill.OpenClose;
    t.Lots = d.Fill.Lots;
    t.Price = d.Fill.Price;
    // The board neither recolours the ticket by its side's change nor moves the focus.
    t.SideChanged = fromGrid;
    t.FocusLots = fromGrid;
    orderEntry_->FillTicket(t);
    return;
  }
  if (d.Action == TTicketAction::kTradeProgram) {
    if (d.Order.Params) {
      links_->Trade().SendOrderParams({d.Order.Params->Quantity, d.Order.Params->Side, d.Order.Params->OpenClose});
    }
    if (d.Order.Buy) SendTradeOrder(*d.Order.Buy, instrument.Code, d.Order.Price);
  }
}

TTicketAction TfrmMain::PricesGridDblClick(TGridDoubleClick click, int32_t code, uint64_t stamp) {
  if (!FirstEventOfClick(stamp)) return TTicketAction::kNothing;
  TTicketTargets targets;
  targets.OrderPanelShown = OrderPanelShown();
  targets.TradeProgramAttached = TradeProgramAttached();
  targets.ActiveIsQuoteGrid = true;  // the grid that was double-clicked holds the focus
  const TClickedInstrument instrument = ClickedInstrument(code);
  const TTicketDecision d = DecideGridDoubleClick(click, targets, instrument, OrderToolState());
  CarryOutTicket(d, instrument, true);
  return d.Action;
}

void TfrmMain::LabelGraphDblClick(int32_t code, const std::string& caption, bool ctrl, uint64_t stamp) {
  if (!FirstEventOfClick(stamp)) return;
  TBoardDoubleClick click;
  click.Caption = caption;
  click.Ctrl = ctrl;
  click.DepthService = channel::DepthService;
  click.LoggedIn = channel::SessionId > 0;
  TTicketTargets targets;
  targets.OrderPanelShown = OrderPanelShown();
  targets.TradeProgramAttached = TradeProgramAttached();
  const TClickedInstrument instrument = ClickedInstrument(code);
  const TTicketDecision d = DecideBoardDoubleClick(click, targets, instrument, OrderToolState());
  if (d.Action == TTicketAction::kDepthWindow) {
    if (depth_) depth_->ShowDepth(code);
    return;
  }
  CarryOutTicket(d, instrument, false);
}

bool TfrmMain::PricesGridDrawCell(int32_t row, const std::string& caption) const {
  return PaintsOrderCell(OrderPanelShown() || TradeProgramAttached(), row, caption);
}

bool TfrmMain::PricesGridMouseMove(bool activeIsQuoteGrid, int32_t selectionLeft, const std::string& caption) const {
  return GridShowsHandCursor(OrderPanelShown() || TradeProgramAttached(), activeIsQuoteGrid, selectionLeft, caption);
}

bool TfrmMain::LabelGraphMouseMove(const std::string& caption) const {
  return BoardShowsHandCursor(TradeProgramAttached() || OrderPanelShown(), caption);
}

std::string TfrmMain::BoardFieldCaption(int32_t field) {
  if (field < 0 || field >= channel::kQuoteFieldCount) return {};
  return channel::QuoteFieldTitles[static_cast<size_t>(field)];
}

void TfrmMain::SetOrderTicketLive(bool live) { orderTicketLive_ = live; }

QDockWidget* TfrmMain::EntrustDock() const { return findChild<QDockWidget*>(kEntrustDock); }

void TfrmMain::TBItem_EntrustClick() {
  if (!orderEntry_) return;
  // The window by itself (EntrustShowForm) or the docked panel: the order entry knows
  // which of them it is.
  orderEntry_->ToggleShown();
  const bool shown = orderEntry_->IsShown();
  TBItem_Entrust->setChecked(shown);
  links_->TBToolWindow_JY->setVisible(shown);
}

void TfrmMain::TBItem_EntrustShowFormClick() {
  // The item checks itself; the order entry is made docked or not at the next start.
  settings_.EntrustShowForm = TBItem_EntrustShowForm->isChecked();
  channel::SiteInfoFile().WriteBool(channel::kSystemSection, "EntrustShowForm", settings_.EntrustShowForm);
  MessageBox("此设定重启后生效", "提示", false);
}

void TfrmMain::Label_EntrustPanel_UpDownClick() {
  EntrustPanelFold.Click();
  Label_EntrustPanel_UpDown->setText(QString::fromStdString(EntrustPanelFold.Caption()));
  QDockWidget* dock = EntrustDock();
  if (!dock) return;
  const int height = EntrustPanelFold.PanelHeight(Label_EntrustPanel_UpDown->sizeHint().height());
  if (EntrustPanelFold.Tag == 1) {
    // Folded to its label; the order entry stays where it is, only out of sight.
    dock->setFixedHeight(height);
  } else {
    dock->setMinimumHeight(0);
    dock->setMaximumHeight(QWIDGETSIZE_MAX);
    resizeDocks({dock}, {height}, Qt::Vertical);
  }
}

void TfrmMain::SetEntrustLabelVisible(bool visible) {
  if (Label_EntrustPanel_UpDown) Label_EntrustPanel_UpDown->setVisible(visible);
}

void TfrmMain::WireOrderEntry() {
  QObject::disconnect(TBItem_Entrust, &QAction::triggered, nullptr, nullptr);
  if (!orderEntry_) return;
  TBItem_Entrust->setCheckable(true);
  QObject::connect(TBItem_Entrust, &QAction::triggered, this, [this] { TBItem_EntrustClick(); });
  QDockWidget* dock = EntrustDock();
  if (!dock || Label_EntrustPanel_UpDown) return;
  // The fold label heads the docked panel, as its title bar.
  Label_EntrustPanel_UpDown = new QLabel(QString::fromStdString(EntrustPanelFold.Caption()), dock);
  Label_EntrustPanel_UpDown->setObjectName("Label_EntrustPanel_UpDown");
  Label_EntrustPanel_UpDown->setAlignment(Qt::AlignCenter);
  Label_EntrustPanel_UpDown->setCursor(Qt::PointingHandCursor);
  Label_EntrustPanel_UpDown->installEventFilter(
      new TLabelClick(Label_EntrustPanel_UpDown, [this] { Label_EntrustPanel_UpDownClick(); }));
  dock->setTitleBarWidget(Label_EntrustPanel_UpDown);
  // Shown while the order entry is logged in (the main timer decides).
  Label_EntrustPanel_UpDown->setVisible(false);
}

}  // namespace qerno::mainwin
