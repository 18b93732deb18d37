/*
 * Narrows the stored headline lines by type or keyword and shows them, newest first, in the news
 * lists of the page tree. The type box and the search filter NewsCategoryLines in memory, and the
 * keyword strip uses the same search by way of the bar's keyword. A news tab set asks the site
 * instead, and the answer later fills the lists of its own panel. TabClick decides which of these
 * a clicked tab set belongs to. While CompanyNewsMode is not 0, the in-memory filters leave the
 * lists as they are.
 */
#include "mainwin/menus/news_filters.h"

#include <utility>

#include "mainwin/news_state.h"
#include "mainwin/pages/page_layout_store.h"
#include "mainwin/pages/page_model.h"
#include "mainwin/pages/page_show.h"
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/text_codec.h"
#include "quotechannel/protocol/session_globals.h"
#include "quotechannel/protocol/site_settings.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {

namespace {

// The news number takes three characters; a line of a hostile directory may have fewer.
constexpr size_t kNewsNumberChars = 3;

// UTF-8 continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset after the first n UTF-8 characters; npos when the text has fewer.
size_t AfterChars(std::string_view text, size_t n) {
  // With n = 3, "12中x" gives 5: one byte each for the digits and three for "中". A text of exactly
  // n characters gives its size, not npos, so the caller's substr yields an empty rest.
  size_t at = 0;
  for (size_t chars = 0; chars < n; ++chars) {
    if (at >= text.size()) return std::string_view::npos;
    ++at;
    while (at < text.size() && IsUtf8Continuation(text[at])) ++at;
  }
  return at;
}

// Where the first ":" stands as the GBK form counts bytes; npos when there is none.
size_t ColonGbkOffset(std::string_view headline) {
  // A Chinese character takes three bytes in UTF-8 but two in GBK: in "经济:x" the colon is at byte
  // 6 here and the result is 4.
  const size_t colon = headline.find(':');
  if (colon == std::string_view::npos) return colon;
  return platform::Utf8ToGbk(headline.substr(0, colon)).size();
}

std::vector<std::string> NewestFirst(const std::vector<std::string>& lines,
                                     const std::function<bool(const std::string&)>& keep) {
  std::vector<std::string> out;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (keep(*it)) out.push_back(*it);
  }
  return out;
}

// The selected tab's text of a tab set; empty when none is selected.
std::string SelectedTab(const TModuleLayout& layout) {
  // NewsGroupTabClick leaves TabIndex at -1 after replacing the tabs, so an index outside the list
  // is an ordinary state that reads as no selection.
  if (layout.TabIndex < 0 || static_cast<size_t>(layout.TabIndex) >= layout.Tabs.size()) return {};
  return layout.Tabs[static_cast<size_t>(layout.TabIndex)];
}

bool IsNewsTypeStrip(TPageModule& module, int tag) {
  if (module.Kind() != kKindTabSet) return false;
  const TModuleLayout* layout = LayoutOf(module);
  return layout && layout->Hint == kNewsTypeHint && layout->Tag == tag;
}

// Walks nested panels to any depth and does not look at visibility, so lists on hidden panels are
// updated too.
void EachNewsList(TMyPanel& panel, const std::function<void(TPageModule&)>& fn) {
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    TPageModule& child = panel.Child(i);
    if (child.Kind() == kKindNewsList) fn(child);
    if (auto* nested = dynamic_cast<TMyPanel*>(&child)) EachNewsList(*nested, fn);
  }
}

// Compares addresses and never dereferences the wanted pointer, so it may be asked about a panel
// that has already been destroyed.
bool HoldsPanel(TMyPanel& root, const TMyPanel* wanted) {
  if (&root == wanted) return true;
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    if (auto* nested = dynamic_cast<TMyPanel*>(&root.Child(i)); nested && HoldsPanel(*nested, wanted)) return true;
  }
  return false;
}

}  // namespace

std::string NewsHeadline(std::string_view line) {
  const size_t start = AfterChars(line, kNewsNumberChars);
  if (start == std::string_view::npos) return {};
  return std::string(channel::TrimText(line.substr(start)));
}

std::optional<std::string> NewsTypeOf(std::string_view headline) {
  const size_t colon = headline.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string type(channel::TrimText(headline.substr(0, colon)));
  // The limit applies to the trimmed type: seven Chinese characters make 14 GBK bytes and pass,
  // eight make 16 and the headline has no type.
  if (platform::Utf8ToGbk(type).size() > kMaxNewsTypeBytes) return std::nullopt;
  return type;
}

bool IsOtherNews(std::string_view headline) {
  const size_t at = ColonGbkOffset(headline);
  // The offset counts from zero, so the bound is 13: six Chinese characters put the colon at 12,
  // which is not other news, and seven put it at 14, which is.
  return at == std::string_view::npos || at >= kMaxNewsTypeBytes - 1;
}

std::vector<std::string> NewsLinesOfType(const std::vector<std::string>& lines, std::string_view item) {
  if (item == kAllNewsTab) return NewestFirst(lines, [](const std::string&) { return true; });
  if (item == kOtherNewsItem) {
    return NewestFirst(lines, [](const std::string& line) { return IsOtherNews(NewsHeadline(line)); });
  }
  // The whole type must equal the item, so "经济" does not take in headlines of the type "经济数据".
  return NewestFirst(lines, [item](const std::string& line) {
    const std::optional<std::string> type = NewsTypeOf(NewsHeadline(line));
    return type && *type == item;
  });
}

std::vector<std::string> NewsLinesWith(const std::vector<std::string>& lines, std::string_view keyword) {
  return NewestFirst(lines, [keyword](const std::string& line) { return line.find(keyword) != std::string::npos; });
}

TNewsFilters::TNewsFilters(TPageSystem& pages, INewsBar& bar, std::filesystem::path programFolder)
    : pages_(pages), bar_(bar), programFolder_(std::move(programFolder)) {
  // The site globals are read at each query, not once here, so a later change of site is followed.
  QueryTarget = [] {
    TNewsQueryTarget target;
    target.host = channel::SiteAddress;
    target.port = channel::SiteTextPort;
    target.proxy = channel::DataProxy;
    return target;
  };
}

void TNewsFilters::ShowInNewsLists(const std::vector<std::string>& items) {
  EachNewsList(pages_.Form(), [&](TPageModule& list) { list.ShowHeadlineItems(items); });
}

void TNewsFilters::ComboBox_NewsChange() {
  if (CompanyNewsMode != 0) return;
  const std::vector<std::string> items = bar_.TypeItems();
  const int index = bar_.TypeIndex();
  // The index is -1 when the box has no selection; the lists then keep what they show.
  if (items.empty() || index < 0 || static_cast<size_t>(index) >= items.size()) return;
  const std::string& item = items[static_cast<size_t>(index)];
  // "全部新闻" anywhere but first is a type of that name.
  if (item == kAllNewsTab && index != 0) {
    // NewsLinesOfType would take this item for the whole list, so the comparison by type is made
    // here.
    ShowInNewsLists(NewestFirst(NewsCategoryLines, [&](const std::string& line) {
      const std::optional<std::string> type = NewsTypeOf(NewsHeadline(line));
      return type && *type == item;
    }));
    return;
  }
  ShowInNewsLists(NewsLinesOfType(NewsCategoryLines, item));
}

void TNewsFilters::Button_NewsFindClick() {
  if (CompanyNewsMode != 0) return;
  const std::string keyword = bar_.Keyword();
  // A keyword of blanks alone is no search, but any other is used as typed: spaces around a word
  // must be in the line as well.
  if (channel::TrimText(keyword).empty() || bar_.TypeItems().empty()) return;
  ShowInNewsLists(NewsLinesWith(NewsCategoryLines, keyword));
}

void TNewsFilters::Button_ShowAllNewsClick() {
  // SelectType does not run the change handler, so it is called by hand to refill the lists.
  bar_.SelectType(0);
  ComboBox_NewsChange();
}

void TNewsFilters::CheckBox_SelNewNewsClick(bool checked) {
  channel::SiteInfoFile().WriteBool(channel::kSystemSection, "SelNewNews", checked);
}

void TNewsFilters::NewsGroupTabClick(TLayoutModule& sender) {
  TMyPanel* panel = sender.Parent;
  if (!panel || sender.Kind() != kKindTabSet) return;
  TLayoutModule* keywords = nullptr;
  // Takes the first keyword strip beside the group strip; without one the click has no effect.
  for (size_t i = 0; i < panel->ChildCount() && !keywords; ++i) {
    if (IsNewsTypeStrip(panel->Child(i), 2)) keywords = dynamic_cast<TLayoutModule*>(&panel->Child(i));
  }
  if (!keywords) return;
  const std::string group = SelectedTab(sender.Layout);
  if (channel::TrimText(group).empty()) return;
  std::vector<std::string> tabs;
  if (group == kAllNewsTab) {
    tabs = bar_.TypeItems();
  } else {
    // The group's name is the section of the news type file that supplies the keyword tabs.
    tabs = platform::MemIniFile(platform::PathBelow(programFolder_, kNewsTypeFile)).ReadSection(group);
  }
  keywords->Layout.Tabs = std::move(tabs);
  // The old index belonged to the replaced tabs. With -1 no keyword counts as chosen until one is
  // clicked, and the layout must be complete before LayoutApplied.
  keywords->Layout.TabIndex = -1;
  keywords->Layout.SelectedTab.clear();
  keywords->LayoutApplied();  // the strip shows its new tabs
}

void TNewsFilters::NewsTypeTabClick(TLayoutModule& sender) {
  if (sender.Kind() != kKindTabSet) return;
  const std::string keyword = SelectedTab(sender.Layout);
  if (channel::TrimText(keyword).empty()) return;
  if (keyword != kAllNewsTab) {
    // The search reads its keyword back from the bar, so it has to be set first. It matches
    // anywhere in a line, not just in the type.
    bar_.SetKeyword(keyword);
    Button_NewsFindClick();
    return;
  }
  Button_ShowAllNewsClick();
}

TMyPanel* TNewsFilters::FindNewsTypePanel(TMyPanel& panel) {
  // The test comes before the decrement, so the unsigned index runs from the last child down to 0
  // without wrapping in the body. A panel with the hint is returned even when hidden; only the
  // descent needs a visible one.
  for (size_t i = panel.ChildCount(); i-- > 0;) {
    auto* child = dynamic_cast<TMyPanel*>(&panel.Child(i));
    if (!child) continue;
    if (auto* laid = dynamic_cast<TLayoutPanel*>(child); laid && laid->Layout.Hint == kNewsTypeHint) return child;
    if (child->Visible) {
      if (TMyPanel* found = FindNewsTypePanel(*child)) return found;
    }
  }
  return nullptr;
}

void TNewsFilters::NewsTabQuery(TLayoutModule& sender) {
  TMyPanel* panel = sender.Parent;
  if (!panel || channel::SessionId <= 0) return;
  const std::string tab = SelectedTab(sender.Layout);
  if (sender.Layout.TabIndex < 0 || tab.empty()) return;
  bool hasList = false;
  // Only direct children count, because ApplyQueryResult fills only those; without a list there
  // the site is not asked.
  for (size_t i = 0; i < panel->ChildCount(); ++i) hasList = hasList || panel->Child(i).Kind() == kKindNewsList;
  if (!hasList) return;
  const std::string newsType = channel::GetFieldBySep(tab, 1, '.');
  if (newsType == kAllNewsTypeTab) {
    if (RequestAllNews) RequestAllNews();
    return;
  }
  // Every list of the panel shows the same answer: one exchange serves them all.
  queries_.Start(QueryTarget ? QueryTarget() : TNewsQueryTarget{}, newsType,
                 [this, panel](const TNewsQueryResult& result) { ApplyQueryResult(panel, result); });
}

void TNewsFilters::ApplyQueryResult(TMyPanel* panel, const TNewsQueryResult& result) {
  // The page may have been replaced while the site answered: only a panel still in the
  // tree is touched.
  if (result.Connected() && HoldsPanel(pages_.Form(), panel)) {
    // Each list is emptied before the lines go in, so an answer without lines leaves it empty,
    // while a failed connection leaves the old headlines standing.
    for (size_t i = 0; i < panel->ChildCount(); ++i) {
      TPageModule& list = panel->Child(i);
      if (list.Kind() != kKindNewsList) continue;
      list.ShowHeadlineItems({});
      for (const std::string& line : result.lines) list.InsertHeadline(line);
    }
  }
  // Called for a failed query or a vanished panel too, so the listener has to look at the result
  // itself.
  if (QueryAnswered) QueryAnswered(result);
}

bool TNewsFilters::TabClick(TLayoutModule& sender) {
  if (sender.Kind() != kKindTabSet) return false;
  if (IsNewsTypeStrip(sender, 1)) {
    NewsGroupTabClick(sender);
    return true;
  }
  if (IsNewsTypeStrip(sender, 2)) {
    NewsTypeTabClick(sender);
    return true;
  }
  // Only the low 16 bits are compared: 0x10003 counts as 3 too, and a missing entry reads as 0 and
  // does not match. The strips were tested before this, so a click on one never starts a query.
  if ((sender.Layout.Settings.ReadInteger("TabType", 0) & 0xFFFF) == kNewsTabType) {
    NewsTabQuery(sender);
    return true;
  }
  return false;
}

}  // namespace qerno::mainwin
