/*
 * Checks a password change, sends it as one GBK line and reads one line back. TPasswordChanger
 * runs that blocking exchange on a worker, which posts the outcome to the GUI thread. Worker and
 * posted call share ownership of the state, so it can outlive the changer.
 */
#include "mainwin/dialogs/password_change.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/gui_thread.h"
#include "platform/tcp_client.h"
#include "platform/text_codec.h"

namespace qerno::mainwin {

namespace {

bool HasFieldBreak(std::string_view text) { return text.find_first_of("|\r\n") != std::string_view::npos; }

// The whole exchange ends within this time however slowly the server trickles.
constexpr int kExchangeDeadlineMs = 15000;

}  // namespace

TPassCheck CheckPasswordChange(std::string_view userName, std::string_view oldPass, std::string_view newPass,
                               std::string_view repeat) {
  if (newPass != repeat) return TPassCheck::kMismatch;
  // The repetition needs no test of its own, being equal to newPass by now. An old password "a|b"
  // would make five fields of the line's four.
  if (HasFieldBreak(userName) || HasFieldBreak(oldPass) || HasFieldBreak(newPass)) return TPassCheck::kBadChars;
  return TPassCheck::kOk;
}

std::string PasswordChangeLine(std::string_view userName, std::string_view oldPass, std::string_view newPass) {
  std::string line = "15000|";
  line.append(userName).append("|").append(oldPass).append("|").append(newPass);
  return line;
}

TPassChangeResult RunPasswordChange(platform::TcpClient& client, const channel::TTextQueryTarget& target,
                                    std::string_view userName, std::string_view oldPass, std::string_view newPass) {
  TPassChangeResult result;
  // newPass stands in for its own repetition, so only the field breaks can fail here, before any
  // connection is made.
  if (CheckPasswordChange(userName, oldPass, newPass, newPass) != TPassCheck::kOk) return result;
  if (target.host.empty() || target.port == 0) return result;
  client.SetReadTimeout(target.timeoutMs);
  client.SetDeadlineIn(kExchangeDeadlineMs);
  if (!client.Connect(target.host, target.port, target.timeoutMs, target.proxy)) return result;
  const std::string line = platform::Utf8ToGbk(PasswordChangeLine(userName, oldPass, newPass)) + "\r\n";
  if (!client.WriteAll(line)) return result;
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    // Asks only for the room left: with 4000 bytes held, at most 96 more.
    if (reply.size() >= kMaxPassReplyBytes || !client.ReadSome(reply, kMaxPassReplyBytes - reply.size())) {
      return result;  // no whole line: the same as no answer
    }
  }
  // Anything after the first LF is dropped. An empty line still counts as a reply.
  reply.erase(reply.find('\n'));
  if (!reply.empty() && reply.back() == '\r') reply.pop_back();
  result.replied = true;
  result.reply = platform::GbkToUtf8(reply);
  return result;
}

struct TPasswordChanger::TState {
  std::mutex mutex;
  // The running exchange's; Cancel is safe from the GUI thread while the worker uses it.
  platform::TcpClient client;
  std::thread worker;
  std::atomic<bool> busy{false};
  std::atomic<bool> alive{true};
};

TPasswordChanger::TPasswordChanger() : state_(std::make_shared<TState>()) {}

TPasswordChanger::~TPasswordChanger() {
  state_->alive = false;
  std::lock_guard lock(state_->mutex);
  // Cancel comes before the join, which would otherwise wait for the exchange to end by itself.
  // The worker never takes the mutex, so joining under it cannot deadlock.
  state_->client.Cancel();
  if (state_->worker.joinable()) state_->worker.join();
}

bool TPasswordChanger::Busy() const { return state_->busy.load(); }

bool TPasswordChanger::Start(const channel::TTextQueryTarget& target, std::string userName, std::string oldPass,
                             std::string newPass, DoneFn done) {
  std::lock_guard lock(state_->mutex);
  if (state_->busy) return false;
  // A finished thread stays joinable, and assigning over a joinable std::thread terminates the
  // program.
  if (state_->worker.joinable()) state_->worker.join();
  state_->busy = true;
  state_->worker = std::thread([state = state_, target, userName = std::move(userName), oldPass = std::move(oldPass),
                                newPass = std::move(newPass), done = std::move(done)]() mutable {
    TPassChangeResult result = RunPasswordChange(state->client, target, userName, oldPass, newPass);
    state->client.Close();
    std::fill(oldPass.begin(), oldPass.end(), '\0');
    std::fill(newPass.begin(), newPass.end(), '\0');
    platform::PostToGui([state, result = std::move(result), done = std::move(done)] {
      // Cleared here rather than in the worker, so Start refuses until the result is delivered;
      // cleared before done, so that done may call Start again.
      state->busy = false;
      if (state->alive && done) done(result);
    });
  });
  return true;
}

}  // namespace qerno::mainwin
