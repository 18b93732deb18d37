/*
 * Turns one quote field of one instrument into text and hands it to a speech callback. In mode 0
 * QueueQuoteText puts the text of a matching live item into a single waiting slot, and PendingTick
 * speaks it once the engine is free. In mode 1 TimedTick reads the value from the quote table and
 * speaks it directly. Both modes pass the CanSpeak gate and build their text with
 * ComposeVoiceText. Settings count fields from 0 and the quote functions from 1, hence the
 * codeType + 1 in both paths.
 */
#include "info/voice_price.h"

#include <algorithm>
#include <limits>

#include "mainwin/price_alert_check.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::info {

namespace {

constexpr char kSection[] = "Config";
constexpr int kMaxDecimals = 6;

// Limits a 64-bit result to the 32-bit range but keeps the wide type: 3,000,000,000 becomes
// 2,147,483,647.
int64_t Saturate(int64_t value) {
  return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Indexes the table without a check, so callers must test the code with IsValidCodeIndex first.
std::string NameOf(int32_t code) {
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(code)];
  return platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

std::string TrimmedName(int32_t code) { return std::string(channel::TrimText(NameOf(code))); }

}  // namespace

// A bad mode or codeType falls back to its default, while voiceTime moves to the nearest bound:
// codeType 40 becomes 19, voiceTime 2 becomes 5.
void TVoiceSettings::Clamp() {
  if (mode != 0 && mode != 1) mode = 0;
  if (codeType < 0 || codeType >= kVoiceFieldCount) codeType = 19;
  voiceTime = std::clamp(voiceTime, kMinVoiceSeconds, kMaxVoiceSeconds);
}

void TVoiceSettings::Load() {
  const platform::IniFile ini(platform::AppPath(kVoiceConfigFile));
  mode = ini.ReadInteger(kSection, "VoiceMode", 0);
  codeType = ini.ReadInteger(kSection, "CodeType", 19);
  selName = ini.ReadBool(kSection, "SelName", true);
  selType = ini.ReadBool(kSection, "SelType", true);
  voiceTime = ini.ReadInteger(kSection, "VoiceTime", 10);
  // The file may hold any number; after this, codeType + 1 lies within the 1..27 that
  // ComposeVoiceText accepts.
  Clamp();
}

bool TVoiceSettings::Save() const {
  platform::IniFile ini(platform::AppPath(kVoiceConfigFile));
  bool written = ini.WriteInteger(kSection, "VoiceMode", mode);
  written = ini.WriteInteger(kSection, "CodeType", codeType) && written;
  written = ini.WriteBool(kSection, "SelName", selName) && written;
  written = ini.WriteBool(kSection, "SelType", selType) && written;
  return ini.WriteInteger(kSection, "VoiceTime", voiceTime) && written;
}

int64_t VoiceFieldValue(int32_t codeIndex, uint32_t fieldId) {
  if (!channel::IsValidCodeIndex(codeIndex)) return kNoVoiceValue;
  if (fieldId == 0 || fieldId > 35) return -1;
  // A copy: the read-out never changes what the quote screens show.
  channel::TQuoteRecord q = channel::QuoteTable[static_cast<size_t>(codeIndex)];
  // Widening one operand first makes the subtraction run in 64 bits, where it cannot overflow.
  const int64_t deltaOI = int64_t{q.OpenInterest} - q.PrevOpenInterest;
  switch (fieldId) {
    case 1: return q.Open;
    case 2: return q.PrevClose;
    case 3: {
      // Fields of the packed record are copied before they are compared.
      const int32_t high = q.High;
      const int32_t last = q.Last;
      // The last price counts when it is above the stored high: High 3250 and Last 3262 give 3262.
      return std::max(high, last);
    }
    case 4: return q.Low;
    case 5: return q.BidPrice1;
    case 6: return q.AskPrice1;
    case 7: return q.BidVolume1;
    case 8: return q.AskVolume1;
    case 9: return q.BidPrice2;
    case 10: return q.AskPrice2;
    case 11: return q.BidVolume2;
    case 12: return q.AskVolume2;
    case 13: return q.BidPrice3;
    case 14: return q.AskPrice3;
    case 15: return q.BidVolume3;
    case 16: return q.AskVolume3;
    case 17: return q.Volume;
    case 18: return q.Amount;
    case 19: return q.OpenInterest;
    case 20: return q.Last;
    case 21: return q.PrevSettle != 0 ? q.PrevSettle : q.PrevClose;
    case 22: return q.Settle;
    case 23: return q.InnerVolume;
    case 24: return q.OuterVolume;
    case 25: return q.LastVolume;
    case 26: {
      // For kinds above 10 the change is measured from the previous close. The assignment touches
      // only the local copy.
      if (channel::CodeTable[static_cast<size_t>(codeIndex)].Kind > 10) q.PrevSettle = q.PrevClose;
      // Without a reference price or a last price there is no change to report; subtracting anyway
      // would give a whole price as the change.
      if (q.PrevSettle == 0 || q.Last <= 0) return 0;
      return Saturate(int64_t{q.Last} - q.PrevSettle);
    }
    case 29: return Saturate(deltaOI);
    // With Volume 100 and open interest up from 500 to 540, this gives (100 + 40) / 2 = 70 and
    // field 31 gives (100 - 40) / 2 = 30. Odd sums are cut towards zero.
    case 30: return q.PrevOpenInterest > 0 ? Saturate((int64_t{q.Volume} + deltaOI) / 2) : 0;
    case 31: return q.PrevOpenInterest > 0 ? Saturate((int64_t{q.Volume} - deltaOI) / 2) : 0;
    case 33: {
      const int64_t bids = int64_t{q.BidVolume1} + q.BidVolume2 + q.BidVolume3;
      const int64_t asks = int64_t{q.AskVolume1} + q.AskVolume2 + q.AskVolume3;
      // The size of the difference only: bids 30 and asks 50 give 20, as do bids 50 and asks 30.
      return Saturate(bids > asks ? bids - asks : asks - bids);
    }
    case 35: return q.PrevOpenInterest;
    default: return 0;  // 27, 28, 32, 34
  }
}

std::string VoicePriceText(int64_t value, int decimals) {
  if (decimals <= 0) return std::to_string(value);
  const bool negative = value < 0;
  // The magnitude as an unsigned number: no overflow for the most negative value.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Zeros in front guarantee a digit before the point: 7 with 3 decimals becomes "0007", then
  // "0.007".
  if (digits.size() < static_cast<size_t>(decimals) + 1) digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
  return negative ? "-" + digits : digits;
}

std::string ComposeVoiceText(int32_t codeIndex, int fieldId, int64_t value, const TVoiceSettings& settings) {
  if (!channel::IsValidCodeIndex(codeIndex) || fieldId < 1 || fieldId > kVoiceFieldCount) return {};
  int decimals = channel::CodeTable[static_cast<size_t>(codeIndex)].Decimals;
  // More than six decimals are treated as none, not cut to six.
  if (decimals > kMaxDecimals) decimals = 0;
  // Only price fields are scaled by the decimals; volumes and other counts are spoken as whole
  // numbers.
  const std::string valueText = channel::IsPriceField(fieldId) ? VoicePriceText(value, decimals) : std::to_string(value);
  std::string text;
  if (settings.selName) text += " " + mainwin::SpeakableName(NameOf(codeIndex));
  if (settings.selType) text += " " + channel::QuoteFieldTitles[static_cast<size_t>(fieldId)];
  return text + " " + valueText;
}

// Ready is tested before it is called, because calling an empty std::function throws. Busy is not
// needed here: the ticks take a missing one as an idle engine.
bool TVoicePriceModel::CanSpeak() const { return VoiceOn && Shown && Ready && Ready() && Speak; }

void TVoicePriceModel::QueueQuoteText(const channel::TQuoteUpdateItem& item) {
  if (!CanSpeak() || Settings.mode != 0 || VoiceCode < 0) return;
  if (item.CodeIndex != VoiceCode || item.FieldId != Settings.codeType + 1) return;
  const std::string text = ComposeVoiceText(item.CodeIndex, item.FieldId, item.Value, Settings);
  // A different text replaces the one that waits, so if the price passes 3251 and 3252 while the
  // engine is busy, only 3252 is spoken.
  if (text.empty() || (hasPending_ && text == pending_)) return;
  if (text == last_) {
    // Back at what was said last: what waits is no longer true.
    hasPending_ = false;
    pending_.clear();
    return;
  }
  pending_ = text;
  hasPending_ = true;
}

void TVoicePriceModel::PendingTick() {
  // While the engine is busy the text stays in its slot and a later tick tries again.
  if (!CanSpeak() || !hasPending_ || (Busy && Busy())) return;
  hasPending_ = false;
  Speak(pending_);
  // QueueQuoteText compares new texts with this one to avoid saying the same thing twice. pending_
  // keeps its text, so hasPending_ alone tells whether something waits.
  last_ = pending_;
}

void TVoicePriceModel::TimedTick() {
  // A tick that meets a busy engine is dropped, not queued; the next one reads a fresh value. An
  // unchanged value is spoken again, since last_ plays no part in this mode.
  if (!CanSpeak() || Settings.mode < 1 || VoiceCode < 0 || (Busy && Busy())) return;
  const int field = Settings.codeType + 1;
  const int64_t value = VoiceFieldValue(VoiceCode, static_cast<uint32_t>(field));
  if (value == kNoVoiceValue) return;
  const std::string text = ComposeVoiceText(VoiceCode, field, value, Settings);
  if (!text.empty()) Speak(text);
}

std::string TVoicePriceModel::Hint() const {
  if (VoiceCode < 0 || !channel::IsValidCodeIndex(VoiceCode)) return "语音报价";
  return TrimmedName(VoiceCode) + "语音报价";
}

// Names the instrument passed in, whereas Hint and ClearCaption name the one already chosen for
// the read-out.
std::string TVoicePriceModel::SelectCaption(int32_t currentCode) const {
  if (currentCode < 0 || !channel::IsValidCodeIndex(currentCode)) return "选择当前品种语音报价";
  return "选择" + TrimmedName(currentCode) + "语音报价";
}

std::string TVoicePriceModel::ClearCaption() const {
  if (VoiceCode < 0 || !channel::IsValidCodeIndex(VoiceCode)) return "清除选择品种语音报价";
  return "清除" + TrimmedName(VoiceCode) + "语音报价";
}

}  // namespace qerno::info
