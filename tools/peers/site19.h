#pragma once
// A simulated protocol 1.9 quote site on loopback, for tests and the demo.
//
// Usage in a test:
//   qerno::peers::SimulatedSite19 site;             // options: NewMode, Zlib, Live, ...
//   ASSERT_TRUE(site.Start());                       // 127.0.0.1, ephemeral UDP and TCP ports
//   client.Connect("127.0.0.1", site.UdpPort(), site.TcpPort());
//   site.ScriptLoginResults({1, 0});                 // first login refused (code 1), then accepted
//   site.SetUdpFault(UdpFault::kWrongPort, 11000);   // login replies come from another port
//   site.WaitUntil([&] { return site.Heartbeats() >= 2; }, 5000);
//   site.PushBatch({{minute, code, 20, 5000}});      // a live batch to the logged-in client
//   site.Stop();                                     // also done by the destructor
// The site runs on its own threads (one poll loop for UDP, the TCP listener and the live
// pushes, one short-lived thread per TCP connection); every method is thread-safe.
// WaitUntil blocks the calling thread without running an event loop: a test whose client
// lives on the GUI thread waits with its own QEventLoop and reads the observation methods.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "site19_wire.h"

namespace qerno::peers {

// Faults of the site's datagrams. They apply to every reply the site sends, or only to
// replies of one command when a command is given with the fault.
enum class UdpFault {
  kNone,
  kSilence,             // nothing is answered
  kShortDatagram,       // replies cut to 5 bytes (shorter than the reply header)
  kOversizedDatagram,   // replies padded with zeros to 1,025 bytes
  kWrongPort,           // replies sent from a second socket of the same address
  kWrongAddress,        // replies sent from 127.0.0.2 (another loopback address)
  kServerInfoBadOffset, // server-information blocks with Offset -4
  kServerInfoOverrun,   // Offset 10 with Length 20: past the 20 bytes of the record
  kServerInfoLengthBeyondDatagram,  // Length 200 while only 20 data bytes follow
};

// Faults of the TCP data channel, for every request or only for one request type.
enum class TcpFault {
  kNone,
  kRefuse,            // the listening socket is closed: connections are refused
  kCloseEmpty,        // the request is read, the connection closed without a reply
  kStall,             // the request is read and never answered (until Stop or the client closes)
  kTrickle,           // the reply is written one byte per TrickleIntervalMs
  kCorruptZlib,       // a packed reply whose zlib stream is damaged (trailer intact)
  kOversizedRawSize,  // a packed reply whose trailer claims 0xFFFFFFF0 raw bytes
  kOversizedLength,   // NewMode: a length prefix of 0x7FFFFFF0, then the reply and close
  kShortLength,       // NewMode: a length prefix 100 bytes beyond the reply, then close
  kEmptyPacked,       // a packed reply of nothing: a deflate stream and a trailer with RawSize 0
};

struct Site19Options {
  uint32_t BindAddress = 0x7F000001;  // host order; 127.0.0.1
  uint16_t UdpPort = 0;               // 0: an ephemeral port
  uint16_t TcpPort = 0;
  bool NewMode = false;  // length-first TCP replies; request 52 carries its code list
  bool Zlib = true;      // pack replies whose request asks for it ("ZLIB" in its tag)
  bool Live = false;     // push a random walk of the subscribed codes
  int LiveRate = 200;    // items per second in live mode
  // Live mode: every step of the walk a trade (no step moves the book alone), and the share
  // of the steps that go to the subscribed codes (the rest to any listed low code).
  bool LiveTradesOnly = false;
  int LiveSubscribedPercent = 80;
  int CodeCount = 860;   // instruments in the code table (slots 812..835 stay free)
  double ServerTime = 0;     // TDateTime the site reports; 0 follows the exchange's wall clock
  double StartTime = 0;      // unless ServerTime is set: the clock starts here and runs on
  double CodeTableDate = 46000.0;
  size_t ServerInfoBlockBytes = 20;  // the 20-byte record goes in blocks of this size
  uint16_t AdvertisedUdpPort = 0;    // reply of 20202; 0 = the site's own UDP port
  std::string LoginNotice = "欢迎使用模拟行情站点";  // reply of 151, UTF-8 (sent as GBK)
  int TrickleIntervalMs = 1000;
  int TcpReadTimeoutMs = 5000;  // a client that sends no whole request in time is dropped
};

struct ReceivedDatagram {
  Bytes bytes;
  uint32_t fromAddress = 0;  // host order
  uint16_t fromPort = 0;
  std::optional<UdpRequest> request;  // nullopt for a datagram shorter than 24 bytes
};

struct ReceivedTcpRequest {
  TcpRequest request;
  std::vector<int32_t> codes;  // the code list of 52 in NewMode
  size_t replyBytes = 0;       // bytes of the reply before packing and framing
  bool packed = false;
};

class SimulatedSite19 {
 public:
  explicit SimulatedSite19(Site19Options options = {});
  ~SimulatedSite19();
  SimulatedSite19(const SimulatedSite19&) = delete;
  SimulatedSite19& operator=(const SimulatedSite19&) = delete;

  // Binds both ports and starts the threads; false (with the reason in *error) when a
  // port cannot be bound. A restarted site binds the ports it had before.
  bool Start(std::string* error = nullptr);
  // Stops the threads, closes every socket and joins; idempotent. Everything the site held
  // for its sessions is forgotten, as by a server that went down: the session, the code
  // list, the quote mode, the numbering of sessions and batches (the observations of
  // datagrams, counts and acknowledgements are kept).
  void Stop();
  bool Running() const;

  uint16_t UdpPort() const;
  uint16_t TcpPort() const;
  const Site19Options& Options() const { return options_; }

  // --- Scripting -------------------------------------------------------------------------
  // Result codes for the next logins, one per ccLogin request; afterwards the default.
  void ScriptLoginResults(std::vector<uint8_t> results);
  void SetDefaultLoginResult(uint8_t result);
  // Value of the login reply (-1 announces the depth service) and its optional text.
  void SetLoginReply(int32_t value, std::string textUtf8);
  // Session number the next accepted login gets; 0 makes the reply carry session 0.
  void SetNextSession(uint16_t session);
  // The site forgets its sessions: heartbeats are answered with session 65,535.
  void ForgetSessions();
  void SetUdpFault(UdpFault fault, int onlyCommand = -1);
  // The fault for requests of `onlyType` (-1 any), the next `times` of them (-1 every one;
  // a refusal is for every connection).
  void SetTcpFault(TcpFault fault, int onlyType = -1, int times = -1);
  // The next `count` replies of `command` are lost on the way (sent to nobody); the ones
  // after go out again. Counts of several calls add up.
  void DropReplies(int command, int count);
  // The next `count` TCP requests of `type` (-1: of any type) are read and their
  // connections closed without a reply, as a reply lost on the way.
  void DropTcpReplies(int type, int count);
  // Replies lost so far by DropReplies and DropTcpReplies.
  int DroppedReplies() const;
  void SetServerTime(double dateTime);
  // The site's clock from here on: a function of the test's, read at every question of the
  // day (replaces a time or a start set before; an empty function gives the exchange's wall clock).
  void SetClock(std::function<double()> now);
  void SetCodeTableDate(double date);
  void SetLive(bool live, int rate);

  // --- Sending to the logged-in client -------------------------------------------------
  // A live batch (command 1, 10 or 111) with the current session and the next sequence
  // number; false when no client is logged in. The items go out as given; a last price
  // (field 20) is also the market's trade where the market can trade at it
  // (SiteMarket::SetLast).
  bool PushBatch(std::span<const QuoteItem> items, uint16_t command = 1);
  bool PushBatch(std::initializer_list<QuoteItem> items, uint16_t command = 1) {
    return PushBatch(std::span<const QuoteItem>(items.begin(), items.size()), command);
  }
  // Any bytes to the last client endpoint; from the second socket when fromWrongPort.
  bool SendRaw(std::span<const uint8_t> bytes, bool fromWrongPort = false);
  // The site ends the session (10010 with `value`: 1 client time-out, else maintenance).
  bool SendUnregister(int32_t value);
  bool SendForcedLogout();  // 10000
  bool SendNotice(const std::string& textUtf8);  // 2001

  // --- Observation ---------------------------------------------------------------------
  std::vector<ReceivedDatagram> Datagrams() const;
  int CountOf(int command) const;  // datagrams received with this command
  int Heartbeats() const;
  int Logins() const;
  std::optional<ReceivedDatagram> LastOf(int command) const;
  // The code list of the session (200, 52, 54, 56, TCP 52), empty before one and after a
  // restart.
  std::vector<uint16_t> Subscriptions() const;
  int QuoteMode() const;                        // value of the session's 211, -1 before
  uint16_t CurrentSession() const;              // 0 when no client is logged in
  std::vector<int32_t> BatchAcks() const;       // Param of every acknowledgement
  int64_t ItemsPushed(uint16_t code) const;     // items of the code sent in live batches
  std::vector<ReceivedTcpRequest> TcpRequests() const;
  int TcpConnections() const;                   // accepted so far
  void ClearObservations();

  // Polls `done` every few milliseconds until it holds or the time is up.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

  // The reply the site gives to a TCP request before packing and framing (for tests).
  Bytes BuildTcpReply(const TcpRequest& request, std::span<const int32_t> codes);
  // The code table the site serves ("CodeTableEx.dat").
  Bytes CodeTableFile() const;

  struct State;  // implementation detail

 private:
  void ServeConnection(int fd);

  Site19Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace qerno::peers
