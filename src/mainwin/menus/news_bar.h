#pragma once
// The news bar of the main window ("新闻分类": the type box, the keyword search, "显示所有
// 新闻" and "过滤新闻") wired to the news filters, and the news filters of the window that
// tab sets reach. GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "mainwin/menus/news_filters.h"

namespace qerno::mainwin {

class TfrmMain;

class TNewsBar : public INewsBar {
 public:
  explicit TNewsBar(TfrmMain& main);
  ~TNewsBar() override;

  TNewsFilters& Filters() { return *filters_; }

  // INewsBar
  std::vector<std::string> TypeItems() const override;
  int TypeIndex() const override;
  void SelectType(int index) override;
  std::string Keyword() const override;
  void SetKeyword(const std::string& keyword) override;

 private:
  TfrmMain& main_;
  std::unique_ptr<TNewsFilters> filters_;
};

// A tab click of the news-type bar or of a news tab set, handed to the main window's news
// filters; false when it is none of theirs (or no main window is made).
bool NewsTabClick(TLayoutModule& sender);

}  // namespace qerno::mainwin
