#pragma once
// The main window's links to the external trading program and the chat client, its small
// windows and its report tool window: kept apart from TfrmMain's own file, which holds
// them in one member.
#include <QDate>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mainwin/links/chat_link.h"
#include "mainwin/links/trade_link.h"
#include "platform/one_at_a_time.h"

class QAction;
class QCheckBox;
class QDockWidget;
class QMenu;
class QRadioButton;
class QSpinBox;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace qerno::mainwin {

class TfrmMain;
class TfrmAbout;
class TForm_Close_Cap;
class TfrmModifyPass;
class TfrmSelectDate;
class TForm_RectSel;

// Shows a server text in the news viewer; the information windows register it.
using TServerTextViewer = std::function<void(TfrmMain& main, const std::string& key, const std::string& text)>;
void RegisterServerTextViewer(TServerTextViewer viewer);
const TServerTextViewer& ServerTextViewer();

class TMainLinks : public TTradeLinkView {
 public:
  explicit TMainLinks(TfrmMain& main);
  ~TMainLinks() override;

  TTradeProgramLink& Trade() { return trade_; }
  TChatLink& Chat() { return chat_; }

  // The order tool window's controls changed: side, open/close and quantity to the program.
  void RadioButton_JY_BuyClick();
  TOrderParams OrderParams() const;

  TfrmAbout& About();
  TForm_Close_Cap& CloseCap();
  TfrmModifyPass& ModifyPass();
  TfrmSelectDate& SelectDate();
  TForm_RectSel& RectSel();
  QWidget* ServerTextWindow() const { return serverText_; }
  void ShowServerTextFallback(const std::string& key, const std::string& text);
  // Held while a server text is asked for: its query waits with window events running.
  platform::OneAtATime& ServerTextQuery() { return serverTextQuery_; }

  // TTradeLinkView
  std::string CurrentPageCaption() const override;
  void ShowTradeMenus(bool shown) override;
  void ShowOrderToolWindow(bool shown) override;
  void ShowOrderPanel(bool shown) override;
  void ClearOrderLock() override;
  void SetOrderSide(int side) override;
  void SetOrderOpenClose(int openClose) override;
  void SetOrderQuantity(int quantity) override;
  void SetOptionChecked(TTradeOption option, bool toolBar, bool checked) override;
  void Refresh() override;
  void Subscribe(int32_t codeIndex) override;

  // The trade menus (交易Orvane) and their tool-bar twins.
  QMenu* N_JYOVQ = nullptr;
  QMenu* TBSubmenuItem_JYOVQ = nullptr;
  QAction* N_JYOVQ_Config = nullptr;
  QAction* N_JYOVQ_NoShowConfig = nullptr;
  QAction* N_JYOVQ_ZJFWT = nullptr;
  QAction* N_JYOVQ_Mouse = nullptr;
  QAction* N_JYOVQ_HideToolPanle = nullptr;
  QAction* TBItem_JYOVQ_Config = nullptr;
  QAction* TBItem__JYOVQ_NoShowConfig = nullptr;
  QAction* TBItem_JYOVQ_ZJFWT = nullptr;
  QAction* TBItem_JYOVQ_Mouse = nullptr;
  QAction* TBItem_JYOVQ_HideToolPanle = nullptr;
  // The order tool window 交易下单.
  QToolBar* TBToolWindow_JY = nullptr;
  QWidget* Panel_jy = nullptr;
  QCheckBox* CheckBox_JY_SD = nullptr;
  QRadioButton* RadioButton_JY_Buy = nullptr;
  QRadioButton* RadioButton_JY_Sell = nullptr;
  QRadioButton* RadioButton_JY_Open = nullptr;
  QRadioButton* RadioButton_JY_Cls = nullptr;
  QRadioButton* RadioButton_JY_ClsNew = nullptr;
  QSpinBox* SpinEdit_JY_Num = nullptr;
  // The tick report tool window and its list.
  QDockWidget* TBToolWindow3 = nullptr;
  QTreeWidget* lViewReport = nullptr;

 private:
  void BuildTradeControls();
  std::pair<QAction*, QAction*> OptionItems(TTradeOption option) const;

  TfrmMain& main_;
  TTradeProgramLink trade_;
  TChatLink chat_;
  std::unique_ptr<TfrmAbout> about_;
  std::unique_ptr<TForm_Close_Cap> closeCap_;
  std::unique_ptr<TfrmModifyPass> modifyPass_;
  std::unique_ptr<TfrmSelectDate> selectDate_;
  std::unique_ptr<TForm_RectSel> rectSel_;
  QWidget* serverText_ = nullptr;  // owned by the main window
  platform::OneAtATime serverTextQuery_;
};

}  // namespace qerno::mainwin
