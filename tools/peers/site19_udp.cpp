/*
 * Answers the datagrams of the simulated site and pushes its live quotes. HandleDatagram logs each
 * datagram, checks its session, and changes the shared state or replies according to the command.
 * PushLive sends batches to the address the session was last heard from. Both send through Reply,
 * which applies scripted losses first and faults second. Nothing here locks the state's mutex; the
 * caller must hold it.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

#include "site19_p.h"

namespace qerno::peers::detail19 {

void SendFrom(int fd, const sockaddr_in& to, const Bytes& bytes) {
  // A negative descriptor means the socket is not open, and the datagram is silently lost. A
  // failed sendto is ignored too, as a datagram may get lost anyway.
  if (fd < 0) return;
  sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool DropScripted(State& s, std::map<int, int>& toDrop, int command) {
  // The command's own entry is used up before the one for any command. With 1 for command 103 and
  // 2 for -1, three replies to 103 are lost and the fourth goes out. Entries at 0 stay in the map
  // and are passed over.
  for (const int key : {command, -1}) {
    const auto it = toDrop.find(key);
    if (it == toDrop.end() || it->second <= 0) continue;
    --it->second;
    ++s.droppedReplies;
    return true;
  }
  return false;
}

void Reply(State& s, const sockaddr_in& to, uint16_t command, Bytes bytes) {
  // A lost reply returns before the fault is looked at. Faults without a case below, such as those
  // SendServerInfo builds into its block, go out unchanged from here.
  if (DropScripted(s, s.repliesToDrop, command)) return;
  const UdpFault fault = (s.udpFaultCommand < 0 || s.udpFaultCommand == command) ? s.udpFault : UdpFault::kNone;
  switch (fault) {
    case UdpFault::kSilence:
      return;
    case UdpFault::kShortDatagram:
      bytes.resize(std::min<size_t>(bytes.size(), kShortDatagramBytes));
      break;
    case UdpFault::kOversizedDatagram:
      // One byte more than the 1,024 that SendRecordBlocks keeps to, filled up with zeros; a reply
      // already that long is left as it is.
      if (bytes.size() < kOversizedDatagramBytes) bytes.resize(kOversizedDatagramBytes, 0);
      break;
    case UdpFault::kWrongPort:
      // The bytes are left unchanged; only the socket they leave from differs, so the client must
      // look at the sender to notice.
      SendFrom(s.udpWrongPort, to, bytes);
      return;
    case UdpFault::kWrongAddress:
      SendFrom(s.udpWrongAddress, to, bytes);
      return;
    default:
      break;
  }
  SendFrom(s.udp, to, bytes);
}

namespace {

void SendServerInfo(State& s, const sockaddr_in& to, const UdpRequest& request, size_t blockBytes) {
  const Bytes info = EncodeServerInfo(1302, s.codeTableDate, ServerNowLocked(s));
  const uint16_t session = s.session;
  const UdpFault fault =
      (s.udpFaultCommand < 0 || s.udpFaultCommand == 998) ? s.udpFault : UdpFault::kNone;
  if (fault == UdpFault::kServerInfoBadOffset) {
    Reply(s, to, 998, EncodeFileBlock(998, session, 0, -4, kServerInfoBytes, info));
    return;
  }
  if (fault == UdpFault::kServerInfoOverrun) {
    // The full 20-byte record placed at offset 10 runs ten bytes past the total it states.
    Reply(s, to, 998, EncodeFileBlock(998, session, 0, 10, kServerInfoBytes, info));
    return;
  }
  if (fault == UdpFault::kServerInfoLengthBeyondDatagram) {
    Bytes bytes = EncodeFileBlock(998, session, 0, 0, kServerInfoBytes, info);
    bytes[kReplyHeaderBytes + 8] = 200;  // Length low byte: 200 claimed, 20 present
    bytes[kReplyHeaderBytes + 9] = 0;
    Reply(s, to, 998, std::move(bytes));
    return;
  }
  // The next block starts where the client says; anything outside the record restarts.
  size_t offset = request.Param > 0 && static_cast<size_t>(request.Param) < info.size()
                      ? static_cast<size_t>(request.Param)
                      : 0;
  // The offset is always inside the record, so at least one byte is sent. With blocks of 8, a
  // client asking for 0, 8 and 16 gets 8, 8 and 4 bytes. A block size of 0 is raised to 1 so that
  // the client still advances.
  const size_t length = std::min(std::max<size_t>(1, blockBytes), info.size() - offset);
  Reply(s, to, 998,
        EncodeFileBlock(998, session, 1, static_cast<int32_t>(offset), static_cast<uint32_t>(info.size()),
                        std::span<const uint8_t>(info.data() + offset, length)));
}

// A list of records pushed as file blocks of at most 1,024-byte datagrams.
void SendRecordBlocks(State& s, const sockaddr_in& to, uint16_t command, const Bytes& file) {
  constexpr size_t kBlockData = kMaxDatagramBytes - kReplyHeaderBytes - kServerInfoBlockHeaderBytes;
  size_t offset = 0;
  // The test comes last so that an empty file still sends one block, with a total of 0, and the
  // client gets an answer.
  do {
    const size_t length = std::min(kBlockData, file.size() - offset);
    Reply(s, to, command,
          EncodeFileBlock(command, s.session, 0, static_cast<int32_t>(offset), static_cast<uint32_t>(file.size()),
                          std::span<const uint8_t>(file.data() + offset, length)));
    offset += length;
  } while (offset < file.size());
}

std::vector<uint16_t> ValidCodes(const std::vector<uint16_t>& list) {
  std::vector<uint16_t> codes;
  for (uint16_t c : list) {
    // Only the value 0xFFFF is taken out. Codes the market does not hold stay in the list and are
    // skipped where records are built.
    if (c != 0xFFFF) codes.push_back(c);
  }
  return codes;
}

}  // namespace

void HandleDatagram(State& s, const Site19Options& options, const sockaddr_in& from, const uint8_t* data,
                    size_t size) {
  ReceivedDatagram seen;
  seen.bytes.assign(data, data + size);
  seen.fromAddress = ntohl(from.sin_addr.s_addr);
  seen.fromPort = ntohs(from.sin_port);
  seen.request = ParseUdpRequest(seen.bytes);
  if (seen.request) ++s.commandCounts[seen.request->Command];
  // Copied out because the next line moves the whole entry into the log; the code below works on
  // this copy.
  const std::optional<UdpRequest> parsed = seen.request;
  Keep(s.datagrams, std::move(seen));
  if (!parsed) return;
  const UdpRequest& r = *parsed;
  const uint16_t command = static_cast<uint16_t>(r.Command);
  const bool knownSession = s.loggedIn && static_cast<uint16_t>(r.Session) == s.session;
  if (knownSession) {
    // The address follows the session's latest datagram, so live batches reach a client that has
    // changed its port.
    s.client = from;
    s.haveClient = true;
  }

  switch (command) {
    case 11000: {
      uint8_t result = s.defaultLoginResult;
      // Scripted results are used one per login, oldest first, and then the default applies. With
      // 3 and 0 queued, the first login is refused and the second accepted.
      if (!s.loginResults.empty()) {
        result = s.loginResults.front();
        s.loginResults.pop_front();
      }
      uint16_t session = 0;
      if (result == 0) {
        session = s.nextSession;
        // After 65,000 comes 1, which keeps session numbers clear of 0, the mark of no session,
        // and of the range that tells a client to log in again.
        s.nextSession = s.nextSession >= 65000 ? 1 : static_cast<uint16_t>(s.nextSession + 1);
        if (session != 0) {
          // There is one session at a time: a new login replaces the old number, and datagrams
          // carrying that one are no longer recognised.
          s.session = session;
          s.loggedIn = true;
          s.sessionsForgotten = false;
          s.client = from;
          s.haveClient = true;
        }
      }
      Bytes reply = EncodeReplyHeader(11000, session, s.loginValue, result);
      if (!s.loginTextGbk.empty()) {
        reply.insert(reply.end(), s.loginTextGbk.begin(), s.loginTextGbk.end());
        reply.push_back(0);
      }
      Reply(s, from, command, std::move(reply));
      break;
    }
    case 10001: {
      // A session the site does not know is answered with a session number above 65,000,
      // which tells the client to log in again.
      const uint16_t session = knownSession && !s.sessionsForgotten ? s.session : 65535;
      Reply(s, from, command, EncodeReplyHeader(10001, session, 0, 0));
      break;
    }
    case 10000:
      // A logout gets no reply. Clearing the login also stops the live push, which checks it on
      // each call.
      if (knownSession) {
        s.loggedIn = false;
        s.session = 0;
      }
      break;
    case 998:
      SendServerInfo(s, from, r, options.ServerInfoBlockBytes);
      break;
    case 103: {
      // The newest block of headlines (Param -900); the site has no older ones.
      if (!knownSession || r.Param != -900) break;
      const std::string text = ToGbk(kNewsLines);
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      Reply(s, from, command,
            EncodeFileBlock(103, s.session, 0, 0, static_cast<uint32_t>(text.size()), std::span(bytes, text.size())));
      break;
    }
    // The quote mode and the code lists are a session's: a site answers none for a session
    // it does not know (one of before its restart).
    case 211:
      if (!knownSession) break;
      s.quoteMode = r.Value;
      Reply(s, from, command, EncodeReplyHeader(211, s.session, 0, 0));
      break;
    case 200:
      if (!knownSession) break;
      // An empty list keeps the current subscriptions but is still acknowledged.
      if (!r.Codes.empty()) s.subscriptions = ValidCodes(r.Codes);
      Reply(s, from, command, EncodeReplyHeader(200, s.session, 0, 0));
      break;
    case 52:
    case 54:
    case 56: {
      // Unlike command 200, an empty list here gets no answer and changes nothing.
      if (!knownSession || r.Codes.empty()) break;
      s.subscriptions = ValidCodes(r.Codes);
      const double now = ServerNowLocked(s);
      Bytes file;
      for (uint16_t code : s.subscriptions) {
        if (!s.market.Valid(code)) continue;
        const Bytes record =
            command == 56 ? s.market.DepthRecord(code, 0, now) : s.market.QuoteRecord(code, now);
        file.insert(file.end(), record.begin(), record.end());
      }
      SendRecordBlocks(s, from, command, file);
      break;
    }
    case 1:
    case 10:
    case 111:
      Keep(s.acks, r.Param);
      break;
    default:
      break;
  }
}

void PushLive(State& s) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - s.lastLiveTick).count();
  // Moved on even when nothing is pushed, so that idle time does not come back later as a burst.
  s.lastLiveTick = now;
  if (!s.live || !s.loggedIn || !s.haveClient || s.liveRate <= 0) {
    s.liveBudget = 0;
    return;
  }
  // At a rate of 50, a call after 0.1 seconds adds 5 items, and fractions carry over to the next
  // call. The cap is one second's worth, so a long gap adds no more than 50.
  s.liveBudget = std::min(s.liveBudget + seconds * s.liveRate, static_cast<double>(s.liveRate));
  if (s.liveBudget < 1) return;
  const double clock = ServerNowLocked(s);
  std::vector<QuoteItem> items;
  const int maxPlainCode = std::min(s.market.Count() - 1, 1002);
  std::uniform_int_distribution<int> pick(0, 99);
  // Bounded: subscribed codes the table does not hold produce nothing.
  for (int attempt = 0; attempt < 10000 && static_cast<double>(items.size()) < s.liveBudget; ++attempt) {
    // Outside the sessions nothing trades: a closed market is soon seen as one.
    if (attempt >= 200 && items.empty()) break;
    int code = -1;  // never 0: slot 0 is no instrument
    // Mostly the subscribed codes; now and then any low code, which the client applies
    // without a subscription, so a whole quote table stays alive.
    if (!s.subscriptions.empty() && pick(s.random) < s.liveSubscribedPercent) {
      code = s.subscriptions[std::uniform_int_distribution<size_t>(0, s.subscriptions.size() - 1)(s.random)];
    } else if (maxPlainCode >= 1) {
      code = std::uniform_int_distribution<int>(1, maxPlainCode)(s.random);
    }
    if (code > 0) s.market.Step(code, clock, items);
  }
  // The loop can overshoot: a budget of 1.5 lets a second item through and leaves -0.5, which
  // later calls make up before they send again.
  s.liveBudget -= static_cast<double>(items.size());
  for (const QuoteItem& item : items) ++s.itemsPushed[item.CodeIndex];
  const size_t perBatch = MaxBatchItems(1);
  for (size_t i = 0; i < items.size(); i += perBatch) {
    const size_t n = std::min(perBatch, items.size() - i);
    // Both numbers advance even if Reply then loses the batch, so the client sees a gap in the
    // sequence.
    ++s.batchTag;
    ++s.batchSequence;
    Reply(s, s.client, 1,
          EncodeBatch(1, s.session, s.batchTag, s.batchSequence, std::span<const QuoteItem>(items.data() + i, n)));
  }
}
}  // namespace qerno::peers::detail19
