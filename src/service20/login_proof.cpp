/*
 * Loads fixed-size user records into a table searchable by name, and separately builds the text
 * and SHA-1 digest of a login proof. The constructor fills the table completely before entering
 * any name, because the name list is given the addresses of records inside it.
 */
#include "service20/login_proof.h"

#include <cstdio>
#include <fstream>

#include "platform/text_codec.h"

namespace qerno::service {
namespace {

// A user file is a small table; anything much larger is not one.
constexpr uintmax_t kMaxUserFileSize = 16u * 1024 * 1024;

}  // namespace

TSimpleUserCheck::TSimpleUserCheck(const std::optional<std::filesystem::path>& userFile) {
  if (!userFile) return;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(*userFile, error);
  // The upper bound is tested before the table is sized from the file length; the division below
  // drops a partial record, so 300 bytes give 2 records.
  if (error || size < kUserRecordSize || size > kMaxUserFileSize) return;
  std::ifstream in(*userFile, std::ios::binary);
  const size_t records = static_cast<size_t>(size / kUserRecordSize);
  table_.resize(records);
  size_t read = 0;
  while (read < records &&
         in.read(reinterpret_cast<char*>(table_[read].data()), kUserRecordSize)) {
    ++read;
  }
  // The file may have shrunk since its size was taken: keep whole records only.
  table_.resize(read);
  // From here on the table must not be resized, or the addresses given to users_ would dangle.
  for (const TUserRecord& record : table_) {
    const std::string name = platform::GbkToUtf8(
        platform::FixedField(reinterpret_cast<const char*>(record.data()), kUserNameSize));
    users_.Add(name, &record, true, false);
  }
}

void TSimpleUserCheck::HashString(std::string_view text, TSha1Digest& digest) const {
  TSecHash hash;
  hash.HashString(text, digest);
}

const TUserRecord* TSimpleUserCheck::FindUser(std::string_view name) {
  return users_.Find(name, false);
}

std::string QuoteLoginProofText(std::string_view userGbk, uint32_t connectTime,
                                uint32_t sessionToken) {
  // Sixteen digits plus the terminating NUL: 1 and 0xAB give "00000001000000AB".
  char numbers[17];
  std::snprintf(numbers, sizeof numbers, "%08X%08X", connectTime, sessionToken);
  return std::string(userGbk) + numbers;
}

TSha1Digest QuoteLoginProof(std::string_view userGbk, uint32_t connectTime,
                            uint32_t sessionToken) {
  TSha1Digest digest{};
  TSecHash().HashString(QuoteLoginProofText(userGbk, connectTime, sessionToken), digest);
  return digest;
}

}  // namespace qerno::service
