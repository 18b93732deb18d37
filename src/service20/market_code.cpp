/*
 * Keeps the code table in memory, reads and writes its file image, and applies changes to single
 * markets or codes. An image is a 6-byte header, then the market records, then each market's code
 * records at the offset its record names. The public methods take lock_ and work through the
 * *Locked helpers, which expect it to be held already. Look-ups and the Apply and Update methods
 * reach only markets in the view list, while loading, saving and SetMarketCodes ignore it. Names
 * are converted to Big5 in place when a market is read, and the market's converted flag records
 * that.
 */
#include "service20/market_code.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace qerno::service {
namespace {

constexpr uint16_t kCompositeSlot = 28;
// "套利组合" and "交易所" in GBK.
constexpr std::string_view kCompositeName = "\xCC\xD7\xC0\xFB\xD7\xE9\xBA\xCF";
constexpr std::string_view kExchangeSuffix = "\xBD\xBB\xD2\xD7\xCB\xF9";
// Bounds what a damaged or hostile file can make us read into memory.
constexpr size_t kMaxFileBytes = 256u * 1024 * 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Has no overflow check: more than 8 digits would push the first ones out of the value. The
// callers here pass exactly 4, which also makes their casts to 16 bits lossless.
std::optional<uint32_t> ParseHex(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// Drops a trailing "交易所" when it is a whole character run and something is left before it.
void StripExchangeSuffix(char (&field)[17]) {
  const std::string name = platform::FixedField(field, sizeof field);
  // A name that is nothing but the suffix is kept, since cutting it would leave the market without
  // a name.
  if (name.size() <= kExchangeSuffix.size()) return;
  const size_t cut = name.size() - kExchangeSuffix.size();
  if (std::string_view(name).substr(cut) != kExchangeSuffix) return;
  // The suffix must start on a character boundary, not inside a double-byte character.
  size_t pos = 0;
  while (pos < cut) pos += platform::IsGbkLeadByte(static_cast<uint8_t>(name[pos])) ? 2 : 1;
  // If the byte before the cut is the lead byte of a pair, the walk jumps from cut - 1 to cut + 1;
  // the match was then only a chance run of bytes and the name stays whole.
  if (pos != cut) return;
  platform::StoreFixedField(field, sizeof field, std::string_view(name).substr(0, cut));
}

}  // namespace

// The text puts the market first while the packed id has it in the low word, so the halves swap:
// "00010002" is market 1, index 2, and becomes 0x00020001.
uint32_t CodeIdFromHex(std::string_view text) {
  if (text.size() != 8) return kInvalidCodeId;
  const auto market = ParseHex(text.substr(0, 4));
  const auto index = ParseHex(text.substr(4, 4));
  if (!market || !index) return kInvalidCodeId;
  return MakeCodeId(static_cast<uint16_t>(*market), static_cast<uint16_t>(*index));
}

std::string CodeIdToHex(uint32_t id) {
  char text[9];
  std::snprintf(text, sizeof text, "%04X%04X", static_cast<unsigned>(CodeIdMarket(id)),
                static_cast<unsigned>(CodeIdIndex(id)));
  return std::string(text, 8);
}

// kinds_ takes its folder from fileName_, which works because the class declares fileName_ before
// kinds_; members are initialised in declaration order. A missing or unreadable file is no error
// and leaves the table empty.
TCodeHandler::TCodeHandler(const std::filesystem::path& fileName, bool changeLog)
    : fileName_(fileName.empty() ? platform::AppPath(kCodeTableFileName) : fileName),
      changeLog_(changeLog),
      kinds_(fileName_.parent_path() / kCodeKindFileName, false) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName_, ec)) return;
  auto bytes = platform::ReadWholeFile(fileName_, kMaxFileBytes);
  if (!bytes) return;
  try {
    LoadFromBuffer(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  } catch (const TCodeTableError&) {
    // The table is empty with version 0: the service will send a whole one at login.
  }
}

bool TCodeHandler::LoadFromBuffer(std::span<const uint8_t> image) {
  // Checked before anything is cleared, so a short image leaves the table as it was. LoadLocked
  // relies on it when it copies the header unchecked.
  if (image.size() < kCodeTableHeaderSize) return false;
  std::lock_guard guard(lock_);
  LoadLocked(image);
  return true;
}

// Validates the whole image before it copies any code records, and installs the markets only at
// the end. The old table is dropped first, so a throw leaves it empty. Expects lock_ held and at
// least a full header.
void TCodeHandler::LoadLocked(std::span<const uint8_t> image) {
  markets_.clear();
  dirty_ = false;
  uint32_t version = 0;
  uint16_t count = 0;
  std::memcpy(&version, image.data(), sizeof version);
  std::memcpy(&count, image.data() + 4, sizeof count);
  version_ = version;

  const uint64_t size = image.size();
  // Computed in 64 bits so that a large count or offset cannot wrap past the size check. With 2
  // markets the records end at 6 + 2 * 57 = 120, the lowest offset at which a code run may start.
  const uint64_t recordsEnd = kCodeTableHeaderSize + uint64_t{count} * sizeof(TMarketRecord57);
  bool damaged = recordsEnd > size;
  // Every market owns a run of code records of its own behind the market records. Runs
  // that start in the header, overlap or share records are refused like runs past the end:
  // such a file was not written by a save, and shared runs could make a small image claim
  // gigabytes.
  struct Run {
    uint64_t start;
    uint64_t end;
  };
  std::vector<Run> runs;
  std::vector<Market> markets(damaged ? 0 : count);
  for (size_t i = 0; i < count && !damaged; ++i) {
    Market& market = markets[i];
    std::memcpy(&market.record, image.data() + kCodeTableHeaderSize + i * sizeof(TMarketRecord57),
                sizeof(TMarketRecord57));
    TMarketRecord57& record = market.record;
    // The count is zeroed before the run check below, so whatever offset and codes the image gives
    // this slot are neither checked nor loaded.
    if (i == kCompositeSlot) {
      record.CodeCount = 0;
      platform::StoreFixedField(record.Name, sizeof record.Name, kCompositeName);
    }
    StripExchangeSuffix(record.Name);
    if (record.CodeCount == 0) continue;
    const uint64_t start = record.CodeOffset;
    const uint64_t end = start + uint64_t{record.CodeCount} * sizeof(TCodeRecord42);
    if (start < recordsEnd || end > size) damaged = true;
    runs.push_back({start, end});
  }
  // Once sorted by start, comparing neighbours is enough to find any overlap. Runs that merely
  // touch are accepted: 120 to 246 followed by 246 to 288 passes.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
  for (size_t i = 1; i < runs.size() && !damaged; ++i) {
    if (runs[i].start < runs[i - 1].end) damaged = true;
  }
  // Memory for codes is taken only now: the runs are known to be disjoint and inside the image, so
  // together they cannot exceed its size.
  for (size_t i = 0; i < markets.size() && !damaged; ++i) {
    Market& market = markets[i];
    const TMarketRecord57& record = market.record;
    if (record.CodeCount == 0) continue;
    market.codes.resize(record.CodeCount);
    std::memcpy(market.codes.data(), image.data() + record.CodeOffset,
                size_t{record.CodeCount} * sizeof(TCodeRecord42));
  }
  if (damaged) {
    version_ = 0;
    throw TCodeTableError(kCodeTableLoadError);
  }
  markets_ = std::move(markets);
}

void TCodeHandler::SaveToFile(uint32_t version, const std::filesystem::path& fileName) {
  std::lock_guard guard(lock_);
  SaveLocked(version, fileName);
}

// Builds the complete image in memory and then replaces the file in one step. Expects lock_ held;
// an empty fileName selects the handler's own file. version_ and dirty_ change only after a
// successful write, so a failed save can be repeated.
void TCodeHandler::SaveLocked(uint32_t version, const std::filesystem::path& fileName) {
  const std::filesystem::path& target = fileName.empty() ? fileName_ : fileName;
  const uint16_t count = static_cast<uint16_t>(markets_.size());
  std::string image(kCodeTableHeaderSize, '\0');
  std::memcpy(image.data(), &version, sizeof version);
  std::memcpy(image.data() + 4, &count, sizeof count);

  uint64_t offset = kCodeTableHeaderSize + uint64_t{count} * sizeof(TMarketRecord57);
  for (Market& market : markets_) {
    // With the traditional setting on, converted names are turned back in the table itself, not in
    // a copy. Clearing the flag lets the next GetMarket or GetCode convert them again.
    if (showTraditional_ && market.converted) {
      ConvertNameField(market.record.Name, sizeof market.record.Name, false);
      for (TCodeRecord42& code : market.codes) ConvertNameField(code.Name, sizeof code.Name, false);
      market.converted = false;
    }
    // The offset is summed in 64 bits but stored in 32, so a run starting beyond that range must
    // be refused, not truncated.
    if (offset > std::numeric_limits<uint32_t>::max()) {
      throw TCodeTableError(std::string(kCodeTableSaveError) + "code table too large");
    }
    // Count and offset are taken from the codes held here, because the values that came with a
    // record describe another layout. Two markets with 3 and 1 codes get offsets 120 and 120 + 3 *
    // 42 = 246.
    market.record.CodeCount = static_cast<uint16_t>(market.codes.size());
    market.record.CodeOffset = static_cast<uint32_t>(offset);
    offset += uint64_t{market.codes.size()} * sizeof(TCodeRecord42);
    image.append(reinterpret_cast<const char*>(&market.record), sizeof market.record);
  }
  // Must visit the markets in the same order as the loop above, or the offsets just written would
  // point at the wrong codes.
  for (const Market& market : markets_) {
    image.append(reinterpret_cast<const char*>(market.codes.data()),
                 market.codes.size() * sizeof(TCodeRecord42));
  }
  // Cleared so that an error left by an earlier call is not reported as the reason; EIO stands in
  // when the failure sets none, as with an empty target.
  errno = 0;
  if (target.empty() || !platform::WriteFileAtomic(target, image)) {
    const int err = errno != 0 ? errno : EIO;
    throw TCodeTableError(std::string(kCodeTableSaveError) + std::strerror(err));
  }
  version_ = version;
  dirty_ = false;
}

// The view list starts empty, so no market counts as enabled until SetViewList has named it.
bool TCodeHandler::EnabledLocked(uint16_t market) const { return viewList_.contains(market); }

// Converts the market's name and all its code names together. The flag prevents a second pass,
// which would treat Big5 bytes as GBK.
void TCodeHandler::ToBig5Locked(Market& market) {
  if (!showTraditional_ || market.converted) return;
  ConvertNameField(market.record.Name, sizeof market.record.Name, true);
  for (TCodeRecord42& code : market.codes) ConvertNameField(code.Name, sizeof code.Name, true);
  market.converted = true;
}

std::optional<TMarketRecord57> TCodeHandler::GetMarket(uint16_t market) {
  std::lock_guard guard(lock_);
  if (market >= markets_.size() || !EnabledLocked(market)) return std::nullopt;
  Market& slot = markets_[market];
  slot.record.Market = market;
  ToBig5Locked(slot);
  return slot.record;
}

std::optional<TCodeRecord42> TCodeHandler::GetCode(uint16_t market, uint16_t codeIndex) {
  std::lock_guard guard(lock_);
  if (market >= markets_.size() || !EnabledLocked(market)) return std::nullopt;
  Market& slot = markets_[market];
  // Tested before the conversion, so an index out of range does not cause a whole market to be
  // converted.
  if (codeIndex >= slot.codes.size()) return std::nullopt;
  ToBig5Locked(slot);
  TCodeRecord42& code = slot.codes[codeIndex];
  // The position in the table decides the numbers: the stored fields are overwritten, whatever the
  // file or the service put there.
  code.Market = market;
  code.CodeIndex = codeIndex;
  return code;
}

std::optional<TCodeRecord42> TCodeHandler::FindCode(uint16_t market, std::string_view code) const {
  std::lock_guard guard(lock_);
  if (market >= markets_.size() || !EnabledLocked(market)) return std::nullopt;
  // A linear scan in index order, so the lowest index wins when several records carry the same
  // text.
  for (const TCodeRecord42& record : markets_[market].codes) {
    if (platform::FixedField(record.Code, sizeof record.Code) == code) return record;
  }
  return std::nullopt;
}

uint16_t TCodeHandler::MarketCount() const {
  std::lock_guard guard(lock_);
  return static_cast<uint16_t>(markets_.size());
}

bool TCodeHandler::IsMarketEnabled(uint16_t market) const {
  std::lock_guard guard(lock_);
  return EnabledLocked(market);
}

// Replaces the whole set. Items that are not exactly four hexadecimal digits after trimming spaces
// are ignored: "0001, 001C,5" enables 1 and 28. Parsing is done before the lock is taken, and
// ViewList returns the text as given, ignored items included.
void TCodeHandler::SetViewList(std::string_view viewList) {
  std::unordered_set<uint16_t> markets;
  size_t start = 0;
  while (start <= viewList.size()) {
    size_t comma = viewList.find(',', start);
    if (comma == std::string_view::npos) comma = viewList.size();
    std::string_view item = viewList.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.size() == 4) {
      if (auto number = ParseHex(item)) markets.insert(static_cast<uint16_t>(*number));
    }
    start = comma + 1;
  }
  std::lock_guard guard(lock_);
  viewList_ = std::move(markets);
  viewText_ = std::string(viewList);
}

std::string TCodeHandler::ViewList() const {
  std::lock_guard guard(lock_);
  return viewText_;
}

// Works for disabled markets too, unlike ApplyCodeRecord, which raises the same counter.
bool TCodeHandler::IncMarketChangeCount(uint16_t market) {
  std::lock_guard guard(lock_);
  if (market >= markets_.size()) return false;
  ++markets_[market].record.ChangeCount;
  return true;
}

int TCodeHandler::SetMarketCodes(const TMarketRecord57& record,
                                 std::span<const TCodeRecord42> codes) {
  const uint16_t number = record.Market;
  // The count is a 16-bit field: a slot 0xFFFF would make it wrap to 0.
  if (number == 0xFFFF || codes.size() < record.CodeCount) return -1;
  std::lock_guard guard(lock_);
  // Slots between the old end and the new number come into being as zeroed records without codes.
  // The reference is taken after the resize, which may move the markets.
  if (number >= markets_.size()) markets_.resize(size_t{number} + 1);
  Market& market = markets_[number];
  // Code records beyond the record's own count are ignored.
  market.codes.assign(codes.begin(), codes.begin() + record.CodeCount);
  market.record = record;
  market.converted = false;
  dirty_ = true;
  return 0;
}

bool TCodeHandler::UpdateMarketCodes(const TMarketRecord57& record,
                                     std::span<const TCodeRecord42> codes) {
  const uint16_t number = record.Market;
  if (codes.size() < record.CodeCount) return false;
  std::lock_guard guard(lock_);
  if (number >= markets_.size() || !EnabledLocked(number)) return false;
  Market& market = markets_[number];
  const auto given = codes.first(record.CodeCount);
  // The sizes are compared first so that memcmp sees equal lengths, and an empty list never
  // reaches it.
  const bool codesDiffer =
      market.codes.size() != given.size() ||
      (!given.empty() && std::memcmp(market.codes.data(), given.data(), given.size_bytes()) != 0);
  if (std::memcmp(&market.record, &record, sizeof record) != 0) {
    market.record = record;
    dirty_ = true;
  }
  if (codesDiffer) market.codes.assign(given.begin(), given.end());
  market.converted = false;
  // A change in the market record alone is kept and marked dirty, but it neither saves the table
  // nor counts as a change to the caller.
  if (!codesDiffer) return false;
  dirty_ = true;
  try {
    // SaveToFile would lock the mutex a second time, which std::mutex does not allow. If the save
    // fails, version_ keeps its old value.
    SaveLocked(version_ + 1, {});
  } catch (const TCodeTableError&) {
    // The table in memory is current; the dirty flag stays set for the next save.
  }
  return true;
}

bool TCodeHandler::ApplyCodeRecord(const TCodeRecord42& record) {
  const uint16_t number = record.Market;
  const uint16_t index = record.CodeIndex;
  std::lock_guard guard(lock_);
  if (number >= markets_.size() || !EnabledLocked(number)) return false;
  Market& market = markets_[number];
  if (index >= market.codes.size()) return false;
  // A record identical in all 42 bytes stops here, before the change counter and the dirty flag
  // are touched.
  if (std::memcmp(&market.codes[index], &record, sizeof record) == 0) return false;
  market.codes[index] = record;
  ++market.record.ChangeCount;
  market.converted = false;
  dirty_ = true;
  return true;
}

// Fields are copied one by one because the code count and offset describe the codes held here,
// which this record does not bring. The change counter is taken over as sent, not incremented.
bool TCodeHandler::ApplyMarketRecord(const TMarketRecord57& record) {
  const uint16_t number = record.Market;
  std::lock_guard guard(lock_);
  if (number >= markets_.size() || !EnabledLocked(number)) return false;
  TMarketRecord57& target = markets_[number].record;
  std::memcpy(target.Name, record.Name, sizeof target.Name);
  target.Carried19 = record.Carried19;
  target.Carried20 = record.Carried20;
  target.Carried21 = record.Carried21;
  target.Carried23 = record.Carried23;
  target.Carried25 = record.Carried25;
  target.ChangeCount = record.ChangeCount;
  markets_[number].converted = false;
  dirty_ = true;
  return true;
}

uint32_t TCodeHandler::Version() const {
  std::lock_guard guard(lock_);
  return version_;
}

bool TCodeHandler::Dirty() const {
  std::lock_guard guard(lock_);
  return dirty_;
}

size_t TCodeHandler::TotalCodes() const {
  std::lock_guard guard(lock_);
  size_t total = 0;
  for (const Market& market : markets_) total += market.codes.size();
  return total;
}

bool TCodeHandler::ShowTraditional() const {
  std::lock_guard guard(lock_);
  return showTraditional_;
}

// Turning the setting on converts nothing yet; GetMarket and GetCode convert a market when it is
// next read.
void TCodeHandler::SetShowTraditional(bool on) {
  std::lock_guard guard(lock_);
  showTraditional_ = on;
}

}  // namespace qerno::service
