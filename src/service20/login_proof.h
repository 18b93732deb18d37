#pragma once
// The SHA-1 holder of the session and the proof a quote-server login carries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service20/sha1.h"
#include "service20/sync_queues.h"

namespace qerno::service {

// One record of a user file: the user name in its first 21 bytes (GBK, NUL-padded).
inline constexpr size_t kUserRecordSize = 144;
inline constexpr size_t kUserNameSize = 21;
using TUserRecord = std::array<uint8_t, kUserRecordSize>;

class TSimpleUserCheck {
public:
  // Without a file, or with one shorter than a record, the user table stays empty (the
  // session passes none). Otherwise every whole record is entered under its user name; a
  // name already entered keeps its first record.
  explicit TSimpleUserCheck(const std::optional<std::filesystem::path>& userFile = std::nullopt);

  // SHA-1 of the text's bytes with a hasher of its own, so concurrent calls do not meet.
  void HashString(std::string_view text, TSha1Digest& digest) const;

  int UserCount() const { return users_.Count(); }
  // The record of a user (name in UTF-8, compared without regard to ASCII case), or null.
  const TUserRecord* FindUser(std::string_view name);

private:
  std::vector<TUserRecord> table_;
  TSafeHashList<const TUserRecord> users_;
};

// The text a quote-server login proves: the user (as its GBK bytes), then the connect time
// and the session token, each as 8 upper-case hexadecimal digits.
std::string QuoteLoginProofText(std::string_view userGbk, uint32_t connectTime,
                                uint32_t sessionToken);
TSha1Digest QuoteLoginProof(std::string_view userGbk, uint32_t connectTime,
                            uint32_t sessionToken);

}  // namespace qerno::service
