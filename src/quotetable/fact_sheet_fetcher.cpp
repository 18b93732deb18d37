/*
 * Runs HTTP GETs on worker threads and returns each body on the GUI thread. Start either launches
 * a job or parks it in the slot of its kind; Run starts the thread, whose result is posted to
 * Finished, which reports it and launches the parked job. The slots have no lock, so Start belongs
 * on the GUI thread, like Finished.
 */
#include "quotetable/fact_sheet_fetcher.h"

#include "platform/gui_thread.h"
#include "platform/http_client.h"

namespace qerno::quotetable {

TFactSheetFetcher::TFactSheetFetcher(TReply reply, int timeoutMs)
    : reply_(std::move(reply)), timeoutMs_(timeoutMs), alive_(std::make_shared<TFactSheetFetcher*>(this)) {}

TFactSheetFetcher::~TFactSheetFetcher() {
  // The flag goes up before the joins so that running requests can stop early. The joins must end
  // before the members go, since workers read cancel_ and timeoutMs_ through this.
  cancel_ = true;
  alive_.reset();  // answers already queued for the GUI thread find nobody
  for (auto& worker : workers_) worker.thread.join();
}

void TFactSheetFetcher::Start(TCodeBlackModel::TRequest kind, const std::string& url, uint64_t ticket) {
  Slot& slot = slots_[Index(kind)];
  if (slot.busy) {
    // A newer request overwrites the parked one, whose ticket then gets no reply.
    slot.waiting = Job{url, ticket};
    return;
  }
  slot.busy = true;
  Run(kind, Job{url, ticket});
}

void TFactSheetFetcher::Run(TCodeBlackModel::TRequest kind, Job job) {
  // Finished workers are joined as new ones start, so the list stays short.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  // A posted answer can outlive the fetcher, so it holds a weak pointer instead of this.
  std::weak_ptr<TFactSheetFetcher*> alive = alive_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, kind, job, alive, done] {
    platform::HttpOptions options;
    options.connectTimeoutMs = kFactSheetConnectTimeoutMs;
    options.cancel = &cancel_;
    const platform::HttpResult result = platform::HttpGet(job.url, timeoutMs_, kFactSheetMaxBytes, options);
    // Only a complete 200 answer counts; anything else reads as an empty reply.
    std::string body = result.ok && result.status == 200 ? result.body : std::string();
    platform::PostToGui([alive, kind, ticket = job.ticket, body = std::move(body)] {
      if (auto self = alive.lock()) (*self)->Finished(kind, ticket, body);
    });
    done->store(true);
  });
  workers_.push_back({std::move(thread), std::move(done)});
}

void TFactSheetFetcher::Finished(TCodeBlackModel::TRequest kind, uint64_t ticket, const std::string& body) {
  Slot& slot = slots_[Index(kind)];
  slot.busy = false;
  if (reply_) reply_(kind, ticket, body);
  if (slot.waiting) {
    Job next = std::move(*slot.waiting);
    slot.waiting.reset();
    slot.busy = true;
    Run(kind, std::move(next));
  }
}

}  // namespace qerno::quotetable
