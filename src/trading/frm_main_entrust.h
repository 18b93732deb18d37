#pragma once
// The trading window's model: login and sign-out, reference data, the order ticket,
// orders, cancels and amendments, queries, the push connection and the 5-second timer.
// It runs on one thread (the GUI thread in the program); every request runs on the
// request worker and its reply comes back through the poster. Tests drive it without a
// display; the Qt view paints what it holds and forwards the user's input.
//
// The rule above every other: an order is sent once, as the user confirmed it, and a
// send whose result is unknown is shown as unknown, never as failed.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "trading/combination_orders.h"
#include "trading/entrust_settings.h"
#include "trading/order_book.h"
#include "trading/order_numbers.h"
#include "trading/order_sounds.h"
#include "trading/order_ticket.h"
#include "trading/preplaced_orders.h"
#include "trading/push_connection.h"
#include "trading/push_decoder.h"
#include "trading/quick_trade.h"
#include "trading/reference_data.h"
#include "trading/request_worker.h"
#include "trading/table_reply.h"
#include "trading/window_boxes.h"

namespace qerno::trading {

// The trading date a bill belongs to, "yyyymmdd": the market's trading day before today
// (a weekend and the holidays its market lists passed over; TradingHoursOf's market-wide
// days); "" for a day that is none.
std::string TradingDateText(const platform::LocalDateTime& now);

struct TAccount {
  std::string user;
  std::string password;
  std::string displayName;
};

class TfrmMain_Entrust {
 public:
  TfrmMain_Entrust(TPoster poster, TEntrustDialogs& dialogs);
  ~TfrmMain_Entrust();
  TfrmMain_Entrust(const TfrmMain_Entrust&) = delete;
  TfrmMain_Entrust& operator=(const TfrmMain_Entrust&) = delete;

  // Runs after every change the view should paint.
  std::function<void()> Changed;

  // ---- settings and login ----
  TEntrustSettings settings;
  void LoadSettings();
  // Button2_Entrust_LongClick.
  void Login(const std::string& serverName, const std::string& user, const std::string& password);
  bool LoginBusy() const { return loginBusy_; }
  // ComboBox_Entrust_LongChange: remembers the server; the user name saved for it when
  // "保存登录用户名" is on, else empty.
  std::string ServerChosen(const std::string& serverName);
  // FormClose after the user said yes: sign-out line, then everything of the login goes.
  void SignOut();
  // Button2Click of 修改密码; true when the view should empty the three edits.
  bool ChangePassword(const std::string& oldPassword, const std::string& newPassword, const std::string& again);
  // Program end: the push connection and every request thread are stopped and joined;
  // replies that arrive later are dropped. A sign-out line just handed over is written
  // first (a bounded wait, see TRequestWorker::StartFinal).
  void Close();

  bool TradeLoggedIn = false;
  bool EverLoggedIn = false;
  bool AccountPerRequest = false;
  bool DingdianInterface = false;
  std::string ActiveAccount;
  std::array<std::string, 2> BillLoginFields;
  bool AllowBillComfirm = false;
  const std::vector<TAccount>& LoggedInAccounts() const { return accounts_; }
  const std::optional<TServerSection>& Server() const { return server_; }
  TInterfaceKind Kind() const { return AccountPerRequest ? TInterfaceKind::kSecond : TInterfaceKind::kFirst; }

  // Who presses a query button (its layout names below): the user, by the button itself
  // or the menu's 刷新, whose press a button used since the timer's last tick ignores; or
  // the window, when a page is shown, after an order or a fill, or for another account,
  // which must show the server's answer and always asks. Either way the button stays
  // disabled until the next tick.
  enum class TClickBy { kUser, kWindow };

  // ---- pages and the left menu ----
  enum class TPage { kOrders, kFunds, kFills, kHistory, kCodeTable, kSettings, kLogin, kPrePlaced, kBill, kAuto, kAutoClose, kCombination };
  struct TMenuItem {
    int tag;
    std::string hint;
    std::optional<TPage> page;  // none: 刷新 (99) and 退出 (100)
  };
  static const std::vector<TMenuItem>& MenuItems();
  TPage PageShown = TPage::kLogin;
  int MenuChosen = 1;  // the tag whose label reads "＄" + hint + "＄"
  std::string MenuCaption(int tag) const;
  // A menu label's click: its page and that page's refresh, 刷新 refreshes the page shown;
  // true for 退出, which the view answers by closing the window.
  bool MenuClick(int tag);
  // PageControl1Change: what is fetched when a page is shown; the login page while no
  // login ever succeeded. The menu's 刷新 runs it as the user's press of the page's
  // buttons; a page shown fetches each time.
  void PageRefresh(TClickBy by = TClickBy::kWindow);
  // F1..F4 show their page without a refresh, F6 the history page with one.
  void FunctionKey(int number);
  // 默认委托查询设置 "确定": the states ticked become QueryStatus, then the page refresh.
  void ConfirmQueryStates(const std::array<bool, 12>& ticked);

  // ---- ticket modes ----
  enum class TTicketMode { kRegular = 1, kQuick = 2, kAuto = 3, kCombination = 4 };
  struct TTicketLayout {
    bool selectorShown = true;     // Panel_SelButton
    bool sideAndPriceShown = true; // direction and price rows
    bool autoPanelShown = false;   // Panel_AutoWTIF
    int panelHeight = 171;         // Panel_JYCS
    int ticketWidth = 200;         // Panel1
    bool editsEnabled = true;      // code, direction, price
  };
  TTicketMode TicketMode = TTicketMode::kRegular;
  TTicketLayout TicketLayout;
  // The mode kept in the hint of "自动单": the last of the regular and quick modes.
  TTicketMode LastOrdinaryMode = TTicketMode::kRegular;
  // Label_Button_PTClick.
  void SetTicketMode(TTicketMode mode);

  // ---- what the window shows ----
  std::array<std::string, 4> StatusPanels;
  std::deque<std::string> Messages;  // ListBox1, newest first
  bool MessagesRed = false;
  bool OrderPageShown = true;  // tsheetWT is the page shown
  TOrderBook Orders;
  TTradeTable Positions, Funds, Fills;
  TTradeTable FillSummary;  // lstviewAccept_TJ (first interface kind)
  TReferenceData Reference;
  bool FundsStale = true;
  bool PushEverConnected = false;
  bool LoginAlertPending = false;  // the view asks, later, outside any socket event

  // ---- the ticket ----
  TTicket Ticket;
  bool QuickOrderMode = false;
  int TicketCodeIndex = -1;
  // btEntrustClick (the button, Enter in the lots box, a quick key).
  void PlaceOrder();
  // 强平 on the selected position (none: nullopt): the closing ticket is rebuilt from that
  // row, priced at the limit that fills it at once, and the question shows that order.
  void ForcedClose(std::optional<size_t> positionRow);
  // False while an order may not be placed: not logged in, one being confirmed or
  // waiting for its reply, or the result of one of the accounts logged in unknown while
  // an orders list may still settle it.
  bool CanPlaceOrder() const;
  // Orders of unknown result of the accounts logged in, those no list can settle too.
  bool OrderResultUnknown() const { return !unknownOrders_.empty(); }
  size_t UnknownOrders() const { return unknownOrders_.size(); }
  // Orders of unknown result kept for an account that is not logged in: they are shown
  // again, and settled, at its next login.
  size_t KeptUnknownOrders(const std::string& account) const;
  // The price and lots boxes as the user typed them (each key): the ticket takes them, and
  // a reply of an order sent before leaves a box typed into since alone.
  void TicketBoxesTyped(const std::string& price, const std::string& lots);
  void SetCode(const std::string& text);  // ecodeChange
  // ledtPriceChange: "▲" when a buy reaches the best ask, "▼" when a sell reaches the best
  // bid; the mark stays as it was when the price or the label holds no number.
  void PriceChanged();
  std::string PriceMark;  // lbHint
  void SpinPrice(int direction);
  void SpinLots(int direction);
  void PercentLots(int percent);
  void RequestMaxLots();
  void SetCodeAndPrices(int codeIndex, int decimals, const std::string& code, const std::string& last,
                        const std::string& bid, const std::string& ask);
  // A double click on a bid or ask price of the main window: SetCodeAndPrices, then the
  // side, open/close, lots (none: kept) and the clicked price, which stays the price.
  void TicketFromQuote(int codeIndex, int decimals, const std::string& code, const std::string& last,
                       const std::string& bid, const std::string& ask, int side, int openClose,
                       const std::optional<std::string>& lots, const std::string& price);
  // The hand-off of another program: fills the ticket (no order is sent).
  void HandleOrderHandoff(const struct THandoff& handoff);
  // A click on a position row: the ticket gets the closing order of that position, and
  // (the layout with the kind of position first) the live prices of its code.
  bool TicketFromPosition(size_t row);
  // The main window's formatted quote cell of a trade code and field (5 bid, 6 ask,
  // 20 last); empty when unknown.
  std::function<std::string(const std::string& code, int field)> QuoteField;
  // A live quote item of the main window, with its instrument's trade code and decimals:
  // the ticket's quick-mode labels and the floating profit of the positions. True when
  // something the window shows changed.
  bool UpdateFromQuote(int codeIndex, const std::string& tradeCode, int decimals, int field, int64_t value);
  bool FundsPageShown = false;
  std::string QuickBuyLabel, QuickSellLabel, QuickLastLabel;  // Label_Buy, Label_Sell, Label_LastPrice

  // ---- orders ----
  // N1Click: the order row, and whether it came from the menu.
  void CancelOrder(size_t row, bool fromMenu = false);
  // N3Click after the price dialog; N5Click (one tick lower).
  void AmendPrice(size_t row, const std::string& newPrice);
  void LowerPrice(size_t row);
  bool AmendmentPending() const { return !amendments_.empty(); }
  // The fills of one filled order (first kind), shown in place of the message list until
  // the next click on the order list.
  TTradeTable OrderFills;
  bool ShowingOrderFills = false;
  void OrderListClicked() { ShowingOrderFills = false; Notify(); }
  // The active account's orders; asked by the user (刷新), a failure is told every time.
  void QueryOrders(TClickBy by = TClickBy::kWindow);
  void QueryFills(bool summary = false);
  void QueryPositions();
  void QueryFunds();
  // The history page: the day's fills (btTodayAccept, request 12) or the fill history
  // (btHis, request 120) into the grid; the edits' texts as typed. Each button asks once
  // a tick, and never while a history request is out.
  struct THistoryQuery {
    std::string code, rows = "120", start, end;
  };
  THistoryQuery History;
  THistoryGrid HistoryGrid;
  bool HistoryBusy() const { return historyBusy_; }
  void QueryHistory(bool todayOnly);
  void QueryOrderState(const std::string& orderNo);
  // The query buttons a use disables until the next tick of the 5-second timer, so that
  // the user starts each of their queries at most once a tick (the layout's names).
  struct TQueryButtons {
    bool btBill = true, bnRefreshAccept = true, btTodayAccept = true, btnRefresh = true, bnRefreshAccept2 = true,
         btHis = true, btFreshCodeTable = true;
  };
  TQueryButtons QueryButtons;
  // btnRefresh (资金持仓's 刷新): the funds, then the positions, each asked once a press.
  void RefreshFunds(TClickBy by = TClickBy::kUser);
  // bnRefreshAccept (刷新, the fills) and bnRefreshAccept2 (统计, their summary).
  void RefreshFills(bool summary, TClickBy by = TClickBy::kUser);
  // btFreshCodeTable: the limit prices and the code list again.
  void RefreshCodes(TClickBy by = TClickBy::kUser);
  // Timer1Timer, every 5 s.
  void Timer();

  // FormActivate: nothing is loaded again (the pre-placed rows were read at the login);
  // the bill is fetched while an acceptance is due today.
  void FormActivate();

  // ---- pre-placed orders (预置单) ----
  TPrePlacedList PrePlaced;
  // Button1Click (加入预备单): the ticket passes the order's checks and becomes a row
  // instead of an order. True when the view should empty the ticket.
  bool AddTicketToPrePlaced();
  // N22Click: every row (selectedOnly false) or the selected ones, at most 100 a send.
  // Each row is checked again as the ticket would check it now, and sent once: a row
  // leaves the list when its order is handed to the worker, and comes back only when
  // the order certainly did not reach the server or the server refused it.
  void SendPrePlaced(bool selectedOnly, const std::vector<size_t>& selected = {});
  void DeletePrePlaced(const std::vector<size_t>& rows);
  void ClearPrePlaced();
  // ListView1Click: the row's texts onto the ticket; a cell that names no item of its box
  // leaves the box without a choice.
  void TicketFromPrePlaced(size_t row);

  // ---- settlement bill (结算帐单) ----
  std::string BillBegin, BillEnd;  // ledtBegin, ledtEnd as typed
  std::string BillText;            // RichEdit1
  bool BillReceived = false;       // a bill was read whole since the login
  bool BillBusy() const { return billBusy_; }
  // btBillClick: fetches the bill on the worker, once a tick; the acceptance is asked only
  // about a bill this fetch received.
  void FetchBill();
  // The page guard of the first interface kind: false when the user declined, so the
  // bill page stays.
  bool MayLeaveBillPage();
  // The name the save dialog proposes: the begin date, and "-" and the end date when they
  // differ, as a name of the chosen folder ("账单文件|*.txt").
  std::string BillFileName() const;
  bool SaveBill(const std::filesystem::path& file) const;
  // [HTML] JSZD when it is an https address, else empty (it is handed to the browser).
  std::string SupervisionAddress() const;

  // ---- order sounds (提示音设置) ----
  TOrderSounds Sounds;
  // An order placed on the request threads only beeps; its sound file is the synchronous
  // path's.
  std::function<void()> Beep;

  // ---- conditional orders (自动单) and automatic close (止损止盈) ----
  struct TAutoTicket {
    std::string triggerPrice;  // ledtAutoPrice
    std::string condition;     // ComboBox_IF: ">=", "<=" or empty
    int validUntil = 0;        // DateTimePicker_AutoDYXQ as YYYYMMDD
  };
  TAutoTicket AutoTicket;
  TTradeTable AutoOrders;  // ListView3
  bool AutoBusy() const { return autoBusy_; }
  // btAutoEntrustClick. Refused, as every ticket is, while an order's result is unknown;
  // one whose reply is lost is of unknown result until the conditional orders list shows
  // it, or shows it absent a whole reply time-out after it was sent.
  void PlaceAutoOrder();
  void QueryAutoOrders();             // request 111
  void CancelAutoOrder(size_t row);   // ListView3DblClick
  void SpinAutoPrice(int direction);  // SpinButton_AutoPriceUD
  struct TAutoCloseEdit {
    std::string account;  // edtAccount2
    std::string code;     // ecode2
    int side = -1;        // comboxBuySell2: 0 buy, 1 sell, -1 none
    std::array<std::string, 4> values{"0", "0", "0", "0"};  // Edit1..Edit4: falling rule, rising rule
  };
  TAutoCloseEdit AutoClose;
  TTradeTable AutoCloseRows;  // ListView4
  // GroupBox3 and GroupBox7: the falling rule is the stop-loss of a bought position and
  // the take-profit of a sold one.
  std::array<std::string, 2> AutoCloseCaptions() const;
  void SubmitAutoClose();          // Button4Click, request 1200
  void DeleteAutoClose();          // Button7Click, request 1201
  void QueryAutoCloseSettings();   // btRefreshClick, request 1203
  void AutoCloseRowClicked(size_t row);  // ListView4Click
  void AutoCloseSideChanged(int side);   // comboxBuySell2Change
  void SpinAutoCloseValue(size_t edit, int direction);

  // ---- several accounts (多帐户交易) ----
  // TradeUserCfgList.ini: the lots (Num) or the share of the maximum lots (BFB) an account
  // takes of a multi-account order.
  struct TAccountShare {
    int64_t num = 0;
    std::string bfb = "0";  // as stored
  };
  static TAccountShare ReadAccountShare(const std::string& user);
  // 修改: false with the message shown when the share is no number, negative or above 1.
  bool SaveAccountShare(const std::string& user, int64_t num, const std::string& bfb);
  // ListView_DYHList's check marks, by the index of LoggedInAccounts.
  std::vector<bool> AccountChecked;
  bool UseAccountShares = false;  // CheckBox_RunUserListNum
  bool AccountsPanelShown = false;  // Panel_UserList
  bool FurtherLoginBusy() const { return furtherLoginBusy_; }
  // SpeedButton_DYHLong: a further account, compared exactly with those logged in.
  void LoginFurtherAccount(const std::string& user, const std::string& password);
  // ListView_DYHListDblClick: that account becomes the active one; the lists of the one
  // before go (its pre-placed rows to its own file).
  void MakeAccountActive(size_t index);
  // TForm_UserListEnturst: one row per logged-in account.
  struct TAccountSendRow {
    std::string account, name, status;
    bool chosen = false;
  };
  std::vector<TAccountSendRow> AccountSend;
  bool AccountSendBusy() const { return accountSendBusy_; }
  bool AccountsChosen() const;
  // The order of the ticket to every ticked account, one after the other; started by the
  // ticket, and by nothing else (a second activation of the window sends nothing).
  void SendToAccounts(const TOrder& order);
  // 统计: the orders placed for several accounts together; 撤消所有未成交单.
  TTradeTable MergedOrders;
  void QueryMergedOrders();
  void CancelAllOpenOrders();

  // ---- combination orders (组合单) ----
  TCombinationStore Combinations;
  std::string CombinationChosen;      // ListBox_ZHDName
  std::string CombinationItemChosen;  // the key of the row chosen in ListView_ZHDInfo
  void AddCombination(const std::string& name);
  void DeleteCombination();
  // The ticket as an item of the chosen combination, after the ticket's checks; the code
  // in the code list's own spelling.
  void AddTicketToCombination();
  void ReplaceCombinationItem();
  void DeleteCombinationItem();
  // TForm_ZHDEnturst: a row per account and item.
  struct TCombinationSendRow {
    std::string account, name, combination, key, status;
  };
  std::vector<TCombinationSendRow> CombinationSend;
  bool CombinationSendBusy() const { return combinationSendBusy_; }
  // 发送组合单: after the question, every item of the chosen combination for the active
  // account or every ticked one, one order after another, each checked again as a ticket.
  void SendCombination();

  // ---- quick trading (快速下单) ----
  TQuickTradeSettings Quick;
  bool BindLast = false;  // 绑: the order price is the last price
  // The offset of the quick buttons (ticks × the code's tick); none when off or no tick.
  std::optional<TPrice> QuickOffset() const;
  // Label_JY_BMouseDown / Label_JY_SMouseDown: a press of the buy (sell) button; goesOn
  // when it goes on with a gesture of this same button: the press just before it, of any
  // widget, went to this button and was released inside it, and the desktop reports the
  // pair as a double click, or it is a third press within the desktop's interval after one. The view knows every press;
  // a press of the other button, or of anything else, never goes on with this one.
  void QuickButtonDown(bool buy, bool goesOn);
  // Label_JY_BMouseUp / Label_JY_SMouseUp: the release places the quick order, unless it
  // ends a double click on the same button: a double click is one gesture and one order,
  // however long its second press is held or waits to be handled. Each button is a
  // gesture of its own: a press of the other button is always an order of its own.
  void QuickButtonUp(bool buy);
  // One click of a quick button: the ticket filled and its order button pressed. With
  // 有仓平仓/无仓开仓 the position decides open or close, but only when the order goes to
  // the active account alone. A click that may not place an order now tells the user why.
  void QuickOrder(bool buy);
  // The two Ctrl keys of the main window: the side and the ask (bid), then the button;
  // neither offset, nor 绑, nor the position rule.
  void QuickKeyOrder(bool buy);
  // Timer_FSCode, every second: the labels (and an empty or self-filled price box) follow
  // the ticket's code.
  void FollowTicketCode();
  void ApplyDefaultLots();
  // bokp changed: the quick mode's default lots of the code apply again.
  void OpenCloseChanged(int item);
  void SetBindLast(bool on);

  // ---- push ----
  void ConnectPushSocket();
  bool PushConnected() const { return push_.IsConnected(); }

  // The longest wait for a reply before its result counts as unknown.
  int requestReadTimeoutMs = 15000;

  // Requests in flight on the worker (for the view's busy state and for tests).
  size_t RequestsRunning() const { return worker_.Running(); }
  uint64_t TickCounter() const { return ticks_; }

  // The window's boxes: the view tells which of its own are on screen, and whether one is.
  TWindowBoxes& Boxes() { return dialogs_; }
  // After a list that settles orders of unknown result could not be read (the connection
  // failed, no reply came, the server refused it), the next is asked that many ticks
  // later at the least: 1, 2, 4 and so on, never more than this, and again at the next
  // tick once a list was read.
  static constexpr uint64_t kListRetryMaxTicks = 12;

 private:
  // Every order handed to the worker until its reply is handled: one whose reply a
  // sign-out or a new login drops becomes an order of unknown result of its account.
  struct TOrderInFlight {
    uint64_t id = 0;
    TOrder order;
    std::string owner;
    std::string server;  // ServerKey() when it left
    uint64_t turn = 0;   // TOrderNumbers::NextTurn() when it left
    std::shared_ptr<const TOrderNumbers> numbers;  // the login's, of that turn
    std::chrono::steady_clock::time_point sentAt;
    // A conditional order (自动单): its trigger; its numbers are those of the conditional
    // orders list.
    std::optional<TOrderTrigger> conditional;
  };
  struct Amendment {
    std::string orderNo;
    TOrder order;  // lots filled in once the cancel is confirmed
    int64_t ordered = 0;
    bool cancelConfirmed = false;
  };
  using ReplyFn = std::function<void(const TRequestOutcome&)>;

  TServerEndpoint Endpoint() const;
  // Sends on the worker; the reply is dropped when the login it belongs to has ended.
  void Send(const std::string& line, ReplyFn done, TRequestWorker::Prepare prepare = {});
  // A query whose reply is a table (FillListViewFromReply's grammar, request code code):
  // the table is parsed on the worker, so that the GUI thread only takes it over, however
  // many rows it has. The table is empty unless the outcome is a reply.
  using TableFn = std::function<void(const TRequestOutcome&, TTradeTable&&)>;
  void SendTableQuery(const std::string& line, int code, TableFn done);
  // An orders query (11) of the account: on the worker the list is parsed, indexed, its
  // numbers recorded and, when it settles (it leaves no state out), searched for the
  // account's orders of unknown result; the owner's thread takes the result over.
  struct TOrdersListing {
    bool read = false;  // a list of orders, not a refusal or an error text
    TOrderList list;
    std::vector<TListedCandidates> candidates;  // one per order of unknown result searched for
  };
  using OrdersFn = std::function<void(const TRequestOutcome&, TOrdersListing&&)>;
  void SendOrdersQuery(const std::string& line, const std::string& account, bool settles, OrdersFn done);
  // A conditional orders query (111) of the account, the same way: its numbers recorded and
  // the list searched for the account's conditional orders of unknown result.
  struct TConditionalsListing {
    bool read = false;  // a list of conditional orders, not a refusal or an error text
    TTradeTable table;
    std::vector<TListedCandidates> candidates;
  };
  using ConditionalsFn = std::function<void(const TRequestOutcome&, TConditionalsListing&&)>;
  void SendConditionalsQuery(const std::string& line, const std::string& account, ConditionalsFn done);
  void Notify();
  // Replies of one list may come back in another order than they were asked in (the
  // request threads, a server slow on one of them): a reply asked for before the one shown
  // is older than it and is not shown.
  struct TListTurn {
    uint64_t asked = 0, shown = 0;
    uint64_t Ask() { return ++asked; }
    bool Newer(uint64_t turn) {
      if (turn < shown) return false;
      shown = turn;
      return true;
    }
  };
  TListTurn positionsTurn_, fundsTurn_, fillsTurn_, fillSummaryTurn_, autoOrdersTurn_;
  // What a reply replaced (a list of many rows) is freed on a worker, not on this thread.
  template <typename T>
  void DisposeLater(T&& old) {
    worker_.Dispose(std::make_shared<std::decay_t<T>>(std::forward<T>(old)));
  }
  void AddMessage(const std::string& text, bool failure);
  // A request that failed or whose reply was lost: the status bar, the message list and,
  // off the order page, a box say so. What the window asks by itself (the timer's polls
  // and lists, what a reply or a push asks in turn) is told there once, until a request of
  // the same code is answered or fails the other way; what the user asked for (刷新, 统计,
  // the query buttons), every time.
  void ReportFailure(const std::string& line, const TRequestOutcome& outcome);
  std::vector<std::pair<int, TSendState>> failuresTold_;
  // Set while a command of the user sends its requests: what is sent then is the user's.
  bool userAsks_ = false;
  // Set while the reply of a request the user asked for is handled.
  bool answeringUser_ = false;
  class TUserAsks {
   public:
    TUserAsks(TfrmMain_Entrust& window, bool asks) : flag_(window.userAsks_), before_(flag_) { flag_ = before_ || asks; }
    ~TUserAsks() { flag_ = before_; }
    TUserAsks(const TUserAsks&) = delete;
    TUserAsks& operator=(const TUserAsks&) = delete;

   private:
    bool& flag_;
    bool before_;
  };
  // A request of the code was answered: its failure is over.
  void RequestAnswered(int code);
  std::optional<std::string> PasswordOf(const std::string& account) const;

  void LoginReplied(const std::string& user, const std::string& password, const TRequestOutcome& outcome);
  void LoadLimitPrices(std::function<void()> then);
  void LoadTickTable(std::function<void()> then);
  void FinishLogin();

  void PlaceTicket(const std::string* forcedCloseQuestion, bool prePlace);
  // False when nothing was sent (no password for the account, an unsafe field).
  bool SendOrder(const TOrder& order, bool syncMode, bool fromTicket = true, ReplyFn after = {});
  // The ticket's price and lots as an order left it: its reply empties only what is still so.
  // Edits of the price and lots boxes by the user, counted.
  uint64_t ticketPriceEdits_ = 0, ticketLotsEdits_ = 0;
  struct TTicketAtSend {
    std::string price, lots;
    uint64_t priceEdits = 0, lotsEdits = 0;
    bool fromTicket = false;  // the ticket's 下单, not a list's or an amendment's send
  };
  void OrderReplied(const TOrderInFlight& sent, bool syncMode, const TRequestOutcome& outcome,
                    const TTicketAtSend& atSend);
  void AddOrderRow(const TOrder& order, const std::string& reply);
  void ApplyEffects(const TPushEffects& effects);
  void SendCancelOf(size_t row);
  void CancelReplied(const std::string& orderNo, const std::string& oldCaption, const TRequestOutcome& outcome);
  void ContinueAmendment(const std::string& orderNo, bool cancelled);
  void StartAmendment(size_t row, TPrice newPrice);
  void PushData(const std::string& bytes);
  void ShowPage(TPage page);

  TPoster poster_;
  // Every box goes through here: a notice waits while a box is on screen.
  TWindowBoxes dialogs_;
  TRequestWorker worker_;
  TPushConnection push_;
  TPushDecoder pushDecoder_{TInterfaceKind::kFirst};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<TServerSection> server_;
  std::vector<TAccount> accounts_;
  std::string activePassword_;
  uint64_t generation_ = 0;  // a login, a sign-out or a switch starts a new one
  bool loginBusy_ = false;
  bool historyBusy_ = false;
  bool placing_ = false;       // a confirmation or check is on screen
  int syncOrdersInFlight_ = 0; // orders of the synchronous mode awaiting their reply
  // Orders whose result is unknown, every one of them until it is settled: the ticket
  // stays closed until an orders query shows each, or a query that lists every state,
  // sent when the server has had a whole reply time-out more to act on it, shows that it
  // isn't there. A list the user's state filter cut proves nothing absent. One that such
  // a list leaves unclear for good (two listed orders could be it) stays shown as
  // unknown, but no longer holds the ticket, and no list is asked for it again.
  struct TUnknownOrder {
    uint64_t id = 0;
    TOrder order;
    std::string owner;   // the logged-in account it is kept under
    std::string server;  // the server it was sent to
    uint64_t turn = 0;   // numbers met before this turn are not this order
    std::shared_ptr<const TOrderNumbers> numbers;  // the login's, of that turn
    std::chrono::steady_clock::time_point at;
    // A conditional order, settled by the conditional orders list (request 111).
    std::optional<TOrderTrigger> conditional;
    // Once no list can settle it: what the user was told, and the listed orders that
    // could be it.
    std::string unclear{};
    std::vector<std::string> couldBe{};
  };
  // Those of the accounts logged in.
  std::vector<TUnknownOrder> unknownOrders_;
  // Whether an order of unknown result waits for a list that may settle it.
  bool UnknownOrdersOpen() const;
  // Those of accounts signed out, by account, until that account logs in again.
  std::vector<TUnknownOrder> keptUnknownOrders_;
  std::vector<TOrderInFlight> ordersInFlight_;
  uint64_t nextOrderId_ = 0;
  // The order numbers the lists and replies of this login showed, per server and account,
  // and those of the conditional orders lists; shared with the workers that read the lists.
  std::shared_ptr<TOrderNumbers> orderNumbers_ = std::make_shared<TOrderNumbers>();
  // The server of this login ("host:port"), and the keys of an account on it.
  std::string ServerKey() const;
  std::string NumbersKey(const std::string& account) const;
  std::string ConditionalNumbersKey(const std::string& account) const;
  // The number a successful order reply gives is that order's: never another's.
  void OrderNumberTaken(const std::string& account, const std::string& reply);
  uint64_t OrderGoesOut(const TOrder& order, const std::optional<TOrderTrigger>& conditional = std::nullopt);
  std::optional<TOrderInFlight> OrderCameBack(uint64_t id);
  // The order of a lost reply joins those of unknown result; told, it is reported as unknown.
  void OrderResultLost(const TOrderInFlight& sent, std::chrono::steady_clock::time_point at, bool tell);
  void KeepUnknownOrdersOfEndedLogin();
  // Also the amendments the ended login cut short, told at their account's next login.
  // Asks for the lists that settle the open ones, but the account's own orders list,
  // which its login asks for (ListOrdersAtLogin).
  void ShowKeptUnknownOrders(const std::string& account);
  std::string OwnerOf(const std::string& account) const;
  // Asks each account holding orders of unknown result for a list of every state; the
  // active account's own list too. A list that could not be read last time waits for its
  // retry tick.
  void CheckUnknownOrders();
  struct TListRetry {
    unsigned failed = 0;   // lists in a row that could not be read
    uint64_t dueTick = 0;  // the first tick at which it is asked again
  };
  // By account and kind (orders, conditional orders).
  std::vector<std::pair<std::string, TListRetry>> listRetries_;
  static std::string ListKey(const std::string& account, bool conditional);
  bool ListDue(const std::string& key) const;
  // A settling list came back: read is false when it could not be read.
  void ListAnswered(const std::string& key, bool read);
  // The account's orders list without the user's state filter, not shown: its numbers are
  // recorded and it settles the account's orders of unknown result.
  void QueryOrdersOfEveryState(const std::string& account);
  // At an account's login, before an order can leave for it: a list of every state of its
  // orders, so that an order of unknown result is never taken for one placed before the
  // login. The active account's own list counts when it leaves no state out.
  void ListOrdersAtLogin(const std::string& account);
  // The 自动单 page shown: the conditional orders lists of the other accounts the ticket
  // may name, each once a login (the active account's is the page's own).
  void ListConditionalsOfOtherAccounts();
  // The accounts whose conditional orders list this login asked for.
  std::vector<std::string> conditionalsListed_;
  // The account's orders of unknown result that a list was searched for (the conditional
  // ones by the conditional orders list, the others by an orders list).
  void SettleUnknownOrders(const std::string& account, const std::vector<TListedCandidates>& listed,
                           std::chrono::steady_clock::time_point queriedAt, bool conditional = false);
  // Request 111 for an account: the active account's fills the list shown; any settles.
  void QueryAutoOrdersOf(const std::string& account);
  bool QueryListsEveryState() const;
  // The quick buttons' gesture: the button pressed and not yet released, and whether that
  // press goes on with a gesture of it (its release then sends nothing).
  std::optional<bool> quickPressed_;
  bool quickSecondPress_ = false;
  // A press of a quick button or key that may not place an order now: true, and the user
  // is told why (a question on screen, or no login, tells itself).
  bool QuickOrderRefused();
  // Orders of a multi-account or combination send whose replies were lost, told together
  // when the send ends.
  std::vector<TOrder> lostInSend_;
  // Tells the user of orders whose replies were lost: a line each, one box.
  void TellOrdersLost(const std::vector<TOrder>& orders);
  std::vector<Amendment> amendments_;
  // Amendments whose new order a sign-out or a new login kept from being sent.
  struct TKeptAmendment {
    std::string server, account, orderNo;
    TOrder order;
    bool cancelConfirmed = false;
  };
  std::vector<TKeptAmendment> keptAmendments_;
  void KeepAmendmentsOfEndedLogin();
  uint64_t ticks_ = 0;
  size_t pollCursor_ = 0;
  std::string clockText_;
  bool closed_ = false;
  std::vector<std::pair<std::string, int64_t>> lotSizes_;  // JYCodeInfo.ini [CodeHand]
  bool prePlaceAdded_ = false;
  std::vector<std::string> Users() const;
  std::optional<TOrder> CheckPrePlacedRow(const TPrePlacedRow& row, std::string& why) const;
  bool billBusy_ = false;
  bool billConfirmBusy_ = false;
  bool billShownIsReceived_ = false;  // the text shown is a bill read whole, not a failure
  std::string billShownEnd_;          // the checked end date that bill was fetched with
  bool BillAcceptanceDue() const;
  bool AskBillAcceptance();
  void ConfirmBill(const std::string& endDate, const std::string& tradingDate);
  bool autoBusy_ = false;
  bool furtherLoginBusy_ = false;
  std::string codeFollowed_;   // the trimmed code the labels follow
  std::string autoPrice_;      // the price the timer last put into the box
  bool accountSendBusy_ = false;
  bool combinationSendBusy_ = false;
  std::optional<TCombinationItem> CheckedCombinationTicket();
  void SendCombinationRow(size_t index);
  bool mergeBusy_ = false;
  // Each ticked account's own orders of the last 统计, for 撤消所有未成交单.
  std::vector<std::pair<std::string, TTradeTable>> accountOrders_;
  // The cancels of one 撤消所有未成交单: each reply is told with its order number, and those
  // that did not surely take effect in one box once all are back, with the states asked.
  struct TCancelOfAll {
    std::string line, account, orderNo;
  };
  struct TCancelsFailed {
    size_t left = 0;  // cancels and state queries not back yet
    std::vector<std::string> texts;
  };
  void CancelOfAllReplied(const std::shared_ptr<TCancelsFailed>& failed, const std::string& account,
                          const std::string& orderNo, const TRequestOutcome& outcome);
  void CancelsOfAllBack(TCancelsFailed& failed);
  // After a cancel of unknown result: the order's state, told (none when it could not be
  // asked or read); the orders list's row of an order of the active account follows it.
  void AskStateAfterCancel(const std::string& account, const std::string& orderNo,
                           std::function<void(const std::optional<std::string>&)> told);
  void SendToAccount(size_t index, TOrder order);
  void SendAccountOrder(size_t index, const TOrder& order);
  bool autoCloseBusy_ = false;
  void ShowAutoClose(const TTableRow& row);
  bool LeavePage(TPage next);
};

}  // namespace qerno::trading
