#include "quotechannel/login/text_query.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui_thread.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/main_command_sink.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/program_files.h"

namespace qerno::channel {

namespace {

// Reply bytes are read in pieces so that the progress bar moves.
constexpr size_t kProgressStep = 8192;

// No query runs longer than this, however slowly the site trickles.
constexpr int kQueryDeadlineMs = 30000;

using TProgressFn = std::function<void(int code, intptr_t arg)>;

struct TQueryOutcome {
  TTextQueryStatus status = TTextQueryStatus::kIoError;
  std::string body;  // GBK, when kReplied
};

// The exchange itself, on whatever thread runs it.
TQueryOutcome RunQuery(platform::TcpClient& client, const TTextQueryTarget& target, const std::string& requestGbk,
                       const TProgressFn& progress) {
  TQueryOutcome out;
  client.SetReadTimeout(target.timeoutMs);
  client.SetDeadlineIn(kQueryDeadlineMs);
  if (!client.Connect(target.host, target.port, target.timeoutMs, target.proxy)) {
    out.status = TTextQueryStatus::kNotConnected;
    return out;
  }
  if (!client.WriteAll(requestGbk + "\r\n")) return out;

  std::string head;
  if (!client.ReadExact(head, 4)) return out;
  const uint32_t length = (uint32_t{static_cast<uint8_t>(head[0])} << 24) |
                          (uint32_t{static_cast<uint8_t>(head[1])} << 16) |
                          (uint32_t{static_cast<uint8_t>(head[2])} << 8) | uint32_t{static_cast<uint8_t>(head[3])};
  if (length < 1 || length > kMaxTextReplyBytes) {
    out.status = TTextQueryStatus::kEmptyReply;
    return out;
  }

  progress(mcProgressStart, static_cast<intptr_t>(length));
  std::string body;
  body.reserve(length);
  bool complete = true;
  while (body.size() < length) {
    const size_t step = std::min<size_t>(kProgressStep, length - body.size());
    if (!client.ReadExact(body, step)) {
      complete = false;
      break;
    }
    progress(mcProgress, static_cast<intptr_t>(body.size()));
  }
  progress(mcProgressEnd, 0);
  if (!complete) return out;

  // The line end after the text: read and dropped, never more than a capped line.
  std::string tail;
  while (tail.find('\n') == std::string::npos && tail.size() < kMaxTextLineBytes) {
    if (!client.ReadSome(tail, kMaxTextLineBytes - tail.size())) break;
  }
  out.status = TTextQueryStatus::kReplied;
  out.body = std::move(body);
  return out;
}

// On the GUI thread the exchange runs on a helper thread while window messages keep
// flowing here; progress reaches the sink on this thread. The end of the program ends
// the wait and the exchange with it, rather than holding the closing window until the
// site answers or its time runs out.
TQueryOutcome RunQueryKeepingEventsFlowing(const TTextQueryTarget& target, const std::string& requestGbk,
                                           IMainCommandSink* sink) {
  struct TShared {
    platform::TcpClient client;  // Cancel from this thread, everything else on the helper
    std::mutex mutex;
    std::vector<std::pair<int, intptr_t>> events;
    bool done = false;
    TQueryOutcome outcome;
  };
  auto shared = std::make_shared<TShared>();
  std::thread worker([shared, target, requestGbk] {
    TQueryOutcome outcome = RunQuery(shared->client, target, requestGbk, [&](int code, intptr_t arg) {
      std::lock_guard lock(shared->mutex);
      shared->events.emplace_back(code, arg);
    });
    std::lock_guard lock(shared->mutex);
    shared->outcome = std::move(outcome);
    shared->done = true;
  });
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  const auto drain = [&] {
    std::vector<std::pair<int, intptr_t>> events;
    bool done = false;
    {
      std::lock_guard lock(shared->mutex);
      events.swap(shared->events);
      done = shared->done;
    }
    for (const auto& [code, arg] : events) {
      if (sink != nullptr) sink->MainCommand(code, arg);
    }
    return done;
  };
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (drain() || AppClosing) loop.quit();
  });
  poll.start();
  // The loop also ends when the application quits, and a new one then returns at once.
  if (!drain() && !AppClosing) loop.exec();
  poll.stop();
  // Ended before the exchange (the program quits): the exchange ends at once too. After
  // it, the cancel finds nothing left to end.
  shared->client.Cancel();
  worker.join();
  drain();
  return std::move(shared->outcome);
}

}  // namespace

TTextQueryTarget CurrentTextQueryTarget() {
  TTextQueryTarget target;
  target.host = SiteAddress;
  target.port = SiteTextPort;
  target.proxy = DataProxy;
  return target;
}

TTextQueryStatus QueryText(const TTextQueryTarget& target, std::string_view request, std::string& reply,
                           IMainCommandSink* progress) {
  // A line end inside the request would send further command lines.
  if (request.find_first_of("\r\n") != std::string_view::npos) return TTextQueryStatus::kRefused;
  if (target.port == 0 || target.host.empty()) return TTextQueryStatus::kNotConnected;
  const std::string requestGbk = platform::Utf8ToGbk(request);

  TQueryOutcome outcome;
  if (QCoreApplication::instance() != nullptr && platform::IsGuiThread()) {
    outcome = RunQueryKeepingEventsFlowing(target, requestGbk, progress);
  } else {
    platform::TcpClient client;
    outcome = RunQuery(client, target, requestGbk, [&](int code, intptr_t arg) {
      if (progress != nullptr) progress->MainCommand(code, arg);
    });
  }
  if (outcome.status == TTextQueryStatus::kReplied) reply = platform::GbkToUtf8(outcome.body);
  if (outcome.status == TTextQueryStatus::kEmptyReply) reply.clear();
  return outcome.status;
}

TTextQueryStatus QueryText(std::string_view request, std::string& reply, IMainCommandSink* progress) {
  return QueryText(CurrentTextQueryTarget(), request, reply, progress);
}

}  // namespace qerno::channel
