/*
 * Turns clicks on tab strips, page items and block menus into page switches and list loads for the
 * quote tables. A list travels either by file name, set straight on the tables, or by its index in
 * the freshly read list names, sent as a page command. Handlers that need the quote page switch to
 * it first and look at the current page only afterwards. Strip state is a tab array plus an index
 * and a text that must agree, so code that edits the array selects again. Callbacks in the
 * handlers struct may be unset and are tested before use.
 */
#include "mainwin/pages/block_tabs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "mainwin/pages/chart_module.h"
#include "mainwin/pages/page_favourites.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "platform/app_paths.h"
#include "platform/text_codec.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {
namespace fs = std::filesystem;

namespace {

enum TTabType : uint16_t { ttBlockList = 0, ttPageList = 1, ttQuoteBlock = 2, ttNewsTypes = 3 };

// Only the low 16 bits count: a strip without the key is type 0, a block list, and a stored -1
// becomes 65,535, which no case of TabSetClick handles.
uint16_t TabTypeOf(const TModuleLayout& layout) {
  return static_cast<uint16_t>(layout.Settings.ReadInteger("TabType", 0) & 0xFFFF);
}

// Keeps index and text in step. Only a negative index is caught, which clears the text; any other
// must lie inside Tabs, so the array has to be final before the call.
void SelectTab(TModuleLayout& layout, int32_t index) {
  layout.TabIndex = index;
  layout.SelectedTab = index >= 0 ? layout.Tabs[static_cast<size_t>(index)] : std::string();
}

bool IsTabSet(const TPageModule& module) { return module.Kind() == kKindTabSet; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Does nothing when the quote page is already up. The switch can replace the current page, so
// callers fetch CurrentPage after this call.
void ShowQuotesPage(const TBlockHandlers& handlers) {
  if (!handlers.Pages || !handlers.ShowPage) return;
  if (handlers.Pages->CurrentCaption() != kQuotesPageName) handlers.ShowPage(kQuotesPageName);
}

void LoadBlock(int32_t index, const TBlockHandlers& handlers) {
  if (!handlers.Pages) return;
  TQuoteUpdateItem item{};
  // The tables read the index as 16 bits: -1 is 65,535, the ranking list.
  item.CodeIndex = index & 0xFFFF;
  handlers.Pages->BroadcastPageCommand(handlers.Pages->CurrentPage, pcLoadBlock, item);
}

// Block list tabs act on the quote tables beside the strip.
void BlockListClick(TLayoutModule& tabSet, const std::string& text, const TBlockHandlers& handlers) {
  TMyPanel* panel = tabSet.Parent;
  if (!panel) return;
  // Only direct children of the strip's panel are searched; tables in nested panels are not
  // reached.
  for (size_t i = 0; i < panel->ChildCount(); ++i) {
    TBlockTable* table = AsBlockTable(panel->Child(i));
    if (!table) continue;
    table->SetBlockLayoutFile(text + ".Sel");
    // Hiding comes before the file is read, so the web block of the previous tab is gone unless
    // this list shows one again below.
    if (handlers.HideWebBlock) handlers.HideWebBlock();
    const std::string layoutFile = table->BlockLayoutFile();
    if (layoutFile != kBasisList) {
      // Leaves the whole function: this table is not reloaded, the own page tab stays, and later
      // tables of the panel are not visited.
      if (layoutFile == kOwnPageList) return;
      // The tab a menu block added goes once another list is chosen.
      std::vector<std::string>& tabs = tabSet.Layout.Tabs;
      // The text is copied because the erase shifts positions. With three tabs, the own page tab
      // at 1 and the selected one at 2, the erase leaves the selection at 1.
      const std::string selected = tabSet.Layout.SelectedTab;
      tabs.erase(std::remove(tabs.begin(), tabs.end(), std::string(kOwnPageTab)), tabs.end());
      const auto at = std::find(tabs.begin(), tabs.end(), selected);
      SelectTab(tabSet.Layout, at == tabs.end() ? -1 : static_cast<int32_t>(at - tabs.begin()));
      const TBlockFile file = ReadBlockFile(handlers.ProgramFolder, layoutFile);
      if (file.kind == TBlockFile::Kind::kEmptyWeb && handlers.ShowWebBlock) handlers.ShowWebBlock({}, true);
      if (file.kind == TBlockFile::Kind::kWeb && handlers.ShowWebBlock) handlers.ShowWebBlock(file.address, false);
    }
    table->ReloadBlock();
  }
}

}  // namespace

// Both tests must pass: a module of the right kind that does not implement TBlockTable also gives
// null.
TBlockTable* AsBlockTable(TPageModule& module) {
  return module.Kind() == kKindPricesGrid ? dynamic_cast<TBlockTable*>(&module) : nullptr;
}

bool IsWebAddress(std::string_view address) {
  size_t host = 0;
  if (StartsWithNoCase(address, "http://")) host = 7;
  else if (StartsWithNoCase(address, "https://")) host = 8;
  else return false;
  if (address.size() <= host || address[host] == '/' || address[host] == '\\') return false;
  // Without the unsigned cast, bytes of non-ASCII text could be negative where char is signed and
  // would count as blanks.
  return std::none_of(address.begin(), address.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

TBlockFile ReadBlockFile(const fs::path& programFolder, std::string_view layoutFile) {
  TBlockFile result;
  // A name that gives no safe component is reported as missing before any path is built from it.
  const auto safe = platform::SafeComponent(layoutFile);
  if (!safe) return result;
  const fs::path path = platform::PathBelow(programFolder, "cfg\\" + *safe);
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return result;
  // From here the file exists, and the early returns below mean a plain list. An empty file ends
  // here too: size 0 passes both size tests and then yields no line.
  result.kind = TBlockFile::Kind::kList;
  if (size == 1) {
    result.kind = TBlockFile::Kind::kEmptyWeb;
    return result;
  }
  // 999 bytes are still read for an address, 1000 are a list.
  if (size >= kWebBlockBytes) return result;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return result;
  // The stream is binary, so the carriage return of a Windows line end is still there.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line = platform::IsValidUtf8(line) ? line : platform::GbkToUtf8(line);
  const std::string address(channel::TrimText(line));
  // An address that opens anything but a web page (a program, a share that hands out the
  // user's credentials, a local file) is not followed.
  result.kind = IsWebAddress(address) ? TBlockFile::Kind::kWeb : TBlockFile::Kind::kRefusedWeb;
  result.address = address;
  return result;
}

std::string PageNameOfItem(std::string_view caption) {
  // "." + position + " " + name: the position has as many digits as it has.
  if (caption.size() < 3 || caption.front() != '.') return std::string(caption);
  size_t i = 1;
  while (i < caption.size() && std::isdigit(static_cast<unsigned char>(caption[i]))) ++i;
  // For ".12 K线" the digits end at i = 3, where the blank stands, and the name starts at 4.
  // Captions such as ". K线" or ".12K线" come back unchanged.
  if (i == 1 || i >= caption.size() || caption[i] != ' ') return std::string(caption);
  return std::string(caption.substr(i + 1));
}

TPageSwitch PageSwitchOf(std::string_view caption, int toolTag) {
  TPageSwitch result;
  result.Name = PageNameOfItem(caption);
  // The position in this array is the tool tag, so the order must not change.
  static constexpr const char* kToolPages[] = {"新闻", "实时报价", "K线", "当日走势"};
  if (toolTag >= 0 && toolTag < static_cast<int>(std::size(kToolPages))) {
    result.Name = kToolPages[toolTag];
    if (toolTag == 2 && caption == "美国线") result.Style = "美国线";
  }
  return result;
}

int SwitchKLineStyle(TMyPanel& page, const std::string& style) {
  int changed = 0;
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    TPageModule& child = page.Child(i);
    if (auto* chart = dynamic_cast<TChartModule*>(&child)) {
      // Charts that are not main are passed over without ending the search.
      if (!chart->Layout.Settings.ReadBool("MainPic", false)) continue;
      const std::string set = chart->Layout.Settings.ReadString("ZBNAME", "");
      // Going to "美国线" replaces whatever set the chart has; going back to "K线" replaces only
      // "美国线", so a chart showing some other set keeps it.
      if (style == "美国线" || set == "美国线") {
        if (set != style) {
          chart->Layout.Settings.SetString("ZBNAME", style);
          // The setting alone changes nothing on screen; Sync loads the named set into the graph
          // and asks for a repaint.
          chart->Sync();
          ++changed;
        }
      }
      break;  // the walk of this panel ends at its first main chart
    }
  }
  // A second loop, because the break above may stop before the nested panels. Each visible one is
  // searched for its own first main chart.
  for (size_t i = 0; i < page.ChildCount(); ++i) {
    if (auto* nested = dynamic_cast<TMyPanel*>(&page.Child(i)); nested && nested->Visible) {
      changed += SwitchKLineStyle(*nested, style);
    }
  }
  return changed;
}

void TabSetClick(TLayoutModule& tabSet, const TBlockHandlers& handlers) {
  if (!IsTabSet(tabSet)) return;
  TModuleLayout& layout = tabSet.Layout;
  if (layout.TabIndex < 0 || layout.TabIndex >= static_cast<int32_t>(layout.Tabs.size())) return;
  // A copy, since BlockListClick erases from Tabs while still using the text.
  const std::string text = layout.Tabs[static_cast<size_t>(layout.TabIndex)];
  if (text.empty()) return;
  switch (TabTypeOf(layout)) {
    case ttBlockList:
      BlockListClick(tabSet, text, handlers);
      break;
    case ttPageList:
      if (layout.Tag == 0 && handlers.ShowPage) handlers.ShowPage(text);
      break;
    case ttQuoteBlock: {
      // The strip's tabs were stored with the page and may be older than the lists: the
      // tab's own name decides the list, never its position.
      const std::vector<std::string> names = StoredListNames(handlers.ProgramFolder);
      const auto at = std::find(names.begin(), names.end(), text);
      // A tab whose list no longer exists leaves the page as it is, since this return comes before
      // the switch.
      if (at == names.end()) return;
      ShowQuotesPage(handlers);
      LoadBlock(static_cast<int32_t>(at - names.begin()), handlers);
      break;
    }
    case ttNewsTypes:
      if (handlers.NewsTypeQuery) handlers.NewsTypeQuery(text);
      break;
    default:
      break;
  }
}

void ReloadBlockTabs(TMyPanel& panel, const std::vector<std::string>& listNames) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      ReloadBlockTabs(*nested, listNames);
      continue;
    }
    if (!IsTabSet(child)) continue;
    TModuleLayout* layout = LayoutOf(child);
    if (!layout || TabTypeOf(*layout) != ttBlockList) continue;
    // Copied before Tabs is replaced, so the selection follows the name: a new list sorted in
    // front moves it from 1 to 2, and a removed one leaves -1 and no text.
    const std::string selected = layout->SelectedTab;
    layout->Tabs = listNames;
    const auto at = std::find(layout->Tabs.begin(), layout->Tabs.end(), selected);
    SelectTab(*layout, at == layout->Tabs.end() ? -1 : static_cast<int32_t>(at - layout->Tabs.begin()));
  }
}

// Read from disk on each call, so an index holds only as long as the set of list files stays the
// same.
std::vector<std::string> StoredListNames(const fs::path& programFolder) {
  std::vector<std::string> names;
  channel::ListFileNamesWith(platform::PathBelow(programFolder, "cfg"), "*.Sel", &names, '.');
  return names;
}

void SelectStoredList(int32_t index, const TBlockHandlers& handlers) {
  if (!handlers.Pages) return;
  ShowQuotesPage(handlers);
  TMyPanel* page = handlers.Pages->CurrentPage;
  if (!page) return;
  // The index is one of the lists as they are now: a strip filled when the page loaded
  // may not know a list made since (the own list's first code makes it), and would select
  // another list by that index.
  ReloadBlockTabs(*page, StoredListNames(handlers.ProgramFolder));
  TQuoteUpdateItem item{};
  item.CodeIndex = index & 0xFFFF;
  // The broadcast may change the page, so the current page is compared again before the tables are
  // loaded directly.
  handlers.Pages->BroadcastPageCommand(page, pcSetTab, item);
  // A quote page laid out without a block strip (a program folder from before the default
  // page had one): its tables load the list themselves.
  if (handlers.Pages->CurrentPage == page && !HoldsBlockTabStrip(*page)) LoadBlock(index, handlers);
}

void ShowBlockByName(const std::string& name, const TBlockHandlers& handlers) {
  ShowQuotesPage(handlers);
  const std::vector<std::string> names = StoredListNames(handlers.ProgramFolder);
  const auto at = std::find(names.begin(), names.end(), name);
  // An unknown name goes on as -1, which LoadBlock turns into the ranking list.
  LoadBlock(at == names.end() ? -1 : static_cast<int32_t>(at - names.begin()), handlers);
}

std::vector<std::string> ListFolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code overloads keep a missing folder from throwing: it gives an empty result, and a
  // failure midway keeps the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A file without a dot (a README) is no group, and a link may lead anywhere.
    if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
    const std::u8string u8 = it->path().filename().u8string();
    std::string name(reinterpret_cast<const char*>(u8.data()), u8.size());
    if (name.find('.') == std::string::npos) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TBlockGroup> BlockMenuGroups(const fs::path& programFolder) {
  std::vector<TBlockGroup> groups;
  const fs::path root = platform::PathBelow(programFolder, kBlockFolder);
  for (const std::string& name : ListFolderNames(root)) {
    TBlockGroup group{name, {}};
    // Names are UTF-8, so the path is built from char8_t; a plain char string would be read in the
    // system's narrow encoding.
    const fs::path folder = root / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
    std::vector<std::string> blocks;
    channel::ListFileNames(folder, "*.SEL", &blocks);
    for (const std::string& block : blocks) {
      if (!platform::IsSafeComponent(block)) continue;
      const fs::path file = folder / fs::path(std::u8string(reinterpret_cast<const char8_t*>(block.data()), block.size()) + u8".SEL");
      std::error_code ec;
      // is_regular_file follows links, so a link to a file passes it and needs the second test.
      if (!fs::is_regular_file(file, ec) || fs::is_symlink(file, ec)) continue;
      const std::u8string path = file.generic_u8string();
      group.Blocks.push_back({block, std::string(reinterpret_cast<const char*>(path.data()), path.size())});
    }
    // A group without usable blocks is still listed.
    groups.push_back(std::move(group));
  }
  return groups;
}

void BlockItemClick(const TBlockMenuItem& item, const TBlockHandlers& handlers) {
  if (item.Caption.empty() || !handlers.Pages) return;
  const std::string& caption = handlers.Pages->CurrentCaption();
  if (!caption.empty() && caption != kQuotesPageName && handlers.ShowPage) handlers.ShowPage(kQuotesPageName);
  TMyPanel* page = handlers.Pages->CurrentPage;
  if (!page) return;
  for (size_t i = 0; i < page->ChildCount(); ++i) {
    TPageModule& child = page->Child(i);
    if (IsTabSet(child)) {
      if (TModuleLayout* layout = LayoutOf(child)) {
        // Searched first, so repeated menu clicks do not add the tab twice. BlockListClick removes
        // it once another list is chosen.
        auto at = std::find(layout->Tabs.begin(), layout->Tabs.end(), std::string(kOwnPageTab));
        if (at == layout->Tabs.end()) {
          layout->Tabs.emplace_back(kOwnPageTab);
          // Adding may move the array and invalidate the iterator, so it is taken anew.
          at = layout->Tabs.end() - 1;
        }
        SelectTab(*layout, static_cast<int32_t>(at - layout->Tabs.begin()));
      }
    } else if (TBlockTable* table = AsBlockTable(child)) {
      // The supplied file is only read: the table's own list saves go below "cfg" and
      // refuse a full path, so the block file is never written over.
      table->SetBlockLayoutFile(item.Hint);
      table->ReloadBlock();
    }
  }
}

std::function<void(TLayoutModule&)>& TabStripClickHandler() {
  // One handler for the whole program, empty until set; calling it while empty throws.
  static std::function<void(TLayoutModule&)> handler;
  return handler;
}

void ScrollQuoteTables(TMyPanel& panel) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) {
      ScrollQuoteTables(*nested);
    } else if (TBlockTable* table = AsBlockTable(child)) {
      // Without a result the table stays where it is.
      if (auto top = NextPagingTopRow(table->TopRow(), table->VisibleRowCount(), table->RowCount())) {
        table->SetTopRow(*top);
      }
    }
  }
}

}  // namespace qerno::mainwin
