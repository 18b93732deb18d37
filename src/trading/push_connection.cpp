/*
 * Runs one push connection on its own thread and passes its events to the owner through the
 * poster. Connect closes the previous connection, then starts a thread that connects, writes
 * queued text and reads in turn until it fails or is stopped. Owner and thread meet only in
 * Shared, which the thread and each posted event also hold, so it outlives a Close. Text travels
 * as GBK bytes, and decoding what arrives is left to the data handler.
 */
#include "trading/push_connection.h"

#include "platform/tcp_client.h"
#include "platform/text_codec.h"

namespace qerno::trading {

struct TPushConnection::Shared {
  std::atomic<bool> alive{true};
  std::atomic<bool> connected{false};
  platform::TcpClient client;
  std::mutex mutex;
  std::deque<std::string> outgoing;
};

TPushConnection::TPushConnection(TPoster poster) : poster_(std::move(poster)) {}

TPushConnection::~TPushConnection() { Close(); }

// The order matters: alive goes first so the loop ends and late events are dropped, Cancel then
// interrupts the client, and only then can join return soon. It must not run on the connection's
// own thread, which cannot join itself.
void TPushConnection::Close() {
  if (shared_) {
    shared_->alive.store(false);
    shared_->client.Cancel();
  }
  if (thread_.joinable()) thread_.join();
  shared_.reset();
  connected_.reset();
}

void TPushConnection::Send(std::string utf8Text) {
  if (!shared_ || !shared_->connected.load()) return;
  std::lock_guard lock(shared_->mutex);
  shared_->outgoing.push_back(platform::Utf8ToGbk(utf8Text));
}

void TPushConnection::Connect(const TServerEndpoint& server, uint16_t pushPort, Handlers handlers) {
  Close();
  auto shared = std::make_shared<Shared>();
  shared_ = shared;
  // Shares ownership with Shared but points at its flag, so the header can read it without knowing
  // the struct.
  connected_ = std::shared_ptr<std::atomic<bool>>(shared, &shared->connected);
  TPoster poster = poster_;
  thread_ = std::thread([shared, poster, server, pushPort, handlers = std::move(handlers)] {
    // alive is tested twice because Close may come between posting an event and its turn on the
    // owner's thread.
    auto post = [&](std::function<void()> fn) {
      if (!shared->alive.load()) return;
      poster([shared, fn = std::move(fn)] {
        if (shared->alive.load()) fn();
      });
    };
    platform::TcpClient& client = shared->client;
    const auto result = client.Connect(server.host, pushPort, server.connectTimeoutMs, server.proxy);
    if (!result) {
      // A failed attempt reports only connected(false); closed is not posted for it.
      post([handlers, error = result.error] { handlers.connected(false, error); });
      return;
    }
    // Set before the event is posted, so a Send from inside the connected handler is queued and
    // not dropped.
    shared->connected.store(true);
    post([handlers] { handlers.connected(true, {}); });
    // The read has to give up regularly, as queued text is written only between two reads.
    client.SetReadTimeout(100);
    std::string chunk;
    while (shared->alive.load()) {
      std::deque<std::string> out;
      {
        std::lock_guard lock(shared->mutex);
        // Swapping the queue out keeps the lock short, so Send does not wait while WriteAll is
        // busy.
        out.swap(shared->outgoing);
      }
      bool failed = false;
      for (const std::string& bytes : out) failed |= !client.WriteAll(bytes);
      chunk.clear();
      const auto r = client.ReadSome(chunk, 64 * 1024);
      if (r.status == platform::NetStatus::kTimeout && !failed) continue;
      if (!r || failed) break;
      post([handlers, chunk] { handlers.data(chunk); });
    }
    // Cleared before closed is posted, so the handler already sees IsConnected() as false;
    // Exists() stays true until the thread is joined.
    shared->connected.store(false);
    client.Close();
    post([handlers] { handlers.closed(); });
  });
}

}  // namespace qerno::trading
