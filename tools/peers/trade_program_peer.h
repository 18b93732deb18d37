#pragma once
// A stand-in for the external trading program: it connects to the main window's local
// socket, sends the link's sub-codes, makes the shared memory objects they name, and
// records and answers what the main window sends it.
//
// Usage in a test (the main window's event loop must run while waiting):
//   qerno::peers::TradeProgramPeer peer;
//   ASSERT_TRUE(peer.Connect(link.SocketPath()));
//   peer.SetAnswer(1332, 1);                       // answer to "no setup dialog?"
//   uint32_t seq = peer.SendSubCode(3, peer.Pid());   // tlAttach
//   QTest::qWaitFor([&] { return peer.ReplyFor(seq).has_value(); });
//   peer.Received();                                // what the window sent
// Every method is thread-safe; the peer reads on a thread of its own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace qerno::peers {

class TradeProgramPeer {
 public:
  struct Message {
    bool sent = false;  // sent (answered) rather than posted
    int32_t message = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
  };

  TradeProgramPeer() = default;
  ~TradeProgramPeer();
  TradeProgramPeer(const TradeProgramPeer&) = delete;
  TradeProgramPeer& operator=(const TradeProgramPeer&) = delete;

  bool Connect(const std::filesystem::path& socketPath);
  void Disconnect();
  bool Connected() const { return connected_.load(); }
  static pid_t Pid();

  // Sends the registered message with sub-code and lParam; returns its sequence number
  // (0 when it could not be written).
  uint32_t SendSubCode(int32_t subCode, int32_t lParam);
  // Posts it (no answer expected).
  bool PostSubCode(int32_t subCode, int32_t lParam);
  std::optional<int32_t> ReplyFor(uint32_t sequence) const;

  // The result the peer answers to a message the window sends (default 0).
  void SetAnswer(int32_t message, int32_t result);
  // A hung program: reads but never answers.
  void SetHung(bool hung) { hung_ = hung; }
  // Stops reading altogether, so the window's bytes pile up unread.
  void SetDeaf(bool deaf) { deaf_ = deaf; }
  std::vector<Message> Received() const;
  size_t ReceivedCount(int32_t message) const;

  // Shared memory objects named "/<n>.QernoPlus", made with `size` bytes (unlinked by the
  // destructor).
  bool MakeMapping(int32_t n, size_t size, const std::string& initialBytes = {});
  std::string MappingBytes(int32_t n) const;
  static std::string MappingName(int32_t n);

 private:
  void Run();

  int fd_ = -1;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_{false};
  std::atomic<bool> deaf_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  uint32_t nextSequence_ = 1;
  std::map<uint32_t, int32_t> replies_;
  std::map<int32_t, int32_t> answers_;
  std::vector<Message> received_;
  std::vector<int32_t> mappings_;
};

}  // namespace qerno::peers
