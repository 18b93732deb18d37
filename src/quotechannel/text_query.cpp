/*
 * Sends one command line to a server and reads back a reply framed by a four-byte length. The
 * target is passed in or taken from the current site globals. The request goes out as GBK and the
 * body comes back as UTF-8, with optional progress commands sent to a sink on the way. Each call
 * makes its own client, so queries share no connection.
 */
#include "quotechannel/text_query.h"

#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "quotechannel/main_command_sink.h"
#include "quotechannel/session_globals.h"
#include "quotechannel/site_settings.h"

namespace qerno::channel {

namespace {

// Reply bytes are read in pieces so that the progress bar moves.
constexpr size_t kProgressStep = 8192;

void Progress(IMainCommandSink* sink, int code, intptr_t arg) {
  if (sink != nullptr) sink->MainCommand(code, arg);
}

}  // namespace

TTextQueryTarget CurrentTextQueryTarget() {
  TTextQueryTarget target;
  target.host = SiteAddress;
  target.port = SiteTextPort;
  target.proxy = DataProxy;
  return target;
}

TTextQueryStatus QueryText(const TTextQueryTarget& target, std::string_view request, std::string& reply,
                           IMainCommandSink* progress) {
  // A line end inside the request would send further command lines.
  if (request.find_first_of("\r\n") != std::string_view::npos) return TTextQueryStatus::kRefused;
  if (target.port == 0 || target.host.empty()) return TTextQueryStatus::kNotConnected;

  platform::TcpClient client;
  client.SetReadTimeout(target.timeoutMs);
  if (!client.Connect(target.host, target.port, target.timeoutMs, target.proxy)) {
    return TTextQueryStatus::kNotConnected;
  }
  if (!client.WriteAll(platform::Utf8ToGbk(request) + "\r\n")) return TTextQueryStatus::kIoError;

  std::string head;
  if (!client.ReadExact(head, 4)) return TTextQueryStatus::kIoError;
  // Big-endian: bytes 00 00 20 00 give 8192. The cast through uint8_t keeps a byte of 0x80 or more
  // from sign-extending into the higher ones.
  const uint32_t length = (uint32_t{static_cast<uint8_t>(head[0])} << 24) |
                          (uint32_t{static_cast<uint8_t>(head[1])} << 16) |
                          (uint32_t{static_cast<uint8_t>(head[2])} << 8) | uint32_t{static_cast<uint8_t>(head[3])};
  // Checked before the reserve below, so the announced length cannot claim memory past the cap.
  // Only this branch and a full reply write to reply; the other failures leave the caller's text
  // as it was.
  if (length < 1 || length > kMaxTextReplyBytes) {
    reply.clear();
    return TTextQueryStatus::kEmptyReply;
  }

  Progress(progress, mcProgressStart, static_cast<intptr_t>(length));
  std::string body;
  body.reserve(length);
  bool complete = true;
  // ReadExact must append to body, since its size drives the loop: a length of 20000 is read as
  // 8192, 8192 and 3616.
  while (body.size() < length) {
    const size_t step = std::min<size_t>(kProgressStep, length - body.size());
    if (!client.ReadExact(body, step)) {
      complete = false;
      break;
    }
    Progress(progress, mcProgress, static_cast<intptr_t>(body.size()));
  }
  // Sent after a broken read too, so each start has its end.
  Progress(progress, mcProgressEnd, 0);
  if (!complete) return TTextQueryStatus::kIoError;

  // The line end after the text: read and dropped, never more than a capped line.
  std::string tail;
  // A failed read here only ends the loop: the body is already whole and is still returned.
  while (tail.find('\n') == std::string::npos && tail.size() < kMaxTextLineBytes) {
    if (!client.ReadSome(tail, kMaxTextLineBytes - tail.size())) break;
  }
  reply = platform::GbkToUtf8(body);
  return TTextQueryStatus::kReplied;
}

TTextQueryStatus QueryText(std::string_view request, std::string& reply, IMainCommandSink* progress) {
  return QueryText(CurrentTextQueryTarget(), request, reply, progress);
}

}  // namespace qerno::channel
