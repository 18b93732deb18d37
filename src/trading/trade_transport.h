#pragma once
// One request on a connection of its own: connect, write the line, read one reply, close.
// Blocking; the request worker runs it on its own threads, never on the GUI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net_common.h"

namespace qerno::platform {
class TcpClient;
}

namespace qerno::trading {

struct TServerEndpoint {
  std::string host = "127.0.0.1";
  uint16_t port = 3698;
  bool negate = false;  // the server's Encrypt value is 1
  platform::ProxySettings proxy;
  int connectTimeoutMs = 5000;
  // A finite wait for the reply, so no request hangs for ever.
  int readTimeoutMs = 15000;
};

// Where a request ended. kNotSent: nothing reached the server (refused line, connect
// failure), so sending again is safe. kUnknown: the line was (or may have been) written
// but no whole reply came back; the server may have acted on it.
enum class TSendState { kReplied, kNotSent, kUnknown };

struct TRequestOutcome {
  TSendState state = TSendState::kNotSent;
  std::string reply;   // UTF-8, valid with kReplied
  std::string detail;  // why it failed, for the log (never a secret)
};

// The line, as the callers build it (a trailing CR LF is dropped: one CR LF goes out).
// client, when given, is the one to use (so that another thread can cancel it).
// written, when given, runs once writing has ended (the line out, or the write failed),
// before the reply is read.
TRequestOutcome ExchangeLine(const TServerEndpoint& server, std::string_view line,
                             platform::TcpClient* client = nullptr,
                             const std::function<void()>& written = {});

// The bulk path: the line, then a 32-bit big-endian length and that many bytes. Returns
// the block, or one of the failure texts ("服务器ip地址错误或者服务器没有启动", "暂无",
// "错误：数据量大于1MB", "错误：暂无", and "数据读取失败" for a short block); received
// says whether a whole block came.
std::string QueryBulk(const TServerEndpoint& server, std::string_view line, bool& received,
                      platform::TcpClient* client = nullptr);

}  // namespace qerno::trading
