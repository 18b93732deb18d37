#pragma once
// Local links to programs of the same user on the same desktop: a private runtime folder,
// the credentials of a local-socket peer, named shared memory written only inside its
// size, and a message channel over a local socket whose sends are answered within a
// bounded time.
//
// The channel carries fixed 20-byte frames, little-endian: kind (0 post, 1 send, 2 reply),
// sequence number, message, wParam, lParam. A send is answered by a reply frame with the
// send's sequence number and the result in lParam; a post is not answered.
#include <QObject>

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace qerno::platform {

// A folder only this user may enter: "$XDG_RUNTIME_DIR/qerno" when XDG_RUNTIME_DIR names a
// folder of ours, else "qerno-<uid>" below the temporary folder. Made with mode 0700; an
// existing folder is used only when it is a real folder (not a link) owned by this user
// with no access for others. nullopt when no such folder can be had.
std::optional<std::filesystem::path> PrivateRuntimeFolder();

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};
// SO_PEERCRED of a connected local socket.
std::optional<PeerCredentials> SocketPeerCredentials(int fd);

// A named POSIX shared memory object made by another program of this user, mapped whole.
// Every read and write is checked against the object's size.
class SharedMemoryView {
 public:
  // "/<name>"; nullopt when the name is not one plain component, the object does not
  // exist, belongs to another user, is empty or can't be mapped.
  static std::optional<SharedMemoryView> Open(std::string_view name);
  // Makes (or truncates) an object of `size` bytes readable and writable by this user only.
  static std::optional<SharedMemoryView> Create(std::string_view name, size_t size);
  static bool Unlink(std::string_view name);

  SharedMemoryView(SharedMemoryView&& other) noexcept;
  SharedMemoryView& operator=(SharedMemoryView&& other) noexcept;
  SharedMemoryView(const SharedMemoryView&) = delete;
  SharedMemoryView& operator=(const SharedMemoryView&) = delete;
  ~SharedMemoryView();

  size_t size() const { return size_; }
  // false, nothing copied, when offset + length passes the end.
  bool Read(size_t offset, std::span<std::byte> out) const;
  bool Write(size_t offset, std::span<const std::byte> bytes);

 private:
  SharedMemoryView(void* base, size_t size) : base_(base), size_(size) {}
  void* base_ = nullptr;
  size_t size_ = 0;
};

enum class LinkFrameKind : uint32_t { kPost = 0, kSend = 1, kReply = 2 };

struct LinkFrame {
  LinkFrameKind kind = LinkFrameKind::kPost;
  uint32_t sequence = 0;
  int32_t message = 0;
  int32_t wParam = 0;
  int32_t lParam = 0;
};
inline constexpr size_t kLinkFrameBytes = 20;
std::array<std::byte, kLinkFrameBytes> EncodeLinkFrame(const LinkFrame& frame);
// nullopt for an unknown kind.
std::optional<LinkFrame> DecodeLinkFrame(std::span<const std::byte, kLinkFrameBytes> bytes);

// The listening side of the channel, on the thread that made it (the GUI thread): accepts
// peers of this user only, hands their messages to OnMessage and never waits for a peer.
class LocalLinkServer : public QObject {
  Q_OBJECT

 public:
  // Answers to a send: the result, or nullopt when the peer went away or did not answer
  // within the time-out.
  using ReplyFn = std::function<void(std::optional<int32_t> result)>;
  // A message from a peer; the result goes back when the peer sent it (not when posted).
  using MessageFn = std::function<int32_t(int peer, int32_t message, int32_t wParam, int32_t lParam)>;

  explicit LocalLinkServer(QObject* parent = nullptr);
  ~LocalLinkServer() override;

  // Listens at `socketPath`, which must lie in a private folder; a stale socket file left
  // there by an earlier run is replaced.
  bool Listen(const std::filesystem::path& socketPath);
  void Close();
  const std::filesystem::path& SocketPath() const { return path_; }

  void SetMessageHandler(MessageFn handler) { onMessage_ = std::move(handler); }
  void SetPeerGoneHandler(std::function<void(int peer)> handler) { onGone_ = std::move(handler); }

  bool IsConnected(int peer) const;
  // The process of a connected peer, from its socket credentials; 0 when not connected.
  pid_t PeerPid(int peer) const;
  // Queues a message; false when the peer is gone. A peer that leaves more than a bound of
  // bytes unread is dropped rather than letting the queue grow.
  bool Post(int peer, int32_t message, int32_t wParam, int32_t lParam);
  // Queues a message whose answer arrives later through onReply (on this thread), or
  // nullopt after timeoutMs. Never blocks.
  bool Send(int peer, int32_t message, int32_t wParam, int32_t lParam, int timeoutMs, ReplyFn onReply);
  // Waits up to timeoutMs for the queued bytes to leave (the program is closing).
  void Flush(int timeoutMs);

  static constexpr qint64 kMaxUnsentBytes = 64 * 1024;

 private:
  struct Peer {
    QLocalSocket* socket = nullptr;
    pid_t pid = 0;
    std::string pending;  // bytes of a partial frame
  };
  struct Waiting {
    int peer = 0;
    ReplyFn onReply;
    QTimer* timer = nullptr;
  };
  void Accept();
  void ReadFrom(int peer);
  void Drop(int peer);
  bool Write(int peer, const LinkFrame& frame);
  void Answer(uint32_t sequence, std::optional<int32_t> result);

  QLocalServer* server_ = nullptr;
  std::filesystem::path path_;
  std::map<int, Peer> peers_;
  std::map<uint32_t, Waiting> waiting_;
  int nextPeer_ = 1;
  uint32_t nextSequence_ = 1;
  MessageFn onMessage_;
  std::function<void(int peer)> onGone_;
};

}  // namespace qerno::platform
