#include "platform/name_lookup.h"

#include <QEventLoop>
#include <QTimer>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net_common.h"

namespace qerno::platform {

struct NameLookup::State {
  std::string host;
  int readyFd = -1;
  std::atomic<bool> done{false};
  std::optional<uint32_t> address;  // written before `done`, read after it

  ~State() {
    if (readyFd >= 0) ::close(readyFd);
  }

  void Finish(std::optional<uint32_t> found) {
    address = found;
    done.store(true, std::memory_order_release);
    if (readyFd >= 0) {
      const uint64_t one = 1;
      ssize_t ignored = ::write(readyFd, &one, sizeof one);
      (void)ignored;
    }
  }
};

namespace {

// Names ResolveIpv4 answers without asking the resolver.
bool AnsweredAtOnce(std::string_view host) {
  return ParseIpv4(host) || host.empty() || host.size() > 253 || host.find('\0') != std::string_view::npos;
}

// The lookups whose thread runs. A silent name server holds a thread for the resolver's
// whole time-out, so a program may end while its threads still look names up: what a
// thread holds of the program (its lookup's state, the name in it) is held here as well
// until the thread is done with it, so that the end of the program finds it reachable
// wherever the thread stands, not yet begun or deep in the resolver, and the leak check of
// a run never takes it for lost. Never destroyed: threads may end after the statics.
struct TLookupsRunning {
  std::mutex mutex;
  std::vector<std::shared_ptr<NameLookup::State>> states;
};

TLookupsRunning& LookupsRunning() {
  static auto* running = new TLookupsRunning;
  return *running;
}

void Forget(const NameLookup::State* state) {
  TLookupsRunning& running = LookupsRunning();
  std::lock_guard lock(running.mutex);
  std::erase_if(running.states, [state](const auto& held) { return held.get() == state; });
}

void* Look(void* arg) {
  auto* state = static_cast<NameLookup::State*>(arg);
  // The name as the state holds it: nothing of the thread's own to outlive the program.
  state->Finish(ResolveIpv4Name(state->host.c_str()));
  Forget(state);  // the state may go with it, when its lookup went before
  return nullptr;
}

// Starts the thread of a lookup, which the list of running lookups keeps the state for;
// false when no thread was to be had.
bool StartLooking(const std::shared_ptr<NameLookup::State>& state) {
  TLookupsRunning& running = LookupsRunning();
  {
    std::lock_guard lock(running.mutex);
    running.states.push_back(state);
  }
  bool started = false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    pthread_t thread;
    started = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
              ::pthread_create(&thread, &attributes, Look, state.get()) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  if (!started) Forget(state.get());
  return started;
}

}  // namespace

NameLookup::NameLookup(std::string_view host) : state_(std::make_shared<State>()) {
  state_->host = std::string(host);
  state_->readyFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (AnsweredAtOnce(host) || state_->readyFd < 0) {
    state_->Finish(ResolveIpv4(host));
    return;
  }
  // The thread holds the state, never the lookup: it may outlive its caller.
  if (!StartLooking(state_)) state_->Finish(ResolveIpv4(host));  // no thread: the lookup as it always was
}

NameLookup::~NameLookup() = default;

bool NameLookup::Done() const { return state_->done.load(std::memory_order_acquire); }

int NameLookup::ReadyFd() const { return state_->readyFd; }

std::optional<uint32_t> NameLookup::Address() const {
  if (!Done()) return std::nullopt;
  return state_->address;
}

bool NameLookup::Wait(int stopFd, int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (!Done()) {
    int budget = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      budget = static_cast<int>(left);
    }
    pollfd fds[2] = {{state_->readyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, budget);
    if (ready < 0 && errno != EINTR) return Done();
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) return Done();
  }
  return true;
}

EventsLookup LookUpWhileEventsRun(std::string_view host, const std::function<bool()>& stop) {
  const NameLookup lookup(host);
  RunEventsUntil([&] { return lookup.Done() || (stop && stop()); });
  // An answer in hand is used even when the stop came with it.
  if (lookup.Done()) return {lookup.Address(), false};
  return {std::nullopt, true};
}

bool RunEventsUntil(const std::function<bool()>& over) {
  if (over()) return true;
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (over()) loop.quit();
  });
  check.start();
  // Once the application has been told to quit, every event loop of the thread ends, and
  // a new one returns at once.
  loop.exec();
  return over();
}

}  // namespace qerno::platform
