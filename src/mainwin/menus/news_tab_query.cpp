/*
 * Sends one request line to the site over TCP and gathers the reply lines until an end line, an
 * error or a limit stops it. Start gives each query a thread and a client of its own, and the
 * thread posts its result to the GUI thread. There the generation number decides whether the
 * callback runs. The worker itself touches just its client and its finished flag, so generation_,
 * pending_ and jobs_ need no lock as long as Start and the destructor run on the GUI thread.
 */
#include "mainwin/menus/news_tab_query.h"

#include <algorithm>
#include <utility>

#include "platform/gui_thread.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"

namespace qerno::mainwin {

namespace {

// Takes failed results only. A failure that is neither a timeout nor a cancel counts as closed.
TNewsQueryEnd EndOf(const platform::NetResult& result) {
  switch (result.status) {
    case platform::NetStatus::kTimeout:
      return TNewsQueryEnd::kTimedOut;
    case platform::NetStatus::kCancelled:
      return TNewsQueryEnd::kCancelled;
    default:
      return TNewsQueryEnd::kClosed;
  }
}

}  // namespace

std::string NewsTypeQueryLine(std::string_view newsType) {
  // A separator inside the type would split the request: "5|x" would become "163|5|x|", one field
  // too many. An empty type passes and gives "163||", so an empty return can only mean refusal.
  if (newsType.find_first_of("|\r\n") != std::string_view::npos) return {};
  return std::to_string(kNewsQueryCommand) + "|" + std::string(newsType) + "|";
}

TNewsQueryResult QueryNewsType(platform::TcpClient& client, const TNewsQueryTarget& target, std::string_view newsType) {
  TNewsQueryResult result;
  const std::string line = NewsTypeQueryLine(newsType);
  if (line.empty()) {
    result.end = TNewsQueryEnd::kRefused;
    return result;
  }
  if (target.host.empty() || target.port == 0) return result;
  client.SetReadTimeout(target.timeoutMs);
  client.SetDeadlineIn(target.deadlineMs);
  // A timeout while connecting is reported as kNotConnected, not through EndOf: kTimedOut would
  // make Connected() true, and the lists would take an empty answer.
  if (const platform::NetResult connected = client.Connect(target.host, target.port, target.timeoutMs, target.proxy);
      !connected) {
    result.end = connected.status == platform::NetStatus::kCancelled ? TNewsQueryEnd::kCancelled
                                                                      : TNewsQueryEnd::kNotConnected;
    return result;
  }
  if (const platform::NetResult sent = client.WriteAll(platform::Utf8ToGbk(line) + "\r\n"); !sent) {
    result.end = EndOf(sent);
    client.Close();
    return result;
  }
  std::string pending;
  for (;;) {
    // One read can bring several lines, so the loop uses up what is pending before it reads again.
    const size_t eol = pending.find('\n');
    if (eol == std::string::npos) {
      if (pending.size() > kMaxNewsQueryLineBytes) {
        result.end = TNewsQueryEnd::kFlooded;
        break;
      }
      const platform::NetResult read = client.ReadSome(pending, kMaxNewsQueryLineBytes + 1);
      if (!read) {
        result.end = EndOf(read);
        break;
      }
      continue;
    }
    std::string raw = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A long line can arrive together with its LF and so pass the check on unfinished lines; its
    // length is tested again here.
    if (raw.size() > kMaxNewsQueryLineBytes) {
      result.end = TNewsQueryEnd::kFlooded;
      break;
    }
    std::string text = platform::GbkToUtf8(raw);
    if (text.empty() || text == kNewsQueryDone || text == kNewsQueryFailed) {
      result.end = TNewsQueryEnd::kEndLine;
      break;
    }
    // Tested after the end line: 1000 headlines and then an end line finish normally, while
    // headline 1001 gives kFlooded and the first 1000 are kept.
    if (result.lines.size() >= kMaxNewsQueryLines) {
      result.end = TNewsQueryEnd::kFlooded;
      break;
    }
    result.lines.push_back(std::move(text));
  }
  client.Close();
  return result;
}

TNewsTypeQueries::TNewsTypeQueries() : alive_(std::make_shared<bool>(true)) {}

// A result already posted finds alive_ false and returns before it touches this object. All
// clients are cancelled before the first join, so the waits run out side by side and not one after
// another.
TNewsTypeQueries::~TNewsTypeQueries() {
  *alive_ = false;
  for (TJob& job : jobs_) job.client->Cancel();
  for (TJob& job : jobs_) {
    if (job.thread.joinable()) job.thread.join();
  }
}

void TNewsTypeQueries::JoinFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    // The worker sets this flag as its last step, so the join hardly waits.
    if (it->finished->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void TNewsTypeQueries::Start(const TNewsQueryTarget& target, const std::string& newsType, TDone done) {
  JoinFinished();
  // An earlier query still running is of no use any more.
  for (TJob& job : jobs_) job.client->Cancel();
  const uint64_t generation = ++generation_;
  ++pending_;
  TJob job;
  job.client = std::make_shared<platform::TcpClient>();
  job.finished = std::make_shared<std::atomic<bool>>(false);
  job.thread = std::thread([this, client = job.client, finished = job.finished, alive = alive_, target, newsType,
                            done = std::move(done), generation] {
    TNewsQueryResult result = QueryNewsType(*client, target, newsType);
    platform::PostToGui([this, alive, done, generation, result = std::move(result)] {
      if (!*alive) return;
      // Counted down for outdated results too, or Busy() would stay true after a query was
      // replaced.
      --pending_;
      if (generation == generation_ && done) done(result);
    });
    finished->store(true);
  });
  jobs_.push_back(std::move(job));
}

}  // namespace qerno::mainwin
