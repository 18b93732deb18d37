#pragma once
// What the headline lists of the pages show, narrowed by the main window: by news type
// (the type box), by keyword (the search), by the news-type bar of the page "新闻" (a
// group tab set and its keyword tab set), and by the news tab sets that fetch the
// headlines of one type from the site. No widget types: the view hands in the state of its
// news bar through INewsBar. GUI thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/menus/news_tab_query.h"

namespace qerno::mainwin {

class TLayoutModule;
class TMyPanel;
class TPageSystem;

inline constexpr char kOtherNewsItem[] = "其它";
inline constexpr char kAllNewsTypeTab[] = "全部";  // a news tab set's "refresh everything"
// The longest news type, in GBK bytes; a ":" further in is part of the headline.
inline constexpr size_t kMaxNewsTypeBytes = 14;
// The tab type of a tab set that fetches the headlines of a news type.
inline constexpr int kNewsTabType = 3;

// The headline of a directory line: the text after its three-character news number,
// trimmed; empty for a line of three characters or fewer.
std::string NewsHeadline(std::string_view line);
// The news type a headline begins with ("type:headline"): the trimmed text before its first
// ":" when that ":" is within the first kMaxNewsTypeBytes + 1 GBK bytes and the type fits in
// kMaxNewsTypeBytes; none otherwise.
std::optional<std::string> NewsTypeOf(std::string_view headline);
// Listed under "其它": no ":" at all, or the first ":" at the 14th byte or later.
bool IsOtherNews(std::string_view headline);
// The lines to show for an item of the type box ("全部新闻", a type, "其它"), newest
// (last) first.
std::vector<std::string> NewsLinesOfType(const std::vector<std::string>& lines, std::string_view item);
// The lines holding the keyword, newest first. The texts are UTF-8, so a match is always
// one of whole characters.
std::vector<std::string> NewsLinesWith(const std::vector<std::string>& lines, std::string_view keyword);

// The news bar of the main window as the filters see it.
class INewsBar {
 public:
  virtual ~INewsBar() = default;
  virtual std::vector<std::string> TypeItems() const = 0;
  virtual int TypeIndex() const = 0;
  // Selects an item without running the change handler.
  virtual void SelectType(int index) = 0;
  virtual std::string Keyword() const = 0;  // as typed
  virtual void SetKeyword(const std::string& keyword) = 0;
};

class TNewsFilters {
 public:
  TNewsFilters(TPageSystem& pages, INewsBar& bar, std::filesystem::path programFolder);

  // The type box's OnChange.
  void ComboBox_NewsChange();
  // "搜", and Enter in the keyword edit.
  void Button_NewsFindClick();
  void Button_ShowAllNewsClick();
  // "过滤新闻": the switch is kept in "SiteInfo.ini" [System] SelNewNews.
  static void CheckBox_SelNewNewsClick(bool checked);

  // The news-type bar's group tab set (Tag 1) and keyword tab set (Tag 2).
  void NewsGroupTabClick(TLayoutModule& sender);
  void NewsTypeTabClick(TLayoutModule& sender);
  // The news-type bar among the children of `panel` (searched from the last), or in a
  // visible nested panel; null when there is none.
  static TMyPanel* FindNewsTypePanel(TMyPanel& panel);
  // A news tab set (tab type 3): the headlines of the chosen type fill the headline lists
  // of the tab set's panel once the site has answered.
  void NewsTabQuery(TLayoutModule& sender);
  // A tab click that is the news filters' own (the news-type bar, a news tab set); false
  // for any other tab set.
  bool TabClick(TLayoutModule& sender);

  // N79 "全部刷新": the whole news directory asked for again.
  std::function<void()> RequestAllNews;
  // Where the news tab sets ask; the current site's text port unless replaced.
  std::function<TNewsQueryTarget()> QueryTarget;
  // Called with each answer once the lists took it (tests and the status line).
  std::function<void(const TNewsQueryResult&)> QueryAnswered;
  TNewsTypeQueries& Queries() { return queries_; }

 private:
  void ShowInNewsLists(const std::vector<std::string>& items);
  void ApplyQueryResult(TMyPanel* panel, const TNewsQueryResult& result);

  TPageSystem& pages_;
  INewsBar& bar_;
  std::filesystem::path programFolder_;
  TNewsTypeQueries queries_;
};

}  // namespace qerno::mainwin
