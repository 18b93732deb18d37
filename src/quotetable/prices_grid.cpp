#include "quotetable/prices_grid.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/request_builders.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/subscriptions.h"
#include "quotechannel/store/cell_format.h"
#include "quotechannel/store/quote_fields.h"
#include "quotetable/block_lists.h"

namespace qerno::quotetable {

namespace {

constexpr int32_t kFirstShownField = 0;
constexpr int32_t kLastShownField = 72;  // entry 73 is reserved
constexpr uint32_t kStampBackMs = 57'000;

std::string CodeName(int32_t code) {
  if (code < 0 || code > channel::kMaxCodeIndex) return {};
  return platform::GbkToUtf8(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].Name));
}

// What identifies an instrument across code tables: its code as the table holds it.
std::string InstrumentKey(int32_t code) {
  if (code < 0 || code > channel::kMaxCodeIndex) return {};
  return std::string(channel::FixedText(channel::CodeTable[static_cast<size_t>(code)].Code));
}

std::string Title(int32_t field) {
  if (field < 0 || field >= channel::kQuoteFieldCount) return {};
  return channel::QuoteFieldTitles[static_cast<size_t>(field)];
}

TTextAlign NamePosAlign(int pos) {
  switch (pos) {
    case 0: return TTextAlign::alRight;
    case 1: return TTextAlign::alLeft;
    default: return TTextAlign::alCenter;
  }
}

// The fields a live item of field f changes besides itself.
std::vector<int> DependentFields(int f) {
  switch (f) {
    case 3: case 4: return {37};
    case 5: case 6: return {38};
    case 7: case 8: return {39};
    case 17: return {25, 28, 30, 31, 36};
    case 19: return {29};
    case 20: case 21: case 69: return {26, 27, 71, 72};
    default: return {};
  }
}

}  // namespace

// ---- host defaults ------------------------------------------------------------------------

bool TPricesGridHost::LoggedIn() const { return channel::SessionId > 0; }
void TPricesGridHost::Subscribe(int32_t code) { channel::Subscribe(code); }
void TPricesGridHost::ResetSubscription() { channel::ResetSubscription(); }
void TPricesGridHost::SendSubscription() { channel::SendSubscription(this); }
void TPricesGridHost::SetCurrentCode(int32_t code) { channel::CurrentCodeIndex = code; }
int32_t TPricesGridHost::HistoryDate() const { return channel::IntradayHistoryDate; }

TZoomStep NextZoomStep(int32_t fontSize, bool larger) {
  for (size_t i = 0; i < kZoomSteps.size(); ++i) {
    if (kZoomSteps[i].FontSize == fontSize) {
      if (larger) return kZoomSteps[std::min(i + 1, kZoomSteps.size() - 1)];
      return kZoomSteps[i == 0 ? 0 : i - 1];
    }
  }
  if (larger) {
    for (const TZoomStep& step : kZoomSteps) {
      if (step.FontSize > fontSize) return step;
    }
    return kZoomSteps.back();
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
    if (it->FontSize < fontSize) return *it;
  }
  return kZoomSteps.front();
}

// ---- creation -------------------------------------------------------------------------------

TPricesGrid::TPricesGrid(TPricesGridHost* host) : host_(host), layout_(EmptyLayout()) {
  if (!host_) {
    ownHost_ = std::make_unique<TPricesGridHost>();
    host_ = ownHost_.get();
  }
  // Row 0 is the header: a list of every code needs one row more than there are codes.
  codeOfRow_.assign(kLayoutCodeCount + 1, -1);
  Slots.fill(-1);
  SetFixedCols(0);
  SetColCount(1);
  SetRowCount(2);
  SetFixedRows(1);
  SetDefaultRowHeight(18);
  Font.Name = "宋体";
  Font.Size = 9;
  Color = clBlack;
  FixedColor = 0x808000;
  SetGridStyle(4);
  OnFixedColClick = [this](int32_t col) { SortByColumn(col); };
}

TPricesGrid::~TPricesGrid() = default;

int32_t TPricesGrid::CodeOfRow(int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(codeOfRow_.size())) return -1;
  return codeOfRow_[static_cast<size_t>(row)];
}

int32_t TPricesGrid::RowOfCode(int32_t code) const {
  if (code < 0 || code >= kLayoutCodeCount) return -1;
  return layout_.RowOfCode[code];
}

void TPricesGrid::SetGridStyle(int32_t style) {
  constexpr TGridOptions kBase = goColSizing | goRowMoving | goColMoving | goRowSelect | goThumbTracking;
  switch (style) {
    case 1: SetOptions(kBase | goFixedVertLine); break;
    case 2: SetOptions(kBase | goFixedVertLine | goHorzLine); break;
    case 3: SetOptions(kBase | goFixedVertLine | goVertLine | goTabs); break;
    case 4: SetOptions(kBase | goFixedHorzLine | goVertLine | goHorzLine | goTabs); break;
    default: break;
  }
  GridLineType = style;
  InvalidateGrid();
}

// ---- mode and content -------------------------------------------------------------------------

void TPricesGrid::ShowNothing() {
  ClearFlashes();
  ClearProperties();
  SetFixedCols(0);
  SetFixedRows(0);
  SetRowCount(1);
  SetColCount(1);
  SetCells(0, 0, "");
  InvalidateGrid();
}

void TPricesGrid::SetMode(int32_t mode) {
  Font.Name = FontName;
  Mode = mode;
  switch (mode) {
    case 0:
    case 1:
      MixDisp = true;
      LoadBarList();
      break;
    case 2:
    case 3:
      MixDisp = true;
      LoadTickList();
      break;
    case kQuoteListMode:
      SetOptions(static_cast<TGridOptions>((Options() | goRowSelect) & ~goEditing));
      LoadLayout();
      BuildQuoteTable();
      break;
    default:
      ShowNothing();
      break;
  }
  FitShownColumns();
}

void TPricesGrid::Reload() {
  switch (Mode) {
    case 0:
    case 1: LoadBarList(); break;
    case 2:
    case 3: LoadTickList(); break;
    case kQuoteListMode:
      LoadLayout();
      BuildQuoteTable();
      break;
    default: ShowNothing(); break;
  }
  FitShownColumns();
  InvalidateGrid();
}

void TPricesGrid::ReloadAndRefresh() {
  Reload();
  TopLeftChangedBy(false);
}

void TPricesGrid::RefreshContent() {
  if (Mode == kQuoteListMode) RefreshVisibleRows();
  else Reload();
}

void TPricesGrid::SetLayoutFile(const std::string& name) {
  if (name == LayoutFile) return;
  LayoutFile = name;
  SetMode(Mode);
}

void TPricesGrid::ShowCode(int32_t code) {
  if (code < 0 || code >= channel::kMaxCodeIndex) return;
  CodeIndex = code;
  DayDate = 0;
  switch (Mode) {
    case 0:
      SetMode(0);
      host_->QueueDataRequest(21, code, 0, 0);
      break;
    case 1:
    case 3: SetMode(Mode); break;
    case 2:
      SetMode(2);
      host_->QueueDataRequest(15, code, 8888, DayDate);
      break;
    case kQuoteListMode: {
      const int32_t row = RowOfCode(code);
      if (row > 0 && row < RowCount()) ChooseRow(row);
      if (host_->LoggedIn()) TopLeftChangedBy(true);
      else Reload();
      break;
    }
    default: break;
  }
}

// ---- quote list ----------------------------------------------------------------------------

void TPricesGrid::LoadLayout() {
  auto read = LoadLayoutFile(LayoutFile);
  if (!read && LayoutFile == kDefaultLayoutFile) {
    // A new program folder has no default list yet: show every instrument rather than
    // an empty table.
    std::error_code ec;
    const auto path = LayoutWritePath(LayoutFile);
    if (path && !std::filesystem::exists(*path, ec)) {
      read = BuiltInLayout(channel::CodeCount);
      // No file keeps its widths: the zoom's widths stay with the table.
      if (builtInWidths_.size() == std::size(read->ColumnWidth)) {
        std::copy(builtInWidths_.begin(), builtInWidths_.end(), std::begin(read->ColumnWidth));
      }
    }
  }
  if (!read) return;  // a missing or refused list leaves the table as it was
  layout_ = *read;
  const TListedCodes listed = ListedCodes(layout_, channel::CodeCount, CodeName);
  std::fill(std::begin(layout_.RowOfCode), std::end(layout_.RowOfCode), -1);
  for (size_t i = 0; i < listed.codes.size(); ++i) {
    layout_.RowOfCode[listed.codes[i]] = static_cast<int32_t>(i) + 1;
  }
  hiddenCodes_ = listed.hidden;
}

void TPricesGrid::BuildQuoteTable() {
  // The instrument the table stands on stays the one it stands on, whatever row it takes.
  const int32_t focusRow = Row();
  const bool focused = focusRow >= 1 && focusRow < RowCount() && focusRow < static_cast<int32_t>(rowKeys_.size());
  const std::string focusKey = focused ? rowKeys_[static_cast<size_t>(focusRow)] : std::string();
  const int32_t focusCode = focused ? CodeOfRow(focusRow) : -1;
  const bool sameList = builtList_ == LayoutFile;
  ClearFlashes();
  filling_ = true;
  // Columns: the name first, then the shown fields in their stored order, numbered
  // without gaps, so that no two fields share a column and none is hidden by a gap.
  std::vector<std::pair<int32_t, int32_t>> shown;  // (stored column, field)
  for (int32_t f = 1; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c >= 1 && c <= kLastShownField) shown.emplace_back(c, f);
    else layout_.ColumnOfField[f] = -1;
  }
  std::stable_sort(shown.begin(), shown.end());
  layout_.ColumnOfField[kFirstShownField] = 1;
  for (size_t i = 0; i < shown.size(); ++i) layout_.ColumnOfField[shown[i].second] = static_cast<int32_t>(i) + 2;
  // Rows: the listed codes in stored row order, numbered 1..n (the last loaded code too).
  std::vector<std::pair<int32_t, int32_t>> rows;  // (row, code)
  const int32_t codeLimit = std::clamp(channel::CodeCount, 0, kLayoutCodeCount);
  for (int32_t code = 0; code < kLayoutCodeCount; ++code) {
    const int32_t r = layout_.RowOfCode[code];
    if (r > 0 && code < codeLimit) rows.emplace_back(r, code);
    else layout_.RowOfCode[code] = -1;
  }
  std::sort(rows.begin(), rows.end());
  if (sortedList_ == LayoutFile) KeepSortedOrder(rows);
  std::fill(codeOfRow_.begin(), codeOfRow_.end(), -1);
  for (size_t i = 0; i < rows.size(); ++i) {
    layout_.RowOfCode[rows[i].second] = static_cast<int32_t>(i) + 1;
    codeOfRow_[i + 1] = rows[i].second;
  }

  BeginUpdate();
  // Colours and fonts of another list or mode must not stay on the cells.
  ClearProperties();
  SetFixedCols(0);
  SetFixedRows(0);
  SetColCount(static_cast<int32_t>(shown.size()) + 1);
  SetRowCount(static_cast<int32_t>(rows.size()) + 1);
  // Old texts and settings of a previous list must not show through.
  for (int32_t r = 0; r < RowCount(); ++r) {
    for (int32_t c = 0; c < ColCount(); ++c) {
      if (!Cells(c, r).empty() || Objects(c, r) != 0) {
        SetObjects(c, r, 0);
        SetCells(c, r, "");
      }
    }
  }
  FixedFont = Font;
  if (RowCount() > 1) SetFixedRows(1);
  WriteHeaders();
  EndUpdate();
  FillNameColumn();
  NoteRowKeys();
  builtList_ = LayoutFile;
  if (focused) FollowInstrument(focusKey, focusCode, sameList ? focusRow : 1);
  filling_ = false;
  FillVisibleRows();
  // Every road that builds the rows (a zoom step and another list as well as a reload):
  // the page keys step through the rows as they now stand.
  host_->RowsChanged();
}

void TPricesGrid::NoteRowKeys() {
  rowKeys_.assign(static_cast<size_t>(std::max(RowCount(), 0)), std::string());
  for (int32_t r = 1; r < RowCount(); ++r) rowKeys_[static_cast<size_t>(r)] = InstrumentKey(CodeOfRow(r));
}

void TPricesGrid::KeepSortedOrder(std::vector<std::pair<int32_t, int32_t>>& rows) const {
  // An instrument is found at its code index while that still holds it, else (a code table
  // that came since) by its code.
  std::map<int32_t, size_t> byIndex;
  std::multimap<std::string, size_t> byKey;
  for (size_t i = 0; i < sortedOrder_.size(); ++i) {
    const auto& [code, key] = sortedOrder_[i];
    if (InstrumentKey(code) == key) byIndex.emplace(code, i);
    else byKey.emplace(key, i);
  }
  std::vector<std::pair<size_t, std::pair<int32_t, int32_t>>> ranked;
  ranked.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    size_t rank = sortedOrder_.size() + i;
    if (const auto at = byIndex.find(rows[i].second); at != byIndex.end()) {
      rank = at->second;
    } else if (const auto moved = byKey.find(InstrumentKey(rows[i].second)); moved != byKey.end()) {
      rank = moved->second;
      byKey.erase(moved);
    }
    ranked.push_back({rank, rows[i]});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = ranked[i].second;
}

void TPricesGrid::FollowInstrument(const std::string& key, int32_t code, int32_t otherwise) {
  if (RowCount() < 2) return;
  const int32_t was = RowOfCode(code);
  int32_t row = was >= 1 && was < RowCount() && rowKeys_[static_cast<size_t>(was)] == key ? was : -1;
  for (int32_t r = 1; r < RowCount() && row < 0 && !key.empty(); ++r) {
    if (rowKeys_[static_cast<size_t>(r)] == key) row = r;
  }
  ChooseRow(row >= 1 ? row : std::clamp(otherwise, 1, RowCount() - 1));
}

void TPricesGrid::ChooseRow(int32_t row) {
  // A table not laid out yet has no rows on screen: scrolled to the row, it would take the
  // row for its top and open with the rows above it out of view. It keeps its top, and
  // shows the row once it has a size.
  MoveCurrent(Col(), row, true, ClientHeight() > 0);
}

void TPricesGrid::ClientSizeChanged(int32_t oldWidth, int32_t oldHeight) {
  if (ClientHeight() <= oldHeight) return;
  if (oldHeight <= 0 && Mode == kQuoteListMode && Row() >= FixedRows() && Row() < RowCount()) {
    ScrollCellIntoView(Col(), Row());
  }
  // Rows that come into view as the table grows get their values, and their quotes, at
  // once: nothing else would fill them before the next scroll.
  FitShownColumns();
  TopLeftChangedBy(true);
}

void TPricesGrid::WriteHeaders() {
  const int namePos = host_->NamePos();
  for (int32_t f = 0; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c < 1 || c > kLastShownField || c > ColCount()) continue;
    TGridFont font = Font;
    font.Color = RawFontColor;
    font.Name = "黑体";
    FontCell(c - 1, 0, font);
    SetCells(c - 1, 0, Title(f));
    FixedAlignCol(c - 1, c == 1 ? TTextAlign::alCenter : TTextAlign::alRight);
    AlignCol(c - 1, NamePosAlign(namePos));
    const int32_t width = layout_.ColumnWidth[f];
    if (width > 0) SetColWidth(c - 1, ClientWidth() > 0 ? std::min(width, ClientWidth()) : width);
  }
}

void TPricesGrid::FillNameColumn() {
  // The name column's look is one setting for the whole column rather than one per row:
  // the same on screen, and a 10,001-row list opens without 10,001 font copies.
  TGridFont font = Font;
  font.Color = RawFontColor;
  font.Name = FontName;
  SetFont(TPropStore::Col, 0, 0, font);
  BeginUpdate();
  for (int32_t r = 1; r < RowCount(); ++r) {
    const int32_t code = codeOfRow_[static_cast<size_t>(r)];
    if (code < 0) continue;
    SetCells(0, r, CodeName(code));
    // The row carries its code: a sort moves it with the row.
    SetObjects(0, r, int64_t{code} + 1);
  }
  EndUpdate();
}

void TPricesGrid::FillVisibleRows() {
  if (Mode != kQuoteListMode) return;
  const int32_t last = std::min(TopRow() + VisibleRowCount(), RowCount() - 1);
  for (int32_t r = std::max(1, TopRow() - 1); r <= last; ++r) WriteRowFields(r);
  TopLeftChangedBy(true);
}

TGridFont TPricesGrid::ShownFont(int32_t col, int32_t row) const {
  TGridFont font = GetCellFont(col, row);
  if (channel::QuotesStale && Mode == kQuoteListMode && col > 0 && row >= FixedRows()) {
    font.Color = kStaleQuoteColor;
    font.Bold = false;
  }
  return font;
}

bool TPricesGrid::SetCellFontColor(int32_t col, int32_t row, TColor color, bool bold) {
  const TCellProperties* props = FindProps(TPropStore::Cell, col, row);
  if (props && props->Font && props->Font->Color == color && props->Font->Bold == bold &&
      props->Font->Size == Font.Size) {
    return false;
  }
  TGridFont font = Font;
  font.Color = color;
  font.Bold = bold;
  FontCell(col, row, font);
  return true;
}

namespace {

// A row shows a whole record the site sent, or this in every cell the record fills: never
// an old record with the live items heard since (channel::HoldsWholeQuote).
constexpr char kNoRecordText[] = "-";

// The cells of a quote the record fills: all but the code table's trade code.
bool FromTheRecord(int field) { return field != channel::kFieldTradeCode; }

}  // namespace

void TPricesGrid::WriteRowFields(int32_t row) {
  if (row < 1 || row >= RowCount()) return;
  const int32_t code = codeOfRow_[static_cast<size_t>(row)];
  if (code < 0 || code >= channel::CodeCount) return;
  const bool whole = channel::HoldsWholeQuote(code);
  for (int32_t f = 1; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c <= 0 || c > ColCount()) continue;
    channel::TColor color = RawFontColor;
    std::string text;
    if (whole || !FromTheRecord(f)) {
      channel::FormatQuoteCell(code, f, color, text);
    } else {
      text = kNoRecordText;
    }
    if (text == channel::kNoValueText) continue;
    const TCellProperties* colProps = FindProps(TPropStore::Col, c - 1, 0);
    if (!colProps || colProps->Align != TTextAlign::alRight) AlignCol(c - 1, TTextAlign::alRight);
    SetCellFontColor(c - 1, row, color, false);
    if (Cells(c - 1, row) != text) SetCells(c - 1, row, text);
  }
}

void TPricesGrid::RefreshVisibleRows() {
  if (Mode != kQuoteListMode) return;
  const int32_t last = std::min(TopRow() + VisibleRowCount(), RowCount() - 1);
  for (int32_t r = std::max(TopRow(), 1); r <= last; ++r) WriteRowFields(r);
  FitShownColumns();
}

void TPricesGrid::FitShownColumns() {
  if (Mode < 0 || Mode > kQuoteListMode || filling_) return;
  WidenColumnsToText(TopRow(), TopRow() + VisibleRowCount());
}

void TPricesGrid::UpdateQuoteCell(const TQuoteUpdateItem& item, bool derived) {
  if (Mode != kQuoteListMode) return;
  const int f = item.FieldId;
  const int32_t code = item.CodeIndex;
  // An item from the wire may name any field or code: only the table's own index them.
  if (f < 0 || f >= kLayoutFieldCount || code < 0 || code >= kLayoutCodeCount) return;
  // An item of a quote that holds no whole record changes no cell: its row shows none.
  if (!channel::HoldsWholeQuote(code)) return;
  const int32_t col = layout_.ColumnOfField[f] - 1;
  const int32_t row = layout_.RowOfCode[code];
  const int32_t top = TopRow();
  if (col > 0 && col < ColCount() && row >= top && row <= top + VisibleRowCount() && row > 0 && row < RowCount()) {
    channel::TColor color;
    std::string text;
    if (derived) {
      color = clYellow;
      channel::FormatQuoteCell(code, f, color, text);
    } else {
      color = channel::UpdateItemColor(item);
      if (color == clYellow) color = RawFontColor;
      text = channel::IsPriceField(f) ? channel::PriceToText(item.Value, code) : std::to_string(item.Value);
    }
    if (!(derived && text == channel::kNoValueText)) {
      // The same text in the same flash is no change on screen: nothing to repaint or
      // measure (SetCells leaves a cell that shows its text already).
      const bool newText = Cells(col, row) != text;
      SetCells(col, row, text);
      flashList_.push_back({color, col, row});
      const bool newFont = SetCellFontColor(col, row, MewMarketcolor, true);
      // In the flash's bold face: the plain one after it is no wider.
      if (newText || newFont) WidenColumnToCell(col, row);
    }
  }
  if (derived) return;
  for (const int dependent : DependentFields(f)) {
    TQuoteUpdateItem next = item;
    next.FieldId = static_cast<uint16_t>(dependent);
    UpdateQuoteCell(next, true);
  }
}

void TPricesGrid::FlashTimerTick() {
  if (flashList_.size() <= 1) return;
  auto restore = [&] {
    const TFlashEntry entry = flashList_.front();
    flashList_.pop_front();
    if (entry.Col > 0 && entry.Col < ColCount() && entry.Row < RowCount()) {
      SetCellFontColor(entry.Col, entry.Row, entry.FinalColor, false);
    }
  };
  restore();
  while (flashList_.size() > 5) restore();
}

void TPricesGrid::RebuildRowMaps() {
  std::fill(std::begin(layout_.RowOfCode), std::end(layout_.RowOfCode), -1);
  std::fill(codeOfRow_.begin(), codeOfRow_.end(), -1);
  for (int32_t k = 1; k < RowCount() && k < static_cast<int32_t>(codeOfRow_.size()); ++k) {
    const int64_t object = Objects(0, k);
    if (object <= 0 || object > kLayoutCodeCount) continue;
    const int32_t code = static_cast<int32_t>(object - 1);
    layout_.RowOfCode[code] = k;
    codeOfRow_[static_cast<size_t>(k)] = code;
  }
}

void TPricesGrid::SortByColumn(int32_t col) {
  if (Mode != kQuoteListMode) return;
  if (ColSizingCursor || !CursorIsDefault || RowCount() > kMaxSortRows) return;
  const int32_t field = FieldOfColumn(col);
  if (field < 0 || field > kLastSortField) return;
  SortBusy = true;
  if (field == 0) OnCompareCol = [this](int32_t c, int32_t a, int32_t b) { return CompareText(c, a, b); };
  else if (field == 26) OnCompareCol = [this](int32_t c, int32_t a, int32_t b) { return CompareChange(c, a, b); };
  else if (field == 27 || field == 28)
    OnCompareCol = [this](int32_t c, int32_t a, int32_t b) { return ComparePercent(c, a, b); };
  else OnCompareCol = [this](int32_t c, int32_t a, int32_t b) { return CompareNumber(c, a, b); };
  WriteHeaders();
  // The flashes name cells by position: after a sort they would restore other cells.
  ClearFlashes();
  // Rows never scrolled into view hold no values yet: they would sort as if empty.
  for (int32_t r = 1; r < RowCount(); ++r) WriteRowFields(r);
  SortColumn(col, !SortFlag);
  SortFlag = !SortFlag;
  SetCells(col, 0, Title(field));
  // Rows carry their codes; names are no identity (two instruments may share one).
  RebuildRowMaps();
  NoteRowKeys();
  sortedOrder_.clear();
  for (int32_t r = 1; r < RowCount(); ++r) sortedOrder_.emplace_back(CodeOfRow(r), rowKeys_[static_cast<size_t>(r)]);
  sortedList_ = LayoutFile;
  SortBusy = false;
  RefreshContent();
  host_->RowsChanged();
}

int32_t TPricesGrid::FieldOfColumn(int32_t col) const {
  for (int32_t f = 0; f <= kLastShownField; ++f) {
    if (layout_.ColumnOfField[f] == col + 1) return f;
  }
  return -1;
}

void TPricesGrid::TopLeftChangedBy(bool sender) {
  if (SortBusy || Mode != kQuoteListMode || filling_) return;
  RefreshVisibleRows();
  if (sender) host_->SendMainCommand(kMcRequestData, 0);
  host_->SendSubscription();
}

void TPricesGrid::SubscribeVisibleCodes() {
  host_->ResetSubscription();
  Slots.fill(-1);
  size_t used = 0;
  const int32_t last = std::min(TopRow() + VisibleRowCount() - 1, RowCount() - 1);
  for (int32_t row = std::max(TopRow(), 0); row <= last && used < kSlotCount; ++row) {
    const int32_t code = CodeOfRow(row);
    // Only codes that take a slot are subscribed: the channel keeps the newest 40, and the
    // rows at the top must not be pushed out by the ones below.
    if (code < 0 || code >= channel::CodeCount) continue;
    host_->Subscribe(code);
    Slots[used++] = code;
    uint32_t& stamp = channel::QuoteListTicks[static_cast<size_t>(code)];
    stamp = stamp > kStampBackMs ? stamp - kStampBackMs : 0;
    if (host_->DepthQuotesOn()) {
      uint32_t& depth = channel::DepthListTicks[static_cast<size_t>(code)];
      depth = depth > kStampBackMs ? depth - kStampBackMs : 0;
    }
  }
}

std::vector<int32_t> TPricesGrid::VisibleCodes() const {
  std::vector<int32_t> codes;
  if (Mode != kQuoteListMode) return codes;
  const int32_t last = std::min(TopRow() + VisibleRowCount() - 1, RowCount() - 1);
  for (int32_t row = std::max(TopRow(), 1); row <= last; ++row) {
    const int32_t code = CodeOfRow(row);
    if (code >= 0 && code < channel::CodeCount) codes.push_back(code);
  }
  return codes;
}

int32_t TPricesGrid::GetCurrentCode() {
  host_->SetCurrentGridRow(Row(), RowCount());
  return CodeOfRow(Row());
}

// ---- lists --------------------------------------------------------------------------------

void TPricesGrid::StoreColumnWidths() {
  for (int32_t f = 0; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c >= 1 && c <= kLastShownField && c <= ColCount()) layout_.ColumnWidth[f] = ColWidth(c - 1);
  }
  StoreColumnWidthsFile(LayoutFile, layout_.ColumnWidth);
}

void TPricesGrid::SaveLayout() {
  TQuoteTableLayout out = layout_;
  // Codes the code table did not know when the list was read stay listed, after the rest.
  int32_t next = 0;
  for (const int32_t row : out.RowOfCode) next = std::max(next, row);
  std::vector<std::pair<int32_t, int32_t>> hidden;
  for (const auto& [code, row] : hiddenCodes_) hidden.emplace_back(row, code);
  std::sort(hidden.begin(), hidden.end());
  for (const auto& [row, code] : hidden) {
    if (code >= 0 && code < kLayoutCodeCount && out.RowOfCode[code] <= 0) out.RowOfCode[code] = ++next;
  }
  SaveLayoutFile(LayoutFile, out);
}

void TPricesGrid::SaveLayoutWithWidths() {
  for (int32_t f = 0; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c >= 1 && c <= kLastShownField && c <= ColCount()) layout_.ColumnWidth[f] = ColWidth(c - 1);
  }
  SaveLayout();
}

void TPricesGrid::AddToOwnList(int32_t code) {
  switch (AddToOwnListFile(code)) {
    case TOwnListResult::kCreated:
      // A new block: the block tab strips of the page show it.
      host_->SendMainCommand(kReloadBlockTabs, 0);
      break;
    case TOwnListResult::kBadFile:
      host_->MessageBox(kOwnListBadFileText, kOwnListBadFileCaption);
      break;
    case TOwnListResult::kWriteFailed:
      host_->MessageBox(kOwnListWriteFailedText, kOwnListBadFileCaption);
      break;
    default:
      break;
  }
}

void TPricesGrid::RemoveFromList(int32_t code) {
  const TRemoveResult removed = RemoveFromListFile(LayoutFile, code);
  switch (removed.Outcome) {
    case TRemoveOutcome::kRemoved:
      layout_ = removed.Layout;
      Reload();
      break;
    case TRemoveOutcome::kReadError:
    case TRemoveOutcome::kWriteFailed: {
      // The list is there but stays as it was: the user must not think the code is gone.
      const char* text = removed.Outcome == TRemoveOutcome::kReadError ? kListReadErrorText : kListWriteErrorText;
      host_->MessageBox(LayoutFile + text, kListErrorCaption);
      break;
    }
    default: break;  // no list, or no code: nothing to take out
  }
}

// ---- appearance ------------------------------------------------------------------------------

namespace {
// A "*.Sel" list, the kind that one width for all lists sets.
bool EndsWithSel(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".sel";
}
}  // namespace

void TPricesGrid::StepFontSize(bool larger) { ApplyFontStep(NextZoomStep(Font.Size, larger)); }

std::vector<int32_t> TPricesGrid::ShownWidths() const {
  if (Mode != kQuoteListMode) {
    std::vector<int32_t> widths(static_cast<size_t>(ColCount()));
    for (int32_t c = 0; c < ColCount(); ++c) widths[static_cast<size_t>(c)] = ColWidth(c);
    return widths;
  }
  std::vector<int32_t> widths(kLayoutFieldCount, 0);
  for (int32_t f = 0; f <= kLastShownField; ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c >= 1 && c <= ColCount()) widths[static_cast<size_t>(f)] = ColWidth(c - 1);
  }
  return widths;
}

void TPricesGrid::KeepShownWidths(const std::vector<int32_t>& widths) {
  if (Mode != kQuoteListMode) {
    for (int32_t c = 0; c < ColCount() && c < static_cast<int32_t>(widths.size()); ++c) {
      if (ColWidth(c) < widths[static_cast<size_t>(c)]) SetColWidth(c, widths[static_cast<size_t>(c)]);
    }
    return;
  }
  for (int32_t f = 0; f <= kLastShownField && f < static_cast<int32_t>(widths.size()); ++f) {
    const int32_t c = layout_.ColumnOfField[f];
    if (c >= 1 && c <= ColCount() && ColWidth(c - 1) < widths[static_cast<size_t>(f)]) {
      SetColWidth(c - 1, widths[static_cast<size_t>(f)]);
    }
  }
  // The list keeps them through a reload, as a column sized by hand does; the ranking
  // list keeps the widths it has.
  if (LayoutFile == kRankingListFile) return;
  StoreColumnWidths();
  if (!builtInWidths_.empty()) {
    for (int32_t f = 0; f <= kLastShownField; ++f) {
      const int32_t c = layout_.ColumnOfField[f];
      if (c >= 1 && c <= ColCount()) builtInWidths_[static_cast<size_t>(f)] = ColWidth(c - 1);
    }
  }
}

void TPricesGrid::ApplyFontStep(const TZoomStep& step) {
  // A step to a larger font (or to the same) narrows no column: each keeps at least the
  // width it had, so the table never shrinks as its text grows.
  const bool keep = step.FontSize >= Font.Size;
  const std::vector<int32_t> before = ShownWidths();
  Font.Size = step.FontSize;
  FixedFont.Size = step.FontSize;
  SetDefaultRowHeight(step.RowHeight);
  ChooseDefaultColWidth(step.ColWidth);
  SetWidthInAllLists(step.ColWidth);
  // The widths a list stores win over the default width, and "Config.dat" is none of the
  // block lists: the table's own list takes the step's width as well, or its columns would
  // stay where they were. The ranking list keeps its widths.
  if (!EndsWithSel(LayoutFile)) {
    std::array<int32_t, kLayoutFieldCount> widths;
    widths.fill(step.ColWidth);
    StoreColumnWidthsFile(LayoutFile, widths);
  }
  SetMode(Mode);
  RefreshContent();
  if (keep) KeepShownWidths(before);
  SaveAppearance();
}

void TPricesGrid::ChooseDefaultColWidth(int32_t width) {
  SetDefaultColWidth(width);
  builtInWidths_.assign(kLayoutFieldCount, width);
}

bool TPricesGrid::SaveAppearance() {
  // The key is the page folder and the module number; each part must stay a plain name.
  const size_t cut = ModuleKey.rfind('\\');
  if (cut == std::string::npos) return false;
  const std::string folder = ModuleKey.substr(0, cut);
  const std::string section = ModuleKey.substr(cut + 1);
  size_t start = 0;
  while (true) {
    const size_t end = folder.find('\\', start);
    if (!platform::IsSafeComponent(folder.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
      return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!platform::IsSafeComponent(section)) return false;
  const std::vector<std::pair<const char*, int32_t>> values = {
      {"FontSize", Font.Size},
      {"RowHeight", DefaultRowHeight()},
      {"ColWidth", DefaultColWidth()},
      {"GridLineType", GridLineType},
      {"Fixedcolor", static_cast<int32_t>(FixedColor)},
      {"color", static_cast<int32_t>(Color)},
      {"MewMarketcolor", static_cast<int32_t>(MewMarketcolor)},
      {"SelectedRowColor", static_cast<int32_t>(SelectedRowColor)},
      {"NetLineColor", static_cast<int32_t>(NetLineColor)},
      {"RawFontColor", static_cast<int32_t>(RawFontColor)},
      {"ScrollBars", static_cast<int32_t>(ScrollBars)}};
  if (host_->FileSYSMode()) {
    platform::IniFile ini(platform::AppPath("模块\\" + ModuleKey + ".ini"));
    for (const auto& [key, value] : values) ini.WriteInteger(section, key, value);
    ini.WriteBool(section, "MixDisp", MixDisp);
    ini.WriteBool(section, "HideSelect", HideSelect);
    return true;
  }
  platform::Registry reg;
  if (!reg.OpenKey("software\\qnsoft\\模块\\" + ModuleKey, true)) return false;
  for (const auto& [key, value] : values) reg.WriteInteger(key, value);
  reg.WriteInteger("MixDisp", MixDisp ? 1 : 0);
  reg.WriteInteger("HideSelect", HideSelect ? 1 : 0);
  return true;
}

// ---- mouse and page commands ---------------------------------------------------------------

void TPricesGrid::GridMouseDownAt(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (!host_->GridPressed()) return;
  if (Mode != kQuoteListMode) return;
  const int32_t code = GetCurrentCode();
  host_->SetCurrentCode(code);
  if (!host_->OrderClickActive()) return;
  // The column under the pointer as the grid lays it out (scrolled, with its lines).
  // The bid and ask columns are known by their fields: captions are the user's to rename
  // in Title.ini, and a caption may be stale or shared by another column.
  const TGridCoord cell = MouseToCell(x, y);
  if (cell.X >= 0) {
    const int32_t field = FieldOfColumn(cell.X);
    if (field == channel::kFieldBidPrice1 || field == channel::kFieldAskPrice1) return;
  }
  // A row without an instrument hands nothing to the order panel.
  if (code < 0 || code >= channel::CodeCount) return;
  host_->SendMainCommand(kMcPricesToOrderPanel, code);
}

void TPricesGrid::GridMouseUpAt(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (y >= 0 && y < RowHeight(0) && FixedRows() > 0) StoreColumnWidths();
}

void TPricesGrid::PageCommand(int command, const TQuoteUpdateItem& item) {
  switch (command) {
    case kPcRepaint: RefreshContent(); break;
    case kPcCodeChange:
      ShowCode(item.CodeIndex);
      ReloadAndRefresh();
      break;
    case kPcAfterQuote:
      if (Mode == 2) {
        // Live ticks belong to today only: neither a past day of the list nor of the window.
        if (host_->CurrentPageCaption() == "报表" && item.CodeIndex == CodeIndex && item.FieldId == 17 &&
            DayDate == 0 && host_->HistoryDate() == 0) {
          AppendLiveTick(item);
        }
      } else if (Mode == 0) {
        if (item.CodeIndex == CodeIndex) FollowRunningDay();
      } else {
        UpdateQuoteCell(item, false);
      }
      break;
    case kPcFileArrived:
      if (item.FieldId == 6 || host_->CurrentPageCaption().find("报表") != std::string::npos) Reload();
      break;
    case kPcRefreshKind:
      if (item.FieldId == 4) Reload();
      break;
    case kPcLoadBlock: {
      const std::string name =
          item.CodeIndex > 2999 ? std::string(kRankingListFile) : host_->BlockListName(item.CodeIndex);
      if (!name.empty()) {
        SetLayoutFile(name.size() > 4 && name.substr(name.size() - 4) == ".Sel" ? name : name + ".Sel");
        Reload();
      }
      break;
    }
    case kPcGridMode:
      Mode = item.FieldId;
      ShowCode(item.CodeIndex);
      break;
    case kPcRequestData: SubscribeVisibleCodes(); break;
    default: break;
  }
}

}  // namespace qerno::quotetable
