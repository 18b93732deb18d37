#pragma once
// Protocol 1.9 datagrams: the 24-byte client request, the 10-byte reply header, the
// server-information block, and TUdpChannel, the UDP side of the login window that sends
// requests (directly, through a SOCKS5 relay or to the protocol 2.0 adapter) and filters
// what arrives before the packet dispatcher sees it.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/net_common.h"
#include "quotechannel/store/program_files.h"

struct sockaddr_in;

namespace qerno::platform {
class UdpSocket;
struct UdpDatagram;
}  // namespace qerno::platform

namespace qerno::channel {

static_assert(std::endian::native == std::endian::little, "the wire formats are little-endian");

// Client commands.
inline constexpr int16_t ccLogin = 11000;
inline constexpr int16_t ccHeartbeat = 10001;
inline constexpr int16_t ccLogout = 10000;
inline constexpr int16_t ccServerInfo = 998;
inline constexpr int16_t ccSetQuoteMode = 211;
inline constexpr int16_t ccSetNewsIndex = 205;
inline constexpr int16_t ccMoreNews = 103;
inline constexpr int16_t ccSetCodeList = 200;
inline constexpr int16_t ccQuoteList = 52;
inline constexpr int16_t ccQuoteList54 = 54;
inline constexpr int16_t ccQuoteList56 = 56;

// Param of ccSetQuoteMode.
inline constexpr int32_t kQuoteModeParam = 9'999'990;

#pragma pack(push, 1)
struct TUdpRequest {
  int16_t Command;
  int16_t Session;   // low 16 bits of SessionId
  int32_t Account;   // LoginUserNumber
  char Password[8];  // LoginPassword
  int32_t Param;
  int32_t Value;
};

struct TUdpReplyHeader {
  uint16_t Command;
  uint16_t Session;
  int32_t Value;
  uint8_t Result;  // 0 success, else an error code of the login
  uint8_t Reserved;
};

// Follows the reply header of a ccServerInfo reply.
struct TServerInfoBlock {
  int32_t Offset;
  uint32_t TotalSize;
  uint16_t Length;
};
#pragma pack(pop)
static_assert(sizeof(TUdpRequest) == 24);
static_assert(offsetof(TUdpRequest, Session) == 2);
static_assert(offsetof(TUdpRequest, Account) == 4);
static_assert(offsetof(TUdpRequest, Password) == 8);
static_assert(offsetof(TUdpRequest, Param) == 16);
static_assert(offsetof(TUdpRequest, Value) == 20);
static_assert(sizeof(TUdpReplyHeader) == 10);
static_assert(offsetof(TUdpReplyHeader, Session) == 2);
static_assert(offsetof(TUdpReplyHeader, Value) == 4);
static_assert(offsetof(TUdpReplyHeader, Result) == 8);
static_assert(sizeof(TServerInfoBlock) == 10);
static_assert(offsetof(TServerInfoBlock, TotalSize) == 4);
static_assert(offsetof(TServerInfoBlock, Length) == 8);

inline constexpr size_t kUdpCodeListEntries = 40;
inline constexpr size_t kUdpCodeListBytes = kUdpCodeListEntries * 2;
inline constexpr uint16_t kNoListCode = 0xFFFF;
inline constexpr size_t kMaxDatagramBytes = 1024;
inline constexpr size_t kMaxLoginTextBytes = kMaxDatagramBytes - sizeof(TUdpReplyHeader);
inline constexpr size_t kServerInfoFileBytes = sizeof(TServerInfo);
inline constexpr uint16_t kLocalUdpPort = 10000;

using TUdpCodeList = std::array<uint16_t, kUdpCodeListEntries>;

// The request bytes (24, or 104 with a list) from the session globals. No gate applies.
std::string BuildUdpRequest(int16_t command, int32_t value, int32_t param,
                            const TUdpCodeList* codes = nullptr);

// Decoders of received datagrams (the proxy header already removed). nullopt when the
// datagram is too short for what is asked.
std::optional<TUdpReplyHeader> DecodeReplyHeader(std::span<const uint8_t> datagram);

struct TServerInfoBlockView {
  TServerInfoBlock block;
  std::span<const uint8_t> data;  // Length bytes
};
// The block of a ccServerInfo reply; nullopt unless 0 <= Offset, Offset + Length fits the
// 20-byte file and Length bytes were received.
std::optional<TServerInfoBlockView> DecodeServerInfoBlock(std::span<const uint8_t> datagram);

// The text of a ccLogin reply (UTF-8): the bytes after the header up to the first zero,
// blanks and control characters trimmed from both ends.
std::string LoginReplyText(std::span<const uint8_t> datagram);

// Writes a server-information block into "ServerInfo.dat" of the program folder; the file
// is created anew for offset 0 or when missing. false when nothing was written.
bool StoreServerInfoBlock(const TServerInfoBlockView& view);
// The server time that the blocks stored in this run named, once every byte of it came
// (since it was last taken; a block at offset 0 starts the file anew), and only once:
// the file an earlier run left is never the server's time. None for a time that is no date
// from 1980 to 9999.
std::optional<platform::TDateTime> TakeServerInfoTime();
// The offset of the block to ask for after a stored one that did not end the server
// information. Only the block that answers the last request (SendUdpRequest keeps its
// offset) goes on, and only forward: a site that answers with another block is asked
// nothing more. None when the information is whole.
std::optional<int32_t> NextServerInfoOffset(const TServerInfoBlockView& view);
// Forgets what the blocks of this run named (ResetSessionGlobals).
void ForgetServerInfoBlocks();

// The IPv4 address of a socket address as dotted text, and its port as decimal text.
std::string SockAddrToText(const sockaddr_in& address);
std::string SockPortToText(const sockaddr_in& address);

// What the receive path does for the login's waits.
class TLoginReplyHandler {
 public:
  virtual ~TLoginReplyHandler() = default;
  virtual void ShowLoginError(int command, int value, int code) = 0;
  virtual void ShowLoginText(const std::string& text, bool quiet) = 0;
  // A ccLogin reply gave a session: status "登录成功", start the watchdog.
  virtual void LoginAccepted() = 0;
};

// (Length, Buffer, Port, FromIP): a datagram for the packet dispatcher.
using TQuoteDataEvent =
    std::function<void(size_t length, const uint8_t* buffer, uint16_t port, const std::string& fromIp)>;

class TUdpChannel {
 public:
  TUdpChannel();
  ~TUdpChannel();
  TUdpChannel(const TUdpChannel&) = delete;
  TUdpChannel& operator=(const TUdpChannel&) = delete;

  // Binds the socket (0 = a port the system picks) on every interface.
  platform::NetResult Open(uint16_t localPort = 0);
  void Close();
  uint16_t LocalPort() const;

  // The site: where datagrams go, and the only sender accepted. Address 0: no remote host.
  void SetRemoteHost(uint32_t address) { site_.address = address; }
  void SetRemotePort(uint16_t port) { site_.port = port; }
  platform::Ipv4Endpoint Remote() const { return site_; }

  // Through a SOCKS5 relay: every datagram goes to the relay with the header for the site,
  // and only the relay's datagrams naming the site are accepted. nullopt: direct.
  void SetSocks5Relay(std::optional<platform::Ipv4Endpoint> relay) { relay_ = relay; }
  std::optional<platform::Ipv4Endpoint> Socks5Relay() const { return relay_; }

  void SetLoginHandler(TLoginReplyHandler* handler) { loginHandler_ = handler; }
  TQuoteDataEvent OnQuoteData;

  // Routes one request (no gate checks): to the adapter when Run20ServerCAP is set, else
  // to the site. false when it went nowhere.
  bool Route(std::string_view request);

  // The receive path; the socket calls it for every datagram.
  void HandleDatagram(const platform::UdpDatagram& datagram);

  // Every datagram routed to the socket, as sent (header included); for tests.
  std::function<void(std::string_view)> OnSent;

 private:
  std::unique_ptr<platform::UdpSocket> socket_;
  platform::Ipv4Endpoint site_;
  std::optional<platform::Ipv4Endpoint> relay_;
  TLoginReplyHandler* loginHandler_ = nullptr;
};

// The channel the send operations use; the login window registers its own.
extern TUdpChannel* UdpChannel;

// The send operations (GUI thread). Each returns whether a request was handed on.
bool SendUdpRequest(int16_t command, int32_t value, int32_t param);
bool SendUdpCodeList(int16_t command, int32_t value, int32_t param, const TUdpCodeList& codes);
// Keeps, in order, the codes below CodeCount and pads with $FFFF; sends nothing when no
// code is kept.
bool SendUdpQuoteRequest(int16_t command, int32_t value, int32_t param, const TUdpCodeList& codes);

}  // namespace qerno::channel
