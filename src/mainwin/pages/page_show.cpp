/*
 * Switches the main window to a page found by its caption and brings the state that depends on it
 * into line: history, tool bars, period and instrument. ShowPage works in two halves: the first
 * tool bar flags come from the name asked for, the later ones from the caption of the page found.
 * Results for the view are left in Chrome, and calls outside the page model go through optional
 * hooks. The current code and period are globals of the quote channel, so the order in which they
 * are saved, restored and announced matters.
 */
#include "mainwin/pages/page_show.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "charts/chart_switches.h"
#include "mainwin/current_instrument.h"
#include "mainwin/pages/folder_ops.h"
#include "mainwin/pages/page_geometry.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace fs = std::filesystem;

namespace {

constexpr char kQuotesPage[] = "实时报价";
constexpr char kSimplePage[] = "简易页面";
constexpr char kIntradayPage[] = "当日走势";
constexpr char kKLinePage[] = "K线";
constexpr char kSystemPage[] = "系统页面";
constexpr char kNewsPage[] = "新闻";
constexpr char kReportPage[] = "报表";
constexpr char kComparisonPage[] = "品种对照";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A chart without a layout or without a stored DispType reads as 0, which lies in the 0 to 2 range
// that the callers below take for intraday.
int32_t DispTypeOf(const TPageModule& chart) {
  const TModuleLayout* l = LayoutOf(chart);
  return l ? l->Settings.ReadInteger("DispType", 0) : 0;
}

bool HasIntradayChart(TMyPanel& page) {
  bool found = false;
  ForEachVisibleModule(page, [&](TPageModule& m) {
    if (m.Kind() == kKindEasyGraph && DispTypeOf(m) >= 0 && DispTypeOf(m) <= 2) found = true;
  });
  return found;
}

bool HasChart(TMyPanel& page) {
  bool found = false;
  ForEachVisibleModule(page, [&](TPageModule& m) { found = found || m.Kind() == kKindEasyGraph; });
  return found;
}

// Only unnamed panels count as pages; the page switch passes over a named panel without hiding or
// showing it.
bool IsPagePanel(const TPageModule& m) { return m.Kind() == kKindPanel && m.Name.empty(); }

}  // namespace

// The hooks capture the instrument by reference, so it must outlive them and every copy of them.
// Call this before building a TPageShow: the constructor takes the hooks over and the class has no
// way to change them later.
void UseCurrentInstrument(TShowHooks& hooks, TCurrentInstrument& instrument) {
  hooks.ChangeCurrentCode = [&instrument] { instrument.ChangeCurrentCode(); };
  hooks.ChangePeriod = [&instrument](int32_t kind, int32_t length) { instrument.ChangePeriod(kind, length); };
}

// The page system is held by reference and must outlive this object. Hooks may be left empty,
// which is why each one is tested before it is called.
TPageShow::TPageShow(TPageSystem& pages, TShowContext context, TShowHooks hooks)
    : pages_(pages), context_(std::move(context)), hooks_(std::move(hooks)) {}

// Going back drops the newest entry. Going forward first removes the page being left from its old
// place, so it moves to the end instead of appearing twice: showing A, B, C, A, B gives [A, B, C]
// after the fourth switch and [B, C, A] after the fifth. The first switch stores nothing because
// LastPageName is still empty.
void TPageShow::KeepHistory(const std::string& leaving, const std::string& name, bool back) {
  if (back) {
    if (!PageHistory.empty()) PageHistory.pop_back();
  } else if (!LastPageName.empty()) {
    const auto at = std::find(PageHistory.begin(), PageHistory.end(), leaving);
    if (at != PageHistory.end()) PageHistory.erase(at);
    PageHistory.push_back(LastPageName);
    while (PageHistory.size() > static_cast<size_t>(kPageHistoryLimit)) PageHistory.erase(PageHistory.begin());
  }
  LastPageName = name;
}

void TPageShow::ShowPage(const std::string& requested, bool back) {
  if (requested == kQuotesPage && hooks_.ResetTitles) hooks_.ResetTitles();
  CoordinatesLocked = false;
  InstrumentApplied = false;
  SetTickChartMode(false);
  ForgetMinuteStream();

  // Tool bars by the name asked for.
  const bool kline = Contains(requested, kKLinePage);
  // Both tests look for a part of the name, so a user's page such as "K线专用模式" gets the K-line tool
  // bars too.
  const bool intraday = Contains(requested, "走势");
  Chrome = TPageChrome{};
  Chrome.ExtendedGroup2 = kline || intraday;
  Chrome.ExtendedGroup3 = intraday;
  Chrome.SmallBigShown = kline || requested == kQuotesPage || requested == kIntradayPage ||
                         requested == kKLinePage || requested == kSystemPage;
  Chrome.TradeToolWindowAllowed = requested == kQuotesPage || requested == kIntradayPage ||
                                  requested == kKLinePage || requested == kSystemPage;
  Chrome.MinutePeriodItems = kline;
  Chrome.CloseDrawLineTool = !kline;
  Chrome.RefurbishShown = requested != kNewsPage;
  Chrome.NewsToolWindow = requested == kNewsPage;
  // A name holding both parts counts as K-line here, although group 3 above is still switched on
  // for it.
  PageKind = kline ? 1 : intraday ? 2 : 0;

  // The simple page shares the quotes page's panel. The flags above have already used the name
  // asked for, so the two still differ in their tool bars.
  const std::string name = requested == kSimplePage ? kQuotesPage : requested;

  // Tab strips showing the page's name select it.
  pages_.ForEachModule(kKindTabSet, [&](TPageModule& m) {
    TModuleLayout* l = LayoutOf(m);
    if (!l) return;
    const auto at = std::find(l->Tabs.begin(), l->Tabs.end(), name);
    if (at == l->Tabs.end()) return;
    // Tag holds 9999 just while the index and the selected tab change, and is 0 again afterwards.
    l->Tag = 9999;
    l->TabIndex = static_cast<int32_t>(at - l->Tabs.begin());
    l->SelectedTab = name;
    l->Tag = 0;
  });

  // The page being left; none at the first switch.
  TMyPanel* leavingPage = pages_.CurrentPage;
  const std::string leaving = leavingPage ? leavingPage->Caption : std::string();
  // Both pages saved the period when they were shown, and it goes back before the new page
  // receives its commands. This also keeps a repeated switch to the system page right: the user's
  // period is restored first and then saved again, where otherwise the zeros set for that page
  // would be saved over it.
  if (leavingPage && (leaving == kComparisonPage || leaving == kSystemPage)) {
    channel::CurrentPeriodKind = SavedPeriodKind;
    channel::CurrentPeriodLength = SavedPeriodLength;
    charts::IntradayPeriodUnits = SavedIntradayUnits;
  }

  TMyPanel& form = pages_.Form();
  for (size_t i = 0; i < form.ChildCount(); ++i) {
    TPageModule& child = form.Child(i);
    if (!IsPagePanel(child)) continue;
    auto& page = static_cast<TMyPanel&>(child);
    // Captions are compared without surrounding blanks. A page with an empty caption passes for
    // whatever name was asked, and when several pages pass, the last one becomes the current page.
    if (channel::TrimText(page.Caption) != channel::TrimText(name) && !page.Caption.empty()) {
      page.Visible = false;
      continue;
    }
    pages_.CurrentPage = &page;
    // A page without modules makes no history step and isn't shown yet; that happens after the
    // question about designing it.
    if (page.ChildCount() > 0) {
      page.Visible = true;
      KeepHistory(leaving, name, back);
    }
  }

  pages_.ActivePanel = nullptr;
  TQuoteUpdateItem item{};
  // The page learns the current code here, before its own stored instrument is looked up. If that
  // lookup finds another code, ChangeCurrentCode announces it afterwards.
  item.CodeIndex = static_cast<uint16_t>(channel::CurrentCodeIndex);
  if (pages_.CurrentPage) {
    pages_.BroadcastPageCommand(pages_.CurrentPage, pcCodeChange, item);
    pages_.BroadcastPageCommand(pages_.CurrentPage, pcNextPanel, item);
  }

  TMyPanel* page = pages_.CurrentPage;
  // Without a page, everything below that goes by the caption is skipped; the flags set from the
  // name stay as they are.
  if (!page) {
    if (hooks_.Warning) hooks_.Warning("程序安装错误，请重新安装！");
    return;
  }
  const std::string caption = page->Caption;
  // With site "S", show caption "C" and page "K线" the title reads "S---C--K线"; a custom page
  // caption takes the place of the last part.
  Chrome.WindowCaption = context_.CurrentSiteName + "---" + context_.Custom_ShowCap + "--" +
                         (context_.Custom_PageCap.empty() ? caption : context_.Custom_PageCap);
  Chrome.DrawLineWindowShown = HasChart(*page);
  if (page->ChildCount() == 0) {
    // The longer text naming the screen set appears only when both sizes are small: 800 by 600
    // gets it, 1280 by 720 doesn't, as its width alone is enough.
    const std::string question =
        context_.ScreenWidth >= 1024 || context_.ScreenHeight >= 768
            ? "该页面[" + caption + "]" + "没有设置！,需要设置吗？"
            : "该页面[" + caption + "]在当前分辨率" + context_.ScreenSetName + "下没有设置！,需要设置吗？";
    if (hooks_.AskDesignPage && hooks_.AskDesignPage(question) && hooks_.StartPageEditing) {
      hooks_.StartPageEditing();
    }
    page->Visible = true;
  }

  if (caption == kComparisonPage) {
    // The period is saved before the comparison window opens, so the values kept are those from
    // before anything done there.
    SavedPeriodKind = channel::CurrentPeriodKind;
    SavedPeriodLength = channel::CurrentPeriodLength;
    SavedIntradayUnits = charts::IntradayPeriodUnits;
    Chrome.AnalysisPeriodMenu = false;
    ComparisonMode = true;
    if (hooks_.ComparisonWindow) hooks_.ComparisonWindow(true);
  } else {
    Chrome.AnalysisPeriodMenu = true;
    ComparisonMode = false;
    if (hooks_.ComparisonWindow) hooks_.ComparisonWindow(false);
  }
  if (caption == kSystemPage) {
    SavedPeriodKind = channel::CurrentPeriodKind;
    SavedPeriodLength = channel::CurrentPeriodLength;
    SavedIntradayUnits = charts::IntradayPeriodUnits;
    // These zeros must come after the save above, or leaving the page would restore them instead
    // of the user's period.
    channel::CurrentPeriodKind = 0;
    channel::CurrentPeriodLength = 0;
  }
  if (caption == kNewsPage) {
    std::error_code ec;
    // This runs at each showing of the news page; BuildNewsTypeTabs returns the bar it finds, so
    // no second one is added. If the file can't be checked, the error code makes the test false
    // and no bar is built.
    if (fs::exists(platform::PathBelow(context_.ProgramFolder, kNewsTypeFile), ec)) BuildNewsTypeTabs();
    Chrome.SmallBigShown = true;
  }
  Chrome.UpDownShown = !(caption == kReportPage || caption == kQuotesPage || caption == kNewsPage ||
                         caption == kComparisonPage);
  Chrome.AutoPageShown = caption == kQuotesPage;

  IntradayChartPage = false;
  if (caption != kIntradayPage) MarkIntradayChart();

  // The advert sits beside the intraday chart; without one it stays hidden.
  Chrome.AdvertShown = caption == kIntradayPage && HasIntradayChart(*page);
  Chrome.AdvertText = Chrome.AdvertShown ? context_.ADFormPanel_CAP : std::string();

  // Only pages of the user's own have a stored instrument. Built-in pages and blank captions keep
  // the current one.
  if (!channel::TrimText(caption).empty() && !IsBuiltInPageName(caption)) ApplyPageInstrument(caption);
}

// Looks for one chart of DispType 0 that can take the horizontal layout, and needs a current page.
// Each visible intraday chart adds 1, or 1000 if it is horizontal already. Three plain charts give
// 3 and a lone horizontal one gives 1000, and both pass; a horizontal chart beside a plain one
// gives 1001 and changes nothing.
void TPageShow::MarkIntradayChart() {
  int count = 0;
  TLayoutModule* first = nullptr;
  ForEachVisibleModule(*pages_.CurrentPage, [&](TPageModule& m) {
    if (m.Kind() != kKindEasyGraph) return;
    auto* chart = dynamic_cast<TLayoutModule*>(&m);
    const int32_t dispType = DispTypeOf(m);
    if (dispType < 0 || dispType > 2) return;
    const bool horiz = chart && chart->Layout.Settings.ReadBool("NumbHoriz", false);
    count += horiz ? 1000 : 1;
    if (!first && chart && dispType == 0) first = chart;
  });
  if (count >= 1 && count <= 1000 && first) {
    first->Layout.Settings.SetBool("NumbHoriz", true);
    IntradayChartPage = true;
  }
}

// Prefers the page's own file over the shared SelfPageInfo.ini. Once the own file exists the
// shared one isn't read, even if the own file yields nothing usable. While CodeCount is 0 no
// stored code is accepted.
void TPageShow::ApplyPageInstrument(const std::string& caption) {
  const auto valid = [](int32_t code) { return code >= 0 && code < channel::CodeCount; };
  // Period kinds 0..7: a stored kind of 8 would index past the periods.
  const auto periodOk = [](int32_t type, int32_t day) { return type >= 0 && type < kPeriodKindCount && day >= 0; };

  // The special page's own file lies in its layout folder, under the set name the save
  // wrote ("1024X768").
  std::optional<fs::path> sel;
  if (auto page = platform::SafeComponent(caption)) {
    if (auto set = platform::SafeComponent(FileSetName(context_.ScreenSetName))) {
      sel = platform::PathBelow(context_.ProgramFolder,
                                std::string(kLayoutFolderName) + "\\" + *page + "\\" + *set + "\\" + kSelfPageInfoSel);
    }
  }
  std::error_code ec;
  if (sel && fs::is_regular_file(fs::symlink_status(*sel, ec))) {
    platform::MemIniFile ini(*sel);
    const int32_t code = ini.ReadInteger(caption, "Codeindex", -1);
    const int32_t type = ini.ReadInteger(caption, "KLinePeriodType", -1);
    const int32_t day = ini.ReadInteger(caption, "KLinePeriodDay", -1);
    // Code and period are judged apart, because a special page may bind just one and stores -1 for
    // the other: code 12 with period -1 changes the code and keeps the period.
    if (valid(code)) {
      // The hook takes no argument, so the index has to be in place before the call.
      channel::CurrentCodeIndex = code;
      if (hooks_.ChangeCurrentCode) hooks_.ChangeCurrentCode();
      InstrumentApplied = true;
    }
    if (periodOk(type, day) && hooks_.ChangePeriod) hooks_.ChangePeriod(type, day);
    return;
  }
  platform::MemIniFile ini(platform::PathBelow(context_.ProgramFolder, "SelfPageInfo.ini"));
  const int32_t code = ini.ReadInteger(caption, "Codeindex", -1);
  const int32_t type = ini.ReadInteger(caption, "KLinePeriodType", -1);
  const int32_t day = ini.ReadInteger(caption, "KLinePeriodDay", -1);
  // In the shared file code and period count only as a pair; if either is out of range, neither is
  // applied.
  if (valid(code) && periodOk(type, day)) {
    channel::CurrentCodeIndex = code;
    if (hooks_.ChangeCurrentCode) hooks_.ChangeCurrentCode();
    InstrumentApplied = true;
    if (hooks_.ChangePeriod) hooks_.ChangePeriod(type, day);
  }
}

namespace {

// Works in two passes, since the alignment needs the final heights of all children. HelpContext
// from 1 to 100 is a percentage: 30 in a holder 700 high gives 210. If the alignment then leaves a
// nested panel 490, a child of it with 50 gets 245.
void ResizePanels(TMyPanel& holder, int holderHeight) {
  for (size_t i = 0; i < holder.ChildCount(); ++i) {
    TPageModule& m = holder.Child(i);
    if (m.Kind() != kKindPanel || !m.Visible) continue;
    auto* panel = dynamic_cast<TLayoutPanel*>(&m);
    if (!panel) continue;
    const int32_t h = panel->Layout.HelpContext;
    if (h > 0 && h <= 100) {
      panel->Layout.Height = static_cast<int32_t>(std::lround(h * (holderHeight / 100.0)));
    }
  }
  // A nested panel's percentages are of the height it gets on screen: a panel that fills
  // its holder (or a side of it) stores no height of its own.
  constexpr int32_t kAnyWidth = 1 << 20;
  std::vector<TPageModule*> shown;
  std::vector<TAlignedChild> children;
  for (size_t i = 0; i < holder.ChildCount(); ++i) {
    TPageModule& m = holder.Child(i);
    if (!m.Visible) continue;
    shown.push_back(&m);
    const TModuleLayout* layout = LayoutOf(m);
    // A module without a layout still gets an entry, so that shown and boxes keep the same
    // indexes.
    if (!layout) {
      children.push_back({kAlignClient, {}});
      continue;
    }
    children.push_back({layout->Align, {layout->Left, layout->Top, layout->Width, layout->Height}});
  }
  const std::vector<TBox> boxes = AlignChildren({0, 0, kAnyWidth, std::max(0, holderHeight)}, children);
  for (size_t i = 0; i < shown.size(); ++i) {
    auto* panel = shown[i]->Kind() == kKindPanel ? dynamic_cast<TLayoutPanel*>(shown[i]) : nullptr;
    if (panel) ResizePanels(*panel, boxes[i].Height);
  }
}

}  // namespace

void TPageShow::ResizeCurrentPage(int width, int height) {
  (void)width;
  if (!pages_.CurrentPage) return;
  ResizePanels(*pages_.CurrentPage, height);
}

// The page owns the bar and the bar owns its two strips; the pointer returned is only borrowed.
// All three carry the same hint, and Tag tells them apart: 3 for the bar, 1 for the upper strip
// and 2 for the other. The same numbers name their sections in the configuration file.
TMyPanel* TPageShow::BuildNewsTypeTabs() {
  TMyPanel* page = pages_.CurrentPage;
  if (!page) return nullptr;
  for (size_t i = 0; i < page->ChildCount(); ++i) {
    auto* existing = dynamic_cast<TLayoutPanel*>(&page->Child(i));
    if (existing && existing->Layout.Hint == kNewsTypeHint) return existing;
  }
  auto& bar = page->Add(std::make_unique<TLayoutPanel>(pages_));
  bar.Canfocusd = true;
  bar.Layout.Hint = kNewsTypeHint;
  bar.Layout.Tag = 3;
  bar.Layout.Height = 40;
  bar.Layout.Top = 0;
  bar.Layout.Align = 1;

  auto& groups = bar.Add(CreateLayoutModule(kKindTabSet, pages_));
  groups.Layout.Hint = kNewsTypeHint;
  groups.Layout.Tag = 1;
  groups.Layout.Align = 1;
  groups.Layout.Height = kDefaultTabSetHeight;
  groups.Layout.Tabs.push_back(kAllNewsTab);
  platform::MemIniFile types(platform::PathBelow(context_.ProgramFolder, kNewsTypeFile));
  for (const auto& section : types.ReadSections()) groups.Layout.Tabs.push_back(section);
  groups.Layout.TabIndex = 0;

  auto& kinds = bar.Add(CreateLayoutModule(kKindTabSet, pages_));
  kinds.Layout.Hint = kNewsTypeHint;
  kinds.Layout.Tag = 2;
  kinds.Layout.Align = 2;
  kinds.Layout.Height = kDefaultTabSetHeight;
  kinds.Layout.Tabs.push_back(kAllNewsTab);
  kinds.Layout.TabIndex = 0;

  // With the default strip height of 21 the bar gets 2 * 21 - 10 = 32 and the second strip then
  // shrinks to 16. The bar must be computed first, as it uses the height before the cut. These
  // values are the fallbacks for the stored heights below.
  bar.Layout.Height = 2 * kinds.Layout.Height - 10;
  kinds.Layout.Height -= 5;
  platform::MemIniFile cfg(platform::PathBelow(context_.ProgramFolder, kNewsTypeCfgFile));
  bar.Layout.Height = std::clamp(cfg.ReadInteger("3", "Height", bar.Layout.Height), 0, 32767);
  groups.Layout.Height = std::clamp(cfg.ReadInteger("1", "Height", groups.Layout.Height), 0, 32767);
  groups.Layout.Settings.SetInteger("FontSize", cfg.ReadInteger("1", "FontSize", -1));
  kinds.Layout.Height = std::clamp(cfg.ReadInteger("2", "Height", kinds.Layout.Height), 0, 32767);
  kinds.Layout.Settings.SetInteger("FontSize", cfg.ReadInteger("2", "FontSize", -1));
  return &bar;
}

// Searches from the last child to the first and goes into visible panels on the way, so the later
// of two matching strips is returned and one inside a hidden panel is passed over.
TLayoutModule* TPageShow::FindNewsTypeTabSet(TMyPanel& root) {
  for (size_t i = root.ChildCount(); i-- > 0;) {
    TPageModule& m = root.Child(i);
    if (m.Kind() == kKindTabSet) {
      auto* strip = dynamic_cast<TLayoutModule*>(&m);
      if (strip && strip->Layout.Hint == kNewsTypeHint && strip->Layout.Tag == 2) return strip;
    } else if (m.Kind() == kKindPanel && m.Visible) {
      if (auto* p = dynamic_cast<TMyPanel*>(&m)) {
        if (auto* found = FindNewsTypeTabSet(*p)) return found;
      }
    }
  }
  return nullptr;
}

}  // namespace qerno::mainwin
