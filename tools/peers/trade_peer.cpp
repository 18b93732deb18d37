/*
 * Acts as a trading server on two loopback ports: one answers a single request line per
 * connection, the other keeps connections open and sends order updates, notices and quotes. A
 * request passes from AcceptLoop to a thread of its own in ServeRequest, which decodes the line,
 * takes a scripted fault if one is queued for that code, and gets its reply from Handle. The
 * ledger, accounts and rules are shared under one mutex and the push clients under another; update
 * text is built under the first and sent after it is released. Start opens the ports and threads,
 * and Stop joins them before it closes the listening sockets.
 */
#include "trade_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <list>
#include <optional>

#include "loopback_listener.h"
#include "platform/market_clock.h"
#include "platform/text_codec.h"

namespace qerno::peers {

namespace {

using platform::GbkToUtf8;
using platform::Utf8ToGbk;

// Takes each byte to its two's complement, so the same call encodes and decodes: 65 becomes 191
// and 191 becomes 65. Only 0 maps to 0, which lets a zero byte end a negated reply.
std::string Negate(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>((256 - static_cast<uint8_t>(c)) & 0xFF);
  return bytes;
}

// Keeps empty fields and returns at least one element, even for empty text, so callers may read
// element 0 unasked. "a||b" gives "a", "" and "b", and a trailing separator gives a last empty
// field.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// A missing field reads as empty, so a request that is too short fails the value checks instead of
// reading past the end.
std::string At(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : ""; }

// Undoes Split with the same separator, empty fields included.
std::string Join(const std::vector<std::string>& fields, char sep) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? std::string(1, sep) : std::string()) + fields[i];
  return out;
}

// Accepts digits only, with no sign, space or point. Twelve digits at most keep the sum far inside
// int64_t. On failure value may hold a part ("12a" leaves 12) or be untouched (empty text), so
// callers that ignore the result set it to 0 first.
bool PlainInt(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Checks the form without converting: "3500" and "3500.5" pass, while "0.00", ".5", "5.", "1.2.3"
// and "-1" fail. The price stays text from here on, so it is echoed just as the client wrote it.
bool PlainPrice(const std::string& text) {
  if (text.empty()) return false;
  int dots = 0;
  bool nonZero = false;
  for (char c : text) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
    else if (c != '0') nonZero = true;
  }
  return dots <= 1 && text.front() != '.' && text.back() != '.' && nonZero;
}

// Waits in slices of 50 ms so that a set stop flag is noticed soon. A negative timeout waits until
// data comes or stop is set; 10000 allows about 200 slices.
bool WaitReadable(int fd, const std::atomic<bool>& stop, int timeoutMs = -1) {
  int waited = 0;
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, 50);
    // A hang-up or socket error also counts as readable here; the recv or accept that follows then
    // reports it.
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
    // An interrupted poll is counted as a whole slice, so the timeout is approximate.
    waited += 50;
    if (timeoutMs >= 0 && waited >= timeoutMs) return false;
  }
  return false;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL keeps a client that has gone
// from ending the process with SIGPIPE; on failure the rest is dropped and the caller is not told.
void SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The digit of an order state in a query's state filter: the twelve states 待撤 正撤 部撤
// 已撤 未报 待报 正报 已报 部成 已成 撤废 废单 are 1 to 9, A, B and C.
bool StateLeftOut(const std::string& state, const std::string& filter) {
  // The two tables are matched by position, so they must keep the same order and length. The
  // filter "4A" leaves out 已撤 and 已成; a lower-case "a" works as well, and a state that is not in
  // the table is never left out.
  static const char* const kStates[] = {"待撤", "正撤", "部撤", "已撤", "未报", "待报",
                                        "正报", "已报", "部成", "已成", "撤废", "废单"};
  static const char kDigits[] = "123456789ABC";
  for (size_t i = 0; i < 12; ++i) {
    if (state != kStates[i]) continue;
    for (char c : filter) {
      if (std::toupper(static_cast<unsigned char>(c)) == kDigits[i]) return true;
    }
  }
  return false;
}

// A trading server in China stamps what it does in China's time, whatever zone the machine
// it runs on keeps.
std::string NowText() {
  // Shifting the time first and then reading it as UTC gives the exchange's wall clock without
  // touching the process's time zone. gmtime_r fills a local tm, which matters because several
  // threads call this.
  const std::time_t t = std::time(nullptr) + std::time_t{platform::kExchangeZoneHour} * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

// Holds the state behind the public methods. No code takes pushMutex while it holds mutex: sends
// can block, and a slow push client would otherwise hold up each request.
struct TradePeer::Impl {
  struct Account {
    std::string password, display;
  };
  struct Instrument {
    std::string name, up, down;
    int decimals = 0;  // of its prices, as its limit prices are written
  };
  // delayMs counts for slow and late replies only.
  struct ScriptedFault {
    Fault fault;
    int delayMs;
  };
  // The reader marks closed when the connection ends but leaves the descriptor open. CloseAllPush
  // closes it after joining the reader, so the number cannot be reused while a thread still works
  // with it.
  struct PushClient {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> closed{false};
  };

  Options options;
  std::atomic<bool> stop{false};
  int requestFd = -1, pushFd = -1;
  std::thread requestAcceptor, pushAcceptor;

  // Guards the data from accounts down to acceptedAt. It is mutable so that the const getters can
  // lock it.
  mutable std::mutex mutex;
  std::map<std::string, Account> accounts;
  std::map<std::string, Instrument> instruments;
  // The map sorts by code; this list keeps the order in which instruments were added, for the
  // instrument list reply.
  std::vector<std::string> instrumentOrder;
  // Queued per request code and used up from the front, one for each request.
  std::map<int, std::deque<ScriptedFault>> faults;
  // Grows by push_back, which may move the entries, so a pointer from FindOrder holds only while
  // mutex is held and nothing is added.
  std::vector<LedgerEntry> ledger;
  std::vector<std::string> lines;
  std::string raw;
  std::string bill = "结算帐单";
  int nextOrder = 1001;
  std::vector<AutoOrder> autoOrders;
  int nextAutoOrder = 1;
  std::vector<AutoCloseRule> autoCloseRules;
  // Start of the automatic fill delay, by order number. Only orders accepted through request 1 are
  // entered, so the filler passes over orders from request 111111 and from PlaceOrderElsewhere.
  std::map<std::string, std::chrono::steady_clock::time_point> acceptedAt;
  std::thread filler;

  struct Connection {
    std::thread thread;
    // Shared with the thread, which holds its own copy and sets it as its last act.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  std::mutex threadsMutex;
  std::list<Connection> connectionThreads;

  mutable std::mutex pushMutex;
  std::list<std::unique_ptr<PushClient>> pushClients;
  std::vector<std::string> pushReceived;
  bool pushInPieces = false;

  // ---- request port ----

  void AcceptLoop(int listenFd, bool push) {
    while (WaitReadable(listenFd, stop)) {
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept, for instance of a client that has already left, does not end the loop.
      if (fd < 0) continue;
      if (push) {
        auto client = std::make_unique<PushClient>();
        client->fd = fd;
        // The list takes ownership, but the object stays at the same address, so the reader thread
        // can refer to it.
        PushClient* raw = client.get();
        {
          std::lock_guard lock(pushMutex);
          pushClients.push_back(std::move(client));
        }
        raw->reader = std::thread([this, raw] { PushReader(*raw); });
      } else {
        std::lock_guard lock(threadsMutex);
        // Threads of connections served are joined as new ones come, so a long run
        // (the demo) keeps no ended threads.
        for (auto it = connectionThreads.begin(); it != connectionThreads.end();) {
          // A set flag means the thread has nothing left to do, so this join hardly waits and new
          // connections are not held up by running ones.
          if (it->done->load()) {
            it->thread.join();
            it = connectionThreads.erase(it);
          } else {
            ++it;
          }
        }
        Connection& c = connectionThreads.emplace_back();
        // The descriptor is closed here rather than in ServeRequest, so that each early return
        // there still ends the connection.
        c.thread = std::thread([this, fd, done = c.done] {
          ServeRequest(fd);
          close(fd);
          done->store(true);
        });
      }
    }
  }

  // Reads up to the first newline and sends one reply. An early return closes the connection
  // without a word, which is how the client sees a timeout, an oversized request or a dropped one.
  void ServeRequest(int fd) {
    std::string bytes;
    char buf[4096];
    while (bytes.find('\n') == std::string::npos) {
      // The ten seconds apply to each wait, not to the whole request.
      if (!WaitReadable(fd, stop, 10000)) return;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      bytes.append(buf, static_cast<size_t>(n));
      if (bytes.size() > (1u << 20)) return;
    }
    std::string wireLine = bytes.substr(0, bytes.find('\n'));
    // The line ending travels in plain bytes even when the text is negated, so it is removed
    // before Negate runs.
    if (!wireLine.empty() && wireLine.back() == '\r') wireLine.pop_back();
    const std::string line = GbkToUtf8(options.negate ? Negate(wireLine) : wireLine);
    const int code = std::atoi(Split(line, '|')[0].c_str());
    // The lock covers the fault queue and both request logs, so two requests at once cannot take
    // the same fault. The raw log keeps the bytes of a dropped request too, while lines lists only
    // requests that were read.
    std::optional<ScriptedFault> fault;
    {
      std::lock_guard lock(mutex);
      raw += bytes;
      auto it = faults.find(code);
      if (it != faults.end() && !it->second.empty()) {
        fault = it->second.front();
        it->second.pop_front();
      }
      if (!fault || fault->fault != Fault::kDropUnread) lines.push_back(line);
    }
    if (fault && fault->fault == Fault::kDropUnread) return;
    // A slow reply waits before Handle, so the ledger is still unchanged during the delay. The
    // late reply below waits after Handle, when the order already stands. Both sleep in steps of
    // 10 ms so that Stop is not held up.
    if (fault && fault->fault == Fault::kSlowReply) {
      for (int waited = 0; waited < fault->delayMs && !stop.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The bill goes out as a four-byte length, high byte first, and then the text. The length
    // counts GBK bytes, not characters: the default bill of four characters sends 0, 0, 0, 8. It
    // is neither negated nor given a line ending, and faults handled further down do not reach it.
    if (code == 20) {
      const std::string block = Utf8ToGbk(bill);
      std::string out(4, '\0');
      const uint32_t len = static_cast<uint32_t>(block.size());
      out[0] = static_cast<char>(len >> 24);
      out[1] = static_cast<char>(len >> 16);
      out[2] = static_cast<char>(len >> 8);
      out[3] = static_cast<char>(len);
      SendAll(fd, out + block);
      return;
    }
    std::string reply;
    // A refusal skips Handle altogether, so nothing is recorded and no update is pushed.
    if (fault && fault->fault == Fault::kRefuse) {
      reply = code == 1     ? "委托失败-模拟拒绝"
              : code == 2   ? "撤单失败-模拟拒绝"
              : code == 110 ? "自动单设置不成功-模拟拒绝"
                            : "操作失败-模拟拒绝";
    } else {
      reply = Handle(code, Split(line, '|'));
    }
    // The request has taken effect by now; only the answer is missing, so the client has to find
    // the order by asking again.
    if (fault && fault->fault == Fault::kLoseReply) return;
    if (fault && fault->fault == Fault::kLateReply) {
      for (int waited = 0; waited < fault->delayMs && !stop.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Conversion comes before negation, because negation works on the bytes of the wire encoding.
    std::string wire = Utf8ToGbk(reply);
    wire = options.negate ? Negate(wire) + std::string(1, '\0') : wire + "\r\n";
    // Cuts after the ending was added, so the ending is lost as well: 20 bytes go out as 10, and a
    // two-byte character may be split.
    if (fault && fault->fault == Fault::kCutReply) wire.resize(wire.size() / 2);
    SendAll(fd, wire);
  }

  // The caller holds mutex. An unknown account and a wrong password give the same answer.
  bool Authorised(const std::string& account, const std::string& password) {
    auto it = accounts.find(account);
    return it != accounts.end() && it->second.password == password;
  }

  // The caller holds mutex and must be ready for null. The result points into the ledger, so
  // changes made through it are kept.
  LedgerEntry* FindOrder(const std::string& orderNo) {
    for (auto& entry : ledger) {
      if (entry.orderNo == orderNo) return &entry;
    }
    return nullptr;
  }

  std::string OrderRow(const LedgerEntry& e) {
    // The account-per-request interface lists open/close and side as codes, which the
    // client names; the other lists their names.
    const std::string ocText = options.secondKind        ? e.openClose
                               : e.openClose == "1"      ? "开仓"
                               : e.openClose == "2"      ? "平仓"
                                                         : "平今仓";
    const std::string sideText = options.secondKind ? e.side : e.side == "1" ? "买入" : "卖出";
    // The account-per-request interface lists its states as codes (a reported, c filled,
    // d cancelled), when asked to.
    const std::string state = !options.stateCodes ? e.state
                              : e.state == "已撤" || e.state == "部撤" ? "d"
                              : e.state == "已成"                     ? "c"
                                                                      : "a";
    // The fields must stay in the order of the captions that request 11 sends, with the hedge flag
    // last and only when its caption is sent too.
    return state + ";" + e.orderNo + ";" + e.account + ";" + e.code + ";" + ocText + ";" + sideText + ";" + e.price + ";" + e.lots + ";" +
           std::to_string(e.filled) + ";" + std::to_string(e.cancelled) + ";" + e.time +
           (options.listHedgeFlag ? ";" + e.hedge : std::string());
  }

  // Sends the update after the lock is released but before the reply goes back, so a client can
  // see the push for its order before the reply to it.
  std::string Handle(int code, const std::vector<std::string>& f) {
    std::string push;
    std::string reply;
    {
      std::lock_guard lock(mutex);
      reply = HandleLocked(code, f, push);
    }
    if (!push.empty()) Push(push);
    return reply;
  }

  // The caller holds mutex. push stays empty unless an order changed in a way that clients on the
  // push port are to hear of.
  std::string HandleLocked(int code, const std::vector<std::string>& f, std::string& push) {
    const bool second = options.secondKind;
    switch (code) {
      case 0: {
        const std::string user = At(f, 2), password = At(f, 3);
        if (!Authorised(user, password)) return "用户名或密码错误-登录失败";
        const std::string& display = accounts[user].display;
        std::string tag = options.dingdian ? "顶点接口" : "";
        if (second) return "0|" + display + "|" + options.billFields + "|登录成功金世达接口" + tag;
        return display + "-登录成功" + tag;
      }
      case 1: {
        // 1|code|lots|price|side|oc||account|password
        const std::string account = At(f, 7), password = At(f, 8), instrument = At(f, 1);
        int64_t lots = 0;
        // The empty seventh field counts: "1|code|5|3500|1|1||user|password" splits into nine.
        if (f.size() != 9) return "委托失败-格式错误";
        if (!Authorised(account, password)) return "委托失败-帐号或密码错误";
        if (!instruments.count(instrument)) return "委托失败-合约不存在";
        if (!PlainInt(At(f, 2), lots) || lots < 1 || lots > 10000) return "委托失败-手数错误";
        if (!PlainPrice(At(f, 3))) return "委托失败-价格错误";
        if (At(f, 4) != "1" && At(f, 4) != "2") return "委托失败-买卖错误";
        const std::string oc = At(f, 5);
        // The code for closing today's position differs between the two interfaces, and each
        // refuses the other's.
        const std::string closeToday = second ? "4" : "3";
        if (oc != "1" && oc != "2" && oc != closeToday) return "委托失败-开平错误";
        LedgerEntry entry;
        entry.orderNo = std::to_string(nextOrder++);
        entry.account = account;
        entry.code = instrument;
        entry.lots = At(f, 2);
        entry.price = At(f, 3);
        entry.side = At(f, 4);
        entry.openClose = oc;
        entry.state = "已报";
        entry.time = NowText();
        ledger.push_back(entry);
        acceptedAt[entry.orderNo] = std::chrono::steady_clock::now();
        // Only an accepted order gets here, so refusals produce no update.
        push = UpdateRecord(entry, "下单成功");
        if (second) return "委托成功,委托号为" + entry.orderNo + "|" + entry.code + "|x|" + entry.price + "|y|a";
        return "下单成功,委托号为" + entry.orderNo;
      }
      case 2: {
        const std::string orderNo = second ? At(f, 10) : At(f, 8);
        if (second && !Authorised(At(f, 1), At(f, 2))) return "撤单失败-帐号或密码错误";
        LedgerEntry* entry = FindOrder(orderNo);
        if (!entry) return "撤单失败-委托不存在";
        int64_t lots = 0;
        PlainInt(entry->lots, lots);
        // What is still open is what was neither filled nor cancelled. An order of 10 lots with 4
        // filled has 6 cancelled and ends as 部撤; with no fill all 10 go and it ends as 已撤. A
        // second cancel then finds 0 open and is refused.
        const int open = static_cast<int>(lots) - entry->filled - entry->cancelled;
        if (open <= 0) return "撤单失败-委托已成交或已撤";
        entry->cancelled += open;
        entry->state = entry->filled > 0 ? "部撤" : "已撤";
        push = UpdateRecord(*entry, "撤单成功");
        return "撤单成功";
      }
      case 111111: {
        // 111111|code|lots|price|side|oc|shares|;user|password|num|bfb|;...
        const std::string head = Join(f, '|');
        const size_t semi = head.find(';');
        if (semi == std::string::npos) return "委托失败-格式错误";
        const std::vector<std::string> o = Split(head.substr(0, semi), '|');
        std::string out;
        for (const std::string& part : Split(head.substr(semi + 1), ';')) {
          const std::vector<std::string> a = Split(part, '|');
          // A trailing ";" leaves an empty last group, which is not an account.
          if (At(a, 0).empty()) continue;
          int64_t num = 0, lots = 0;
          PlainInt(At(a, 2), num);
          PlainInt(At(o, 2), lots);
          // An account's own number of lots wins over the order's: with 10 in the order, a group
          // saying 3 gets 3, and one with an empty or zero number gets 10.
          if (num > 0) lots = num;
          std::string status;
          if (!Authorised(At(a, 0), At(a, 1))) {
            status = "委托失败-帐号或密码错误";
          } else if (!instruments.count(At(o, 1)) || lots < 1 || !PlainPrice(At(o, 3))) {
            status = "委托失败-格式错误";
          } else {
            LedgerEntry entry;
            entry.orderNo = std::to_string(nextOrder++);
            entry.account = At(a, 0);
            entry.code = At(o, 1);
            entry.lots = std::to_string(lots);
            entry.price = At(o, 3);
            entry.side = At(o, 4);
            entry.openClose = At(o, 5);
            entry.state = "已报";
            entry.time = NowText();
            ledger.push_back(entry);
            status = "下单成功,委托号为" + entry.orderNo;
          }
          // Each account has its own result, closed by "$", so a refused account does not stop
          // those after it.
          out += At(a, 0) + "|" + status + "$";
        }
        return out;
      }
      case 21:
        if (!Authorised(At(f, 1), At(f, 2))) return "帐单确认失败-帐号或密码错误";
        return "帐单确认成功";
      case 110: {
        // 110|code|lots|price|side|oc|trigger|account|password|date|condition
        int64_t lots = 0;
        if (f.size() != 11) return "自动单设置不成功-格式错误";
        if (!Authorised(At(f, 7), At(f, 8))) return "自动单设置不成功-帐号或密码错误";
        if (!instruments.count(At(f, 1))) return "自动单设置不成功-合约不存在";
        if (!PlainInt(At(f, 2), lots) || lots < 1) return "自动单设置不成功-手数错误";
        if (!PlainPrice(At(f, 3)) || !PlainPrice(At(f, 6))) return "自动单设置不成功-价格错误";
        if ((At(f, 4) != "1" && At(f, 4) != "2") || At(f, 10).empty()) return "自动单设置不成功-条件错误";
        // Filled by position, so the values must follow the member order of AutoOrder. These ids
        // have a counter of their own, apart from the order numbers.
        AutoOrder order{std::to_string(nextAutoOrder++), At(f, 7), At(f, 1), At(f, 2), At(f, 3), At(f, 4),
                        At(f, 5), At(f, 6), At(f, 9), At(f, 10)};
        autoOrders.push_back(order);
        return "自动单设置成功,编号为" + order.id;
      }
      case 111: {
        std::string out = "0|编号;合约;手数;价格;买卖;开平;触发价;条件;有效期";
        bool any = false;
        for (const auto& a : autoOrders) {
          if (a.account != At(f, 1)) continue;
          // The columns follow the captions above, where the condition comes before the validity
          // date, the reverse of the request's order.
          out += "|" + a.id + ";" + a.code + ";" + a.lots + ";" + a.price + ";" + a.side + ";" + a.openClose + ";" +
                 a.trigger + ";" + a.condition + ";" + a.validUntil;
          any = true;
        }
        if (!any) out += "|没有找到";
        return out;
      }
      case 112: {
        const std::string id = At(f, 8);
        for (auto it = autoOrders.begin(); it != autoOrders.end(); ++it) {
          if (it->id != id) continue;
          // Erasing makes the iterator invalid, so the loop is left at once.
          autoOrders.erase(it);
          return "撤消自动单成功";
        }
        return "撤消自动单不成功-没有这个自动单";
      }
      case 1200: {
        if (f.size() != 8 || !accounts.count(At(f, 1))) return "设置不成功-格式错误";
        AutoCloseRule rule{At(f, 1), At(f, 2), At(f, 3), At(f, 4), At(f, 5), At(f, 6), At(f, 7)};
        // Account, contract and side together identify a rule. Setting it again replaces the old
        // one, so there is at most one rule for each such combination.
        for (auto& r : autoCloseRules) {
          if (r.account == rule.account && r.code == rule.code && r.side == rule.side) {
            r = rule;
            return "设置成功";
          }
        }
        autoCloseRules.push_back(rule);
        return "设置成功";
      }
      case 1201: {
        for (auto it = autoCloseRules.begin(); it != autoCloseRules.end(); ++it) {
          if (it->account == At(f, 1) && it->code == At(f, 2) && it->side == At(f, 3) && f.size() == 4) {
            autoCloseRules.erase(it);
            return "删除成功";
          }
        }
        return "删除不成功-没有这个设置";
      }
      case 1203: {
        // The stop-loss pair first: the falling rule of a bought position, the rising one of a sold.
        std::string out = "0|帐号;合约;买卖;止损触发;止损价差;止盈触发;止盈价差";
        bool any = false;
        for (const auto& r : autoCloseRules) {
          if (r.account != At(f, 1)) continue;
          const bool buy = r.side == "1";
          // For a bought position the fall is the loss and the rise is the gain; for a sold one it
          // is the other way round, so the pairs change places to stay under the same captions.
          out += "|" + r.account + ";" + r.code + ";" + (buy ? "买入" : "卖出") + ";" +
                 (buy ? r.fallTrigger + ";" + r.fallOffset + ";" + r.riseTrigger + ";" + r.riseOffset
                      : r.riseTrigger + ";" + r.riseOffset + ";" + r.fallTrigger + ";" + r.fallOffset);
          any = true;
        }
        if (!any) out += "|没有找到";
        return out;
      }
      case 5: {
        const std::string account = At(f, 2);
        if (!Authorised(account, At(f, 3))) return "修改密码失败-原密码错误";
        accounts[account].password = At(f, 4);
        return "修改密码成功";
      }
      case 6:
        return "退出成功";
      case 11: {
        const std::string account = At(f, 1);
        // The first kind's fourth field names the states left out, as a real server reads
        // it; the account-per-request interface lists every state.
        const std::string leftOut = second ? "" : At(f, 3);
        std::string out = "0|状态;委托号;帐号;合约;开平;买卖;价格;手数;成交;撤单;时间";
        if (options.listHedgeFlag) out += ";投保";
        bool any = false;
        for (const auto& e : ledger) {
          if (e.account != account || StateLeftOut(e.state, leftOut)) continue;
          out += "|" + OrderRow(e);
          any = true;
        }
        if (!any) out += "|没有找到";
        return out;
      }
      case 13: {
        // A position is the net of its opening and closing fills; its average price is
        // that of the opening fills, as a server keeps it for the held lots.
        const std::string account = At(f, 1);
        // Lots is the net of opens and closes, while the two opened sums grow with opening fills
        // only, so closing part of a position leaves its average unchanged.
        struct Held {
          int64_t lots = 0;
          int64_t openedLots = 0;
          double openedValue = 0;
        };
        std::map<std::pair<std::string, std::string>, Held> held;
        for (const auto& e : ledger) {
          if (e.account != account || e.filled == 0) continue;
          const bool opening = e.openClose == "1";
          // A closing order trades against the side it closes: selling to close reduces the bought
          // position, and buying to close reduces the sold one. Comparing the two conditions gives
          // 买入 for a buy that opens and for a sell that closes.
          const std::string side = (e.side == "1") == opening ? "买入" : "卖出";
          Held& h = held[{e.code, side}];
          h.lots += opening ? e.filled : -e.filled;
          if (opening) {
            h.openedLots += e.filled;
            // Weighted by lots: 2 filled at 100 and 3 at 110 make 530 over 5 lots, an average of
            // 106.
            h.openedValue += std::strtod(e.price.c_str(), nullptr) * e.filled;
          }
        }
        std::string out = "0|持仓;合约;买卖;手数;今仓;平均价;浮动盈亏";
        bool any = false;
        for (const auto& [key, h] : held) {
          // A position closed in full nets to 0 and is not listed.
          if (h.lots <= 0) continue;
          const double average = h.openedLots > 0 ? h.openedValue / static_cast<double>(h.openedLots) : 0;
          char price[64];
          std::snprintf(price, sizeof price, "%.*f", instruments[key.first].decimals, average);
          // The held lots stand under both the total and today's lots, since the ledger keeps no
          // earlier days.
          out += "|今仓;" + key.first + ";" + key.second + ";" + std::to_string(h.lots) + ";" +
                 std::to_string(h.lots) + ";" + price + ";0";
          any = true;
        }
        if (!any) out += "|没有找到";
        return out;
      }
      case 12:
      case 120: {
        // The history grid: "rows;columns", the captions, a row per filled order.
        const std::string account = At(f, 1);
        std::vector<std::string> rows;
        for (const auto& e : ledger) {
          if (e.account != account || e.filled == 0) continue;
          rows.push_back(e.orderNo + ";" + e.code + ";" + (e.side == "1" ? "买入" : "卖出") + ";" + e.price + ";" +
                         std::to_string(e.filled));
        }
        // The row count includes the captions, so two filled orders give "3;5". The 5 must match
        // the number of captions.
        std::string out = std::to_string(rows.size() + 1) + ";5|委托号;合约;买卖;成交价;成交量";
        for (const auto& row : rows) out += "|" + row;
        return out + "|";
      }
      case 14:
        // The figures are fixed; orders and fills do not change them. The account's field depends
        // on the interface.
        return "0|帐号;动态权益;可用资金;浮动盈亏|" + At(f, second ? 1 : 2) + ";1000000;950000;0";
      case 16: {
        std::string out = "0|ok";
        for (const auto& code : instrumentOrder) {
          const auto& i = instruments[code];
          out += "|" + code + ";" + i.name + ";" + i.up + ";" + i.down;
        }
        return out + "|";
      }
      case 100: {
        const LedgerEntry* e = FindOrder(second ? At(f, 3) : At(f, 1));
        // The account-per-request interface answers for the orders of the account it names,
        // with that account's password.
        if (second && !Authorised(At(f, 1), At(f, 2))) return "查询失败-帐号或密码错误";
        // An order of another account is answered as unknown, not as refused.
        if (second && e && e->account != At(f, 1)) e = nullptr;
        if (!e) return "未知;;;;0;0";
        if (second) return std::string(e->state == "已撤" ? "d" : "a") + "|" + std::to_string(e->filled) + "|" + std::to_string(e->cancelled);
        return e->state + ";;;;" + std::to_string(e->filled) + ";" + std::to_string(e->cancelled);
      }
      case 200:
        return second ? "10;4" : "10";
      case 300: {
        const LedgerEntry* e = FindOrder(At(f, 2));
        if (!e || e->filled == 0) return "错误-没有成交";
        // All fills of an order are reported as one trade at the order's own price, with the lots
        // filled so far.
        return "0|成交号;委托号;合约;成交价;成交量|1;" + e->orderNo + ";" + e->code + ";" + e->price + ";" +
               std::to_string(e->filled);
      }
      default:
        return "未知请求-";
    }
  }

  // ---- push port ----

  // A first-kind order update: order number after "号:", the state in brackets, the
  // cancelled lots as the third ":" field before "&", and after "手数:" the lots the
  // update is about, as a trader reads it: a fill's lots filled so far, otherwise the
  // order's own lots (an accepted order of 4 lots never reads "手数:0").
  std::string UpdateRecord(const LedgerEntry& e, const std::string& state) {
    if (options.secondKind) {
      // Cancellation is tested first, so an order filled in part and then cancelled reports d
      // rather than c.
      const std::string code = e.state == "已撤" || e.state == "部撤" ? "d" : e.filled > 0 ? "c" : "a";
      return "1AAAAA" + code + "|" + e.orderNo + "|" + e.account + "|" + e.code + "|" + e.openClose +
             "|" + e.side + "|" + e.price + "|" + e.lots + "|" + std::to_string(e.filled) + "|" +
             std::to_string(e.cancelled) + "|" + NowText() + "\r\n";
    }
    const std::string lots = state == "成交回报" ? std::to_string(e.filled) : e.lots;
    // Order 1001 of 4 lots with 1 filled sends "委托号:1001,[成交回报]:0:手数:1,&" after the prefix, then
    // the contract and "|".
    return "1AAAAA委托号:" + e.orderNo + ",[" + state + "]:" + std::to_string(e.cancelled) + ":手数:" + lots +
           ",&" + e.code + "|";
  }

  void Push(const std::string& utf8) {
    const std::string bytes = Utf8ToGbk(utf8);
    // Held for the whole send, so records from different threads never mix within a connection and
    // CloseAllPush cannot close a descriptor in use here.
    std::lock_guard lock(pushMutex);
    for (auto& client : pushClients) {
      if (client->closed.load()) continue;
      if (!pushInPieces) {
        SendAll(client->fd, bytes);
        continue;
      }
      // Breaks the record without regard to characters or fields, so the client has to put it
      // together again: 20 bytes go as 7, 7 and 6.
      for (size_t at = 0; at < bytes.size(); at += 7) {
        SendAll(client->fd, bytes.substr(at, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

  // Records what each recv returns, one entry per chunk, so an entry need not be a whole line.
  void PushReader(PushClient& client) {
    char buf[1024];
    while (!client.closed.load() && WaitReadable(client.fd, stop)) {
      const ssize_t n = recv(client.fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard lock(pushMutex);
      pushReceived.push_back(GbkToUtf8(std::string(buf, static_cast<size_t>(n))));
    }
    client.closed.store(true);
  }

  // The list is emptied under the lock, but the readers are joined outside it: a reader takes
  // pushMutex to record what it got, and joining with the lock held could wait for ever. The
  // shutdown wakes readers that are waiting in poll.
  void CloseAllPush() {
    std::list<std::unique_ptr<PushClient>> clients;
    {
      std::lock_guard lock(pushMutex);
      for (auto& c : pushClients) {
        c->closed.store(true);
        shutdown(c->fd, SHUT_RDWR);
      }
      clients.swap(pushClients);
    }
    for (auto& c : clients) {
      if (c->reader.joinable()) c->reader.join();
      close(c->fd);
    }
  }
};

TradePeer::TradePeer() : TradePeer(Options{}) {}

// Options are stored before any thread exists, and the threads read them without a lock.
TradePeer::TradePeer(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

// Stop may have been called before; joined threads and descriptors set to -1 make a second call do
// nothing.
TradePeer::~TradePeer() { Stop(); }

// If one port cannot be opened no thread is started, and the descriptor that did open stays for
// Stop to close.
bool TradePeer::Start() {
  impl_->requestFd = ListenOnLoopback(requestPort_);
  impl_->pushFd = ListenOnLoopback(pushPort_);
  if (impl_->requestFd < 0 || impl_->pushFd < 0) return false;
  // Cleared before the threads start, since a flag left from an earlier Stop would end them at
  // once.
  impl_->stop = false;
  impl_->requestAcceptor = std::thread([this] { impl_->AcceptLoop(impl_->requestFd, false); });
  impl_->pushAcceptor = std::thread([this] { impl_->AcceptLoop(impl_->pushFd, true); });
  if (impl_->options.autoFillMs > 0) {
    impl_->filler = std::thread([this] {
      while (!impl_->stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Due orders are collected first and filled after the lock is released, because Fill locks
        // the same mutex, which is not recursive.
        std::vector<std::pair<std::string, int>> due;
        {
          std::lock_guard lock(impl_->mutex);
          const auto now = std::chrono::steady_clock::now();
          for (auto it = impl_->acceptedAt.begin(); it != impl_->acceptedAt.end();) {
            if (now - it->second < std::chrono::milliseconds(impl_->options.autoFillMs)) {
              ++it;
              continue;
            }
            // An order already filled in part or cancelled is left as it is.
            if (const LedgerEntry* e = impl_->FindOrder(it->first); e && e->filled == 0 && e->cancelled == 0) {
              int64_t lots = 0;
              PlainInt(e->lots, lots);
              // Fills half, rounded down, so that some of the order stays open: 5 lots give 2. A
              // single lot is filled whole, as its half would be 0.
              due.emplace_back(e->orderNo, static_cast<int>(lots == 1 ? 1 : lots / 2));
            }
            // Removed whether or not it was filled, so the timer fills an order at most once.
            it = impl_->acceptedAt.erase(it);
          }
        }
        for (const auto& [orderNo, lots] : due) Fill(orderNo, lots);
      }
    });
  }
  return true;
}

// The acceptors end first, so no new connection can appear while the list of request threads is
// joined. The filler ends before the push clients are closed, and the listening sockets close when
// no thread polls them any more.
void TradePeer::Stop() {
  if (!impl_) return;
  impl_->stop = true;
  if (impl_->requestAcceptor.joinable()) impl_->requestAcceptor.join();
  if (impl_->pushAcceptor.joinable()) impl_->pushAcceptor.join();
  if (impl_->filler.joinable()) impl_->filler.join();
  {
    std::lock_guard lock(impl_->threadsMutex);
    for (auto& c : impl_->connectionThreads) {
      if (c.thread.joinable()) c.thread.join();
    }
    impl_->connectionThreads.clear();
  }
  impl_->CloseAllPush();
  if (impl_->requestFd >= 0) close(impl_->requestFd);
  if (impl_->pushFd >= 0) close(impl_->pushFd);
  impl_->requestFd = impl_->pushFd = -1;
}

void TradePeer::AddAccount(const std::string& user, const std::string& password, const std::string& displayName) {
  std::lock_guard lock(impl_->mutex);
  // Adding a known user again replaces the password and the display name.
  impl_->accounts[user] = {password, displayName};
}

void TradePeer::AddInstrument(const std::string& code, const std::string& name, const std::string& raiseStop,
                              const std::string& dropStop) {
  std::lock_guard lock(impl_->mutex);
  // Adding a known code again updates its data but keeps its place in the list.
  if (!impl_->instruments.count(code)) impl_->instrumentOrder.push_back(code);
  const size_t point = raiseStop.find('.');
  // Counts the digits after the point: "3850.5" has 6 characters and its point at index 4, so 1
  // decimal; "3850" has none. Average prices are printed to match.
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(raiseStop.size() - point - 1);
  impl_->instruments[code] = {name, raiseStop, dropStop, decimals};
}

void TradePeer::ScriptFault(int requestCode, Fault fault, int count, int delayMs) {
  std::lock_guard lock(impl_->mutex);
  // Appended after faults already queued for this code, so calls can be strung together into a
  // sequence.
  for (int i = 0; i < count; ++i) impl_->faults[requestCode].push_back({fault, delayMs});
}

void TradePeer::SetBill(const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  impl_->bill = text;
}

// Returns a copy made under the lock, so the caller's view stays fixed while requests go on
// changing the original.
std::vector<TradePeer::LedgerEntry> TradePeer::Ledger() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ledger;
}

std::vector<TradePeer::AutoOrder> TradePeer::AutoOrders() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->autoOrders;
}

std::string TradePeer::PlaceAutoOrderElsewhere(AutoOrder order) {
  std::lock_guard lock(impl_->mutex);
  // Replaces whatever id the caller set, so numbers stay unique across both ways of placing.
  order.id = std::to_string(impl_->nextAutoOrder++);
  impl_->autoOrders.push_back(order);
  return order.id;
}

std::vector<TradePeer::AutoCloseRule> TradePeer::AutoCloseRules() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->autoCloseRules;
}

// Hides passwords by their position for each known request code. A code that is not listed yields
// the code alone, since nothing tells which of its fields is secret.
std::string RequestLineForLog(const std::string& line) {
  std::vector<std::string> f = Split(line, '|');
  const std::string code = f[0];
  auto hide = [&f](size_t i) {
    // An empty field stays empty, so the log still shows that no password was sent.
    if (i < f.size() && !f[i].empty()) f[i] = "***";
  };
  if (code == "0" || code == "6") {
    // Mode, user, password: whatever follows the user is kept from the log.
    for (size_t i = 3; i < f.size(); ++i) hide(i);
  } else if (code == "5") {
    for (size_t i = 3; i < f.size(); ++i) hide(i);  // the old password and the new
  } else if (code == "1" || code == "110") {
    hide(8);
  } else if (code == "111111") {
    // The order, then one "account|password|lots|share" group per account after a ";".
    const size_t semi = line.find(';');
    // Without a group separator the line is malformed and a password could stand in any field, so
    // only the code is kept.
    if (semi == std::string::npos) return code;
    std::string out = line.substr(0, semi);
    for (const std::string& group : Split(line.substr(semi + 1), ';')) {
      std::vector<std::string> g = Split(group, '|');
      if (g.size() > 1 && !g[1].empty()) g[1] = "***";
      out += ";" + Join(g, '|');
    }
    return out;
  } else if (code == "2" || code == "11" || code == "12" || code == "13" || code == "14" || code == "16" ||
             code == "20" || code == "21" || code == "100" || code == "120" || code == "200") {
    // The account-per-request interface puts the password after the account; the other
    // interface's third field is never a secret, but a line cannot always tell which it is.
    hide(2);
  } else if (code != "111" && code != "112" && code != "300" && code != "1200" && code != "1201" &&
             code != "1203") {
    return code;
  }
  return Join(f, '|');
}

std::vector<std::string> TradePeer::RequestLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

std::string TradePeer::RawRequestBytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->raw;
}

// Puts an order in the ledger as if another terminal had placed it. Account, contract, lots and
// price are taken unchecked, and clients learn of it from the push or from a later query.
std::string TradePeer::PlaceOrderElsewhere(const std::string& account, const std::string& code,
                                           const std::string& lots, const std::string& price, const std::string& side,
                                           const std::string& openClose, const std::string& hedge) {
  std::string push;
  std::string orderNo;
  {
    std::lock_guard lock(impl_->mutex);
    LedgerEntry entry;
    entry.orderNo = orderNo = std::to_string(impl_->nextOrder++);
    entry.account = account;
    entry.code = code;
    entry.lots = lots;
    entry.price = price;
    entry.side = side;
    entry.openClose = openClose;
    entry.state = "已报";
    entry.time = NowText();
    entry.hedge = hedge;
    entry.elsewhere = true;
    impl_->ledger.push_back(entry);
    push = impl_->UpdateRecord(entry, "下单成功");
  }
  impl_->Push(push);
  return orderNo;
}

// Adds to the lots filled so far. A 10-lot order filled with 4 is 部成, and with 6 more 已成. Less
// than one lot or more than is still open changes nothing and returns false, as does an unknown
// order.
bool TradePeer::Fill(const std::string& orderNo, int lots) {
  std::string push;
  {
    std::lock_guard lock(impl_->mutex);
    LedgerEntry* e = impl_->FindOrder(orderNo);
    if (!e) return false;
    int64_t ordered = 0;
    PlainInt(e->lots, ordered);
    const int open = static_cast<int>(ordered) - e->filled - e->cancelled;
    if (lots < 1 || lots > open) return false;
    e->filled += lots;
    e->state = e->filled == ordered ? "已成" : "部成";
    push = impl_->UpdateRecord(*e, "成交回报");
  }
  // Sent after the lock is released, like the other order updates.
  impl_->Push(push);
  return true;
}

void TradePeer::PushNotice(const std::string& account, const std::string& text) {
  impl_->Push("2 " + account + " " + text + "|");
}

// Builds the quote from one number: with last at 100 the neighbouring prices are 99 and 101 and
// the outer ones 110 and 90. The remaining figures are constant.
void TradePeer::PushQuote(const std::string& code, int64_t last) {
  const std::string l = std::to_string(last);
  const std::string item = code + ",x," + l + "," + l + "," + std::to_string(last - 1) + ",5,8," +
                           std::to_string(last + 1) + ",4,6," + std::to_string(last + 10) + "," +
                           std::to_string(last - 10) + "," + l + ",0,1500,800,123456789.50";
  impl_->Push("0AAAAA" + item + "|");
}

void TradePeer::SetPushInPieces(bool pieces) {
  // Push holds the same lock while it sends, so the switch takes effect between records and never
  // inside one.
  std::lock_guard lock(impl_->pushMutex);
  impl_->pushInPieces = pieces;
}

// The listening socket stays open, so a client can connect again at once.
void TradePeer::DropPushConnections() { impl_->CloseAllPush(); }

int TradePeer::PushConnections() const {
  std::lock_guard lock(impl_->pushMutex);
  int n = 0;
  // Clients whose connection has ended stay in the list until CloseAllPush, so they have to be
  // left out of the count.
  for (const auto& c : impl_->pushClients) n += c->closed.load() ? 0 : 1;
  return n;
}

std::vector<std::string> TradePeer::PushReceived() const {
  std::lock_guard lock(impl_->pushMutex);
  return impl_->pushReceived;
}

}  // namespace qerno::peers
