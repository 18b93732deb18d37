#pragma once
// The single-connection transport of the 2.0 client: one framed TCP link to one server,
// directly or through a proxy, with its own input thread per connection attempt. The
// session keeps one as its login link.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service20/frame.h"
#include "service20/proxy_exchange.h"
#include "service20/result_codes.h"

namespace qerno::service {

class TSCTCPClient {
public:
  // Data is valid only during the call; a nonzero ErrCode means the link is gone.
  using TDataArriveCallback =
      std::function<void(const uint8_t* data, uint32_t dataLen, double useTime, TResultCode errCode)>;
  // The owner names the file and may clear recvFlag or set a resume offset.
  using TFileArriveCallback =
      std::function<void(uint32_t fileLen, std::string& fileName, bool& recvFlag, uint32_t& offset)>;
  using TNotifyCallback = std::function<void(uint8_t eventKind, double useTime, TResultCode errCode)>;
  using TSendOverCallback = std::function<void(const uint8_t* data, uint32_t dataLen, int dataFlag,
                                               double useTime, TResultCode errCode)>;
  using TSendFileOverCallback = std::function<void(const std::string& fileName, uint32_t offset,
                                                   uint32_t sendNum, double useTime, TResultCode errCode)>;
  using TRecvFileOverCallback = std::function<void(const std::string& fileName, uint32_t offset,
                                                   uint32_t recvLen, double useTime, TResultCode errCode)>;
  using TStatusCallback =
      std::function<void(uint8_t pkgKind, bool recvFlag, uint32_t totalBytes, uint32_t currBytes)>;

  enum TConnState : uint8_t { csIdle = 0, csConnecting = 1, csConnected = 2 };

  TSCTCPClient();
  // Disconnects and joins the input thread.
  ~TSCTCPClient();
  TSCTCPClient(const TSCTCPClient&) = delete;
  TSCTCPClient& operator=(const TSCTCPClient&) = delete;

  // Settings. Each connection attempt works on a copy taken by Connect, so a change made
  // while connected applies to the next attempt. The setters that the link's framing
  // depends on refuse a change unless Idle (std::logic_error); ServerIP refuses anything
  // but a valid dotted IPv4 address and ProxyIP an address that is neither that nor a host
  // name (std::invalid_argument); the time-outs take 1..86400 s and the ports 1..65535.
  void SetServerIP(const std::string& ip);
  std::string ServerIP() const;
  void SetServerPort(uint16_t port);
  uint16_t ServerPort() const;
  void SetProxyKind(TProxyKind kind);
  TProxyKind ProxyKind() const;
  void SetProxyIP(const std::string& ip);
  std::string ProxyIP() const;
  void SetProxyPort(uint16_t port);
  uint16_t ProxyPort() const;
  void SetProxyDomain(const std::string& domain);
  void SetIsNTLMProxy(bool on);
  bool IsNTLMProxy() const;
  void SetProxyUser(const std::string& user);
  void SetProxyPwd(const std::string& password);
  // All proxy fields at once, as the session copies them at every connect; the address is
  // checked only when a proxy is used.
  void SetProxy(const TProxyConfig& proxy);
  void SetRecvTimeOut(int seconds);
  int RecvTimeOut() const;
  void SetConnTimeOut(int seconds);
  int ConnTimeOut() const;
  void SetLogPath(const std::string& folder);
  std::string LogPath() const;
  void SetEnableStatus(bool on);
  void SetAutoCtrlRecv(bool on);
  bool AutoCtrlRecv() const;
  void SetFileRecvAsData(bool on);
  // Events go to the GUI thread's event loop instead of being raised on the input thread;
  // their data is copied. OnFileArrive, which must answer, always runs on the input thread.
  void SetEventsOnGuiThread(bool on);

  // Handlers; set them while Idle (an attempt uses the handlers it started with). A
  // handler on the input thread must never wait for the GUI thread: Disconnect, called on
  // the GUI thread, waits for the input thread. Post instead (SetEventsOnGuiThread).
  TDataArriveCallback OnDataArrive;
  TFileArriveCallback OnFileArrive;
  TNotifyCallback OnNotify;
  TSendOverCallback OnSendOver;          // never raised
  TSendFileOverCallback OnSendFileOver;  // never raised
  TRecvFileOverCallback OnRecvFileOver;
  TStatusCallback OnProgress;

  // Idle: starts an attempt (result later through OnNotify). kErrExclusiveBusy while
  // Connecting, kErrAlreadyConnected while Connected.
  TResultCode Connect();
  // kErrNotConnected when Idle. Otherwise the attempt ends and its thread is joined (unless
  // called from a handler, on the input thread itself); no event follows, except
  // OnNotify(0, 0, kErrAbandoned) when a proxy handshake was under way.
  TResultCode Disconnect();
  // Sends one frame (or the raw bytes with framing off). Returns when every byte is taken
  // or the send failed; a failed send ends the link without an event.
  TResultCode SendData(const void* data, uint32_t dataLen, uint8_t kind = fkData);

  TConnState State() const;
  uint32_t SentKB() const;
  uint32_t ReceivedKB() const;

  // Appends "  " + text to LogPath + "s" + yyyymmdd + ".log".
  void WriteClientLog(const std::string& text);

private:
  struct Attempt;
  struct Settings {
    std::string serverIP = "127.0.0.1";
    uint16_t serverPort = 443;
    TProxyConfig proxy;
    int recvTimeOut = 120;
    int connTimeOut = 5;
    std::string logPath;
    bool enableStatus = false;
    bool autoCtrlRecv = true;
    bool fileRecvAsData = false;
    bool eventsOnGui = false;
  };
  friend class ScAttemptRunner;

  void RequireIdle() const;
  void JoinFinished();
  bool IsCurrent(const Attempt& attempt) const;
  // Moves the attempt to Idle when it is still the current one; false when it is not.
  bool EndAttempt(const Attempt& attempt);
  void SetConnected(const Attempt& attempt);

  mutable std::mutex mutex_;
  Settings settings_;
  TConnState state_ = csIdle;
  std::shared_ptr<Attempt> attempt_;
  // Attempts whose threads still have to be joined (ended from their own handlers).
  std::vector<std::shared_ptr<Attempt>> finished_;
  std::atomic<uint64_t> sentBytes_{0};
  std::atomic<uint64_t> receivedBytes_{0};
  std::mutex logLock_;
};

}  // namespace qerno::service
