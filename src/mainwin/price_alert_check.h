#pragma once
// The user's price alerts (instrument, quote field, direction, limit) and the check the
// main timer runs every two seconds: the first alert reached goes on the scrolling ticker,
// which turns red, is read aloud when the voice is on, and leaves the list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

inline constexpr char kAlertListFile[] = "AlertList.dat";

#pragma pack(push, 1)
// One record of "AlertList.dat".
struct TPriceAlertItem {
  uint16_t CodeIndex;
  uint16_t Field;      // quote field id
  uint16_t Direction;  // 0 rise, otherwise fall
  uint16_t Unused1;
  std::array<uint8_t, 10> Price;  // 80-bit extended, in display units
  std::array<uint8_t, 6> Unused2;
};
#pragma pack(pop)
static_assert(sizeof(TPriceAlertItem) == 24);
static_assert(offsetof(TPriceAlertItem, Field) == 2);
static_assert(offsetof(TPriceAlertItem, Direction) == 4);
static_assert(offsetof(TPriceAlertItem, Price) == 8);
static_assert(offsetof(TPriceAlertItem, Unused2) == 18);

// Alert code indexes from here on belong to no instrument (the dialog hides them); 10000 is
// the last slot of the tables and an instrument like any other.
inline constexpr uint16_t kFirstForeignAlertCode = 10001;
// The file is whole records and nothing else, with no count, so any number of alerts fits
// it; the limit only keeps a stray huge file from taking the memory (some 11 million
// alerts, far beyond any list the dialog keeps).
inline constexpr size_t kMaxAlertListBytes = size_t{256} << 20;
// What the user is told when "AlertList.dat" is there but cannot be read whole.
inline constexpr char kAlertListRefused[] =
    "预警列表文件 AlertList.dat 过大或无法读取，已原样保留；本次运行中的预警不会写入该文件。";

// The 80-bit extended bytes of a value and back; nullopt for a NaN or infinity.
std::array<uint8_t, 10> DoubleToExtended(double value);
std::optional<double> ExtendedToDouble(const std::array<uint8_t, 10>& bytes);

// The quote fields an alert may watch.
inline constexpr uint16_t kFirstAlertField = 1;
inline constexpr uint16_t kLastAlertField = 27;

// An alert on the instrument of codeIndex; its code goes into the reserved bytes so that
// the alert keeps its instrument when the code table is reordered.
TPriceAlertItem MakePriceAlert(uint16_t codeIndex, uint16_t field, uint16_t direction, double price);
void StampAlertCode(TPriceAlertItem& alert);

// The slot of the instrument an alert watches now: found again by the stored code when the
// code table moved it (records without a code keep their slot). nullopt for records that
// are kept but never shown nor checked: no listed instrument, a field outside 1..27, a
// limit that is no finite number.
std::optional<int> AlertCodeIndex(const TPriceAlertItem& alert);

// The alerts the user keeps; GUI thread only.
extern std::vector<TPriceAlertItem> PriceAlerts;

// The whole records of a list's bytes (a partial tail is dropped).
std::vector<TPriceAlertItem> DecodeAlertList(std::span<const uint8_t> bytes);
// "AlertList.dat" of the program folder: its whole records, none when it is missing. A
// file that is there but cannot be read whole (too large, unreadable, no regular file) is
// refused: no alerts, refused set, and the file is the user's to keep.
struct TAlertListRead {
  std::vector<TPriceAlertItem> alerts;
  bool refused = false;
};
TAlertListRead ReadAlertList(const std::filesystem::path& file);
std::vector<TPriceAlertItem> LoadAlertList(const std::filesystem::path& file);
// Writes the list; false, the file untouched, when the file there is one ReadAlertList
// refuses (a list never read is never replaced) or the list is larger than it reads.
bool SaveAlertList(const std::filesystem::path& file, const std::vector<TPriceAlertItem>& alerts);

// A name for the speech engine: trimmed, a blank before every digit so digits are read one
// by one.
std::string SpeakableName(std::string_view name);

// The ticker of the status bar (CoolScrollingText1) and its panel plHint.
class TAlertTicker {
 public:
  virtual ~TAlertTicker() = default;
  virtual bool IsRed() const = 0;
  // The ticker's whole text; red turns it red.
  virtual void SetText(const std::string& text, bool red) = 0;
  virtual std::string HintCaption() const = 0;
};

class TPriceAlertCheck {
 public:
  TPriceAlertCheck(std::vector<TPriceAlertItem>& alerts, TAlertTicker& ticker);

  // CheckPriceAlerts: at most one alert fires. True when one did.
  bool CheckPriceAlerts();
  // Puts an alert text on the ticker and removes alert `index`.
  void ShowPriceAlert(const std::string& text, size_t index);

  // The price-alert dialog's CheckBox_Voice.
  std::function<bool()> VoiceChecked;
  // Speaks asynchronously; the default is the login window's engine while the voice is
  // enabled.
  std::function<void(const std::string&)> Speak;
  // TfrmPriceAlert.RefreshAlertList.
  std::function<void()> RefreshAlertList;

 private:
  std::vector<TPriceAlertItem>& alerts_;
  TAlertTicker& ticker_;
};

}  // namespace qerno::mainwin
