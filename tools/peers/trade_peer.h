#pragma once
// A simulated trading server on loopback: the request port (one line in, one reply line
// out, or the bulk bill), the push port (order updates, quotes, account notices), accounts
// with passwords, both interface kinds, the ledger of every order it accepted, and faults
// a test scripts per request code. The orders list (request 11) leaves out the states the
// first kind's filter field names, as a real server does.
//
// Usage in a test:
//   qerno::peers::TradePeer peer;              // first interface kind, plain lines
//   peer.AddAccount("demo", "pw", "演示客户");
//   peer.AddInstrument("cu1005", "沪铜1005", "47000", "41000");
//   ASSERT_TRUE(peer.Start());                 // 127.0.0.1, ephemeral ports
//   peer.ScriptFault(1, TradePeer::Fault::kLoseReply);   // next order: act, then no reply
//   ... the client talks to peer.RequestPort() and peer.PushPort() ...
//   peer.Ledger();                             // the orders it accepted
// Every method is thread-safe.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qerno::peers {

class TradePeer {
 public:
  struct Options {
    bool secondKind = false;  // the login reply names the account-per-request interface
    bool negate = false;      // request and reply lines byte-negated
    bool dingdian = false;    // the login reply names the extra first-kind features
    // For the demo: that long after an order is accepted, half its lots (all of a
    // one-lot order) are filled, so a position shows and the rest can be cancelled.
    int autoFillMs = 0;
    // Fields 2 and 3 of a second-kind login reply: "2" and "0" make the client ask for
    // the bill's acceptance.
    std::string billFields = "0|1";
    // The orders list gives its states as codes (a, c, d), as the account-per-request
    // interface does.
    bool stateCodes = false;
    // The orders list has a last column "投保" with each order's hedge flag, as some
    // servers list it; orders of request 1 are speculative ("投机").
    bool listHedgeFlag = false;
  };

  enum class Fault {
    kRefuse,        // a refusal reply, nothing done
    kDropUnread,    // the connection closes before the line is read: nothing done
    kLoseReply,     // the request is carried out, then the connection closes, no reply
    kSlowReply,     // the reply (and the action) waits delayMs first
    kCutReply,      // the request is carried out, half the reply is written, then close
    kLateReply,     // the request is carried out at once, its reply written delayMs later
  };

  struct LedgerEntry {
    std::string orderNo, account, code, lots, price, side, openClose;
    int filled = 0;
    int cancelled = 0;
    std::string state;  // 已报 部成 已成 已撤 部撤
    std::string time;   // hh:mm:ss of its acceptance, as the orders list shows it
    std::string hedge = "投机";
    bool elsewhere = false;  // placed from another terminal of the account
  };

  TradePeer();
  explicit TradePeer(Options options);
  ~TradePeer();
  TradePeer(const TradePeer&) = delete;
  TradePeer& operator=(const TradePeer&) = delete;

  bool Start();
  void Stop();
  uint16_t RequestPort() const { return requestPort_; }
  uint16_t PushPort() const { return pushPort_; }

  void AddAccount(const std::string& user, const std::string& password, const std::string& displayName);
  // An instrument of the code table (request 16); its prices have as many decimals as
  // raiseStop is written with.
  void AddInstrument(const std::string& code, const std::string& name, const std::string& raiseStop,
                     const std::string& dropStop);
  // The next `count` requests with this code meet the fault.
  void ScriptFault(int requestCode, Fault fault, int count = 1, int delayMs = 0);
  // The bill text of request 20.
  void SetBill(const std::string& text);

  std::vector<LedgerEntry> Ledger() const;
  // Conditional orders held (request 110), and automatic-close rules (request 1200).
  struct AutoOrder {
    std::string id, account, code, lots, price, side, openClose, trigger, validUntil, condition;
  };
  std::vector<AutoOrder> AutoOrders() const;
  struct AutoCloseRule {
    std::string account, code, side, fallTrigger, fallOffset, riseTrigger, riseOffset;
  };
  std::vector<AutoCloseRule> AutoCloseRules() const;
  // Every request line received (UTF-8, line end removed), in order.
  std::vector<std::string> RequestLines() const;
  // Raw bytes of every request connection, to see exactly what went on the wire.
  std::string RawRequestBytes() const;

  // An order the account places from another terminal: it joins the ledger, the orders
  // list and the pushed updates as any order does. Its order number.
  std::string PlaceOrderElsewhere(const std::string& account, const std::string& code, const std::string& lots,
                                  const std::string& price, const std::string& side, const std::string& openClose,
                                  const std::string& hedge = "投机");
  // A conditional order the account places from another terminal (its id set here): it
  // joins the conditional orders list as one of request 110 does. Its id.
  std::string PlaceAutoOrderElsewhere(AutoOrder order);
  // A fill of lots of the order: the ledger changes and an order update is pushed.
  bool Fill(const std::string& orderNo, int lots);
  // Pushes an account notice (first kind) to every push connection.
  void PushNotice(const std::string& account, const std::string& text);
  // Pushes a quote record for the code at the given last price.
  void PushQuote(const std::string& code, int64_t last);
  // Pushes are written a few bytes at a time with pauses, so records arrive in pieces.
  void SetPushInPieces(bool pieces);
  // Closes every push connection (the client should reconnect).
  void DropPushConnections();
  int PushConnections() const;
  // The greetings and subscriptions received on the push port, in order.
  std::vector<std::string> PushReceived() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t requestPort_ = 0;
  uint16_t pushPort_ = 0;
};

// A request line as a log may show it: every field that carries a password is "***", and
// a request whose layout is not known here shows its code alone.
std::string RequestLineForLog(const std::string& line);

}  // namespace qerno::peers
