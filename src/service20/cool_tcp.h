#pragma once
// The multi-slot transport of the 2.0 client: up to 63 TCP connections in numbered slots,
// served by one receive thread on poll(), each framed or raw, each through the proxy when
// asked. The session keeps two: the quote pool and the data pool.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service20/frame.h"
#include "service20/proxy_exchange.h"
#include "service20/result_codes.h"
#include "service20/socket_io.h"
#include "service20/sync_queues.h"

namespace qerno::service {

class TCoolTCP;

// A queued send command: up to three buffers (made with AllocBlock) that go out as one
// frame, first to last. The send thread frees the buffers and the command (FreeBlock).
struct TTCPSendData {
  uint8_t index = 0;
  void* data1 = nullptr;
  uint32_t len1 = 0;
  void* data2 = nullptr;
  uint32_t len2 = 0;  // 0: none
  void* data3 = nullptr;
  uint32_t len3 = 0;  // 0: none
};
using PTCPSendData = TTCPSendData*;

using TCoolConnOver = std::function<void(TCoolTCP* sender, uint8_t index, TResultCode errCode)>;
using TCoolAcceptConn = std::function<void(TCoolTCP* sender, uint8_t index, uint32_t ip, uint16_t port)>;
// Data is valid only during the call; a nonzero errCode means the slot is closing.
using TCoolRecvOver = std::function<void(TCoolTCP* sender, uint8_t index, uint8_t dataType, TResultCode errCode,
                                         const uint8_t* data, uint32_t dataLen, double useTime)>;
using TCoolFileArrive = std::function<void(TCoolTCP* sender, uint8_t index, uint8_t dataType, uint32_t fileSize,
                                           std::string& saveName, uint32_t& offset)>;
using TCoolRecvFileOver =
    std::function<void(TCoolTCP* sender, uint8_t index, uint8_t dataType, TResultCode errCode,
                       const std::string& saveName, uint32_t fileSize, uint32_t finishLen, uint32_t offset,
                       double useTime)>;
using TCoolDisconnected = std::function<void(TCoolTCP* sender, uint8_t index)>;
using TCoolCMDOver = std::function<void(TCoolTCP* sender, uint8_t index, TResultCode errCode, PTCPSendData data)>;
using TCoolStatusText = std::function<void(TCoolTCP* sender, const std::string& text)>;

class TCoolTCP {
public:
  static constexpr int kSlots = 63;

  TCoolTCP();
  // Stops: every thread is joined before anything it uses is released.
  ~TCoolTCP();
  TCoolTCP(const TCoolTCP&) = delete;
  TCoolTCP& operator=(const TCoolTCP&) = delete;

  // Settings; each Connect copies the proxy settings and time-outs into its slot, so a
  // change reaches only later connections.
  bool NeedListen = false;
  uint16_t ListenPort = 0;  // after Start with listening: the port actually bound
  // The local address to listen on, network byte order; any address unless set.
  uint32_t ListenAddress = 0;
  bool OwnProto = false;    // own framing for accepted connections
  void SetProxy(const TProxyConfig& proxy);
  TProxyConfig Proxy() const;
  // Seconds; 0 or less: no limit. The connect limit covers the proxy handshake; the receive
  // limit is the longest silence inside a frame.
  void SetConnTimeOut(int seconds);
  void SetRecvTimeOut(int seconds);

  // Handlers; set them before Start. All run on the receive thread except OnCMDOver (send
  // thread); an exception from any of them is caught and dropped.
  TCoolConnOver OnConnOver;
  TCoolAcceptConn OnAcceptConn;
  TCoolRecvOver OnRecvOver;
  TCoolFileArrive OnFileArrive;
  TCoolRecvFileOver OnRecvFileOver;
  TCoolDisconnected OnDisconn;
  TCoolCMDOver OnCMDOver;
  TCoolStatusText OnStatusText;

  TResultCode Start();
  TResultCode Stop();
  bool Started() const { return started_.load(); }

  // peer: IPv4 in network byte order. The outcome arrives through OnConnOver. A proxy named
  // by its host is looked up on a thread of its own, never the caller's; a name that does
  // not resolve arrives as kErrInvalidHostIP, and the connect limit starts once it has.
  TResultCode Connect(uint32_t peer, uint16_t port, bool useProxy, bool ownFraming, void* userData, uint8_t& index);
  TResultCode Send(uint8_t index, const void* data, uint32_t length, uint8_t kind = fkData);
  TResultCode Send2(uint8_t index, const void* data1, uint32_t len1, const void* data2, uint32_t len2,
                    uint8_t kind = fkData);
  TResultCode Send3(uint8_t index, const void* data1, uint32_t len1, const void* data2, uint32_t len2,
                    const void* data3, uint32_t len3, uint8_t kind = fkData);
  // Hands a command to the send thread; false when the component is stopped (the command
  // stays the caller's).
  bool QueueSend(PTCPSendData command);
  TResultCode CloseConn(uint8_t index);
  void* GetConn(uint8_t index) const;

  uint32_t ReceivedKB() const { return static_cast<uint32_t>(receivedBytes_.load() / 1024); }
  uint32_t SentKB() const { return static_cast<uint32_t>(sentBytes_.load() / 1024); }

private:
  struct Slot;
  friend class CoolSlotSink;

  TResultCode SendParts(uint8_t index, iovec* parts, int count, uint64_t payloadLength, uint8_t kind);
  void RecvThread();
  void SendThread();
  void ServeSlot(Slot& slot, short revents);
  // A slot whose proxy name was being looked up: connects to the address found.
  void ConnectLookedUp(Slot& slot);
  void OnConnected(Slot& slot);
  void ServeHandshake(Slot& slot);
  void ServeData(Slot& slot);
  void Accept();
  void CheckTimers(int64_t now);
  int NextTimeoutMs(int64_t now) const;
  void ConnectRoute(Slot& slot, TResultCode code);
  void RecvRoute(Slot& slot, TResultCode code, const uint8_t* data, uint32_t length, double useTime);
  void MarkClosing(Slot& slot);
  void ReleaseClosing();
  void ReleaseSlot(Slot& slot);
  void FailAll(TResultCode code);
  void Status(const std::string& text);
  template <typename F>
  void Guarded(F&& call);

  mutable std::mutex lock_;  // the slot table and every slot's state
  std::mutex lifecycle_;      // Start and Stop
  std::atomic<std::thread::id> recvThreadId_{};
  std::atomic<std::thread::id> sendThreadId_{};
  std::array<std::unique_ptr<Slot>, kSlots + 1> slots_;
  TProxyConfig proxy_;
  int connTimeOut_ = 10;
  int recvTimeOut_ = -1;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  int listenFd_ = -1;
  std::unique_ptr<WakeEvent> wake_;
  std::unique_ptr<WakeEvent> sendStop_;
  std::unique_ptr<TFIFOSemaQueue<TTCPSendData>> sendQueue_;
  std::thread recvThread_;
  std::thread sendThread_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::atomic<uint64_t> receivedBytes_{0};
  std::atomic<uint64_t> sentBytes_{0};
};

}  // namespace qerno::service
