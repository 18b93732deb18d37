/*
 * Exercises the UDP side of the channel: building requests, deciding whether they may be sent, and
 * sorting what arrives. Incoming datagrams are handed straight to the channel, while hooks record
 * what it sends and delivers. The send functions reach the channel through a global pointer and
 * obey globals such as the session number and the open flag, so the fixture sets these up and
 * resets them. Two waiting flags steer reception: while one is set, matching replies go to the
 * login or server-info handling instead of quote delivery.
 */
#include "quotechannel/protocol/udp_protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/socks5_udp.h"
#include "platform/udp_socket.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/store/quote_records.h"
#include "support/recording_proto20_link.h"
#include "support/temp_folder.h"

namespace qerno::channel {
namespace {

using platform::Ipv4Endpoint;
using platform::kIpv4Loopback;

constexpr uint16_t kSitePort = 41324;
// Serves as destination and as expected sender; the tests open no peer on this port.
const Ipv4Endpoint kSite{kIpv4Loopback, kSitePort};

// Header and payload are joined as raw memory, so the bytes follow the host's layout of the
// struct.
std::string ReplyDatagram(uint16_t command, uint16_t session, int32_t value, uint8_t result,
                          const std::string& payload = {}) {
  TUdpReplyHeader header{command, session, value, result, 0};
  std::string bytes(sizeof(header), '\0');
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes + payload;
}

// The stated length is independent of the data, so a case can claim more bytes than really follow.
std::string ServerInfoDatagram(int32_t offset, uint32_t total, uint16_t length, const std::string& data) {
  TServerInfoBlock block{offset, total, length};
  std::string bytes(sizeof(block), '\0');
  std::memcpy(bytes.data(), &block, sizeof(block));
  return ReplyDatagram(998, 0, 0, 0, bytes + data);
}

// The span does not own its bytes. A temporary string passed in lives to the end of the full
// expression, long enough for a decode call in the same statement.
std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Keeps each callback's arguments for later checks. The value given with an error is not kept,
// only the command and the code.
class RecordingLoginHandler : public TLoginReplyHandler {
 public:
  void ShowLoginError(int command, int value, int code) override { errors.push_back({command, code}); }
  void ShowLoginText(const std::string& text, bool quiet) override { texts.push_back({text, quiet}); }
  void LoginAccepted() override { ++accepted; }
  std::vector<std::pair<int, int>> errors;
  std::vector<std::pair<std::string, bool>> texts;
  int accepted = 0;
};

struct Delivered {
  size_t length;
  std::string bytes;
  uint16_t port;
  std::string fromIp;
};

// A channel bound on loopback aimed at kSite, recording what it sends and delivers.
class UdpChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    platform::SetExeFolder(folder_.Path());
    // Port 0 lets the system pick a free one, so test runs do not collide.
    ASSERT_TRUE(channel_.Open(0).ok());
    channel_.SetRemoteHost(kSite.address);
    channel_.SetRemotePort(kSite.port);
    channel_.SetLoginHandler(&handler_);
    channel_.OnSent = [this](std::string_view bytes) { sent_.emplace_back(bytes); };
    // The bytes are copied into a string, so the checks do not depend on the channel's buffer
    // after the callback returns.
    channel_.OnQuoteData = [this](size_t length, const uint8_t* buffer, uint16_t port, const std::string& ip) {
      delivered_.push_back({length, std::string(reinterpret_cast<const char*>(buffer), length), port, ip});
    };
    UdpChannel = &channel_;
    UdpChannelOpen = true;
    // Makes codes 0 to 99 the known ones; the quote list test relies on this limit.
    CodeCount = 100;
  }
  void TearDown() override {
    // channel_ is destroyed with the fixture, so the global must not go on pointing at it.
    UdpChannel = nullptr;
    CodeCount = 0;
    ResetSessionGlobals();
  }
  // Skips the socket, which lets a test choose any sender address and makes reception synchronous:
  // results can be checked right after the call.
  void Receive(const std::string& bytes, Ipv4Endpoint from = kSite) {
    channel_.HandleDatagram(platform::UdpDatagram{from, bytes});
  }

  test::TempFolder folder_;
  TUdpChannel channel_;
  RecordingLoginHandler handler_;
  std::vector<std::string> sent_;
  std::vector<Delivered> delivered_;
};

TEST(UdpRequestTest, FieldsFollowTheSessionGlobals) {
  ResetSessionGlobals();
  SessionId = 0x12345;  // only the low 16 bits travel
  LoginUserNumber = 3456789;
  std::memcpy(LoginPassword.data(), "abcdefgh", 8);
  TUdpCodeList codes;
  codes.fill(kNoListCode);
  codes[0] = 7;
  const std::string bytes = BuildUdpRequest(ccHeartbeat, 777, -5, &codes);
  // 24 bytes of fixed fields plus 40 codes of two bytes each make 104.
  ASSERT_EQ(bytes.size(), 104u);
  TUdpRequest request;
  std::memcpy(&request, bytes.data(), sizeof(request));
  EXPECT_EQ(request.Command, ccHeartbeat);
  EXPECT_EQ(static_cast<uint16_t>(request.Session), 0x2345);
  EXPECT_EQ(request.Account, 3456789);
  EXPECT_EQ(std::string(request.Password, 8), "abcdefgh");  // a full field has no terminator
  EXPECT_EQ(request.Param, -5);
  EXPECT_EQ(request.Value, 777);
  // The list starts at offset 24 with the low byte of code 7; offset 26 begins the second slot,
  // which holds the empty marker.
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 7);
  EXPECT_EQ(static_cast<uint8_t>(bytes[26]), 0xFF);
  EXPECT_EQ(BuildUdpRequest(ccLogin, 0, 0).size(), 24u);
  ResetSessionGlobals();
}

TEST_F(UdpChannelTest, SendGates) {
  TUdpCodeList codes;
  codes.fill(kNoListCode);
  codes[0] = 3;
  struct Case {
    const char* name;
    bool channelOpen;
    int32_t session;
    std::function<bool()> send;
    size_t expectedBytes;  // 0: nothing sent
  };
  // Login alone may go out without a session, but still needs an open channel. The plain send
  // refuses commands that require a list, since it has none to attach. The list functions append
  // theirs only for matching commands and otherwise send the bare 24 bytes.
  const Case cases[] = {
      {"login before a session", true, 0, [] { return SendUdpRequest(ccLogin, 1, 2); }, 24},
      {"heartbeat before a session", true, 0, [] { return SendUdpRequest(ccHeartbeat, 1, 0); }, 0},
      {"login with the channel closed", false, 0, [] { return SendUdpRequest(ccLogin, 1, 2); }, 0},
      {"heartbeat in a session", true, 5, [] { return SendUdpRequest(ccHeartbeat, 1, 0); }, 24},
      {"code list through the plain send", true, 5, [] { return SendUdpRequest(ccSetCodeList, 0, 0); }, 0},
      {"quote list through the plain send", true, 5, [] { return SendUdpRequest(ccQuoteList54, 0, 0); }, 0},
      {"code list 200", true, 5, [&] { return SendUdpCodeList(ccSetCodeList, 0, 0, codes); }, 104},
      {"code list operation, other command", true, 5, [&] { return SendUdpCodeList(ccQuoteList54, 0, 0, codes); }, 24},
      {"code list before a session", true, 0, [&] { return SendUdpCodeList(ccSetCodeList, 0, 0, codes); }, 0},
      {"quote list 54", true, 5, [&] { return SendUdpQuoteRequest(ccQuoteList54, 0, 0, codes); }, 104},
      {"quote request, other command", true, 5, [&] { return SendUdpQuoteRequest(ccServerInfo, 0, 0, codes); }, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recordings are cleared per row, so a datagram from an earlier row cannot satisfy a later
    // one.
    sent_.clear();
    UdpChannelOpen = c.channelOpen;
    SessionId = c.session;
    EXPECT_EQ(c.send(), c.expectedBytes != 0);
    if (c.expectedBytes == 0) {
      EXPECT_TRUE(sent_.empty());
    } else {
      ASSERT_EQ(sent_.size(), 1u);
      EXPECT_EQ(sent_[0].size(), c.expectedBytes);
    }
  }
}

TEST_F(UdpChannelTest, QuoteListKeepsKnownCodesInOrderAndPads) {
  SessionId = 5;
  TUdpCodeList codes;
  codes.fill(200);  // at or above CodeCount: never kept
  codes[0] = 5;
  // Not below the count of 100, so it is dropped and 7 moves up into the second slot.
  codes[1] = 150;
  codes[2] = 7;
  ASSERT_TRUE(SendUdpQuoteRequest(ccQuoteList54, 0, 0, codes));
  ASSERT_EQ(sent_.size(), 1u);
  std::vector<uint16_t> list(40);
  std::memcpy(list.data(), sent_[0].data() + 24, 80);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[1], 7);
  for (size_t i = 2; i < 40; ++i) EXPECT_EQ(list[i], kNoListCode) << i;

  sent_.clear();
  // 100 is the first unknown code. With no code left the request is not sent at all, rather than
  // sent with an empty list.
  codes.fill(100);
  EXPECT_FALSE(SendUdpQuoteRequest(ccQuoteList56, 0, 0, codes));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(UdpChannelTest, Socks5HeaderLeadsEveryDatagram) {
  SessionId = 5;
  channel_.SetSocks5Relay(Ipv4Endpoint{kIpv4Loopback, 41080});
  TUdpCodeList codes;
  codes.fill(kNoListCode);
  ASSERT_TRUE(SendUdpCodeList(ccSetCodeList, 0, 0, codes));
  ASSERT_EQ(sent_.size(), 1u);
  // Ten bytes of proxy header come before the 104-byte request. The header names the site as
  // destination, not the relay.
  ASSERT_EQ(sent_[0].size(), 114u);
  const auto header = platform::BuildSocks5UdpHeader(kSite);
  EXPECT_EQ(sent_[0].substr(0, 10), std::string(header.begin(), header.end()));
}

TEST_F(UdpChannelTest, AdapterTakesRequestsWithoutProxyHeader) {
  // Never handed to the channel here, so creating it is what puts it in place; it has to exist
  // before the sends below.
  test::RecordingProto20Link adapter;
  Run20ServerCAP = true;
  SessionId = 5;
  channel_.SetSocks5Relay(Ipv4Endpoint{kIpv4Loopback, 41080});
  TUdpCodeList codes;
  codes.fill(kNoListCode);
  EXPECT_TRUE(SendUdpRequest(ccServerInfo, 0, 0));
  EXPECT_TRUE(SendUdpCodeList(ccSetCodeList, 0, 0, codes));
  // Although a relay is set, nothing goes through the channel, and the adapter gets 24 and 104
  // bytes without the ten of the proxy header.
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(adapter.calls.size(), 2u);
  EXPECT_EQ(adapter.calls[0].kind, kProto20CommandPacket);
  EXPECT_EQ(adapter.calls[0].bytes.size(), 24u);
  EXPECT_EQ(adapter.calls[1].bytes.size(), 104u);
}

TEST_F(UdpChannelTest, ReceiveSizesAndSenders) {
  const std::string batch = ReplyDatagram(1, 5, 0, 0);
  struct Case {
    const char* name;
    std::string bytes;
    Ipv4Endpoint from;
    bool delivered;
  };
  // The limit of 1,024 covers the whole datagram, header included. A sender must match the site in
  // both address and port.
  const Case cases[] = {
      {"1,024 bytes", batch + std::string(1024 - batch.size(), 'x'), kSite, true},
      {"1,025 bytes", batch + std::string(1025 - batch.size(), 'x'), kSite, false},
      {"shorter than the header", batch.substr(0, 9), kSite, false},
      {"another address", batch, Ipv4Endpoint{kIpv4Loopback + 1, kSitePort}, false},
      {"the site's address from another port", batch, Ipv4Endpoint{kIpv4Loopback, 5555}, false},
  };
  // Runs on across the rows, so refused datagrams have to show up in the total as well.
  uint64_t traffic = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delivered_.clear();
    Receive(c.bytes, c.from);
    traffic += c.bytes.size();
    EXPECT_EQ(UdpTrafficBytes.load(), traffic);  // counted before any check
    ASSERT_EQ(delivered_.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(delivered_[0].length, c.bytes.size());
      EXPECT_EQ(delivered_[0].fromIp, "127.0.0.1");
      EXPECT_EQ(delivered_[0].port, c.from.port);
    }
  }
}

TEST_F(UdpChannelTest, Socks5ReceiveTakesSenderFromHeader) {
  const Ipv4Endpoint relay{kIpv4Loopback, 41080};
  channel_.SetSocks5Relay(relay);
  const std::string batch = ReplyDatagram(1, 5, 0, 0);
  // With the ten-byte proxy header in front, 1,014 bytes bring the datagram to exactly 1,024.
  const std::string full = batch + std::string(1014 - batch.size(), 'x');

  Receive(platform::WrapSocks5Datagram(kSite, full), relay);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].length, 1014u);
  EXPECT_EQ(delivered_[0].fromIp, "127.0.0.1");
  // The port reported is the site's from the proxy header, not the relay's from which the datagram
  // came.
  EXPECT_EQ(delivered_[0].port, kSitePort);

  delivered_.clear();
  // Not the relay, another port of the relay's host, a header naming someone else or
  // another port of the site, a datagram shorter than the proxy header.
  Receive(platform::WrapSocks5Datagram(kSite, batch), Ipv4Endpoint{kIpv4Loopback + 2, 41080});
  Receive(platform::WrapSocks5Datagram(kSite, batch), Ipv4Endpoint{kIpv4Loopback, 41081});
  Receive(platform::WrapSocks5Datagram(Ipv4Endpoint{kIpv4Loopback, 5555}, batch), relay);
  Receive(platform::WrapSocks5Datagram(Ipv4Endpoint{kIpv4Loopback + 3, kSitePort}, batch), relay);
  // One byte short of the proxy header.
  Receive(std::string(9, '\0'), relay);
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(UdpChannelTest, LoginWait) {
  LoginWaiting = true;
  // Anything but a login reply is dropped while waiting, and so is a login reply from
  // another port of the site.
  Receive(ReplyDatagram(1, 5, 0, 0));
  Receive(ReplyDatagram(11000, 7, 0, 0), Ipv4Endpoint{kIpv4Loopback, 5555});
  EXPECT_TRUE(delivered_.empty());
  EXPECT_TRUE(LoginWaiting);
  EXPECT_EQ(SessionId, 0);

  // Session 0 in an accepted reply leaves the wait to its time limit.
  Receive(ReplyDatagram(11000, 0, 0, 0));
  EXPECT_TRUE(LoginWaiting);
  EXPECT_EQ(handler_.accepted, 0);

  // The text ends at the zero, so "tail" is lost, and the blanks and line end around it are
  // trimmed. The value -1 turns the depth service on.
  Receive(ReplyDatagram(11000, 42, -1, 0, std::string("  http://x.test/a \r\n", 20) + std::string(1, '\0') + "tail"));
  EXPECT_FALSE(LoginWaiting);
  EXPECT_EQ(SessionId, 42);
  EXPECT_TRUE(DepthService);
  EXPECT_EQ(handler_.accepted, 1);
  ASSERT_EQ(handler_.texts.size(), 1u);
  EXPECT_EQ(handler_.texts[0].first, "http://x.test/a");
  EXPECT_TRUE(handler_.texts[0].second);

  // The accepted reply ended the wait, so it is set again for a second login, whose value 0 must
  // turn the depth service off.
  LoginWaiting = true;
  Receive(ReplyDatagram(11000, 43, 0, 0));
  EXPECT_FALSE(DepthService);
}

TEST_F(UdpChannelTest, RefusedLoginReadsTheCodeUnsigned) {
  LoginWaiting = true;
  // A non-zero result ends the wait even though the session is 0, whereas session 0 with result 0
  // keeps it running. Read as a signed byte, 255 would come out as -1.
  Receive(ReplyDatagram(11000, 0, 0, 255, "账号已停用"));
  EXPECT_FALSE(LoginWaiting);
  ASSERT_EQ(handler_.errors.size(), 1u);
  EXPECT_EQ(handler_.errors[0], std::make_pair(11000, 255));
  ASSERT_EQ(handler_.texts.size(), 1u);
  // The text of a refusal is not quiet, unlike that of an accepted login.
  EXPECT_FALSE(handler_.texts[0].second);
}

TEST_F(UdpChannelTest, ServerInfoWait) {
  ServerInfoWaiting = true;
  Receive(ReplyDatagram(1, 5, 0, 0));
  EXPECT_TRUE(ServerInfoWaiting);
  const std::string record = "0123456789abcdefghij";
  // Malformed blocks never write and leave the wait running.
  Receive(ServerInfoDatagram(-4, 20, 4, "abcd"));
  // 10 + 20 = 30 runs past the stated total of 20.
  Receive(ServerInfoDatagram(10, 20, 20, record));
  // Claims 200 bytes while only 20 follow.
  Receive(ServerInfoDatagram(0, 20, 200, record));
  EXPECT_TRUE(ServerInfoWaiting);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "ServerInfo.dat"));

  // Offset 0 plus 20 bytes reaches the total, so this one block completes the file and ends the
  // wait.
  Receive(ServerInfoDatagram(0, 20, 20, record));
  EXPECT_FALSE(ServerInfoWaiting);
  EXPECT_EQ(folder_.Read("ServerInfo.dat"), record);

  // A later block patches the file in place.
  ServerInfoWaiting = true;
  // Only bytes 16 to 19 change; the sixteen before them must survive from the file already there.
  Receive(ServerInfoDatagram(16, 20, 4, "WXYZ"));
  EXPECT_EQ(folder_.Read("ServerInfo.dat"), "0123456789abcdefWXYZ");
  // A file there that cannot be read whole is not replaced by a later block alone.
  const std::string unread(kServerInfoFileBytes + 1, 'o');
  folder_.Write("ServerInfo.dat", unread);
  ServerInfoWaiting = true;
  Receive(ServerInfoDatagram(16, 20, 4, "WXYZ"));
  EXPECT_EQ(folder_.Read("ServerInfo.dat"), unread);

  // A first block of a longer file: the next one is asked for, and the wait goes on.
  SessionId = 5;
  // Asking for the next block is an ordinary request, so it needs the session set just above;
  // without one the send would be refused.
  ServerInfoWaiting = true;
  sent_.clear();
  // The ten block bytes, low byte first, give offset 0, total 20 and length 8, which leaves twelve
  // bytes still to fetch.
  Receive(ReplyDatagram(998, 5, 77, 0, std::string("\0\0\0\0\x14\0\0\0\x08\0", 10) + "ABCDEFGH"));
  EXPECT_TRUE(ServerInfoWaiting);
  ASSERT_EQ(sent_.size(), 1u);
  TUdpRequest next;
  std::memcpy(&next, sent_[0].data(), sizeof(next));
  EXPECT_EQ(next.Command, ccServerInfo);
  // The reply's value is echoed in the next request, and Param carries the offset reached so far,
  // 0 + 8.
  EXPECT_EQ(next.Value, 77);
  EXPECT_EQ(next.Param, 8);
  // A block at offset 0 starts the file anew, so nothing of the longer content before it remains.
  EXPECT_EQ(folder_.Read("ServerInfo.dat"), "ABCDEFGH");
  SessionId = 0;

  ServerInfoWaiting = true;
  // A non-zero result ends the wait and is reported with its command instead of being read as a
  // block.
  Receive(ReplyDatagram(998, 0, 0, 12));
  EXPECT_FALSE(ServerInfoWaiting);
  ASSERT_EQ(handler_.errors.size(), 1u);
  EXPECT_EQ(handler_.errors[0], std::make_pair(998, 12));
}

TEST(SockAddrTextTest, AddressAndPortInNetworkOrder) {
  sockaddr_in address{};
  address.sin_addr.s_addr = htonl(0xC000020A);
  // Stored in network order, so the text comes out right only if the port is converted back; on a
  // little-endian host the raw field would read 11269.
  address.sin_port = htons(1324);
  EXPECT_EQ(SockAddrToText(address), "192.0.2.10");
  EXPECT_EQ(SockPortToText(address), "1324");
}

TEST(ServerInfoBlockTest, Bounds) {
  struct Case {
    int32_t offset;
    uint16_t length;
    size_t dataBytes;
    bool accepted;
  };
  // The total is 20 in every row. 10 + 10 just fits, 17 + 4 = 21 does not, and 19 bytes cannot
  // supply a stated 20. INT32_MAX + 1 would overflow a 32-bit sum, so the bound has to hold
  // without wrapping round.
  const Case cases[] = {
      {0, 20, 20, true},   {10, 10, 10, true}, {0, 0, 0, true},     {-1, 4, 4, false},
      {17, 4, 4, false},   {0, 21, 21, false}, {0, 20, 19, false},  {INT32_MAX, 1, 1, false},
      {0, 65535, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length << " with " << c.dataBytes);
    // Held in a local so that the bytes outlive the span given to the decoder.
    const auto datagram = ServerInfoDatagram(c.offset, 20, c.length, std::string(c.dataBytes, 'd'));
    const auto view = DecodeServerInfoBlock(Span(datagram));
    EXPECT_EQ(view.has_value(), c.accepted);
    if (view) {
      EXPECT_EQ(view->data.size(), c.length);
    }
  }
  // Five bytes are fewer than the block's own fields take up.
  EXPECT_FALSE(DecodeServerInfoBlock(Span(ReplyDatagram(998, 0, 0, 0, "12345"))).has_value());
}

TEST(LoginReplyTextTest, TakesTrimmedTextUpToTheFirstZero) {
  EXPECT_EQ(LoginReplyText(Span(ReplyDatagram(11000, 1, 0, 0))), "");
  // Trimming covers control characters as well as blanks: the leading tab and the closing \x01
  // both go.
  EXPECT_EQ(LoginReplyText(Span(ReplyDatagram(11000, 1, 0, 0, std::string("\t notice \x01", 10)))), "notice");
  // Text without a terminating zero ends with the datagram.
  EXPECT_EQ(LoginReplyText(Span(ReplyDatagram(11000, 1, 0, 0, std::string(1014, 'a')))).size(), 1014u);
}

}  // namespace
}  // namespace qerno::channel
