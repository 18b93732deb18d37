#pragma once
// Records of the push connection out of the pieces reads deliver. A record cut between
// two reads waits for its end: first kind, records end with "|" (a stream whose first
// byte is above 0x7F is negated); second kind, lines end with LF.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "trading/request_line.h"

namespace qerno::trading {

class TPushDecoder {
 public:
  // Longest record kept waiting for its end; a longer one is dropped with what follows
  // up to its end.
  static constexpr size_t kMaxRecordBytes = 64 * 1024;

  explicit TPushDecoder(TInterfaceKind kind) : kind_(kind) {}
  // The whole records completed by these bytes, as UTF-8, in order. First-kind records of
  // 20 bytes or fewer (in their GBK form) carry nothing and are left out, as are empty
  // second-kind lines.
  std::vector<std::string> Feed(std::string_view bytes);
  void Reset();

 private:
  TInterfaceKind kind_;
  std::string buffer_;
  bool started_ = false;
  bool negated_ = false;
  bool skipping_ = false;  // inside an over-long record
};

}  // namespace qerno::trading
