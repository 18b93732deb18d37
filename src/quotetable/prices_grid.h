#pragma once
// The quote table of a page: an aligned-cell grid in five modes. Mode 4, the quote list,
// shows the instruments of a stored list as rows and chosen quote fields as columns,
// rewrites single cells from live items with a short bold flash, sorts on a header click
// and subscribes the rows on screen. Modes 0..3 show one instrument's bars or ticks
// (report_lists.cpp).
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "quotechannel/store/kline_records.h"
#include "quotechannel/store/quote_records.h"
#include "quotetable/align_grid.h"
#include "quotetable/quote_layouts.h"

namespace qerno::quotetable {

using channel::TQuoteUpdateItem;

// Page commands that reach a quote table (their numbers in the page system).
enum TGridPageCommand : int {
  kPcZoomIn = 2,
  kPcZoomOut = 3,
  kPcRepaint = 8,
  kPcCodeChange = 10,
  kPcAfterQuote = 12,
  kPcFileArrived = 15,
  kPcRefreshKind = 17,
  kPcLoadBlock = 22,
  kPcGridMode = 27,
  kPcRequestData = 28,
};

inline constexpr int kMcRequestData = 28;
inline constexpr int kMcPricesToOrderPanel = -10;
inline constexpr int kQuoteListMode = 4;
// The values of a quote list while the link that brings them is down.
inline constexpr TColor kStaleQuoteColor = clGray;
inline constexpr size_t kSlotCount = 40;
inline constexpr int kMaxSortRows = 100;
inline constexpr int kLastSortField = 35;

// What the table asks of the program around it. The defaults act on the channel's
// globals; tests and the page put their own.
class TPricesGridHost {
 public:
  virtual ~TPricesGridHost() = default;
  virtual void SendMainCommand(int command, int64_t lParam) {}
  // A press on the grid: the page's panel around it becomes the active one; false when
  // the grid sits on the system page, where a press does nothing more.
  virtual bool GridPressed() { return true; }
  virtual bool LoggedIn() const;
  virtual void Subscribe(int32_t code);
  virtual void ResetSubscription();
  virtual void SendSubscription();
  virtual bool DepthQuotesOn() const { return false; }
  virtual bool OrderClickActive() const { return false; }
  virtual void SetCurrentCode(int32_t code);
  virtual void SetCurrentGridRow(int32_t row, int32_t rowCount) {}
  // The quote list's rows were built anew (a list loaded, a sort).
  virtual void RowsChanged() {}
  virtual std::string CurrentPageCaption() const { return {}; }
  // PricesGrid_NamePos: 0 right, 1 left, 2 centre.
  virtual int NamePos() const { return 2; }
  // The list file of a block tab number.
  virtual std::string BlockListName(int32_t number) const { return {}; }
  virtual void MessageBox(const std::string& text, const std::string& caption) {}
  // A queued background data request (modes 0 and 2): type, code, account, sub-argument.
  virtual void QueueDataRequest(int type, int32_t code, int32_t account, int32_t subArgument) {}
  // The appearance keys of a module: file mode (INI below "模块\") or the registry.
  virtual bool FileSYSMode() const { return true; }
  // Report settings of "SiteInfo.ini" [System], the data folder of the site and the date
  // of a past day being looked at (0 today).
  virtual bool NoShowReportHint() const { return false; }
  virtual bool OpenFlatVolX2() const { return false; }
  virtual std::string SiteFolder() const;
  virtual int32_t HistoryDate() const;
};

// The ticks shown by mode-2 lists: today's tick file, then the live ticks appended.
extern std::string LiveTickStream;

struct TFlashEntry {
  TColor FinalColor = 0;
  int32_t Col = 0;
  int32_t Row = 0;
};

struct TZoomStep {
  int32_t FontSize, RowHeight, ColWidth;
};
inline constexpr std::array<TZoomStep, 8> kZoomSteps{{{9, 14, 55},
                                                      {10, 17, 60},
                                                      {12, 20, 65},
                                                      {14, 23, 79},
                                                      {16, 26, 85},
                                                      {18, 31, 95},
                                                      {20, 36, 109},
                                                      {22, 41, 114}}};
// The step a zoom goes to from a font size; sizes beyond the steps stay at the end step.
TZoomStep NextZoomStep(int32_t fontSize, bool larger);

class TPricesGrid : public TStringAlignGrid {
 public:
  explicit TPricesGrid(TPricesGridHost* host = nullptr);
  ~TPricesGrid() override;

  // ---- state ----
  int32_t CodeIndex = 0;
  bool SortFlag = false;
  bool HideSelect = false;
  bool SortBusy = false;
  std::string LayoutFile = kDefaultLayoutFile;
  std::string FontName = "宋体";
  std::string ModuleKey;
  int32_t GridLineType = 4;
  TColor MewMarketcolor = clWhite;
  TColor RawFontColor = clYellow;
  bool MixDisp = false;
  int32_t DayDate = 0;
  int32_t UserPeriod = 1;
  // Held whole: a field id of 260 is no quote list (only 0..4 show something).
  int32_t Mode = 0;
  std::array<int32_t, kSlotCount> Slots;
  bool LiveTicksBusy = false;
  bool CursorIsDefault = true;  // the pointer shows the default cursor

  const TQuoteTableLayout& Layout() const { return layout_; }
  TQuoteTableLayout& MutableLayout() { return layout_; }
  int32_t CodeOfRow(int32_t row) const;
  int32_t RowOfCode(int32_t code) const;
  const std::deque<TFlashEntry>& FlashList() const { return flashList_; }
  TPricesGridHost& Host() { return *host_; }

  // ---- mode and content ----
  void SetMode(int32_t mode);
  void Reload();
  void ReloadAndRefresh();
  void RefreshContent();
  void SetLayoutFile(const std::string& name);
  void ShowCode(int32_t code);
  void SetGridStyle(int32_t style);
  void SetHideSelect(bool flag) { HideSelect = flag; }

  // ---- quote list ----
  void LoadLayout();
  void BuildQuoteTable();
  void FillNameColumn();
  void FillVisibleRows();
  void RefreshVisibleRows();
  void UpdateQuoteCell(const TQuoteUpdateItem& item, bool derived);
  void FlashTimerTick();
  void SortByColumn(int32_t col);
  // The rows go back to their list's own order at the next rebuild.
  void ForgetSort() {
    sortedOrder_.clear();
    sortedList_.clear();
  }
  void SubscribeVisibleCodes();
  void TopLeftChangedBy(bool sender);
  int32_t GetCurrentCode();
  // The codes of the rows on screen, for the look-up timer.
  std::vector<int32_t> VisibleCodes() const;

  // ---- lists ----
  void StoreColumnWidths();
  void SaveLayout();
  void SaveLayoutWithWidths();
  void AddToOwnList(int32_t code);
  void RemoveFromList(int32_t code);
  void SetWidthInAllLists(int32_t width) { SetWidthInAllListFiles(width); }

  // ---- appearance ----
  void StepFontSize(bool larger);
  void ApplyFontStep(const TZoomStep& step);
  // The default column width as the user chose it (a zoom step, or the stored setting):
  // also the width of the columns of the list a program folder without "Config.dat" shows.
  void ChooseDefaultColWidth(int32_t width);
  // The keys of the module's appearance; false when the module key is refused.
  bool SaveAppearance();

  // ---- mouse and page commands ----
  void GridMouseDownAt(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void GridMouseUpAt(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void PageCommand(int command, const TQuoteUpdateItem& item);

  // While the quote link is down (channel::QuotesStale) the quote list's values are the
  // last ones heard: grey, never the red and green of a live market. The names stay.
  TGridFont ShownFont(int32_t col, int32_t row) const override;

  // ---- modes 0..3 (report_lists.cpp) ----
  void LoadBarList();
  // The day list's running day follows its instrument's quote, whatever brought the quote
  // there: a live item, or a whole record asked again after items were lost.
  void FollowRunningDay();
  void LoadTickList();
  void ShowLiveTicks();
  void AppendLiveTick(const TQuoteUpdateItem& item);
  // Live ticks taken in since the last frame: under a view that repaints once a frame
  // (FramedRepaint) their rows are written together before it.
  int32_t DeferredTicks() const { return deferredTicks_; }
  void BeforeFrame() override { WriteDeferredTicks(); }

 protected:
  void TopLeftChanged() override {
    FitShownColumns();
    TopLeftChangedBy(true);
  }
  // Rows that come into view as the table grows are filled; a table laid out for the first
  // time shows its current row.
  void ClientSizeChanged(int32_t oldWidth, int32_t oldHeight) override;

 private:
  // Every column at least as wide as the texts of the header and of the rows on screen
  // in their fonts: a value cut at a column's side would read as another value.
  void FitShownColumns();
  // The widths of the shown columns: by quote field in the quote list (0 for a field not
  // shown), by column in the reports.
  std::vector<int32_t> ShownWidths() const;
  // No shown column narrower than in `widths` (of ShownWidths); the quote list's own
  // list file keeps the result.
  void KeepShownWidths(const std::vector<int32_t>& widths);
  // The quote field shown in grid column col, -1 for none.
  int32_t FieldOfColumn(int32_t col) const;
  void WriteHeaders();
  void WriteRowFields(int32_t row);
  // False when the cell had that font already.
  bool SetCellFontColor(int32_t col, int32_t row, TColor color, bool bold);
  void ClearFlashes() { flashList_.clear(); }
  void RebuildRowMaps();
  // The instrument codes of the rows as they now stand (rowKeys_).
  void NoteRowKeys();
  // The rows of a list being rebuilt, in stored order, put in the order of the user's last
  // sort of that list; instruments the sort did not see follow in stored order.
  void KeepSortedOrder(std::vector<std::pair<int32_t, int32_t>>& rows) const;
  // The current row on the row of the instrument `key` names (found where `code` was);
  // on `otherwise` in a list without it (the row that took its place in the same list,
  // rather than the same number in another list, whose first row it is then).
  void FollowInstrument(const std::string& key, int32_t code, int32_t otherwise);
  // The current row on `row`, shown when the table is laid out.
  void ChooseRow(int32_t row);
  void ShowNothing();
  void ReportHeaders(const std::vector<std::string>& titles, bool plainRows);
  void WriteBarRow(int32_t row, const channel::TBarRecord& bar, const std::string& name);
  void WriteTickList(const std::string& stream, bool fromFile);
  bool WriteTickRow(const channel::TTickRecord& tick, int32_t row, bool fromFile);
  // The rows of the live ticks taken in and not yet shown, newest on top, in one insert.
  void WriteDeferredTicks();
  // The list keeps as many ticks as it reads from a file: the oldest leave its bottom.
  void DropOldestTicks();

  TPricesGridHost* host_;
  std::unique_ptr<TPricesGridHost> ownHost_;
  TQuoteTableLayout layout_;
  std::vector<int32_t> codeOfRow_;
  // The instrument code (its code-table text) of each row when the rows were built or
  // sorted: a rebuild finds the instruments again, also in a code table that came since.
  std::vector<std::string> rowKeys_;
  // The row order of the user's last sort, by code index and instrument code, and the
  // list it is of: a rebuild of that list (a zoom step, a reload, the page shown again)
  // keeps the order.
  std::vector<std::pair<int32_t, std::string>> sortedOrder_;
  std::string sortedList_;
  // The list the rows were last built of.
  std::string builtList_;
  std::vector<std::pair<int32_t, int32_t>> hiddenCodes_;
  // The column widths of the list a folder without "Config.dat" shows, by field, as the
  // zoom steps chose them; empty: the built-in list's own widths.
  std::vector<int32_t> builtInWidths_;
  std::deque<TFlashEntry> flashList_;
  bool filling_ = false;
  // The tick list as last written: ticks read, rows used, the last shown tick.
  struct TTickListState {
    int32_t records = 0;
    int32_t shown = 0;
    int64_t prevVolume = 0;
    int64_t prevOI = 0;
    int prevMinute = -1;  // trading minute of the last shown tick; -1 before the first
  } tickState_;
  // The trading day of the ticks the tick list holds: the quote's when it was loaded, then
  // that of the last live volume item it took in; 0 while not known.
  int32_t liveTickDay_ = 0;
  int32_t deferredTicks_ = 0;  // records of LiveTickStream past tickState_.records, no row yet
  // The bar list's last row as written (TimeKey 0: none), and the quote's running-day bar
  // it last took (TimeKey 0: none).
  channel::TBarRecord listedLastBar_{};
  channel::TBarRecord listedLive_{};
};

}  // namespace qerno::quotetable
