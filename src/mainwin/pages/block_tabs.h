#pragma once
// Moving between instrument lists ("blocks"): the main window's handler of tab-strip
// clicks by tab type, the refill of block tabs after the lists changed, the lists of the
// menu "行情选择" and the supplied block groups below "BK_CFG". The quote tables take part
// through TBlockTable, which the quote table's module implements.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

class TLayoutModule;
class TMyPanel;
class TPageModule;
class TPageSystem;

inline constexpr char kQuotesPageName[] = "实时报价";
inline constexpr char kOwnPageTab[] = "我的页面";
inline constexpr char kOwnPageList[] = "我的页面.Sel";
inline constexpr char kBasisList[] = "C.基差品种.Sel";
inline constexpr char kRankingListName[] = "商品排名";
inline constexpr char kBlockFolder[] = "BK_CFG";
// A list file shorter than this is a web block: its first line is a web address.
inline constexpr uint64_t kWebBlockBytes = 1000;

// What the block handlers and the automatic paging ask of a quote table.
class TBlockTable {
 public:
  virtual ~TBlockTable() = default;
  virtual std::string BlockLayoutFile() const = 0;
  // TPricesGrid.SetLayoutFile: a list name below "cfg" or a full path below the program folder.
  virtual void SetBlockLayoutFile(const std::string& name) = 0;
  // TPricesGrid.Reload, and the focus when the table is on screen.
  virtual void ReloadBlock() = 0;
  virtual int32_t TopRow() const = 0;
  virtual int32_t VisibleRowCount() const = 0;
  virtual int32_t RowCount() const = 0;
  virtual void SetTopRow(int32_t row) = 0;
  // The page shown holds the table: a quote list makes the row of `codeIndex` (or its
  // current row, or its first) the row the instrument keys step from, and takes the
  // keyboard when `takeFocus`. False for a table that lists no instruments.
  virtual bool PageShown(int32_t codeIndex, bool takeFocus) = 0;
};
TBlockTable* AsBlockTable(TPageModule& module);

// What a web block file asks for.
struct TBlockFile {
  enum class Kind { kMissing, kList, kEmptyWeb, kWeb, kRefusedWeb } kind = Kind::kMissing;
  std::string address;  // kWeb: the page to show; kRefusedWeb: what was refused
};
// Reads "cfg\" + layoutFile below the program folder: a list, a 1-byte empty web block, or
// a short file whose first line is the address, taken only when it is an http or https
// address (a local program, a share or a file address is refused).
TBlockFile ReadBlockFile(const std::filesystem::path& programFolder, std::string_view layoutFile);
// "http://" or "https://" with a host, no blanks and no control characters.
bool IsWebAddress(std::string_view address);

// The page name of a page item's caption: "." + its position + " " + name, or the caption
// itself when it has no such prefix.
std::string PageNameOfItem(std::string_view caption);

// The page name and chart style of a page item or page button (TabControl1Change): a
// tool button's tag names the page (0 "新闻", 1 "实时报价", 2 "K线", 3 "当日走势"; -1 for a
// page item); the K-line button captioned "美国线" asks for the US-style bars.
struct TPageSwitch {
  std::string Name;
  std::string Style = "K线";
};
TPageSwitch PageSwitchOf(std::string_view caption, int toolTag);
// The K-line share of a page switch: in the page and each visible nested panel, the first
// main chart loads the set Style when Style is "美国线" or the chart shows "美国线" (so the
// two buttons switch between the two styles). The charts that changed.
int SwitchKLineStyle(TMyPanel& page, const std::string& style);

// What the handlers do to the window around the page.
struct TBlockHandlers {
  TPageSystem* Pages = nullptr;
  std::filesystem::path ProgramFolder;
  std::function<void(const std::string& page)> ShowPage;
  // Panel5 with WebBrowser1 over the table (wholePanel: over its whole parent), or hidden.
  std::function<void(const std::string& address, bool wholePanel)> ShowWebBlock;
  std::function<void()> HideWebBlock;
  // Tab type 3: the news query of the tab's text.
  std::function<void(const std::string& text)> NewsTypeQuery;
};

// TfrmMain.TabSetClick for a tab strip (module kind 9).
void TabSetClick(TLayoutModule& tabSet, const TBlockHandlers& handlers);
// ReloadBlockTabs: every block strip (tab type 0) below panel, nested panels visible or
// not, gets the stored list names.
void ReloadBlockTabs(TMyPanel& panel, const std::vector<std::string>& listNames);
// StoredListNames: the names without extension of "cfg\*.Sel" that contain ".", sorted.
std::vector<std::string> StoredListNames(const std::filesystem::path& programFolder);
// SelectStoredList and ShowBlockByName: the quote page with a list by its index or name.
// The list is chosen on the page's block strips, whose tabs are brought up to date first;
// a page without a block strip loads it into its quote tables.
void SelectStoredList(int32_t index, const TBlockHandlers& handlers);
void ShowBlockByName(const std::string& name, const TBlockHandlers& handlers);

// ListFolderNames: the sub-folders of folder (real folders only, never files or links)
// whose names hold no dot, sorted.
std::vector<std::string> ListFolderNames(const std::filesystem::path& folder);

// One group of "BK_CFG" with its blocks: caption and the full path of the block file.
struct TBlockMenuItem {
  std::string Caption;
  std::string Hint;
};
struct TBlockGroup {
  std::string Name;
  std::vector<TBlockMenuItem> Blocks;
};
std::vector<TBlockGroup> BlockMenuGroups(const std::filesystem::path& programFolder);
// TfrmMain.BlockItemClick: the quote page with the block file in its top-level tables and
// the tab "我的页面" selected in its top-level strips.
void BlockItemClick(const TBlockMenuItem& item, const TBlockHandlers& handlers);

// The handler of tab-strip clicks (TfrmMain.TabSetClick), set by the main window while it
// exists; the tab strips of the page modules call it.
std::function<void(TLayoutModule& tabSet)>& TabStripClickHandler();

// ScrollQuoteTables: one step of automatic paging for every quote table below panel,
// nested panels visible or not.
void ScrollQuoteTables(TMyPanel& panel);

}  // namespace qerno::mainwin
