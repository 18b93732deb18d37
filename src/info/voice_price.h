#pragma once
// The voice price read-out without its widgets: one quote field of one chosen instrument
// spoken on change (mode 0, fed by the live items) or every VoiceTime seconds (mode 1).
// Values are read into copies with 64-bit arithmetic; the quote table is never written.
#include <cstdint>
#include <functional>
#include <string>

#include "quotechannel/store/quote_records.h"

namespace qerno::info {

inline constexpr char kVoiceConfigFile[] = "VoicePriceConfig.ini";
inline constexpr int32_t kNoVoiceValue = -999'999'999;
inline constexpr int kMinVoiceSeconds = 5;
inline constexpr int kMaxVoiceSeconds = 600'000;
inline constexpr int kVoiceFieldCount = 27;  // fields 1..27 may be read out

struct TVoiceSettings {
  int mode = 0;       // 0 即时报价, 1 定时报价
  int codeType = 19;  // field - 1, 0..26
  bool selName = true;
  bool selType = true;
  int voiceTime = 10;  // seconds, 5..600000

  // Read from "VoicePriceConfig.ini" with every value brought into its range.
  void Load();
  bool Save() const;
  void Clamp();
};

// The field's value of the instrument, or kNoVoiceValue for a code index outside 0..10000;
// -1 for field 0 and ids above 35. Results that do not fit 32 bits are saturated.
int64_t VoiceFieldValue(int32_t codeIndex, uint32_t fieldId);
// 3250 with 1 decimal is "325.0"; -5 with 2 is "-0.05".
std::string VoicePriceText(int64_t value, int decimals);
// " name title value", each part after one blank, as the settings choose.
std::string ComposeVoiceText(int32_t codeIndex, int fieldId, int64_t value, const TVoiceSettings& settings);

class TVoicePriceModel {
 public:
  TVoiceSettings Settings;
  bool VoiceOn = true;
  int32_t VoiceCode = -1;
  // The widget is shown: nothing is spoken while it is hidden.
  bool Shown = false;

  // The engine: usable, speaking now, and the asynchronous speak.
  std::function<bool()> Ready;
  std::function<bool()> Busy;
  std::function<void(const std::string&)> Speak;

  // Mode 0: a live item, after it was applied.
  void QueueQuoteText(const channel::TQuoteUpdateItem& item);
  // Every second: speaks the pending text of mode 0.
  void PendingTick();
  // Every VoiceTime seconds: mode 1.
  void TimedTick();

  std::string Hint() const;
  std::string SelectCaption(int32_t currentCode) const;
  std::string ClearCaption() const;
  bool ClearEnabled() const { return VoiceCode >= 0; }

  const std::string& PendingText() const { return pending_; }
  bool HasPending() const { return hasPending_; }

 private:
  bool CanSpeak() const;

  std::string pending_;
  bool hasPending_ = false;
  std::string last_;
};

}  // namespace qerno::info
