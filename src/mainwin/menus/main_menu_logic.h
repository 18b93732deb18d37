#pragma once
// What the commands of the main menus and the tool bar decide without widgets: new page
// names and the page list they go into, the period of a period item, the window modes of
// 视图, where a login notice is shown, which links may be opened and the picture of the
// window for printing. The menus (main_menus.h) act on the answers.
#include <QImage>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

// ---- new pages -----------------------------------------------------------------------

enum class TNewPageRefusal {
  kNone,
  kEmpty,       // nothing but blanks: the command ends quietly
  kUnstorable,  // the page list or a folder could not hold the name
  kBuiltIn,     // a built-in page's name
  kExists,      // the list holds the name already
  kWriteFailed  // the page list could not be written; the old list stays
};

// The answer of 新建页面设置 or 创建新页面 checked against the stored names: the name is
// the answer trimmed (the page list keeps keys trimmed, so an untrimmed duplicate is a
// duplicate), compared without regard to ASCII case as the page list looks keys up.
TNewPageRefusal CheckNewPageName(std::string_view answer, const std::vector<std::string>& storedNames);
// The message box text of a refusal; empty for kNone and kEmpty.
std::string NewPageRefusalText(TNewPageRefusal refusal);

struct TNewPageResult {
  TNewPageRefusal Refusal = TNewPageRefusal::kNone;
  std::string Name;     // the trimmed answer
  size_t Position = 0;  // its position in the page list
};
// 新建页面设置 in file mode: appends the page to "模块\模块.ini" below the program folder,
// every entry renumbered in order. The list is rebuilt in memory and the file replaced in
// one step, so a failed write leaves the old list whole.
TNewPageResult AddPageToFileList(const std::filesystem::path& programFolder, std::string_view answer);

// 新建页面设置 on the registry store: the stored pages on the left, the page list on the
// right; the user moves names between them and the right-hand list becomes the page list.
class TPageListChoice {
 public:
  // storedPages: the stored pages' keys; pageList: the page list in order. Nothing is
  // offered while the page shown is a reserved page.
  TPageListChoice(const std::vector<std::string>& storedPages, std::vector<std::string> pageList,
                  bool currentPageReserved);
  const std::vector<std::string>& Left() const { return left_; }
  const std::vector<std::string>& Right() const { return right_; }
  // Rows of the list moved to the end of the other; rows outside the list are ignored.
  void Add(const std::vector<int>& leftRows);
  void Remove(const std::vector<int>& rightRows);

 private:
  std::vector<std::string> left_;
  std::vector<std::string> right_;
};

// The stored pages of the registry store (the keys below HKCU "software\qnsoft\模块").
std::vector<std::string> StoredRegistryPages();
// Replaces the registry store's page list (the values of that key) by names, numbered
// 0, 1, 2, ... in order, in one write; false when it was not written.
bool WriteRegistryPageList(const std::vector<std::string>& names);

// ---- periods and window modes ----------------------------------------------------------

struct TPeriodChoice {
  uint8_t Kind = 0;
  int32_t Length = 0;
  bool operator==(const TPeriodChoice&) const = default;
};
// The period of a period item's Tag (T mod 10 and T div 10, then the minute and
// year/season tags).
TPeriodChoice PeriodOfTag(int tag);

struct TViewMode {
  bool Known = false;       // tags 1..5
  bool Minimise = false;    // tag 5 changes nothing else
  bool Frameless = false;   // else a sizeable frame
  bool Maximise = false;
  bool RestoreMenuShown = false;  // the popup item 恢复菜单
  std::optional<bool> DockShown;  // menu and tool bars; unset: left as they are
};
TViewMode ViewModeOfTag(int tag);

// ---- login notice and links ------------------------------------------------------------

enum class TNoticeAction {
  kNothing,
  kExpiryBox,       // the box "到期提醒"
  kWebPage,         // the text is an address to show
  kNotifyLinks,     // the notice window with links
  kInfoBox,         // a plain box "登录通知"
  kNotifyNoLinks    // the notice window without links
};
TNoticeAction ClassifyLoginNotice(std::string_view text, bool infoForm);

// An address the desktop may open: an absolute http or https URL with a host, nothing
// else (no file, no program, no other scheme).
std::optional<QUrl> WebLinkOf(std::string_view text);
// "mailto:" and an address of one '@' between a plain user and a plain host; nullopt for
// anything that could carry headers, a body or a second recipient.
std::optional<QUrl> MailLinkOf(std::string_view address);

// What a web-bank entry of "网上银行.ini" opens: an http or https address, or a web page
// file below the program folder. Anything else (absolute paths, "..", programs) opens
// nothing.
struct TWebBankTarget {
  std::optional<QUrl> Link;
  std::optional<std::filesystem::path> File;  // exists and is a page (.htm, .html)
  std::string Shown;  // the path or value for the message when nothing opens
};
TWebBankTarget WebBankTargetOf(const std::filesystem::path& programFolder, std::string_view value);

// ---- window pictures -------------------------------------------------------------------

// Black and white for printing: pixels of the chart background become white, every other
// pixel black.
void MonochromeForPrint(QImage& image, QRgb background);
// The suggested file name of 保存成文件: instrument name, "-", page caption, ".bmp"; a
// name that could not stand as one file name is replaced by "picture.bmp".
std::string PictureFileName(std::string_view instrumentName, std::string_view pageCaption);

}  // namespace qerno::mainwin
