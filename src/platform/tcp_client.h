#pragma once
// A blocking TCP client for worker threads and for the GUI thread's synchronous requests:
// connect directly or through a SOCKS4/4A/5 or HTTP CONNECT proxy, Nagle off, reads with a
// time-out and an overall deadline, and a cancel that another thread may call.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net_common.h"

namespace qerno::platform {

class TcpClient {
 public:
  using Clock = std::chrono::steady_clock;

  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects to host:port (dotted IPv4 or a name), through the proxy when its kind is not
  // kNone. connectTimeoutMs bounds the TCP connect to the first hop; the proxy handshake
  // waits at most the read time-out per reply; a name lookup takes what the resolver takes,
  // but Cancel and the deadline end the wait for it at once. Any open connection is closed
  // first.
  NetResult Connect(std::string_view host, uint16_t port, int connectTimeoutMs,
                    const ProxySettings& proxy = {});

  // Longest wait for one read or write to make progress (default 5,000 ms; <= 0 waits
  // without limit, the deadline and Cancel still apply).
  void SetReadTimeout(int milliseconds);
  // No operation continues past this point; Clock::time_point::max() (the default) for none.
  void SetDeadline(Clock::time_point deadline);
  // Convenience: the deadline that many milliseconds from now.
  void SetDeadlineIn(int milliseconds);

  // Appends what arrives in one read, at most maxBytes (at least one byte on kOk).
  // kClosed when the peer closed with nothing more to read.
  NetResult ReadSome(std::string& out, size_t maxBytes);
  // Appends exactly count bytes, or fails (kClosed when the peer closed first).
  NetResult ReadExact(std::string& out, size_t count);
  // Appends everything until the peer closes; kTooLarge (what arrived kept) once more than
  // maxBytes would arrive.
  NetResult ReadUntilClose(std::string& out, size_t maxBytes);
  NetResult WriteAll(std::string_view bytes);

  // Ends a blocked Connect/Read/Write at once with kCancelled, and every later one until
  // ResetCancel(). Safe from any thread (the shut-down path uses it on request threads).
  void Cancel();
  void ResetCancel();
  bool IsCancelled() const;

  // Closes the socket. Call on the thread that uses the client; other threads use Cancel.
  void Close();
  bool IsConnected() const;

  // The local port of the connection (0 when not connected).
  uint16_t LocalPort() const;
  // The address of the first hop as connected (the proxy when one is used).
  Ipv4Endpoint PeerEndpoint() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace qerno::platform
