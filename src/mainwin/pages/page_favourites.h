#pragma once
// Page favourites (the bar "收藏本页" with one button per remembered chart view, kept in
// "PageSCInfo.ini") and the automatic paging of the quote tables of "实时报价".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qerno::mainwin {

inline constexpr char kPageFavouritesFile[] = "PageSCInfo.ini";
inline constexpr char kPageFavouritesSection[] = "PageSC";
inline constexpr char kAddFavouriteCaption[] = "收藏本页";

// One button of the bar: the view it restores and its caption.
struct TPageFavourite {
  int32_t Tag = 0;         // code index
  std::string Hint;        // page name
  int32_t ImageIndex = 0;  // K-line page: period kind; intraday page: tick-chart flag
  int32_t GroupIndex = 0;  // K-line page: period length; intraday page: 0
  std::string Caption;
  bool operator==(const TPageFavourite& o) const {
    return Tag == o.Tag && Hint == o.Hint && ImageIndex == o.ImageIndex && GroupIndex == o.GroupIndex;
  }
};

// The view on screen as the add button sees it.
struct TFavouriteView {
  std::string PageCaption;
  int32_t CodeIndex = -1;
  int32_t PeriodKind = 0;
  int32_t PeriodLength = 0;
  bool TickChart = false;
};

// "分钟", "日", "闪电" ...: the text after the instrument's name; empty for a page that
// is neither a K-line nor an intraday page, or a period that can't be.
std::string FavouritePeriodText(std::string_view hint, int32_t imageIndex, int32_t groupIndex);
// The name of the code index (trimmed) + "-" + the period text.
std::string FavouriteCaption(const TPageFavourite& favourite);
// Tag "-" Hint "-" ImageIndex "-" GroupIndex.
std::string FavouriteKey(const TPageFavourite& favourite);
// A stored key back; nullopt for a key whose numbers are not integers, whose code index
// is no slot of the code table, whose period kind or length is outside what a chart
// shows, or whose page name is no page name.
std::optional<TPageFavourite> ParseFavouriteKey(std::string_view key);

class TPageFavourites {
 public:
  // The add button: a new favourite of the view, last on the bar; nullopt (nothing added)
  // on a page that is no chart page, without an instrument, or when the bar holds it.
  std::optional<TPageFavourite> Add(const TFavouriteView& view);
  // The delete command: removes the last favourite equal to the selected one.
  bool Remove(const TPageFavourite& selected);

  // LoadPageFavourites / SavePageFavourites, in the order of the bar.
  void Load(const std::filesystem::path& file);
  bool Save(const std::filesystem::path& file) const;

  std::vector<TPageFavourite> Items;
};

// Automatic paging: the top row after one step of a table, or nullopt when it stays (a
// table without rows under its title row, or one whose rows all fit).
std::optional<int32_t> NextPagingTopRow(int32_t topRow, int32_t visibleRows, int32_t rowCount);

// The answer of "自动翻屏时间设置": seconds above 0 whose milliseconds fit a timer;
// nullopt leaves the interval as it is.
std::optional<int32_t> PagingSeconds(std::string_view answer);

}  // namespace qerno::mainwin
