#pragma once
// What the data replies hand to the information services and the quote-table lists: the
// news lists as data, the login notice and the program download as decisions, and the
// ranking-list file. The windows that show them belong to later subsystems, which
// implement IInfoServices and register it with the reply dispatcher.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotechannel/store/quote_records.h"

namespace qerno::channel {

// --- News ---------------------------------------------------------------------------------
inline constexpr const char* kNoCompanyNewsLine = "F11新闻暂无，请切换回F10新闻";
inline constexpr const char* kAllNewsCategory = "全部新闻";
inline constexpr const char* kOtherNewsCategory = "其它";
inline constexpr size_t kMaxNewsCategoryBytes = 14;  // GBK bytes of one category caption

// What every headline list of the main form shows after a news directory.
struct TNewsListFill {
  std::vector<std::string> Lines;  // in the order they are added
  // The list's selected index becomes the greater of its current one and 0.
  bool SelectFirst = false;
};

// The directory's lines split at CR LF or LF (GBK converted to UTF-8); a last line without
// its break counts, an empty tail does not.
std::vector<std::string> NewsDirectoryLines(std::string_view gbkText);

// Mode 0: every line, last to first. Any other mode: last down to the second (the first
// is the company header); an empty result then holds kNoCompanyNewsLine.
TNewsListFill NewsListFill(const std::vector<std::string>& directory, int companyNewsMode);

// Entries of the news category box: kAllNewsCategory, then per line the caption (from the
// fourth character on, trimmed, up to a ':' and trimmed again) when it is at most 14 GBK
// bytes, not yet in the box's text and free of every black-listed word; kOtherNewsCategory
// last. An empty caption is not an entry.
std::vector<std::string> NewsCategoryEntries(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& blackList);

// --- Login notice ------------------------------------------------------------------------
inline constexpr const char* kLoginNoticeTitle = "登录通知";
inline constexpr const char* kExpiryTitle = "到期提醒";
inline constexpr const char* kExpiryPhrase = "天就要过期，请尽快与管理员联系";

enum class TNoticeAction {
  kNone,            // not shown (empty, or beginning with ':')
  kExpiryBox,       // message box kExpiryTitle
  kOpenUrl,         // the address goes to the desktop's URL opener
  kNotifyWithLink,  // notice window in link mode; a click opens Url the same way
  kMessageBox,      // message box kLoginNoticeTitle
  kNotify,          // notice window, plain text
};

struct TNoticeDecision {
  TNoticeAction Action = TNoticeAction::kNone;
  std::string Text;  // UTF-8
  std::string Url;   // an http or https address, for kOpenUrl and kNotifyWithLink
};

// The first http:// or https:// address in the text (scheme matched in any case, written
// lower case), up to a blank, a control character, a quote or an angle bracket; "" when
// there is none with something after the scheme.
std::string FindWebAddress(std::string_view text);

TNoticeDecision DecideLoginNotice(std::string_view text, bool infoForm);

// --- Program download --------------------------------------------------------------------
inline constexpr const char* kDownloadFileName = "Qnsetup.exe";
inline constexpr const char* kDownloadTitle = "程序升级";
inline constexpr const char* kDownloadFailedText = "服务器上现在不提供下载，请稍后再试！";

// The message after a download: the failure text, or where the saved setup program is.
// The program never starts it; the user runs it after leaving.
std::string DownloadFinishedText(bool succeeded, const std::filesystem::path& savedFile);

// --- The windows that show all this ------------------------------------------------------
class IInfoServices {
 public:
  virtual ~IInfoServices() = default;

  // News state of the main window.
  virtual int CompanyNewsMode() const = 0;
  virtual void SetNewsDirectory(const std::vector<std::string>& lines) = 0;
  virtual std::vector<std::string> NewsCaptionBlackList() const = 0;
  virtual bool NewsCategoriesLoaded() const = 0;
  // Fills NewsCategoryLines, sets NewsCategoriesLoaded and refills "ComboBox_News" with
  // `entries`, the first selected.
  virtual void SetNewsCategories(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& entries) = 0;
  // Every headline list of the main form: emptied, then filled.
  virtual void FillNewsLists(const TNewsListFill& fill) = 0;
  // Every visible news text module shows the news; a visible "Memo_TempNews" loads `file`.
  virtual void ShowNewsText(int newsNumber, const std::filesystem::path& file) = 0;

  // Notices.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  virtual void ShowNotify(const std::string& title, const std::string& text, bool linkMode,
                          const std::string& url) = 0;
  // The desktop's URL opener: an http or https address only, never through a shell.
  virtual void OpenUrl(const std::string& url) = 0;

  // The download's progress window.
  virtual void CloseDownloadWindow() = 0;
};

// Carries out a notice decision on the services.
void ShowLoginNotice(const TNoticeDecision& decision, IInfoServices& info);

// --- Ranking list ------------------------------------------------------------------------
inline constexpr const char* kRankingListFile = "商品排名.Sel";

// Stores a ranking list (107-byte quote records) into "cfg\商品排名.Sel": every code's row
// becomes -1, then each record with a code 0..10000 is copied into QuoteTable and gets the
// next row (a repeated code keeps its later row). `ranked` receives the codes in reply
// order. false, with nothing changed, when the file is missing or unreadable; a file in
// the older form is widened first.
bool SaveRankingList(std::span<const uint8_t> reply, std::vector<int32_t>* ranked);

}  // namespace qerno::channel
