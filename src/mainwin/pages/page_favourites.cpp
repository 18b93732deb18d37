/*
 * Turns a chart view into a button of the favourites bar, and that button into INI text and back.
 * Add takes the view on screen, fills the number fields according to the word found in the page
 * name and refuses duplicates. Save writes each item as one key of the section with an empty
 * value, and Load rebuilds the items by parsing those keys, so everything a favourite needs has to
 * fit in its key. Captions are not stored but built again from the other fields. The last two
 * functions are independent helpers for the paging of the quote tables.
 */
#include "mainwin/pages/page_favourites.h"

#include <charconv>
#include <limits>

#include "mainwin/pages/page_layout_store.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/store/kline_periods.h"
#include "quotechannel/store/quote_records.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {
namespace {

constexpr char kKLineWord[] = "K线";
constexpr char kIntradayWord[] = "走势";
// A minute period of more than a year of trading minutes is no period of a chart.
constexpr int32_t kMaxPeriodLength = 100000;

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The whole text must be one decimal number: from_chars takes no leading blank and no "+", and the
// test of end refuses a tail. So "12a", " 12", an empty text and a number beyond 32 bits all give
// nullopt.
std::optional<int32_t> Integer(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// An index outside the loaded codes gives an empty name, and FavouriteCaption then starts with
// "-".
std::string CodeName(int32_t code) {
  if (code < 0 || code >= channel::CodeCount || code >= channel::kCodeSlots) return {};
  const auto& name = channel::CodeTable[static_cast<size_t>(code)].Name;
  return std::string(channel::TrimText(platform::GbkToUtf8(platform::FixedField(name, sizeof name))));
}

}  // namespace

std::string FavouritePeriodText(std::string_view hint, int32_t imageIndex, int32_t groupIndex) {
  // Only the low byte of imageIndex counts, here and for the period kind below. The intraday word
  // is tested first, so it wins in a name that holds both words, as it does in Add.
  if (Has(hint, kIntradayWord)) return (imageIndex & 0xFF) != 0 ? "闪电" : "走势";
  if (!Has(hint, kKLineWord)) return {};
  const int32_t kind = imageIndex & 0xFF;
  if (groupIndex < 0 || groupIndex > kMaxPeriodLength) return {};
  // Kinds 4 and 5 count in 5-minute units and in minutes of 2 seconds' bars.
  if (kind == 5) return std::to_string(groupIndex / 30) + "分钟";
  // A length of 3 gives "15分钟" here; for kind 5 above, a length of 150 gives "5分钟".
  if (kind == 4) return std::to_string(int64_t{groupIndex} * 5) + "分钟";
  const channel::TPeriodInfo* info = channel::PeriodInfo(kind);
  return info ? info->Caption : std::string();
}

std::string FavouriteCaption(const TPageFavourite& favourite) {
  return CodeName(favourite.Tag) + "-" + FavouritePeriodText(favourite.Hint, favourite.ImageIndex, favourite.GroupIndex);
}

std::string FavouriteKey(const TPageFavourite& favourite) {
  return std::to_string(favourite.Tag) + "-" + favourite.Hint + "-" + std::to_string(favourite.ImageIndex) + "-" +
         std::to_string(favourite.GroupIndex);
}

std::optional<TPageFavourite> ParseFavouriteKey(std::string_view key) {
  // The page name may itself hold "-": the numbers are the first field and the last two.
  const size_t first = key.find('-');
  // In "11-K线-A-4-3" first is the hyphen after 11, last the one before 3 and middle the one before
  // 4, which leaves "K线-A" as the name. Fewer than three hyphens are refused. As last lies behind
  // first, last - 1 cannot wrap below 0.
  const size_t last = key.rfind('-');
  if (first == std::string_view::npos || last == first) return std::nullopt;
  const size_t middle = key.rfind('-', last - 1);
  if (middle == first || middle == std::string_view::npos) return std::nullopt;
  const auto tag = Integer(key.substr(0, first));
  const auto image = Integer(key.substr(middle + 1, last - middle - 1));
  const auto group = Integer(key.substr(last + 1));
  if (!tag || !image || !group) return std::nullopt;
  TPageFavourite favourite{*tag, std::string(key.substr(first + 1, middle - first - 1)), *image, *group, {}};
  // Any slot of the code table: one loaded smaller at this start must not lose the
  // favourites of its later instruments at the next save.
  if (*tag < 0 || *tag >= channel::kCodeSlots) return std::nullopt;
  if (!IsStorablePageName(favourite.Hint)) return std::nullopt;
  if (Has(favourite.Hint, kIntradayWord)) {
    if ((*image != 0 && *image != 1) || *group != 0) return std::nullopt;
  } else if (Has(favourite.Hint, kKLineWord)) {
    if (*image < 0 || *image >= channel::kPeriodKindCount || *group < 0 || *group > kMaxPeriodLength) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  favourite.Caption = FavouriteCaption(favourite);
  return favourite;
}

std::optional<TPageFavourite> TPageFavourites::Add(const TFavouriteView& view) {
  const bool kline = Has(view.PageCaption, kKLineWord);
  const bool intraday = Has(view.PageCaption, kIntradayWord);
  if (!kline && !intraday) return std::nullopt;
  if (view.CodeIndex < 0) return std::nullopt;
  TPageFavourite favourite;
  favourite.Tag = view.CodeIndex;
  favourite.Hint = view.PageCaption;
  // A name holding both words is taken as the intraday page, as its caption says.
  if (intraday) {
    favourite.ImageIndex = view.TickChart ? 1 : 0;
    favourite.GroupIndex = 0;
  } else {
    favourite.ImageIndex = view.PeriodKind;
    favourite.GroupIndex = view.PeriodLength;
  }
  // The comparison leaves the caption out, so it can be filled in after this check.
  for (const TPageFavourite& item : Items) {
    if (item == favourite) return std::nullopt;
  }
  favourite.Caption = FavouriteCaption(favourite);
  Items.push_back(favourite);
  return favourite;
}

bool TPageFavourites::Remove(const TPageFavourite& selected) {
  // The test i-- > 0 compares before it decrements, which lets the unsigned index handle item 0
  // and then stop; an empty bar never enters the loop.
  for (size_t i = Items.size(); i-- > 0;) {
    if (Items[i].Tag >= 0 && Items[i] == selected) {
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void TPageFavourites::Load(const std::filesystem::path& file) {
  Items.clear();
  platform::IniFile ini(file);
  for (const std::string& key : ini.ReadSection(kPageFavouritesSection)) {
    auto favourite = ParseFavouriteKey(key);
    // A key that does not parse is passed over, and as Save rewrites the whole section, it is gone
    // from the file after the next save.
    if (!favourite) continue;
    bool known = false;
    for (const TPageFavourite& item : Items) known = known || item == *favourite;
    if (!known) Items.push_back(std::move(*favourite));
  }
}

bool TPageFavourites::Save(const std::filesystem::path& file) const {
  platform::IniFile ini(file);
  // Erased first, so that favourites removed from the bar also leave the file.
  ini.EraseSection(kPageFavouritesSection);
  bool ok = true;
  for (const TPageFavourite& item : Items) {
    if (item.Tag < 0 || item.Hint.empty()) continue;
    // WriteString stands to the left of &&, so the remaining items are still written after one has
    // failed, while ok stays false.
    ok = ini.WriteString(kPageFavouritesSection, FavouriteKey(item), "") && ok;
  }
  return ok;
}

std::optional<int32_t> NextPagingTopRow(int32_t topRow, int32_t visibleRows, int32_t rowCount) {
  // Row 0 is the title row: a table needs rows under it, and more than fit, to page.
  if (rowCount <= 1 || visibleRows <= 0 || visibleRows >= rowCount - 1) return std::nullopt;
  // With 25 rows and 10 visible, the top goes 1, 11, 21 and then back to 1, because 31 is past the
  // end. The wrap goes to row 1, just under the title row.
  const int64_t next = int64_t{topRow} + visibleRows;
  const int32_t top = next < rowCount ? static_cast<int32_t>(next) : 1;
  return top == topRow ? std::nullopt : std::optional<int32_t>(top);
}

std::optional<int32_t> PagingSeconds(std::string_view answer) {
  const auto seconds = Integer(channel::TrimText(answer));
  if (!seconds || *seconds <= 0) return std::nullopt;
  // 2147483 seconds still fit an int as milliseconds, 2147484 do not.
  if (int64_t{*seconds} * 1000 > std::numeric_limits<int>::max()) return std::nullopt;
  return seconds;
}

}  // namespace qerno::mainwin
