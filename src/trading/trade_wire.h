#pragma once
// The bytes of the trading request paths: a request line as written, the reply line as it
// arrives (plain up to LF, or negated up to NUL) and the length of a bulk block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qerno::trading {

// Longest reply line accepted. The server's lines are table rows of one account's day; a
// cap far below the old 100 MiB keeps a hostile server from filling memory.
inline constexpr size_t kMaxReplyLineBytes = size_t{8} << 20;
// Longest bulk block (the settlement bill).
inline constexpr size_t kMaxBulkBytes = 1'048'576;

// The wire bytes of a request line: trimmed of blanks and control characters at both
// ends, turned into GBK, negated when asked, then one plain CR LF. nullopt when the line
// (or its negated form) would hold CR, LF or NUL before the end, which would cut it into
// two requests on the server.
std::optional<std::string> EncodeRequestLine(std::string_view utf8Line, bool negate);

// Reads one reply line from the pieces a connection delivers.
class TReplyLineDecoder {
 public:
  enum class State { kNeedMore, kDone, kTooLong };
  explicit TReplyLineDecoder(bool negated, size_t maxBytes = kMaxReplyLineBytes);

  // Takes the next bytes; bytes after the end of the line are ignored.
  State Feed(std::string_view bytes);
  State state() const { return state_; }
  // The line as UTF-8, without its end (a CR before LF dropped, negation undone). Valid
  // once kDone.
  std::string Text() const;

 private:
  bool negated_;
  size_t maxBytes_;
  State state_ = State::kNeedMore;
  std::string bytes_;
};

// The 4-byte big-endian length in front of a bulk block.
struct TBulkLength {
  enum class Kind { kOk, kTooLarge, kEmpty } kind = Kind::kEmpty;
  size_t length = 0;
};
// nullopt when fewer than 4 bytes are given.
std::optional<TBulkLength> DecodeBulkLength(std::string_view fourBytes);

}  // namespace qerno::trading
