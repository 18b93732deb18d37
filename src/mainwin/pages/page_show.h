#pragma once
// Showing a page by name: the page switch with its back-history, the current instrument
// told to the new page, the page's own instrument and period, the state that depends on
// the kind of page, and the news-type bar of the page "新闻".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mainwin/pages/page_layout_store.h"

namespace qerno::mainwin {

inline constexpr int kPageHistoryLimit = 20;
inline constexpr char kNewsTypeFile[] = "NewsType.ini";
inline constexpr char kNewsTypeCfgFile[] = "NewsType_Cfg.ini";
inline constexpr char kNewsTypeHint[] = "NewsTypeCap";
inline constexpr char kAllNewsTab[] = "全部新闻";
// The height a tab strip has before a layout sets one.
inline constexpr int kDefaultTabSetHeight = 21;

// Tool bars, menu items and windows whose visibility depends on the page shown; the view
// applies them after each switch.
struct TPageChrome {
  bool ExtendedGroup2 = false;   // items of group 2 of the extended tool bar
  bool ExtendedGroup3 = false;   // group 3
  bool SmallBigShown = false;    // TBItem_Small, TBItem_Big
  bool TradeToolWindowAllowed = false;  // TBToolWindow_JY may show (when trading is attached)
  bool MinutePeriodItems = false;       // N13, N310
  bool CloseDrawLineTool = false;       // TBToolWindow_DrawLine closed (while drawing) off K-line pages
  bool RefurbishShown = true;           // TBItem_Refurbish
  bool NewsToolWindow = false;          // TBToolWindow_News
  bool UpDownShown = true;              // TBItem_Up, TBItem_Down
  bool AutoPageShown = false;           // TBItem_AutoPage
  bool AnalysisPeriodMenu = true;       // N20
  bool AdvertShown = false;
  std::string AdvertText;               // Panel_AD, hidden when empty
  bool DrawLineWindowShown = true;      // false: TBToolWindow_DrawLine hidden
  std::string WindowCaption;
};

struct TShowContext {
  std::filesystem::path ProgramFolder;
  std::string ScreenSetName = "1024*768";
  int ScreenWidth = 1024;
  int ScreenHeight = 768;
  std::string CurrentSiteName;
  std::string Custom_ShowCap;
  std::string Custom_PageCap;
  std::string ADFormPanel_CAP;
};

// The calls a switch makes outside the page model.
struct TShowHooks {
  std::function<void()> ResetTitles;  // ResetTitles and LoadTitleIni
  std::function<void()> ChangeCurrentCode;
  std::function<void(int32_t kind, int32_t length)> ChangePeriod;
  // Yes/No question about an empty page; Yes starts page editing.
  std::function<bool(const std::string& text)> AskDesignPage;
  std::function<void()> StartPageEditing;
  std::function<void(const std::string& text)> Warning;
  // The comparison set-up window: shown (modal) on "品种对照", closed elsewhere.
  std::function<void(bool show)> ComparisonWindow;
};

class TCurrentInstrument;
// Points the instrument and period hooks at the main window's current instrument.
void UseCurrentInstrument(TShowHooks& hooks, TCurrentInstrument& instrument);

class TPageShow {
 public:
  TPageShow(TPageSystem& pages, TShowContext context, TShowHooks hooks = {});

  // TfrmMain.ShowPage: back is true only when going back in the history.
  void ShowPage(const std::string& name, bool back);

  // The site's name is known only after the login: the window hands in its context anew.
  const TShowContext& Context() const { return context_; }
  void SetContext(TShowContext context) { context_ = std::move(context); }

  // The page resize handler: nested panels with a stored height percentage follow the
  // height of the panel that holds them.
  void ResizeCurrentPage(int width, int height);

  // The news-type bar of the page "新闻" (once); the panel, or the existing one.
  TMyPanel* BuildNewsTypeTabs();
  // The type strip of the news-type bar in a tree; null when none.
  static TLayoutModule* FindNewsTypeTabSet(TMyPanel& root);

  std::vector<std::string> PageHistory;
  std::string LastPageName;
  int16_t PageKind = 0;
  bool ComparisonMode = false;
  bool CoordinatesLocked = false;
  bool IntradayChartPage = false;
  // The last switch made the page's own instrument current (it changed the code itself).
  bool InstrumentApplied = false;
  int32_t SavedPeriodKind = 0;
  int32_t SavedPeriodLength = 0;
  // The charts' short period (2-second units) kept with the period while the comparison
  // view or the system page shows its own.
  int32_t SavedIntradayUnits = 30;
  TPageChrome Chrome;

 private:
  void KeepHistory(const std::string& leaving, const std::string& name, bool back);
  void ApplyPageInstrument(const std::string& caption);
  void MarkIntradayChart();

  TPageSystem& pages_;
  TShowContext context_;
  TShowHooks hooks_;
};

}  // namespace qerno::mainwin
