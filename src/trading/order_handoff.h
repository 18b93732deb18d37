#pragma once
// The order hand-off from another program: it writes a 44-byte record into the shared
// memory "QernoJY8888" and then says so on a local socket in the user's private runtime
// folder. The record only fills the ticket; the user still places the order.
//
// The socket accepts only processes of the same user (their credentials are checked), the
// mapping is opened read-only and its size checked before a byte is read, and every
// field is checked: a direction or open/close beyond the boxes, or a code that could not
// go into a request, refuses the record. The message carries a hash of the record, so a
// record rewritten before it was read (two hand-offs in a row) is refused, never mixed.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "trading/request_worker.h"

namespace qerno::trading {

inline constexpr size_t kHandoffRecordBytes = 44;
inline constexpr int32_t kHandoffWParam = 8888;
inline constexpr const char* kHandoffMappingName = "QernoJY8888";

struct THandoff {
  std::string code;
  int side = 0;       // bobuyway item
  int openClose = 0;  // bokp item
  std::string lots;
  std::string price;
};

// The record's fields, or nullopt when the bytes are too few or a field is out of range.
std::optional<THandoff> ParseHandoffRecord(std::span<const uint8_t> bytes);
// FNV-1a of the record bytes, as the message carries it.
uint32_t HandoffHash(std::span<const uint8_t> bytes);
// The message on the socket: wParam and the record's hash, each 32-bit little-endian.
std::string HandoffMessage(uint32_t hash);

// The user's private folder for the socket ($XDG_RUNTIME_DIR/qerno, else a folder of its
// own below the temporary folder), made with mode 0700; nullopt when it can't be made
// private (it exists with other rights or another owner).
std::optional<std::filesystem::path> HandoffFolder();
// The shared memory's name for this user.
std::string HandoffMappingName();

class TOrderHandoffListener {
 public:
  using Handler = std::function<void(const THandoff&)>;
  TOrderHandoffListener(TPoster poster, Handler handler);
  ~TOrderHandoffListener();
  // Listens on folder/"handoff.sock"; false when that fails.
  bool Start(const std::filesystem::path& folder);
  void Stop();
  const std::filesystem::path& SocketPath() const { return socketPath_; }
  // Records refused (bad size, fields, hash, or a peer of another user).
  int Refused() const { return refused_.load(); }

 private:
  void Run();
  void Serve(int fd);

  TPoster poster_;
  Handler handler_;
  std::filesystem::path socketPath_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::thread thread_;
};

}  // namespace qerno::trading
