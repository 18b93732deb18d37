#pragma once
// The main window's side of the link with the external trading program (TfrmMain.WndProc's
// registered message "QernoPlus" and the messages sent back). The program reaches us over
// a local socket in our private runtime folder, is accepted only when it runs as the same
// user, and hands data over in the shared memory objects "/<n>.QernoPlus" that it makes.
// Every answer we wait for is bounded in time, so a hung program never holds the window.
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quotechannel/store/quote_records.h"

namespace qerno::platform {
class LocalLinkServer;
}

namespace qerno::mainwin {

// Sub-codes of the registered message (in wParam), trading program to main window.
inline constexpr int32_t tlSetWindow = 0;
inline constexpr int32_t tlGetSiteName = 1;
inline constexpr int32_t tlGetQuote = 2;
inline constexpr int32_t tlAttach = 3;
inline constexpr int32_t tlDetach = 4;
inline constexpr int32_t tlSubscribe = 1329;
inline constexpr int32_t tlResend = 1334;
inline constexpr int32_t tlSetOrder = 1339;

// Messages of the main window to the trading program.
inline constexpr int32_t tpBuy = 1325;
inline constexpr int32_t tpSell = 1326;
inline constexpr int32_t tpQuoteUpdate = 1330;
inline constexpr int32_t tpShowSetup = 1331;
inline constexpr int32_t tpNoSetupDialog = 1332;
inline constexpr int32_t tpDirectOrder = 1333;
inline constexpr int32_t tpMainClosing = 1335;
inline constexpr int32_t tpMouseFollow = 1336;
inline constexpr int32_t tpQueryOrder = 1337;
inline constexpr int32_t tpSetOrder = 1338;

// The name the link goes by: the socket's name and the suffix of the mappings.
inline constexpr const char* kTradeLinkName = "QernoPlus";
// How long an answer of the trading program is waited for.
inline constexpr int kTradeReplyTimeoutMs = 1000;

// Order parameters packed into 32 bits: quantity in the low 16 bits, side (1 buy, 2 sell,
// 0 neither) in bits 16..23, open/close (0 open, 1 close, 2 close today) in bits 24..31.
struct TOrderParams {
  int quantity = 0;
  int side = 0;
  int openClose = 0;
};
int32_t PackOrderParams(const TOrderParams& params);
TOrderParams UnpackOrderParams(int32_t packed);

// The three options of the trading program mirrored in the menus.
enum class TTradeOption { kNoSetupDialog, kDirectOrder, kMouseFollow };
int32_t TradeOptionMessage(TTradeOption option);

// The window's controls the link drives.
class TTradeLinkView {
 public:
  virtual ~TTradeLinkView() = default;
  virtual std::string CurrentPageCaption() const = 0;
  virtual void ShowTradeMenus(bool shown) = 0;       // N_JYOVQ and TBSubmenuItem_JYOVQ
  virtual void ShowOrderToolWindow(bool shown) = 0;  // TBToolWindow_JY
  virtual void ShowOrderPanel(bool shown) = 0;       // Panel_jy
  virtual void ClearOrderLock() = 0;                 // CheckBox_JY_SD
  virtual void SetOrderSide(int side) = 0;           // 1 RadioButton_JY_Buy, 2 RadioButton_JY_Sell
  virtual void SetOrderOpenClose(int openClose) = 0; // 0 Open, 1 Cls, 2 ClsNew
  virtual void SetOrderQuantity(int quantity) = 0;   // SpinEdit_JY_Num
  virtual void SetOptionChecked(TTradeOption option, bool toolBar, bool checked) = 0;
  virtual void Refresh() = 0;                        // TBItem_Refurbish
  virtual void Subscribe(int32_t codeIndex) = 0;     // TfrmComm.Subscribe
};

class TTradeProgramLink : public QObject {
  Q_OBJECT

 public:
  explicit TTradeProgramLink(TTradeLinkView& view, QObject* parent = nullptr);
  ~TTradeProgramLink() override;

  // Listens in the private runtime folder; false when no private folder or socket can be had.
  bool Start();
  // The same in a given private folder (tests).
  bool Start(const std::filesystem::path& folder);
  std::filesystem::path SocketPath() const;

  // What tlSetWindow hands over: this process's id.
  static int32_t MainHandle();
  // TradeProgramWnd: the attached program's process id, 0 while none is attached.
  int32_t TradeProgramWnd() const { return tradeProgramWnd_; }
  const std::vector<std::string>& TradeWatchCodes() const { return watchCodes_; }

  // The registered message from a connected program; returns the message's result.
  int32_t HandleMessage(int peer, int32_t subCode, int32_t lParam);

  // tpBuy / tpSell of an order ticket, while a program is attached.
  void SendBuy(int32_t codeIndex, int32_t price);
  void SendSell(int32_t codeIndex, int32_t price);
  // tpQuoteUpdate after a live item of a watched code (posted).
  void NotifyQuote(const channel::TQuoteUpdateItem& item);
  // An option item clicked: its new state goes to the program.
  void SendOption(TTradeOption option, bool checked);
  // 交易Orvane设置.
  void ShowSetup();
  // tpSetOrder, while a program is attached.
  void SendOrderParams(const TOrderParams& params);
  // tpMainClosing when the main window closes; the bytes get a short while to leave.
  void MainClosing();
  // The three option queries (attaching and tlResend).
  void QueryOptions();

 private:
  void Attach(int peer, int32_t handle);
  void Detach();
  int32_t WriteToMapping(int32_t subCode, int32_t n);

  TTradeLinkView& view_;
  std::unique_ptr<platform::LocalLinkServer> server_;
  int peer_ = 0;  // the attached connection
  int32_t tradeProgramWnd_ = 0;
  std::vector<std::string> watchCodes_;
};

}  // namespace qerno::mainwin
