/*
 * Accepts loopback connections in Run and gives each accepted one, unless a scripted refusal
 * closes it, a worker thread that runs Serve. Serve cuts the stream into frames, parses them into
 * requests, records them, asks the handler for a reply and sends it, altered by the next scripted
 * fault. The script is one queue for the whole peer, so with several connections open a fault goes
 * to whichever request takes it first. mutex_ guards the handler, script, slow delay, request log
 * and worker list.
 */
#include "data20_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "service20/frame.h"
#include "service20/le_bytes.h"

namespace qerno::peers {
namespace {

// A reply's command, result and value come before its data.
constexpr size_t kReplyHead = 13;

// send may take a part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL makes a closed
// peer an error return here instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const uint8_t* data, size_t length) {
  size_t sent = 0;
  while (sent < length) {
    const ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DataRequest20 DataPeer20::ParseRequest(uint8_t frameKind, std::span<const uint8_t> payload) {
  DataRequest20 request;
  request.frameKind = frameKind;
  // 29 is the 12 bytes of fixed fields plus the 17 of user. A shorter payload keeps command 0 and
  // has just frameKind set; one of exactly 29 gives an empty text.
  if (payload.size() < 29) return request;
  request.command = service::U16(payload, 0);
  request.kind = payload[3];
  request.market = service::U16(payload, 4);
  request.codeIndex = service::U16(payload, 6);
  request.ticket = service::U32(payload, 8);
  const char* user = reinterpret_cast<const char*>(payload.data() + 12);
  // strnlen stops at the first zero byte or after 17, so a name that fills the field needs no
  // terminator.
  request.user.assign(user, strnlen(user, 17));
  request.text.assign(reinterpret_cast<const char*>(payload.data() + 29), payload.size() - 29);
  return request;
}

DataPeer20::DataPeer20() = default;

DataPeer20::~DataPeer20() {
  Stop();
  std::vector<std::thread> workers;
  {
    // Workers lock mutex_ while serving, so the threads are moved out under the lock and joined
    // without it; joining with it held could wait for ever.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

bool DataPeer20::Start() {
  if (!LoopbackPeer::Start()) return false;
  return listen(listenFd_, 128) == 0;
}

void DataPeer20::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void DataPeer20::Script(std::vector<DataFault20> faults) {
  std::lock_guard lock(mutex_);
  script_.assign(faults.begin(), faults.end());
}

void DataPeer20::SetSlowDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slow_ = delay;
}

std::vector<DataRequest20> DataPeer20::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<uint8_t> DataPeer20::EncodeReply(const DataReply20& reply) {
  // Sized once for the head and the data: the data is copied in, not appended.
  std::vector<uint8_t> out(kReplyHead + reply.data.size(), 0);
  service::Put16(out, 0, reply.command);
  out[4] = reply.result;
  service::Put32(out, 9, static_cast<uint32_t>(reply.value));
  std::copy(reply.data.begin(), reply.data.end(), out.begin() + kReplyHead);
  return out;
}

DataFault20 DataPeer20::NextFault() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return DataFault20::kNone;
  const DataFault20 fault = script_.front();
  script_.pop_front();
  return fault;
}

void DataPeer20::Run() {
  while (WaitReadableOrStop(listenFd_, stop_)) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    {
      std::lock_guard lock(mutex_);
      // kRefuse is taken here when it heads the script; another fault at the head stays queued for
      // a request.
      if (!script_.empty() && script_.front() == DataFault20::kRefuse) {
        script_.pop_front();
        close(fd);
        continue;
      }
    }
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

void DataPeer20::Serve(int fd) {
  service::FrameSplitter splitter;
  uint8_t buffer[4096];
  bool open = true;
  while (open && WaitReadableOrStop(fd, stop_)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    std::vector<DataRequest20> arrived;
    const auto fed = splitter.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)),
                                   [&](const service::TTransportHeader& header, std::span<const uint8_t> payload) {
                                     arrived.push_back(ParseRequest(header.kind, payload));
                                   });
    // A framing error ends the connection before requests cut from the same read are recorded or
    // answered.
    if (fed != service::kOk) return;
    for (const DataRequest20& request : arrived) {
      Handler handler;
      std::chrono::milliseconds slow;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
        slow = slow_;
      }
      // Called with mutex_ released, since NextFault locks it again and std::mutex is not
      // recursive. The handler also runs unlocked, so it may call Requests or Script itself.
      const DataFault20 fault = NextFault();
      DataReply20 reply = handler ? handler(request) : DataReply20{};
      std::vector<uint8_t> frame = service::EncodeFrame(service::fkData, EncodeReply(reply));
      switch (fault) {
        case DataFault20::kRefuse:
        case DataFault20::kLoseLink:
          return;
        case DataFault20::kSilence:
          // Keeps the connection open and throws away what arrives, so later requests on it are
          // neither recorded nor answered.
          while (WaitReadableOrStop(fd, stop_)) {
            if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
          }
          return;
        case DataFault20::kSlow:
          // Sleeps in steps of 10 ms so that a stop is noticed soon: a delay of 25 ms becomes
          // three steps, 30 ms.
          for (auto waited = std::chrono::milliseconds(0); waited < slow && !stop_.load();
               waited += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          break;
        case DataFault20::kCut:
          SendAll(fd, frame.data(), frame.size() / 2);
          return;
        case DataFault20::kShort:
          frame = service::EncodeFrame(service::fkData, std::vector<uint8_t>{110, 0, 0, 0, 0});
          break;
        case DataFault20::kOversized: {
          const auto header = service::EncodeTransportHeader(service::kMaxFramePayload + 1, service::fkData);
          frame.assign(header.begin(), header.end());
          frame.resize(frame.size() + 64, 0);
          break;
        }
        case DataFault20::kWrongCommand:
          reply.command = 999;
          frame = service::EncodeFrame(service::fkData, EncodeReply(reply));
          break;
        case DataFault20::kTwice: {
          // insert must not read from the vector it grows, hence the copy.
          const std::vector<uint8_t> again = frame;
          frame.insert(frame.end(), again.begin(), again.end());
          break;
        }
        case DataFault20::kNone:
          break;
      }
      if (!SendAll(fd, frame.data(), frame.size())) open = false;
    }
  }
}

}  // namespace qerno::peers
