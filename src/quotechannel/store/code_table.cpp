/*
 * Rebuilds the in-memory code table from its files and answers look-ups on it by linear scan.
 * LoadCodeTable clears the table, copies the fixed-size records in, applies the user's replacement
 * names and places the composites last. The look-ups convert their UTF-8 argument to GBK once and
 * compare it with the raw fields, so they need CodeTable and CodeCount loaded first.
 */
#include "quotechannel/store/code_table.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/market_clock.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/composite.h"
#include "quotechannel/store/history_files.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::channel {

namespace fs = std::filesystem;

std::array<uint8_t, kCodeKindBufferBytes> CodeKindBuffer{};
size_t CodeKindBytes = 0;

namespace {

// The first `limit` bytes of a program-folder file, which is created empty when missing.
std::string ReadOrCreate(const char* name, size_t limit) {
  fs::path path = platform::AppPath(name);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    platform::WriteFileAtomic(path, {});
    return {};
  }
  return ReadFileHead(path, limit);
}

// Keeps the look-up loops within the slots whatever CodeCount holds; a negative count gives an
// empty loop.
int32_t SlotLimit() { return std::clamp<int32_t>(CodeCount, 0, kCodeSlots); }

}  // namespace

void LoadCodeTable() {
  LoadTitleIni();
  CodeTable.fill(TCodeEntry{});
  const std::string codes = ReadOrCreate("CodeTableEx.dat", kCodeFileMaxBytes);
  // The division drops a partial record at the end: 100 bytes give 3 records.
  CodeCount = static_cast<int32_t>(codes.size() / kCodeFileRecordBytes);

  const std::string kinds = ReadOrCreate("CodeType.dat", kCodeKindBufferBytes);
  CodeKindBuffer.fill(0);
  // Fits because the read was limited to the buffer's size; after a shorter file the rest stays
  // zero.
  std::memcpy(CodeKindBuffer.data(), kinds.data(), kinds.size());
  CodeKindBytes = kinds.size();

  platform::MemIniFile names(platform::AppPath("namechange.ini"));
  for (int32_t r = 0; r < CodeCount; ++r) {
    const char* record = codes.data() + static_cast<size_t>(r) * kCodeFileRecordBytes;
    TCodeEntry& entry = CodeTable[static_cast<size_t>(r)];
    const std::string shortName = platform::FixedField(record, 8);
    const std::string_view trimmed = TrimText(shortName);
    if (!trimmed.empty()) {
      // A name without a replacement is stored untrimmed, so FindCodeByName has to trim the stored
      // field.
      std::string name = shortName;
      const std::string key = platform::GbkToUtf8(trimmed);
      if (names.ValueExists("Namechange", key)) {
        name = platform::Utf8ToGbk(names.ReadString("Namechange", key, ""));
      }
      std::string_view cut = platform::CutGbk(name, kMaxDisplayNameBytes);
      std::memcpy(entry.Name, cut.data(), cut.size());
    }
    // Copied raw from TradeCode on, so the fields this block covers must lie in TCodeEntry in the
    // file's order.
    std::memcpy(entry.TradeCode, record + 8, kCodeEntryFileBytes);
  }
  // Has to follow the loop, which would overwrite the composites' slots; they also copy session
  // minutes from their leg's entry.
  LoadCompositeCodes();
}

int FindCodeIndex(std::string_view code) {
  const std::string wanted = platform::Utf8ToGbk(code);
  for (int32_t i = 0; i < SlotLimit(); ++i) {
    const TCodeEntry& entry = CodeTable[static_cast<size_t>(i)];
    if (platform::FixedField(entry.Code, sizeof entry.Code) == wanted) return i;
  }
  return -1;
}

int FindCodeByTradeCode(std::string_view text) {
  // The converted text is a temporary, so the trimmed part is copied into a string of its own.
  const std::string wanted(TrimText(platform::Utf8ToGbk(text)));
  for (int32_t i = 0; i < SlotLimit(); ++i) {
    const TCodeEntry& entry = CodeTable[static_cast<size_t>(i)];
    if (TrimText(platform::FixedField(entry.TradeCode, sizeof entry.TradeCode)) == wanted) return i;
  }
  return -1;
}

int FindCodeByName(std::string_view name) {
  const std::string wanted = platform::Utf8ToGbk(name);
  for (int32_t i = 0; i < SlotLimit(); ++i) {
    const TCodeEntry& entry = CodeTable[static_cast<size_t>(i)];
    if (TrimText(platform::FixedField(entry.Name, sizeof entry.Name)) == wanted) return i;
  }
  return -1;
}

std::string WidenContractCode(std::string_view code) {
  const size_t firstDigit = code.find_first_of("0123456789");
  if (firstDigit == std::string_view::npos) return std::string(code);
  const std::string_view digits = code.substr(firstDigit);
  const bool yearMonth = digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) {
                           return c >= '0' && c <= '9';
                         });
  if (!yearMonth) return std::string(code);
  // The contract's decade is the market's (the server's clock), not the PC calendar's.
  const platform::LocalDateTime now = platform::ServerLocalNow();
  // In 2027 the expression 2027 / 10 % 10 gives 2, so "IF701" becomes "IF2701".
  const char tensOfYear = static_cast<char>('0' + (now.year / 10) % 10);
  std::string out(code.substr(0, firstDigit));
  out += tensOfYear;
  out += digits;
  return out;
}

}  // namespace qerno::channel
