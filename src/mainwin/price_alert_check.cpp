/*
 * Watches quotes against the user's price limits and keeps the list of those limits on disk. An
 * alert is a fixed-size record with its limit in the 80-bit extended format, so the list is read
 * and written as raw records. Before use, AlertCodeIndex finds the instrument again by its stored
 * code, as its place in the code table may have changed. CheckPriceAlerts then compares limit and
 * quote as scaled integers; an alert that fires is shown, removed from the list and, if voice is
 * on, spoken.
 */
#include "mainwin/price_alert_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/market_clock.h"
#include "platform/delphi_format.h"
#include "platform/text_codec.h"
#include "quotechannel/login/voice_engine.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/code_table.h"
#include "quotechannel/store/quote_fields.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

std::vector<TPriceAlertItem> PriceAlerts;

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kMaxDecimals = 6;

// There is no range check here: the index must come from AlertCodeIndex.
std::string DisplayName(int codeIndex) {
  const channel::TCodeEntry& entry = channel::CodeTable[static_cast<size_t>(codeIndex)];
  return platform::GbkToUtf8(platform::FixedField(entry.Name, sizeof entry.Name));
}

}  // namespace

// Zero, infinity and NaN all become ten zero bytes, which read back as 0. For 2.5, frexp gives
// 0.625 and exponent 2, so the top bits of the mantissa are 101 and the biased exponent is 2 - 1 +
// 16383 = 16384.
std::array<uint8_t, 10> DoubleToExtended(double value) {
  std::array<uint8_t, 10> out{};
  if (value == 0 || !std::isfinite(value)) return out;
  const bool negative = std::signbit(value);
  int exponent = 0;
  // frexp gives 0.5 <= m < 1; the extended form keeps the leading 1 explicitly.
  const double mantissa = std::frexp(std::fabs(value), &exponent);
  const auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 64));
  const int biased = exponent - 1 + kExtendedBias;
  std::memcpy(out.data(), &bits, 8);
  const uint16_t top = static_cast<uint16_t>(biased | (negative ? 0x8000 : 0));
  std::memcpy(out.data() + 8, &top, 2);
  return out;
}

// Returns nothing for infinity, NaN or a number too large for a double. The mantissa is read as a
// 64-bit integer, hence the extra 63 in the exponent: 1.0 is stored as 2^63 with 16383, giving
// 2^63 * 2^-63.
std::optional<double> ExtendedToDouble(const std::array<uint8_t, 10>& bytes) {
  uint64_t bits = 0;
  uint16_t top = 0;
  std::memcpy(&bits, bytes.data(), 8);
  std::memcpy(&top, bytes.data() + 8, 2);
  const bool negative = (top & 0x8000) != 0;
  const int biased = top & 0x7FFF;
  if (biased == 0x7FFF) return std::nullopt;  // infinity or NaN
  if (bits == 0) return negative ? -0.0 : 0.0;
  const int exponent = (biased == 0 ? 1 : biased) - kExtendedBias - 63;
  const double value = std::ldexp(static_cast<double>(bits), exponent);
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Field and price aren't checked here; AlertCodeIndex does that at each use. The code is stamped
// last because it is looked up by CodeIndex.
TPriceAlertItem MakePriceAlert(uint16_t codeIndex, uint16_t field, uint16_t direction, double price) {
  TPriceAlertItem item{};
  item.CodeIndex = codeIndex;
  item.Field = field;
  item.Direction = direction;
  item.Price = DoubleToExtended(price);
  StampAlertCode(item);
  return item;
}

// Keeps the instrument's code beside its index, so that the alert can be found again after the
// table changes. With an invalid index the field stays zero, and AlertCodeIndex then goes by the
// index alone.
void StampAlertCode(TPriceAlertItem& alert) {
  alert.Unused2 = {};
  if (alert.CodeIndex >= channel::CodeCount || !channel::IsValidCodeIndex(alert.CodeIndex)) return;
  const channel::TCodeEntry& entry = channel::CodeTable[alert.CodeIndex];
  std::memcpy(alert.Unused2.data(), entry.Code, sizeof entry.Code);
}

// An alert saved with index 120 whose code now stands at 135 yields 135; the record itself isn't
// changed. A result also guarantees a readable price and a field in range, which CheckPriceAlerts
// relies on.
std::optional<int> AlertCodeIndex(const TPriceAlertItem& alert) {
  if (alert.CodeIndex >= kFirstForeignAlertCode) return std::nullopt;
  if (alert.Field < kFirstAlertField || alert.Field > kLastAlertField) return std::nullopt;
  if (!ExtendedToDouble(alert.Price)) return std::nullopt;
  const auto listed = [](int code) {
    return code >= 0 && code < channel::CodeCount && channel::IsValidCodeIndex(code) &&
           channel::CodeTable[static_cast<size_t>(code)].Name[0] != '\0';
  };
  const std::string stored = platform::FixedField(reinterpret_cast<const char*>(alert.Unused2.data()), alert.Unused2.size());
  if (stored.empty()) return listed(alert.CodeIndex) ? std::optional<int>(alert.CodeIndex) : std::nullopt;
  if (listed(alert.CodeIndex)) {
    const channel::TCodeEntry& entry = channel::CodeTable[alert.CodeIndex];
    if (platform::FixedField(entry.Code, sizeof entry.Code) == stored) return alert.CodeIndex;
  }
  // The stored code is compared above as raw bytes and converted only for this search. A failed
  // search is caught by the range test in listed.
  const int moved = channel::FindCodeIndex(platform::GbkToUtf8(stored));
  return listed(moved) ? std::optional<int>(moved) : std::nullopt;
}

// Only whole records count: a tail shorter than one record is dropped.
std::vector<TPriceAlertItem> DecodeAlertList(std::span<const uint8_t> bytes) {
  std::vector<TPriceAlertItem> alerts(bytes.size() / sizeof(TPriceAlertItem));
  if (!alerts.empty()) std::memcpy(alerts.data(), bytes.data(), alerts.size() * sizeof(TPriceAlertItem));
  return alerts;
}

// The refused flag lets a caller tell a file that was turned down from a list that is merely
// empty; LoadAlertList gives that difference up.
TAlertListRead ReadAlertList(const std::filesystem::path& file) {
  const platform::WholeFileRead read = platform::ReadWholeFileOrRefuse(file, kMaxAlertListBytes);
  TAlertListRead list;
  list.refused = read.Refused();
  if (read.Read()) {
    list.alerts = DecodeAlertList(std::span(reinterpret_cast<const uint8_t*>(read.bytes.data()), read.bytes.size()));
  }
  return list;
}

std::vector<TPriceAlertItem> LoadAlertList(const std::filesystem::path& file) { return ReadAlertList(file).alerts; }

// Returns false before writing if the list exceeds the size limit for reading or the existing file
// is one the reader would refuse. An empty list is written as an empty file.
bool SaveAlertList(const std::filesystem::path& file, const std::vector<TPriceAlertItem>& alerts) {
  if (alerts.size() > kMaxAlertListBytes / sizeof(TPriceAlertItem)) return false;
  if (platform::IsRefusedFile(file, kMaxAlertListBytes)) return false;
  std::string bytes(alerts.size() * sizeof(TPriceAlertItem), '\0');
  if (!alerts.empty()) std::memcpy(bytes.data(), alerts.data(), bytes.size());
  return platform::WriteFileAtomic(file, bytes);
}

// Puts a blank before each digit so that they are read one by one: "IF2406" becomes "IF 2 4 0 6".
// Bytes of multi-byte UTF-8 characters never fall in the digit range, so they stay whole.
std::string SpeakableName(std::string_view name) {
  std::string out;
  for (const char c : channel::TrimText(name)) {
    if (c >= '0' && c <= '9') out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

// The list is held by reference and shrinks as alerts fire. The default Speak tests the voice
// engine at each call, so the engine may be set up later.
TPriceAlertCheck::TPriceAlertCheck(std::vector<TPriceAlertItem>& alerts, TAlertTicker& ticker)
    : alerts_(alerts), ticker_(ticker) {
  Speak = [](const std::string& text) {
    if (channel::VoiceEnabled && channel::SpVoice) channel::SpVoice->Speak(text);
  };
}

// Handles at most one alert per call, the first in list order that fires, and returns true for it.
// Others that are due wait for the next call.
bool TPriceAlertCheck::CheckPriceAlerts() {
  for (size_t i = 0; i < alerts_.size(); ++i) {
    const TPriceAlertItem alert = alerts_[i];
    const std::optional<int> watched = AlertCodeIndex(alert);
    if (!watched) continue;
    const int code = *watched;
    const int field = alert.Field;
    const std::optional<double> price = ExtendedToDouble(alert.Price);
    // No quote has arrived for the instrument while every value of its record reads 0
    // (a fall alert would fire on that 0). Any one value is a quote: before the first
    // trade only the book may be filled.
    const channel::TQuoteRecord& quote = channel::QuoteTable[static_cast<size_t>(code)];
    const auto* values = reinterpret_cast<const uint8_t*>(&quote) + offsetof(channel::TQuoteRecord, Open);
    if (std::all_of(values, values + (sizeof quote - offsetof(channel::TQuoteRecord, Open)),
                    [](uint8_t b) { return b == 0; })) {
      continue;
    }

    // The quote cells take more than six decimals for none; so does the limit.
    int decimals = channel::CodeTable[static_cast<size_t>(code)].Decimals;
    if (decimals > kMaxDecimals) decimals = 0;
    const bool priceField = channel::IsPriceField(field);
    const double scale = priceField ? std::round(std::pow(10.0, decimals)) : 1.0;
    // Rounding matters: 0.29 * 100 comes out just below 29 and would be cut to 28.
    const double scaled = std::round(scale * *price);
    // Written as a negation so that NaN is skipped too; below 9e18 the value fits an int64_t.
    if (!(std::fabs(scaled) < 9e18)) continue;
    const auto limit = static_cast<int64_t>(scaled);
    const int64_t value = channel::GetQuoteField(code, field);
    // A price of 0 is none yet (no trade so far, an empty side of the book): a fall alert
    // must not take it for one. The change and its percentage are the last price's.
    const bool ofLast = field == channel::kFieldChange || field == channel::kFieldChangePercent;
    if (priceField && (ofLast ? quote.Last : value) == 0) continue;
    const bool rise = alert.Direction == 0;
    // A limit that is met exactly fires in both directions.
    if (rise ? !(limit <= value) : !(limit >= value)) continue;

    const std::string name = DisplayName(code);
    const std::string& caption = channel::QuoteFieldTitles[static_cast<size_t>(field)];
    const std::string text = platform::FormatDateTime("hh:nn:ss", platform::ServerNow()) + " " + name + " " +
                             caption + (rise ? ">=" : "<=") + platform::FloatToStr(*price);
    // This erases entry i, so what follows must use the local copies and not alerts_[i].
    ShowPriceAlert(text, i);

    if (channel::VoiceEnabled && VoiceChecked && VoiceChecked() && Speak) {
      // With two decimals a limit of 12.5 is spoken as "12.50", while the ticker text shows it
      // without padding.
      const std::string priceText = scale == 1.0 ? platform::FloatToStr(*price)
                                                  : platform::Format("%.*f", decimals, *price);
      Speak("警告,警告," + SpeakableName(name) + "," + caption + (rise ? "涨到," : "跌到,") + priceText);
    }
    return true;
  }
  return false;
}

// While the ticker is red, the new text is added after the caption already there, so an earlier
// alert isn't lost. The list is refreshed after the erase so that it is drawn without the fired
// alert.
void TPriceAlertCheck::ShowPriceAlert(const std::string& text, size_t index) {
  if (!ticker_.IsRed()) {
    ticker_.SetText(text, true);
  } else {
    ticker_.SetText(ticker_.HintCaption() + "  ;" + text, true);
  }
  if (index < alerts_.size()) alerts_.erase(alerts_.begin() + static_cast<std::ptrdiff_t>(index));
  if (RefreshAlertList) RefreshAlertList();
}

}  // namespace qerno::mainwin
