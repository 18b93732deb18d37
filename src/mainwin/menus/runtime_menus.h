#pragma once
// The menu items made from files when the program starts: one indicator-set item per
// "指标\*.zb" in the chart pop-up menu and in "分析指标" of the analysis menu, and the web
// links of "CustInfo.ini" under "公告信息". A link opens only as an http or https address,
// through the desktop's URL opener. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace qerno::mainwin {

class TfrmMain;
class TPageModule;

inline constexpr char kCustInfoFile[] = "CustInfo.ini";
inline constexpr char kIndicatorFolder[] = "指标";
inline constexpr char kIndicatorSetExtension[] = ".zb";
// The group index of the indicator items of the analysis menu; the items of a group are
// exclusive.
inline constexpr int kIndicatorItemGroup = 5;

// The sorted names, without extension, of the indicator sets of the program folder.
extern std::vector<std::string> IndicatorSetFiles;
// The set last chosen.
extern int32_t IndicatorSetIndex;

std::vector<std::string> ListIndicatorSets(const std::filesystem::path& programFolder);

// One item of "公告信息" as a section of "CustInfo.ini" makes it.
struct TWebLinkEntry {
  enum class TKind { kLink, kSeparator, kSubMenu };
  TKind kind = TKind::kLink;
  std::string caption;
  std::string section;            // where the links are read
  std::vector<std::string> keys;  // kSubMenu: one link item per key
};
std::vector<TWebLinkEntry> ReadWebLinkEntries(const std::filesystem::path& custInfo);

// The address a stored link opens: one starting with http:// or https:// as it is; a link
// without any scheme gets "http://" in front; every other link (a program path, file:,
// a UNC name, another scheme) and anything that is no valid web address gives "".
std::string WebLinkAddress(std::string_view link);

class TRuntimeMenus {
 public:
  explicit TRuntimeMenus(TfrmMain& main);

  // The indicator items of the chart pop-up menu (mnZB) and of the analysis menu
  // (TBSubmenuItem1).
  void BuildIndicatorMenus();
  // The items of "公告信息" after those of the form.
  void BuildWebLinkMenu();

  // An indicator item of the analysis menu: the page "K线" (shown when another is) and
  // its charts take set `tag`.
  void MainIndicatorClick(int tag);
  // An indicator item of the chart pop-up menu: the chart that opened the menu alone
  // takes the set of that name.
  void ChartIndicatorClick(const std::string& caption);
  // A web link item: the link as stored now, opened when it is a web address.
  bool OpenWebLink(const std::string& section, const std::string& key);

  // The module that opened the chart pop-up menu; null when none is known.
  std::function<TPageModule*()> PopupComponent;

  QMenu* mnZB = nullptr;            // 分析指标 of the chart pop-up menu
  QMenu* TBSubmenuItem1 = nullptr;  // 分析指标 of the analysis menu

 private:
  TfrmMain& main_;
};

}  // namespace qerno::mainwin
