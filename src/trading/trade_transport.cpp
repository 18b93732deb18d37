/*
 * Carries one request over a blocking connection, answered by a line or by a length-prefixed
 * block. Both paths encode the line first, so a refused one opens no connection, then connect,
 * write and read through a client that is closed on every return from there. ExchangeLine reports
 * how far it got in the outcome's state, QueryBulk in its text and the received flag.
 */
#include "trading/trade_transport.h"

#include <memory>

#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "trading/trade_wire.h"

namespace qerno::trading {

namespace {

// Uses the caller's client or makes its own. Either is closed on leaving the scope, but only its
// own is destroyed, so a given client must outlive the call.
struct ClientHolder {
  explicit ClientHolder(platform::TcpClient* given) : client(given) {
    if (!client) {
      own = std::make_unique<platform::TcpClient>();
      client = own.get();
    }
  }
  ~ClientHolder() { client->Close(); }
  platform::TcpClient* client;
  std::unique_ptr<platform::TcpClient> own;
};

}  // namespace

TRequestOutcome ExchangeLine(const TServerEndpoint& server, std::string_view line,
                             platform::TcpClient* given, const std::function<void()>& written) {
  TRequestOutcome outcome;
  const auto wire = EncodeRequestLine(line, server.negate);
  if (!wire) {
    outcome.detail = "request line refused: it would hold a line end";
    return outcome;
  }
  ClientHolder holder(given);
  platform::TcpClient& client = *holder.client;
  client.SetReadTimeout(server.readTimeoutMs);
  if (auto r = client.Connect(server.host, server.port, server.connectTimeoutMs, server.proxy); !r) {
    outcome.detail = "connect: " + r.error;
    return outcome;
  }
  // From the first byte written on, the server may act on the request.
  outcome.state = TSendState::kUnknown;
  const auto result = client.WriteAll(*wire);
  // Runs after a failed write too, but not when the line was refused or the connect failed: a
  // caller waiting for it must then end its wait by other means.
  if (written) written();
  if (!result) {
    outcome.detail = "write: " + result.error;
    return outcome;
  }
  TReplyLineDecoder decoder(server.negate);
  std::string chunk;
  while (decoder.state() == TReplyLineDecoder::State::kNeedMore) {
    chunk.clear();
    if (auto r = client.ReadSome(chunk, 64 * 1024); !r) {
      outcome.detail = "read: " + r.error;
      return outcome;
    }
    decoder.Feed(chunk);
  }
  // The state stays kUnknown here, as on a read error, since the request was already written.
  if (decoder.state() == TReplyLineDecoder::State::kTooLong) {
    outcome.detail = "read: reply line too long";
    return outcome;
  }
  outcome.state = TSendState::kReplied;
  outcome.reply = decoder.Text();
  return outcome;
}

std::string QueryBulk(const TServerEndpoint& server, std::string_view line, bool& received,
                      platform::TcpClient* given) {
  received = false;
  // The bulk path is never negated; its request line carries no line end of its own.
  const auto wire = EncodeRequestLine(line, false);
  if (!wire) return "错误：暂无";
  ClientHolder holder(given);
  platform::TcpClient& client = *holder.client;
  client.SetReadTimeout(server.readTimeoutMs);
  if (!client.Connect(server.host, server.port, server.connectTimeoutMs, server.proxy)) {
    return "服务器ip地址错误或者服务器没有启动";
  }
  if (!client.WriteAll(*wire)) return "暂无";
  std::string head;
  if (!client.ReadExact(head, 4)) return "暂无";
  const auto length = DecodeBulkLength(head);
  // The length is judged before the block is read, so an oversized block is never fetched.
  if (length->kind == TBulkLength::Kind::kTooLarge) return "错误：数据量大于1MB";
  if (length->kind == TBulkLength::Kind::kEmpty) return "错误：暂无";
  std::string block;
  if (!client.ReadExact(block, length->length)) return "数据读取失败";
  // Failure texts are returned the same way as a block; this flag tells them apart.
  received = true;
  return platform::GbkToUtf8(block);
}

}  // namespace qerno::trading
