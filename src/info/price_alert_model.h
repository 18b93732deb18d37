#pragma once
// The price-alert dialog without its widgets: the list of alerts as rows, adding, changing
// and deleting them on the common and the detailed page, the reference values, and the
// checks and texts of the two SMS registrations. Everything runs on the GUI thread; the
// network requests themselves are sms_alert_requests'.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/price_alert_check.h"
#include "quotechannel/store/cell_format.h"

namespace qerno::info {

inline constexpr char kPriceAlertCaption[] = "价格预警设置";
inline constexpr char kTelPriceAlertFile[] = "TelPriceAlert.INI";
// The last price: the field of the common page's range alerts and of web SMS alerts.
inline constexpr uint16_t kLastPriceField = 20;
// The common page's instrument when it was opened from no instrument; such alerts never
// fire, so they are refused.
inline constexpr uint16_t kNoInstrumentCode = 65535;

enum class TAlertPage { kCommon, kDetailed };
// The controls a message hands the focus to.
enum class TAlertControl { kList, kPrice, kUpper, kLower, kPhone, kPhone6840, kDate, kDate6840 };

// Message boxes and focus, answered by the view (or a test).
class TAlertPrompts {
 public:
  virtual ~TAlertPrompts() = default;
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  virtual void Focus(TAlertControl control) = 0;
};

// A limit as typed: a plain decimal number ("3456.5", "-2", "1e3"), blanks around allowed.
// nullopt for anything else (words, "nan", "inf", hexadecimal, out of range) and for -1,
// which the dialog has always read as "no number".
std::optional<double> ParseAlertLimit(std::string_view text);
// The shortest general form (15 digits at most) with "." whatever the locale: 3456.5, 65000.
std::string AlertLimitText(double value);
// A phone number: 1 to 20 ASCII digits, nothing else.
bool IsPhoneNumber(std::string_view text);
// "yyyymmdd" of a calendar day.
struct TAlertDate {
  int year = 0, month = 0, day = 0;
  int32_t Number() const { return year * 10000 + month * 100 + day; }
};
TAlertDate TodayAlertDate();
TAlertDate TomorrowAlertDate();

// The web SMS service's answer as the text the user reads.
std::string WebSmsReplyText(std::string_view body);
// The quote server's answer to request 61 as the text the user reads.
std::string ServerSmsReplyText(std::string_view line);

class TPriceAlertModel {
 public:
  struct TRow {
    size_t alert = 0;  // index into the alert list
    std::string name, kind, condition, limit;
  };

  TPriceAlertModel(std::vector<mainwin::TPriceAlertItem>& alerts, TAlertPrompts& prompts);

  // Creation: the settings of "SiteInfo.ini" and "TelPriceAlert.INI". Destruction writes them.
  void LoadSettings();
  void SaveSettings() const;

  // The detailed page's lists: one line per code index, and the titles of fields 1..27.
  std::vector<std::string> CodeLines() const;
  std::vector<std::string> KindLines() const;

  // Each time the dialog is shown, with the instrument in focus (-1: none).
  void Show(int32_t currentCode);
  // Activation and each change of the list.
  void RefreshAlertList();

  // The reference labels, refreshed every second while the dialog is active.
  std::string ReferenceText(channel::TColor& color) const;   // detailed page
  std::string LastPriceText(channel::TColor& color) const;   // common page
  void ReferenceClick();
  void LastPriceClick();

  void AddDetailed();
  void AddCommon();
  void Modify();
  void DeleteSelected();
  void SelectRow(int row);

  // Checks the web SMS registration of the selected alert; its URL, or nullopt after the
  // message that says why.
  std::optional<std::string> WebSmsUrl();
  // Checks the server SMS registration of the selected alert; its request line (CR LF
  // ended), or nullopt after the message that says why.
  std::optional<std::string> ServerSmsLine(std::string_view userName);

  // The dialog's state as its controls show it.
  TAlertPage Page = TAlertPage::kCommon;
  int CodeLine = -1;  // the code index chosen on the detailed page
  int KindLine = 19;  // field - 1
  int Direction = 0;  // 0 ">=", 1 "<="
  std::string PriceText, UpperText, LowerText;
  std::string InstrumentCaption;  // "预警品种：..."
  std::string SelectionCaption;   // "选择：..."
  std::vector<TRow> Rows;
  int SelectedRow = -1;
  bool VoiceAlert = false;
  std::string Phone6840, TopUpAddress, WebPrefix, WebPhone;
  TAlertDate WebDate, ServerDate;

  int32_t CommonCode() const { return commonCode_; }

 private:
  bool ReadLimit(const std::string& text, TAlertControl control, double& limit);
  const mainwin::TPriceAlertItem* SelectedAlert(bool tellUser);
  void Append(int code, uint16_t field, uint16_t direction, double limit);

  std::vector<mainwin::TPriceAlertItem>& alerts_;
  TAlertPrompts& prompts_;
  int32_t commonCode_ = -1;
};

}  // namespace qerno::info
