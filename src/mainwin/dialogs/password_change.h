#pragma once
// The password change of TfrmModifyPass: the check of the typed passwords and the
// exchange "15000|" on the site's text port. The exchange runs on a thread of its own with
// bounded connect and read times; its outcome comes back on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quotechannel/login/text_query.h"

namespace qerno::platform {
class TcpClient;
}

namespace qerno::mainwin {

inline constexpr const char* kPassMismatchText = "新密码两次输入不一致！";
inline constexpr const char* kPassRefusedCharsText = "密码不能含有“|”或换行符！";
inline constexpr const char* kPassServerRefusedText = "服务器不允许修改密码！";
// The reply line is read up to this many bytes.
inline constexpr size_t kMaxPassReplyBytes = 4096;

enum class TPassCheck {
  kOk,
  kMismatch,   // the new password and its repetition differ
  kBadChars,   // "|", CR or LF in a password or the user name: they would add fields or lines
};
TPassCheck CheckPasswordChange(std::string_view userName, std::string_view oldPass, std::string_view newPass,
                               std::string_view repeat);

// The request line without its line end: "15000|" user "|" old "|" new.
std::string PasswordChangeLine(std::string_view userName, std::string_view oldPass, std::string_view newPass);

struct TPassChangeResult {
  bool replied = false;  // false: no connection, an error or a time-out
  std::string reply;     // the server's line, without its line end (UTF-8)
};

// The exchange itself, blocking, on the caller's client (which another thread may cancel):
// connect, send the line, read one line ending in LF. Each connect and read waits at most
// target.timeoutMs. Passwords appear in no log.
TPassChangeResult RunPasswordChange(platform::TcpClient& client, const channel::TTextQueryTarget& target,
                                    std::string_view userName, std::string_view oldPass, std::string_view newPass);

// Runs one exchange at a time on a worker thread and hands the result to `done` on the
// GUI thread. Destroying it cancels a running exchange, waits for its thread (which then
// ends at once, a name lookup included) and drops its result.
class TPasswordChanger {
 public:
  using DoneFn = std::function<void(const TPassChangeResult& result)>;
  TPasswordChanger();
  ~TPasswordChanger();
  TPasswordChanger(const TPasswordChanger&) = delete;
  TPasswordChanger& operator=(const TPasswordChanger&) = delete;

  // false when an exchange is still running.
  bool Start(const channel::TTextQueryTarget& target, std::string userName, std::string oldPass,
             std::string newPass, DoneFn done);
  bool Busy() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace qerno::mainwin
